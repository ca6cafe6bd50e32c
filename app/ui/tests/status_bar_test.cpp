/*
 * Tests for the status bar's text functions and for the toast overlay. The StatusText fixture owns
 * an English I18n, one user preset and a document, and input() builds a StatusInput that points at
 * them; tests change the document and then ask status_message, status_texts, status_preset or
 * pattern_text for the resulting strings. The last StatusText test and the Toast tests lay out or
 * render real frames in a headless GUI and check where the text and the windows end up, and which
 * colours they are drawn in.
 */
#include "app/ui/status_bar.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/ui/tests/headless_fixture.h"
#include "core/unicode.h"

namespace quorvane::ui {
namespace {

using quorvane_core::unicode::to_upper;

class StatusText : public ::testing::Test {
 protected:
  // The input refers to en and doc through pointers, so later changes to doc still show in an
  // input that was built before them. The job counters start at zero, which means "no job", and
  // max_side defaults to 16384.
  StatusInput input() const {
    return {.texts = &en, .busy_text = std::nullopt, .job_name = "lot", .job_done = 0, .job_total = 0,
            .active_preset = std::nullopt, .user_presets = presets, .doc = &doc, .max_side = 16384};
  }
  // Gives the document a `w` x `h` picture (the pixels are never read here).
  void picture(std::uint32_t w, std::uint32_t h) {
    // The pixel vector is left empty because the status texts only use the source's w and h.
    doc.source = doc::Source{.name = "p.png",
                             .file = {},
                             .pixels = std::make_shared<const std::vector<std::uint8_t>>(),
                             .id = 99, .w = w, .h = h, .levels = {}, .grey = true};
  }

