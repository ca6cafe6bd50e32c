#include "app/ui/right_panel.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/io/image.h"
#include "app/ui/image_cards.h"
#include "app/ui/inks_card.h"
#include "app/ui/field_clipboard.h"
#include "app/ui/tests/app_harness.h"
#include "app/ui/tests/headless_fixture.h"
#include "app/ui/tests/item_paths.h"
#include "app/ui/tests/panel_driver.h"
#include "app/ui/widgets/ui.h"
#include "core/codec.h"

namespace quorvane::ui {
namespace {

using namespace std::chrono_literals;
using quorvane_core::params::ImgParams;
using quorvane_core::params::Ink;

TEST(RightTab, OnlyExactlyOutSelectsTheOutputTab) {
  const struct {
    std::string setting;
    RightTab tab;
  } cases[] = {{"out", RightTab::Output}, {"OUT", RightTab::Image},  {"", RightTab::Image},
               {"img", RightTab::Image},  {"output", RightTab::Image}, {" out", RightTab::Image}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(right_tab(c.setting), c.tab);
  }
}

// The application with its right panel, frame by frame. Each step moves the clock on,
// so a document marked in a step was marked at the step's instant.
class RightPanel : public AppHarness {
 protected:
  static constexpr auto step = 20ms;

  void SetUp() override {
    AppHarness::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    start();
    widgets::attach_item_log(&log_);
    frame(step);
    frame(step);
  }
  void TearDown() override {
    if (gui) {
      ImGui::SetCurrentContext(gui->context());
      widgets::attach_item_log(nullptr);
    }
    AppHarness::TearDown();
  }

  doc::Doc& doc() { return app->active_doc(); }
  ImgParams& img() { return doc().state.img; }

  // Where the control named `name` was drawn, scrolled into the panel's view first
  // when it lies in the panel's scroll area.
  ImRect find(std::string_view name, bool scrolls = true) {
    auto r = widgets::named_item(name);
    if (!r) {
      ADD_FAILURE() << "not drawn: " << name;
      return {};
    }
    ImGuiWindow* area = scroll_area();
    if (scrolls && area != nullptr) {
      const ImRect view = area->InnerClipRect;
      if (r->Min.y < view.Min.y || r->Max.y > view.Max.y) {
        ImGui::SetScrollY(area, area->Scroll.y + (r->Min.y - view.Min.y) - 40.0f);
        frame(step);
        r = widgets::named_item(name);
      }
    }
    return r ? *r : ImRect{};
  }
  bool shown(std::string_view name) const { return widgets::named_item(name).has_value(); }

  // A click on the control named `name`, `fx` of its width from its left edge, after a
  // step of the clock.
  void click_on(std::string_view name, float fx = 0.5f, float fy = 0.5f) {
    const ImRect r = find(name, name != "rightTabs");
    frame(step);
    click(ImVec2(r.Min.x + (r.Max.x - r.Min.x) * fx, r.Min.y + (r.Max.y - r.Min.y) * fy));
  }
  // Opens the combo named `combo` and chooses its entry `value`.
  void choose(std::string_view combo, std::string_view value) {
    click_on(combo);  // the middle of the face, beside or below a label
    frame();  // the pop-up takes its place
    const auto entry = widgets::named_item("option:" + std::string(value));
    ASSERT_TRUE(entry) << "no entry " << value << " in " << combo;
    click(entry->GetCenter());
  }
  // Types `text` over the whole content of the field named `name`, then presses Enter.
  void type_over(std::string_view name, const std::string& text) {
    click_on(name, 0.5f, 0.7f);  // a labelled field's label is above it
    gui->input.ctrl = true;
    gui->input.keys = {ImGuiKey_A};
    frame();
    gui->input.ctrl = false;
    gui->input.keys = {};
    frame();
    gui->input.text = text;
    frame();
  }
  void press_enter() {
    gui->input.keys = {ImGuiKey_Enter};
    frame();
    gui->input.keys = {};
    frame();
  }

  // What the last step did to the document.
  enum class Marked { Nothing, HistoryOnly, Render };
  Marked marked() {
    const doc::Doc& d = doc();
    const auto now = app->now();
    if (d.changed_at == now) return Marked::Render;
    if (d.history_pending && d.history_since == now) return Marked::HistoryOnly;
    return Marked::Nothing;
  }

  void show_tab(const std::string& tab) {
    app->settings.right_tab = tab;
    frame(step);
  }

 private:
  static ImGuiWindow* scroll_area() { return window_named("right/scroll_"); }

  widgets::ItemLog log_;  // where the named controls were drawn
};

TEST_F(RightPanel, TheTabBarShowsTheImageTabUnlessTheSettingIsExactlyOut) {
  const struct {
    std::string setting;
    bool output;
  } cases[] = {{"out", true}, {"OUT", false}, {"", false}, {"img", false}, {"output", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    show_tab(c.setting);
    EXPECT_EQ(shown("inkMode"), !c.output);
    EXPECT_EQ(shown("scale"), c.output);
  }
  show_tab("img");
  app->settings_dirty = false;
  click_on("rightTabs", 0.75f);
  EXPECT_EQ(app->settings.right_tab, "out");
  EXPECT_TRUE(app->settings_dirty);
  EXPECT_EQ(marked(), Marked::Nothing);
}

TEST_F(RightPanel, TheOneInkModeShowsTheCompositeAndKeepsTheUnderbase) {
  img().mode = "spot";
  img().under = true;
  img().plateView = 1;
  frame(step);
  EXPECT_EQ(img().plateView, 1);
  EXPECT_TRUE(shown("under"));
  EXPECT_TRUE(shown("plateView"));
  choose("inkMode", "k");
  EXPECT_EQ(img().mode, "k");
  EXPECT_EQ(marked(), Marked::Render);
  frame(step);
  EXPECT_EQ(img().plateView, -1);
  EXPECT_TRUE(img().under);
  EXPECT_FALSE(shown("under"));
  EXPECT_FALSE(shown("plateView"));
  EXPECT_TRUE(shown("inkHex"));
}

TEST_F(RightPanel, SpotRowsShowAtMostFourInksWithRemoveAddAndUnderbaseByCount) {
  const struct {
    std::size_t inks;
    std::size_t rows;
    bool remove, add, underbase;
  } cases[] = {
      {0, 0, false, true, true},  {1, 1, false, true, true},  {2, 2, true, true, true},
      {3, 3, true, true, true},   {4, 4, true, false, false}, {5, 4, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.inks) + " inks");
    img().mode = "spot";
    img().inks.assign(c.inks, Ink{"Blue", "#0078BF", 75.0f});
    frame(step);
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(shown("spotInk." + std::to_string(i)), i < c.rows) << i;
      EXPECT_EQ(shown("spotRemove." + std::to_string(i)), i < c.rows && c.remove) << i;
    }
    EXPECT_EQ(shown("addInk"), c.add);
    EXPECT_EQ(shown("under"), c.underbase);
  }
}

TEST_F(RightPanel, RemovingTakesTheChosenInkAndAddingAppendsBlackAt15Degrees) {
  const auto ink = [](const char* name) { return Ink{name, "#0078BF", 45.0f}; };
  const auto names = [this] {
    std::vector<std::string> out;
    for (const Ink& i : img().inks) out.push_back(i.name);
    return out;
  };
  const struct {
    std::string name;
    std::size_t inks;
    std::size_t removed;
    std::vector<std::string> left;
  } cases[] = {
      {"the second of three", 3, 1, {"A", "C"}},
      {"the third of five (from a file)", 5, 2, {"A", "B", "D", "E"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    img().mode = "spot";
    img().inks.clear();
    for (std::size_t i = 0; i < c.inks; ++i) img().inks.push_back(ink(std::string(1, static_cast<char>('A' + i)).c_str()));
    frame(step);
    click_on("spotRemove." + std::to_string(c.removed));
    EXPECT_EQ(names(), c.left);
    EXPECT_EQ(marked(), Marked::Render);
  }
  img().inks.clear();
  frame(step);
  click_on("addInk");
  EXPECT_EQ(img().inks, (std::vector<Ink>{{"Black", "#000000", 15.0f}}));
  EXPECT_EQ(marked(), Marked::Render);
}

TEST_F(RightPanel, ThePaperComboStoresTheNamedColourAndComparesInUpperCase) {
  choose("paper", "#C8A878");
  EXPECT_EQ(img().paper, "#C8A878");
  EXPECT_EQ(marked(), Marked::Render);
  // Stored in lower case, the colour is still Kraft: choosing Kraft again changes nothing.
  img().paper = "#c8a878";
  choose("paper", "#C8A878");
  EXPECT_EQ(img().paper, "#c8a878");
  EXPECT_EQ(marked(), Marked::Nothing);
}

TEST_F(RightPanel, TheInkColourFieldStoresOnlyWholeColoursInUpperCase) {
  ASSERT_EQ(img().mode, "k");
  type_over("inkHex", "#c8a878");
  EXPECT_EQ(img().inkK, "#C8A878");
  EXPECT_EQ(marked(), Marked::Render);
  press_enter();
  type_over("inkHex", "#ab");
  EXPECT_EQ(img().inkK, "#C8A878");
  EXPECT_EQ(marked(), Marked::Nothing);
  press_enter();
  frame(step);
  EXPECT_EQ(img().inkK, "#C8A878");
  EXPECT_EQ(marked(), Marked::Nothing);
}

TEST_F(RightPanel, ChoosingThePlateViewAloneMarksNothing) {
  img().mode = "cmyk";
  frame(step);
  frame(500ms);  // whatever was pending entered the history
  const std::size_t entries = doc().history.entries.size();
  choose("plateView", "2");
  EXPECT_EQ(img().plateView, 2);
  EXPECT_EQ(marked(), Marked::Nothing);
  frame(500ms);
  EXPECT_EQ(doc().history.entries.size(), entries);
}

TEST_F(RightPanel, TheOutputTabPadsAShortPlateListAndMarksNothing) {
  img().mode = "cmyk";
  img().platePat.resize(1);  // as a document saved with one entry holds it
  frame(step);
  frame(500ms);  // whatever was pending entered the history
  const std::size_t entries = doc().history.entries.size();
  EXPECT_EQ(img().platePat.size(), 1u);  // the Image tab leaves it
  show_tab("out");
  EXPECT_EQ(img().platePat, decltype(img().platePat)(4));
  EXPECT_EQ(marked(), Marked::Nothing);
  EXPECT_FALSE(doc().needs_render);
  frame(500ms);
  EXPECT_EQ(doc().history.entries.size(), entries);
}

TEST_F(RightPanel, ACurveDragReportsAChangeInEveryFrame) {
  img().curveOn = true;
  frame(step);
  const ImRect plot = find("curve");
  // The middle of three points, held, moved and held still, then let go.
  img().curve = {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}};
  const ImVec2 middle(plot.Min.x + plot.GetWidth() * 0.5f, plot.Max.y - plot.GetHeight() * 0.5f);
  gui->input.mouse = middle;
  frame(step);
  std::vector<Marked> marks;
  gui->input.buttons[0] = true;
  for (const float dy : {0.0f, -10.0f, -20.0f, -20.0f}) {
    gui->input.mouse = ImVec2(middle.x, middle.y + dy);
    frame(step);
    marks.push_back(marked());
  }
  EXPECT_EQ(marks, std::vector<Marked>(4, Marked::Render));
  EXPECT_NEAR(img().curve[1][1], 0.5f + 20.0f / plot.GetHeight(), 1e-5f);
  gui->input.buttons[0] = false;
  frame(step);
  EXPECT_EQ(marked(), Marked::Nothing);
  EXPECT_EQ(img().curve.size(), 3u);
}

TEST_F(RightPanel, TheCurveButtonsReplaceTheCurveAndTheSwitchHidesTheEditor) {
  img().curveOn = true;
  frame(step);
  click_on("curveButtons", 0.5f);
  EXPECT_EQ(img().curve, panels::curve_light());
  EXPECT_EQ(marked(), Marked::Render);
  click_on("curveOn");
  EXPECT_FALSE(img().curveOn);
  frame(step);
  EXPECT_FALSE(shown("curve"));
  EXPECT_FALSE(shown("curveButtons"));
  EXPECT_EQ(img().curve, panels::curve_light());
}

TEST_F(RightPanel, PressPresetsSetDpiAndRulingAndRulingOrResolutionEditsMakeItCustom) {
  choose("press", "offset");
  EXPECT_EQ(img().dpi, 1200.0f);
  EXPECT_EQ(img().lpi, 166.7f);
  EXPECT_EQ(marked(), Marked::Render);
  const shell::I18n& texts = app->i18n;
  const std::string caption = panels::pattern_scale_caption(texts, doc(), app->gpu->max_texture_side());
  EXPECT_NE(caption.find("≈ 150 lpi"), std::string::npos) << caption;

  choose("press", "custom");
  EXPECT_EQ(img().press, "custom");
  EXPECT_EQ(img().dpi, 1200.0f);
  EXPECT_EQ(img().lpi, 166.7f);
  EXPECT_EQ(marked(), Marked::Render);

  const struct {
    std::string control;
    bool leaves_preset;
  } cases[] = {{"angle", false}, {"lineature", true}, {"dpi", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    choose("press", "riso");
    ASSERT_EQ(img().press, "riso");
    if (c.control == "dpi") {
      type_over("dpi", "450");
      press_enter();
      EXPECT_EQ(img().dpi, 450.0f);
    } else {
      click_on(c.control, 0.3f, 0.8f);  // on the track
    }
    EXPECT_EQ(img().press, c.leaves_preset ? "custom" : "riso");
  }
}

TEST_F(RightPanel, TheCurrentImageButtonTakesTheLimitedWidthAndNeedsAnImage) {
  // 2000 x 1500 over a 2 Mpx limit renders 1632 wide (2000 x sqrt(2/3), rounded down).
  app->set_document_image(
      doc::Source::from_rgba(2000, 1500, std::vector<std::uint8_t>(2000 * 1500 * 4, 90), "wide.png"), false);
  img().scaleMode = "rel";
  img().maxMpx = 2.0f;
  frame(step);
  click_on("refWNow");
  EXPECT_EQ(img().refW, 1632.0f);
  EXPECT_EQ(marked(), Marked::Render);

  app->docs.emplace_back(quorvane_core::params::State{}, "empty");
  app->active = app->docs.size() - 1;
  img().scaleMode = "rel";
  img().refW = 900.0f;
  frame(step);
  click_on("refWNow");
  EXPECT_EQ(img().refW, 900.0f);
  EXPECT_EQ(marked(), Marked::Nothing);
}

// The halftone card's two number fields, side by side in the relative scale: what is
// typed into each reaches that field's value and leaves the other's.
TEST_F(RightPanel, TheResolutionAndReferenceWidthFieldsEachTakeWhatIsTypedIntoThem) {
  img().scaleMode = "rel";
  img().dpi = 300.0f;
  img().refW = 600.0f;
  frame(step);
  type_over("refW", "1500");
  press_enter();
  EXPECT_EQ(img().refW, 1500.0f);
  EXPECT_EQ(img().dpi, 300.0f);
  EXPECT_EQ(marked(), Marked::Render);
  type_over("dpi", "720");
  press_enter();
  EXPECT_EQ(img().dpi, 720.0f);
  EXPECT_EQ(img().refW, 1500.0f);
}

TEST_F(RightPanel, OutputFieldsSetTheScale) {
  show_tab("out");
  ASSERT_EQ(doc().source->w, 1200u);
  const struct {
    std::string field;
    float start;
    std::string typed;
    float scale;
  } cases[] = {
      {"outW", 100.0f, "300", 25.0f},    // a quarter of the width
      {"outH", 100.0f, "400", 50.0f},    // half the height
      {"outW", 100.0f, "6000", 400.0f},  // more than 400 %
      {"outWcm", 25.0f, "1.27", 12.5f},  // 300 px at 300 dpi show 2.5 cm; 1.27 cm halves the scale
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field + " " + c.typed);
    img().scale = c.start;
    frame(step);
    type_over(c.field, c.typed);
    press_enter();
    EXPECT_FLOAT_EQ(img().scale, c.scale);
    EXPECT_EQ(marked(), Marked::Render);
  }
  img().press = "riso";
  type_over("outDpi", "600");
  press_enter();
  EXPECT_EQ(img().dpi, 600.0f);
  EXPECT_EQ(img().press, "custom");
}

TEST_F(RightPanel, MarksMakeAnUndoStepWithoutARenderAndSvgSettingsNeither) {
  show_tab("out");
  const std::size_t entries = doc().history.entries.size();
  const auto changed_at = doc().changed_at;
  click_on("marks");
  EXPECT_TRUE(img().marks);
  EXPECT_EQ(marked(), Marked::HistoryOnly);
  frame(500ms);
  EXPECT_EQ(doc().changed_at, changed_at);
  ASSERT_EQ(doc().history.entries.size(), entries + 1);
  EXPECT_TRUE(doc().history.entries.back().img.marks);

  choose("svgOut", "layers");
  EXPECT_EQ(img().svgOut, "layers");
  EXPECT_EQ(marked(), Marked::Nothing);
  click_on("svgSmooth");
  EXPECT_FALSE(img().svgSmooth);
  EXPECT_EQ(marked(), Marked::Nothing);
  frame(500ms);
  EXPECT_EQ(doc().history.entries.size(), entries + 1);
}

TEST_F(RightPanel, EditsOfAFrameReachTheDocumentOnlyThroughThePanelsResponse) {
  // An empty curve is reset when first shown: a change with no input at all.
  img().curveOn = true;
  img().curve.clear();
  doc::Doc& d = doc();
  const auto before = d.changed_at;
  RightPanelResponse seen;
  std::string tab = "img";
  const RightPanelView view{&app->i18n, &tab, &d, app->gpu->max_texture_side(), job_cards_view(*app)};
  gui->frame([&] {
    region("probe", Rect{0, 0, 326, 860}, {}, 0,
           [&] { seen = right_panel_ui(widgets::Ui{&gui->fonts()}, app->palette, view); });
  });
  EXPECT_EQ(seen.edits, (doc::Edits{.render = true}));
  EXPECT_EQ(d.changed_at, before);  // the cards themselves never mark the document
  EXPECT_EQ(d.state.img.curve.size(), 2u);
  // In the application the frame marks it, once.
  d.state.img.curve.clear();
  frame(step);
  EXPECT_EQ(marked(), Marked::Render);
}

TEST_F(RightPanel, ExportButtonsWaitForTheFirstRender) {
  // A fresh application whose jobs run: amplitude-modulated dots build quickly here.
  app.reset();
  start(true);
  doc().state.pat.mode = "am";
  app->settings.right_tab = "out";
  frame(step);
  ASSERT_FALSE(doc().render_ready);
  click_on("exportFiles", 1.0f / 6.0f);
  const auto dialogs = [this] {
    return std::count_if(platform.calls.begin(), platform.calls.end(),
                         [](const auto& c) { return c.kind == "save" || c.kind == "folder"; });
  };
  // The render may finish during the frames the click takes; only a click on a
  // document still unrendered afterwards is known to have come first.
  const auto before = dialogs();
  if (!doc().render_ready) {
    EXPECT_EQ(before, 0);
  }
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (!doc::settled(doc()) && std::chrono::steady_clock::now() < deadline) {
    frame(50ms);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(doc().render_ready) << "no render";
  click_on("exportFiles", 1.0f / 6.0f);
  EXPECT_EQ(dialogs(), before + 1);  // the plates' save dialog, answered with a cancel
}

// The panel with the window's clipboard for its text fields, on the scripted desktop,
// whose owner answers at once.
class RightPanelClipboard : public RightPanel {
 protected:
  void SetUp() override {
    RightPanel::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fields_.install(ImGui::GetIO());
  }
  void TearDown() override {
    if (gui) {
      ImGui::SetCurrentContext(gui->context());
      ImGuiIO& io = ImGui::GetIO();
      io.GetClipboardTextFn = nullptr;
      io.SetClipboardTextFn = nullptr;
      io.ClipboardUserData = nullptr;
    }
    RightPanel::TearDown();
  }
  void press_ctrl(ImGuiKey key) {
    gui->input.ctrl = true;
    gui->input.keys = {key};
    frame();
    gui->input.ctrl = false;
    gui->input.keys = {};
    frame();
  }
  // The text of the field that has the keyboard; "(closed)" when none has it.
  static std::string open_field_text() {
    const ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID());
    if (state == nullptr) return "(closed)";
    std::vector<char> text(static_cast<std::size_t>(state->CurLenA) + 1);
    ImTextStrToUtf8(text.data(), static_cast<int>(text.size()), state->TextW.Data, state->TextW.Data + state->CurLenW);
    return text.data();
  }
  // A small picture as a PNG file in the per-user folder.
  std::filesystem::path picture_file() {
    const std::filesystem::path path = dir / "dropped.png";
    const auto saved = image::save_image_rgba(path, image::Rgba{8, 6, std::vector<std::uint8_t>(8 * 6 * 4, 90)});
    EXPECT_TRUE(saved.ok()) << saved.error();
    return path;
  }

  FieldClipboard fields_{platform};
};

// Sixty digits pasted over the Resolution's text: the field takes what fits (it holds
// 31 characters), never nothing, and Return enters that number, the largest allowed.
TEST_F(RightPanelClipboard, SixtyDigitsIntoTheResolutionGiveWhatFits) {
  img().dpi = 300.0f;
  frame(step);
  platform.clipboard_text_ = std::string(60, '9');
  click_on("dpi", 0.5f, 0.7f);
  press_ctrl(ImGuiKey_A);
  press_ctrl(ImGuiKey_V);
  EXPECT_EQ(open_field_text(), std::string(31, '9'));
  press_enter();
  EXPECT_EQ(img().dpi, 2400.0f);
}

// A decimal comma or point, typed or pasted into a number field, is its decimal
// separator in French and in English alike (a number field never shows a grouping of
// thousands): 2,5 and 2.5 both give 2.5, where the comma was dropped (25) and, with a
// French desktop, the point ended the number (2).
TEST_F(RightPanelClipboard, ACommaOrAPointTypedOrPastedIsTheDecimalSeparatorInEitherLanguage) {
  img().mode = "cmyk";
  for (const shell::Lang lang : {shell::Lang::Fr, shell::Lang::En}) {
    app->settings.lang = lang;
    app->i18n.lang = lang;
    for (const char* text : {"2,5", "2.5"}) {
      for (const bool pasted : {false, true}) {
        SCOPED_TRACE(std::string(lang == shell::Lang::Fr ? "French, " : "English, ") + (pasted ? "pasted " : "typed ") +
                     text);
        img().angles[0] = 15.0f;
        frame(step);
        if (pasted) {
          platform.clipboard_text_ = text;
          click_on("plateAngle.C");
          press_ctrl(ImGuiKey_A);
          press_ctrl(ImGuiKey_V);
        } else {
          type_over("plateAngle.C", text);
        }
        press_enter();
        EXPECT_EQ(img().angles[0], 2.5f);
      }
    }
  }
  // A pasted 1,5 is 1.5 dpi, which the Resolution holds at its least, 10 dpi.
  img().dpi = 300.0f;
  frame(step);
  platform.clipboard_text_ = "1,5";
  click_on("dpi", 0.5f, 0.7f);
  press_ctrl(ImGuiKey_A);
  press_ctrl(ImGuiKey_V);
  press_enter();
  EXPECT_EQ(img().dpi, 10.0f);
}

// A number typed into the Resolution and not entered when another document is shown, by
// a drop or by a picture's paste that opens a tab: the field closes, the number is
// dropped, and Return enters nothing, in the new document or in the one typed in.
TEST_F(RightPanelClipboard, AFieldOpenWhenAnotherDocumentIsShownEntersNothing) {
  const std::filesystem::path dropped = picture_file();
  for (const bool drop : {true, false}) {
    SCOPED_TRACE(drop ? "a drop" : "a picture's paste");
    img().dpi = 300.0f;
    frame(step);
    if (!drop) {
      // A paste asked of an owner slow to answer, before the number is typed.
      ASSERT_TRUE(platform.set_clipboard_image(image::Rgba{4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 200)}).ok());
      platform.clipboard_silent = true;
      app->actions.emplace_back(shell::AppAction::Paste{});
      frame(step);
    }
    type_over("dpi", "555");
    ASSERT_EQ(open_field_text(), "555");
    const std::size_t tabs = app->docs.size();
    const std::uint64_t typed_in = doc().id;
    if (drop) {
      next.dropped = {dropped};
    } else {
      platform.clipboard_silent = false;
    }
    frame(step);
    frame(step);
    ASSERT_EQ(app->docs.size(), tabs + 1) << "no tab opened";
    ASSERT_NE(doc().id, typed_in);
    const float shown_dpi = img().dpi;
    EXPECT_NE(shown_dpi, 555.0f) << "the number typed in one document went into another";
    EXPECT_EQ(open_field_text(), "(closed)");
    press_enter();
    frame(step);
    EXPECT_EQ(img().dpi, shown_dpi) << "the number typed in one document went into another";
    const auto before = std::find_if(app->docs.begin(), app->docs.end(), [&](const doc::Doc& d) { return d.id == typed_in; });
    ASSERT_NE(before, app->docs.end());
    EXPECT_EQ(before->state.img.dpi, 300.0f);
    // Clicked again, the field starts from the document's value: what was typed is gone.
    click_on("dpi", 0.5f, 0.7f);
    press_enter();
    EXPECT_EQ(img().dpi, shown_dpi);
  }
}

// Every view of the panel, in both languages, with the texts laid out in full: none
// cut by its box or painted over another.
using RightPanelTexts = SizedScreen<PanelHarness>;

INSTANTIATE_TEST_SUITE_P(Sizes, RightPanelTexts, ::testing::ValuesIn(text_walk_sizes), size_name);

TEST_P(RightPanelTexts, ShowWholeInEveryViewInBothLanguages) {
  start_panel();
  doc::Doc& d = app->active_doc();
  ImgParams& img = d.state.img;
  img.curveOn = true;
  img.curve = panels::curve_light();
  const std::vector<Ink> four{{"Fluorescent Pink", "#FF48B0", 45.0f},
                              {"Medium Blue", "#0078BF", 75.0f},
                              {"Yellow", "#FFE800", 15.0f},
                              {"Black", "#000000", 45.0f}};
  app->batch_files = {"/home/ana/scans/poster-with-a-long-name.png", "/home/ana/scans/b.png"};
  app->video_path = std::filesystem::path("/home/ana/clips/harbour-at-dawn-from-the-second-camera.mp4");
  app->video_info = video::VideoInfo{1920, 1080, 12.5f, 25.0f, 0.0f};

  const TextView views[] = {
      {"image, one ink", [&] { app->settings.right_tab = "img"; img.mode = "k"; }},
      {"image, four spot inks and the underbase",
       [&] {
         app->settings.right_tab = "img";
         img.mode = "spot";
         img.inks = four;
         img.under = true;
       }},
      {"image, CMYK", [&] { app->settings.right_tab = "img"; img.mode = "cmyk"; }},
      {"output, CMYK", [&] { app->settings.right_tab = "out"; img.mode = "cmyk"; }},
      {"output, four spot inks", [&] { app->settings.right_tab = "out"; img.mode = "spot"; }},
  };
  const std::set<std::string> shortened = walk_texts("right", views);
  // Only texts that their fixed width cannot hold at their size end with an ellipsis
  // (their whole text in a tooltip): a long video file name beside its button and, at
  // the smallest window beside the scroll bar, the longest separation in French, on the
  // whole width of the row.
  std::set<std::string> too_long = {"harbour-at-dawn-from-the-second-camera.mp4 · 12.5 s"};
  if (GetParam().y < 1000.0f) too_long.insert("Automatique (tons si niveaux de gris)");
  EXPECT_EQ(shortened, too_long);
}

// Pictures of the panel alone, as tall as its content, written beside the test program.
class RightPanelPictures : public ::testing::Test {
 protected:
  struct Case {
    std::string file;
    shell::Theme theme;
    std::string tab;
    std::string mode;
    std::size_t inks;
  };