  shell::I18n en{shell::Lang::En};
  std::vector<store::UserPreset> presets{
      {.id = "18c0a", .name = "Warm riso", .scope = "pat", .pat = {}, .img = std::nullopt, .created = "2026-01-02"}};
  doc::Doc doc{quorvane_core::params::State{}, "demo.png"};
};

// The expected order is that busy_text wins, then a job with job_total above zero, then Ready.
// Upper-casing keeps the checks independent of how the words are capitalised.
TEST_F(StatusText, MessageIsBusyTextElseJobProgressElseReady) {
  StatusInput in = input();
  EXPECT_EQ(to_upper(status_message(in)), "READY");
  in.job_done = 3;
  in.job_total = 12;
  EXPECT_EQ(to_upper(status_message(in)), "LOT 3/12");
  in.busy_text = "Growing pattern… 40 %";
  EXPECT_EQ(status_message(in), "Growing pattern… 40 %");
  in.busy_text.reset();
  in.job_total = 0;
  EXPECT_EQ(status_message(in), "Ready");
  const shell::I18n fr(shell::Lang::Fr);
  in.texts = &fr;
  EXPECT_EQ(status_message(in), "Prêt");
}

// At 6000 x 4000 the photo has 24 Mpx. A 40 Mpx budget leaves it at 24, which is over the 8 Mpx
// cap for "ed" and "fl" and so gives a warning. An 8 Mpx budget scales it by sqrt(8/24) ≈ 0.577,
// giving 3464 x 2309 ≈ 7.998 Mpx, which passes. The "am" mode has no cap.
TEST_F(StatusText, AnOutputOverTheLimitOfErrorDiffusionOrFlowLinesSaysWhyAndWhatToDo) {
  // A 6000 x 4000 photo: 24 megapixels.
  picture(6000, 4000);
  const shell::I18n fr(shell::Lang::Fr);
  struct Case {
    const char* name;
    const char* mode;
    float max_mpx;
    const shell::I18n* texts;
    const char* message;
    bool warning;
  };
  const Case cases[] = {
      {"error diffusion", "ed", 40, &en, "Error diffusion limited to 8 Mpx: reduce the output scale.", true},
      {"error diffusion, in French", "ed", 40, &fr, "Diffusion d’erreur limitée à 8 Mpx : réduisez l’échelle de sortie.",
       true},
      {"flow lines", "fl", 40, &en, "Contour mode limited to 8 Mpx: reduce the output scale.", true},
      {"flow lines, in French", "fl", 40, &fr, "Mode contours limité à 8 Mpx : réduisez l’échelle de sortie.", true},
      // The output reduced to 3464 x 2309 pixels, under the limit.
      {"a pixel budget of 8 megapixels", "ed", 8, &en, "Ready", false},
      {"a pattern screened on the GPU", "am", 40, &en, "Ready", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc.state.pat.mode = c.mode;
    doc.state.img.maxMpx = c.max_mpx;
    StatusInput in = input();
    in.texts = c.texts;
    const StatusTexts texts = status_texts(in);
    EXPECT_EQ(texts.message, c.message);
    EXPECT_EQ(texts.warning, c.warning);
  }
  // Work under way says so first.
  doc.state.pat.mode = "ed";
  doc.state.img.maxMpx = 40.0f;
  StatusInput in = input();
  in.busy_text = "Rendering…";
  // Progress and busy texts replace the warning and clear its flag, even while the output is still
  // over the limit.
  EXPECT_EQ(status_texts(in).message, "Rendering…");
  EXPECT_FALSE(status_texts(in).warning);
  in.busy_text.reset();
  in.job_total = 4;
  EXPECT_EQ(to_upper(status_texts(in).message), "LOT 0/4");
  // No picture, nothing to screen.
  doc.source.reset();
  // Removing the source means there is nothing to check against the cap.
  EXPECT_EQ(status_message(input()), "Ready");
}

TEST_F(StatusText, ACustomPatternWithoutItsImageSaysWhatIsMissing) {
  picture(1200, 800);
  doc.state.pat.mode = "cu";
  const shell::I18n fr(shell::Lang::Fr);
  struct Case {
    const char* name;
    const shell::I18n* texts;
    bool tile;
    const char* message;
    bool warning;
  };
  const Case cases[] = {
      {"no image loaded", &en, false, "Custom pattern: load an image as pattern first.", true},
      {"no image loaded, in French", &fr, false, "Motif personnalisé : chargez d’abord une image comme motif.", true},
      {"an image loaded", &en, true, "Ready", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tile is cleared before every case so that one case's image cannot carry over into the
    // next.
    doc.custom_tile.reset();
    if (c.tile) doc.custom_tile = doc::UserTile{{0.25f, 0.75f}, "t.png", 2, 1};
    StatusInput in = input();
    in.texts = c.texts;
    const StatusTexts texts = status_texts(in);
    EXPECT_EQ(texts.message, c.message);
    EXPECT_EQ(texts.warning, c.warning);
  }
  // Work under way says so first.
  doc.custom_tile.reset();
  StatusInput in = input();
  in.busy_text = "Computing pattern…";
  EXPECT_EQ(status_texts(in).message, "Computing pattern…");
  EXPECT_FALSE(status_texts(in).warning);
}

TEST_F(StatusText, PresetIsTheUserPresetsNameElseTheFactoryNameElseADash) {
  StatusInput in = input();
  EXPECT_EQ(status_preset(in), "—");
  in.active_preset = "18c0a";
  EXPECT_EQ(status_preset(in), "Warm riso");
  // "mazes" is not the id of any user preset, so the factory name is expected.
  in.active_preset = "mazes";
  EXPECT_EQ(status_preset(in), "Mazes");
}

// Worked example for the budget case: 4000 x 3000 is 12 Mpx; with a 2 Mpx budget the factor is
// sqrt(2/12) ≈ 0.40825, giving 1632 x 1224. At 300 dpi, 1632 / 300 × 2.54 = 13.8 cm. Worked
// example for the texture-side case: 4096 / 5000 = 0.8192, so the 1000 px height becomes 819.
TEST_F(StatusText, OutputFollowsTheSharedSizeRuleAndShowsOnlyWithAPicture) {
  // This single input is reused by every case below; each case's new picture and settings still
  // reach it through the doc pointer.
  StatusInput in = input();
  EXPECT_FALSE(status_texts(in).output);  // no picture
  struct Case {
    const char* name;
    std::uint32_t w, h;
    float scale, max_mpx, dpi;
    std::uint32_t max_side;
    const char* text;
  };
  const Case cases[] = {
      {"pixel budget", 4000, 3000, 100, 2, 300, 16384, "1632×1224 px · 13.8×10.4 cm"},
      {"budget above 120 counts as 120", 12000, 12000, 100, 500, 300, 16384, "10954×10954 px · 92.7×92.7 cm"},
      {"budget below 2 counts as 2", 2000, 2000, 100, 0.5f, 254, 16384, "1414×1414 px · 14.1×14.1 cm"},
      {"scale", 1000, 500, 50, 40, 72, 16384, "500×250 px · 17.6×8.8 cm"},
      {"texture side", 5000, 1000, 100, 48, 300, 4096, "4096×819 px · 34.7×6.9 cm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    picture(c.w, c.h);
    doc.state.img.scale = c.scale;
    doc.state.img.maxMpx = c.max_mpx;
    doc.state.img.dpi = c.dpi;
    in.max_side = c.max_side;
    EXPECT_EQ(status_texts(in).output, std::optional<std::string>(c.text));
  }
}

TEST_F(StatusText, PatternItemHidesTheBuildersCountsAndShowsOnlyWithATile) {
  EXPECT_FALSE(status_texts(input()).pattern);
  // Builder counts written with ● and ○ are dropped. Any other status is appended after a space,
  // with its trailing spaces trimmed.
  const std::pair<const char*, const char*> cases[] = {
      {"412●/388○", "256×256"},
      {"", "256×256"},
      {"étiré ×1.5  ", "256×256 étiré ×1.5"},
      {"stretched", "256×256 stretched"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(pattern_text(256, 256, status), text) << status;

  auto tile = std::make_shared<quorvane_core::Tile>();
  tile->w = 128;
  tile->h = 64;
  // The tile's own 128 x 64 is shown, and the builder counts in its status are hidden.
  doc.main_tile = doc::MainTile{.mode = "rd", .status = "10●/3○", .tex = {}, .tile = tile, .field = {}, .is_flow = false};
  EXPECT_EQ(status_texts(input()).pattern, std::optional<std::string>("128×64"));
}

TEST_F(StatusText, RenderTimeIsShownOutsideScreenshotRunsAndTheHintIsFixed) {
  // 12.6 ms is expected to show as 13, so the time is rounded and not truncated.
  EXPECT_EQ(status_texts(input()).render, "0 ms");
  doc.last_render_ms = 12.6f;
  EXPECT_EQ(status_texts(input()).render, "13 ms");
  StatusInput shot = input();
  shot.render_time = false;
  EXPECT_EQ(status_texts(shot).render, "— ms");
  EXPECT_EQ(to_upper(status_hint(en)), "P PRESETS · G GENERATE · CTRL S PNG · V2.0.6");
  EXPECT_EQ(to_upper(status_hint(shell::I18n(shell::Lang::Fr))), "P PRÉRÉGLAGES · G GÉNÉRER · CTRL S PNG · V2.0.6");
}

// The bar at the window's smallest width: its texts side by side, never one over
// another; the hint only when it fits after the items.
TEST_F(StatusText, TextsNeverRunOverEachOtherAtTheSmallestWidth) {
  // 1240 is the window's smallest width, and the layout happens with nothing rendered.
  auto gui = layout_only(1240, 28);
  ASSERT_NE(gui, nullptr);
  widgets::ItemLog log;
  // The log records each text item that is drawn; it is detached at the end of the test so later
  // tests do not write into it.
  widgets::attach_item_log(&log);
  const widgets::Ui ui{&gui->fonts()};
  picture(6000, 4000);
  // The long render time and the 1067 x 1067 tile make the items as wide as they can get.
  doc.last_render_ms = 1234.0f;
  auto tile = std::make_shared<quorvane_core::Tile>();
  tile->w = tile->h = 1067;
  doc.main_tile = doc::MainTile{.mode = "rd", .status = "", .tex = {}, .tile = tile, .field = {}, .is_flow = false};
  const shell::I18n fr(shell::Lang::Fr);
  struct Case {
    const char* name;
    const char* mode;
    const shell::I18n* texts;
    bool hint;
  };
  for (const Case& c : {Case{"ready, in French", "rd", &fr, true}, Case{"ready", "rd", &en, true},
                        Case{"over the limit, in French", "ed", &fr, false},
                        Case{"over the limit", "ed", &en, false},
                        Case{"a custom pattern without its image, in French", "cu", &fr, false},
                        Case{"a custom pattern without its image", "cu", &en, false}}) {
    SCOPED_TRACE(c.name);
    doc.state.pat.mode = c.mode;
    StatusInput in = input();
    in.texts = c.texts;
    const StatusTexts texts = status_texts(in);
    gui->frame([&] {
      // Clearing the log inside the frame leaves only the items from this frame.
      log.texts.clear();
      full_screen([&] { status_bar_ui(ui, gui->palette(), *c.texts, texts); });
    });
    const std::string hint = to_upper(texts.hint);
    const auto painted = [&](const std::string& text) {
      return std::any_of(log.texts.begin(), log.texts.end(), [&](const auto& t) { return t.text == text; });
    };
    EXPECT_TRUE(painted(to_upper(texts.message)));
    // Only the short Ready message leaves enough room for the hint. The warnings for the limit and
    // for the custom pattern push it out.
    EXPECT_EQ(painted(hint), c.hint);
    for (std::size_t i = 0; i < log.texts.size(); ++i) {
      const auto& a = log.texts[i];
      // Every text must end at least 16 points before the right edge, and no two texts may share
      // any horizontal span.
      EXPECT_LE(a.max.x, 1240.0f - 16.0f) << a.text;
      for (std::size_t j = i + 1; j < log.texts.size(); ++j) {
        const auto& b = log.texts[j];
        EXPECT_TRUE(a.max.x <= b.min.x || b.max.x <= a.min.x) << a.text << " runs over " << b.text;
      }
    }
  }
  widgets::attach_item_log(nullptr);
}

// The corners of the toast's window as drawn this frame, into `min` and `max`.
void toast_box(ImVec2& min, ImVec2& max) {
  // If no window has this name, min and max are left unchanged.
  const ImGuiWindow* w = ImGui::FindWindowByName("##toast");
  if (w == nullptr) return;
  min = w->Pos;
  max = ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
}

// The toast is drawn above a modal window and its backdrop, outlined by its kind.
TEST(Toast, DrawnAboveAModalWithTheOutlineOfItsKind) {
  Headless::Options o;
  o.width = 400;
  o.height = 300;
  // The second frame gives the toast's real size. The pixel at min.x + 0.5 is the middle of the
  // outline's first column, and min.x + 4.5 lies inside it, in the fill.
  QUORVANE_RENDERING_GUI(gui, o);
  const widgets::Ui ui{&gui.fonts()};
  const shell::ThemePalette& p = gui.palette();
  const auto rgb = [](shell::Color32 c) { return std::array<std::uint8_t, 4>{c.r, c.g, c.b, 255}; };
  for (const bool error : {true, false}) {
    SCOPED_TRACE(error ? "error" : "confirmation");
    ImVec2 min, max;
    const auto draw = [&] {
      ImGui::OpenPopup("modal");
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 300));
      if (ImGui::BeginPopupModal("modal", nullptr, ImGuiWindowFlags_NoDecoration)) {
        ImGui::TextUnformatted("behind");
        ImGui::EndPopup();
      }
      toast_overlay(ui, p, "Saved", error);
      toast_box(min, max);
    };
    // A window that sizes itself shows from its second frame on.
    gui.frame(draw);
    gui.frame(draw);
    // The toast's bottom edge sits 44 points above the bottom of the window.
    EXPECT_FLOAT_EQ(max.y, 300.0f - 44.0f);
    // centred; the toolkit keeps windows on whole points, so an odd width sits half a
    // point to the left
    EXPECT_NEAR((min.x + max.x) / 2.0f, 200.0f, 0.5f);
    EXPECT_EQ(min.x, std::round(min.x));
    EXPECT_EQ(gui.pixel(min.x + 0.5f, (min.y + max.y) / 2.0f), rgb(p[error ? shell::Danger : shell::Border]));
    EXPECT_EQ(gui.pixel(min.x + 4.5f, min.y + 4.5f), rgb(p[shell::Field]));
  }
}

// A message wider than the window, as a job's end naming long files, wraps inside it;
// a short one stays on one line.
TEST(Toast, ALongMessageWrapsInsideTheWindow) {
  Headless::Options o;
  o.width = 400;
  o.height = 300;
  QUORVANE_RENDERING_GUI(gui, o);
  const widgets::Ui ui{&gui.fonts()};
  const std::string long_text = "2 frame(s) saved, but the MP4 " + std::string(120, 'f') +
                                "_anim.mp4 was not made. ffmpeg was not found: install it.";
  float short_height = 0.0f;
  // "Saved" runs first so that its height is known before the long text is compared against it.
  for (const std::string& text : {std::string("Saved"), long_text}) {
    SCOPED_TRACE(text);
    ImVec2 min, max;
    const auto draw = [&] {
      toast_overlay(ui, gui.palette(), text, true);
      toast_box(min, max);
    };
    gui.frame(draw);
    gui.frame(draw);
    EXPECT_GE(min.x, 0.0f);
    EXPECT_LE(max.x, 400.0f);
    EXPECT_FLOAT_EQ(max.y, 300.0f - 44.0f);
    if (text == "Saved") {
      short_height = max.y - min.y;
    } else {
      // More than three times the height of one line shows that the text wrapped onto several
      // lines, and the horizontal checks show that it stayed inside the 400-point width.
      EXPECT_GT(max.y - min.y, 3.0f * short_height) << "the long message takes several lines";
    }
  }
}

}  // namespace
}  // namespace quorvane::ui