  void draw(const Case& c) {
    Headless::Options o;
    o.width = 326;
    o.height = 1720;
    o.theme = c.theme;
    QUORVANE_RENDERING_GUI(gui, o);
    const shell::I18n texts(shell::Lang::En);
    const image::Rgba demo = image::demo_image();
    doc::Doc d(quorvane_core::params::State{}, "demo.png");
    d.source = doc::Source::from_rgba(demo.width, demo.height, demo.pixels, "demo.png");
    d.render_ready = true;
    ImgParams& img = d.state.img;
    img.mode = c.mode;
    img.curveOn = true;
    img.curve = panels::curve_light();
    const std::array<Ink, 3> three{{{"Fluorescent Pink", "#FF48B0", 45.0f},
                                    {"Blue", "#0078BF", 75.0f},
                                    {"Yellow", "#FFE800", 15.0f}}};
    img.inks.assign(three.begin(), three.begin() + static_cast<std::ptrdiff_t>(c.inks));
    img.under = c.mode == "spot";
    std::string tab = c.tab;
    const std::optional<std::filesystem::path> no_video;
    const std::optional<video::VideoInfo> no_video_info;
    const JobCardsView jobs{&texts, &d.state, 0, {}, true, &no_video, &no_video_info};
    const RightPanelView view{&texts, &tab, &d, 16384, jobs};
    const shell::ThemePalette& p = gui.palette();
    const auto body = [&] {
      region("right", Rect{0, 0, 326, 1720}, {p.im(shell::Background)}, 0,
             [&] { (void)right_panel_ui(widgets::Ui{&gui.fonts()}, p, view); });
    };
    gui.frame(body);
    gui.frame(body);
    const std::filesystem::path path = std::filesystem::current_path() / c.file;
    ASSERT_TRUE(gui.write_png(path).ok());
    std::printf("right panel: %s\n", path.c_str());
    // The frame: 10 clear at the top and right, the panel colour inside its outline,
    // the tab bar's fixed dark fill below the outline.
    const auto rgba = [](shell::Color32 k) { return std::array<std::uint8_t, 4>{k.r, k.g, k.b, 255}; };
    EXPECT_EQ(gui.pixel(100.5f, 5.5f), rgba(p[shell::Background]));
    EXPECT_EQ(gui.pixel(320.5f, 300.5f), rgba(p[shell::Background]));
    EXPECT_EQ(gui.pixel(315.5f, 10.5f), rgba(p[shell::Edge]));
    EXPECT_EQ(gui.pixel(0.5f, 300.5f), rgba(p[shell::Edge]));
    EXPECT_EQ(gui.pixel(4.5f, 1700.5f), rgba(p[shell::Panel]));
    // the tab not shown, off its label
    EXPECT_EQ(gui.pixel(c.tab == "out" ? 20.5f : 300.5f, 20.5f), (std::array<std::uint8_t, 4>{7, 10, 7, 255}));
  }
};

TEST_F(RightPanelPictures, ImageTabInEveryInkModeAndTheOutputTab) {
  const Case cases[] = {
      {"right_panel_image_k.png", shell::Theme::Dark, "img", "k", 2},
      {"right_panel_image_spot.png", shell::Theme::Dark, "img", "spot", 3},
      {"right_panel_image_cmyk.png", shell::Theme::Dark, "img", "cmyk", 2},
      {"right_panel_output.png", shell::Theme::Dark, "out", "spot", 2},
      {"right_panel_image_spot_light.png", shell::Theme::Light, "img", "spot", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    draw(c);
  }
}

}  // namespace
}  // namespace quorvane::ui
