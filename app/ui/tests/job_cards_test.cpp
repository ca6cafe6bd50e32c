/*
 * Tests of the output job cards: the plate pattern rows and choices, the video card's text and run
 * button, and the cards drawn together in a right-panel-sized window. The pure helpers are called
 * directly. Widget tests draw on a layout-only GUI with an item log attached, find controls by
 * their name or their id path, and click them across frames. The draw lambdas capture the
 * fixture's state by reference, so every frame draws the current state and gathers the returned
 * changes and actions. PicturesOfTheCards needs a GPU and writes PNG files.
 */
#include "app/ui/job_cards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/fake_platform.h"
#include "app/ui/field_clipboard.h"
#include "app/ui/panels.h"
#include "app/ui/tests/headless_fixture.h"
#include "app/ui/tests/item_paths.h"
#include "core/presets.h"

namespace quorvane::ui {
namespace {

using quorvane_core::params::ImgParams;
using quorvane_core::params::Ink;
using quorvane_core::params::PatParams;

// Spot mode caps its rows at four and never gives the underbase a row. Without inks it keeps one
// row, labelled "plaque1".
TEST(PlatePatterns, RowsAndLabelsFollowTheInkMode) {
  struct Case {
    const char* name;
    std::function<void(ImgParams&)> set;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"cmyk: four plates", [](ImgParams& i) { i.mode = "cmyk"; }, {"C", "M", "Y", "K"}},
      {"spot with two inks", [](ImgParams& i) { i.mode = "spot"; }, {"Fluorescent Pink", "Blue"}},
      {"spot with the underbase: still the ink plates only",
       [](ImgParams& i) {
         i.mode = "spot";
         i.under = true;
       },
       {"Fluorescent Pink", "Blue"}},
      {"spot with six inks: four rows",
       [](ImgParams& i) {
         i.mode = "spot";
         // A default Ink is named "Black", which gives the four identical labels expected.
         i.inks.assign(6, Ink{});
       },
       {"Black", "Black", "Black", "Black"}},
      {"spot without inks: one numbered row",
       [](ImgParams& i) {
         i.mode = "spot";
         i.inks.clear();
       },
       {"plaque1"}},
      {"spot without inks and with the underbase: not the underbase's name",
       [](ImgParams& i) {
         i.mode = "spot";
         i.inks.clear();
         i.under = true;
       },
       {"plaque1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImgParams img;
    c.set(img);
    std::vector<std::string> labels;
    // The row count comes from plate_pattern_rows, so the labels also check how many rows there
    // are.
    for (std::size_t i = 0; i < plate_pattern_rows(img); ++i) labels.push_back(plate_row_label(img, i));
    EXPECT_EQ(labels, c.labels);
  }
}

// A plate's value is "" when it follows the main pattern, the preset id when it has one, and
// "custom" for a pattern without a preset name.
TEST(PlatePatterns, ShownValuesAndChoices) {
  PatParams main;
  main.mode = "am";
  main.seed = 77;
  main._preset = "am_round";
  ImgParams img;
  img.platePat = {std::nullopt, quorvane_core::presets::plate_preset("rd_fp", 3), main};
  // Clearing the preset name marks entry 2 as a copied pattern.
  img.platePat[2]->_preset.reset();
  EXPECT_EQ(plate_pattern_value(img, 0), "");
  EXPECT_EQ(plate_pattern_value(img, 1), "rd_fp");
  EXPECT_EQ(plate_pattern_value(img, 2), "custom");  // a copied pattern
  // Index 3 lies past the three entries and reads as "".
  EXPECT_EQ(plate_pattern_value(img, 3), "");        // missing counts as empty

  // Choosing "" returns nullopt: the plate goes back to the main pattern.
  EXPECT_EQ(plate_pattern_choice(main, ""), std::nullopt);
  // "copy" copies the main pattern, keeping its mode and seed (77) and dropping its preset name.
  const auto copy = plate_pattern_choice(main, "copy");
  ASSERT_TRUE(copy);
  EXPECT_FALSE(copy->_preset);
  EXPECT_EQ(copy->seed, 77);
  EXPECT_EQ(copy->mode, "am");
  // Main patterns in these three modes give nullopt for "copy" instead of a copy.
  for (const char* mode : {"fl", "ed", "cu"}) {
    SCOPED_TRACE(mode);
    PatParams cannot = main;
    cannot.mode = mode;
    EXPECT_EQ(plate_pattern_choice(cannot, "copy"), std::nullopt);  // the plate stays on the main pattern
  }
  // A preset chosen for a plate is built with the main pattern's seed, 77.
  EXPECT_EQ(plate_pattern_choice(main, "bn"), quorvane_core::presets::plate_preset("bn", 77));
  EXPECT_EQ(plate_pattern_choice(main, "nothing"), std::nullopt);
}

TEST(VideoCard, FileText) {
  // Without video info, the text is just the file name of the path.
  EXPECT_EQ(video_file_text("/clips/holiday.mp4", std::nullopt), "holiday.mp4");
  // The duration is shown to one decimal, so 12.345 becomes "12.3 s".
  EXPECT_EQ(video_file_text("/clips/holiday.mp4", video::VideoInfo{64, 48, 12.345f, 10.0f, 0.0f}),
            "holiday.mp4 · 12.3 s");
  // A path ending in a slash has an empty file name, and so gives empty text.
  EXPECT_EQ(video_file_text("/clips/", std::nullopt), "");
}

// The video card alone on a layout-only GUI, its clicks collected.
class VideoCardClicks : public GuiTest {
 protected:
  // job and probing are captured by value, so every frame of one case draws the same card while
  // actions keep gathering.
  std::function<void()> card(JobProgress job, bool probing) {
    return [this, job, probing] {
      full_screen([&] {
        CardResponse r = video_section_ui(ui_, palette(), {&texts, true, &path, &info, job, &batch, probing});
        actions.insert(actions.end(), r.actions.begin(), r.actions.end());
      });
    };
  }
  // This looks through the log of the last frame drawn, because each case clears it before its
  // second frame.
  bool painted(std::string_view text) const {
    return std::any_of(log_.texts.begin(), log_.texts.end(), [&](const auto& t) { return t.text == text; });
  }

  const shell::I18n texts{shell::Lang::En};
  std::optional<std::filesystem::path> path = "/clips/holiday.mp4";
  std::optional<video::VideoInfo> info;
  quorvane_core::params::BatchParams batch;
  std::vector<shell::AppAction> actions;
};

TEST_F(VideoCardClicks, TheRunButtonWaitsForTheProbeAndSaysSoAndARunningJobShowsItsProgress) {
  struct Case {
    const char* name;
    JobProgress job;
    bool probing;
    bool runs;
    bool frames_caption;  // the progress of a running video
  };
  // The job {3, 40, true} puts its first value, 3, in the "FRAME(S) EXTRACTED" caption. "runs"
  // says whether the click must produce RunVideo.
  const Case cases[] = {
      {"probed", {}, false, true, false},
      {"the opened video being probed", {}, true, false, false},
      {"the job's video being probed", {0, 1, true, true}, true, false, false},
      {"the job's video being read", {3, 40, true}, false, false, true},
      {"the job's video being read, another clip probed", {3, 40, true}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    actions.clear();
    const std::function<void()> draw = card(c.job, c.probing);
    // The first frame lays the card out. After the log is cleared, the second frame's log holds
    // only what that frame painted.
    gui_->frame(draw);
    log_.clear();
    gui_->frame(draw);
    EXPECT_EQ(painted("ANALYZING THE VIDEO…"), c.probing);
    EXPECT_EQ(painted("3 FRAME(S) EXTRACTED"), c.frames_caption);
    // The button is looked up by name in the last frame and clicked whatever its state. A waiting
    // card must yield no action.
    const auto run = widgets::named_item("videoRun");
    ASSERT_TRUE(run);
    gui_->click(run->GetCenter(), draw);
    EXPECT_EQ(actions, c.runs ? std::vector<shell::AppAction>{shell::AppAction::RunVideo{}}
                              : std::vector<shell::AppAction>{});
  }
}

// The three cards in a side panel of the right panel's width.
class JobCards : public ::testing::Test {
 protected:
  // Draws the cards and returns where the panel's content ended.
  float draw_cards(const widgets::Ui& ui, const widgets::ThemePalette& palette) {
    // The window is 326 points wide, the width of the right panel, and tall enough for every card.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(326, 1000));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(panels::section_margin_x, 0));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, palette.im(shell::Panel));
    ImGui::Begin("right", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    // The colour and padding take effect at Begin, so they are popped right after it.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    JobCardsResponse r =
        job_cards_ui(ui, palette, {&i18n, &state, files, job, ffmpeg, &video_path, &video_info, video_probing});
    // changed accumulates across frames, so a change made in any frame of a test is seen.
    changed |= r.changed;
    actions.insert(actions.end(), r.actions.begin(), r.actions.end());
    // The cursor's y before End is where the content stopped. Comparing it between modes measures
    // a card's height.
    const float end = ImGui::GetCursorPosY();
    ImGui::End();
    return end;
  }

  shell::I18n i18n{shell::Lang::En};
  quorvane_core::params::State state;
  ImgParams& img = state.img;
  PatParams& main = state.pat;
  quorvane_core::params::BatchParams& batch = state.batch;
  std::size_t files = 0;
  JobProgress job;
  bool ffmpeg = true;
  std::optional<std::filesystem::path> video_path;
  std::optional<video::VideoInfo> video_info;
  bool video_probing = false;
  bool changed = false;
  std::vector<shell::AppAction> actions;
};

// Three frames leave room for a change that shows up only after the first layout.
TEST_F(JobCards, ShowingTheCardsPadsThePlateListAndChangesNothingElse) {
  auto gui = layout_only(326, 1000);
  ASSERT_NE(gui, nullptr);
  widgets::Ui ui{&gui->fonts()};
  const PatParams plate = *quorvane_core::presets::plate_preset("bn", 5);
  struct Case {
    const char* mode;
    std::size_t entries_after;
  };
  // The single-ink mode has no plate patterns card, which alone pads the list.
  for (const Case& c : {Case{"cmyk", 4}, Case{"spot", 4}, Case{"k", 1}}) {
    SCOPED_TRACE(c.mode);
    img.mode = c.mode;
    // A one-entry list stands for a document saved with fewer plates than the mode uses.
    img.platePat = {plate};  // a document saved with fewer entries
    ImgParams before = img;
    const quorvane_core::params::BatchParams batch_before = batch;
    for (int i = 0; i < 3; ++i) gui->frame([&] { draw_cards(ui, gui->palette()); });
    ASSERT_EQ(img.platePat.size(), c.entries_after);
    EXPECT_EQ(img.platePat[0], plate);
    // The padded entries are empty, so the expected state is the old one resized, and nothing else
    // may differ.
    before.platePat.resize(c.entries_after);
    EXPECT_EQ(img, before);
    EXPECT_EQ(batch, batch_before);
    EXPECT_FALSE(changed);
    EXPECT_TRUE(actions.empty());
  }
}

TEST_F(JobCards, TheSingleInkModeHasNoPlatePatterns) {
  auto gui = layout_only(326, 1000);
  ASSERT_NE(gui, nullptr);
  widgets::Ui ui{&gui->fonts()};
  // With one plate the card would still show its one row: only "k" leaves it out.
  const auto height = [&](const char* mode) {
    img.mode = mode;
    // Both modes get a single ink, so the mode is the only difference between the two heights.
    img.inks.resize(1);
    float end = 0.0f;
    // Two frames let the layout settle. The height comes from the second.
    for (int i = 0; i < 2; ++i) gui->frame([&] { end = draw_cards(ui, gui->palette()); });
    return end;
  };
  const float spot = height("spot");
  const float k = height("k");
  EXPECT_GT(spot - k, 60.0f);  // a section title, a combo row and a note
}

// The plate rows put their labels alike: a long ink name that sends its label above its
// combo sends the short one's above too, so the faces line up.
TEST_F(JobCards, PlateRowsPutTheirLabelsAlike) {
  auto gui = layout_only(326, 1000);
  ASSERT_NE(gui, nullptr);
  widgets::Ui ui{&gui->fonts()};
  widgets::ItemLog log;
  widgets::attach_item_log(&log);
  img.mode = "spot";
  img.inks = {{"Fluorescent Pink", "#FF48B0", 45.0f}, {"Blue", "#0078BF", 75.0f}};
  gui->frame([&] { draw_cards(ui, gui->palette()); });
  log.clear();
  gui->frame([&] { draw_cards(ui, gui->palette()); });
  ImGuiWindow* right = ImGui::FindWindowByName("right");
  ASSERT_NE(right, nullptr);
  std::vector<const widgets::ItemLog::Item*> faces;
  for (int i = 0; i < 2; ++i) {
    const std::string label = plate_row_label(img, static_cast<std::size_t>(i));
    // Each row's combo is found by its id path: the window's id, the row index, the label, then
    // "##combo".
    faces.push_back(log.find(id_path(right->ID, {i, label, "##combo"})));
    ASSERT_NE(faces.back(), nullptr) << label;
  }
  // Equal left and right edges mean both combos sit in the same column, whatever their labels.
  EXPECT_FLOAT_EQ(faces[0]->min.x, faces[1]->min.x);
  EXPECT_FLOAT_EQ(faces[0]->max.x, faces[1]->max.x);
  // The log is a local, so it is detached before the test returns.
  widgets::attach_item_log(nullptr);
}

// 300 MB pasted into the batch's angle list: the field takes what its limit holds, so
// neither the list nor the state saved with it ever carries more.
TEST_F(JobCards, AHugePasteIntoTheAngleListTakesTheFieldsLimit) {
  auto gui = layout_only(326, 1000);
  ASSERT_NE(gui, nullptr);
  widgets::Ui ui{&gui->fonts()};
  widgets::ItemLog log;
  widgets::attach_item_log(&log);
  shell::FakePlatform platform;
  // install() points the IO's clipboard callbacks at the fake platform's text.
  FieldClipboard fields(platform);
  ImGuiIO& io = ImGui::GetIO();
  fields.install(io);
  std::string huge;
  // 300u << 20 is 314572800 bytes. Four-byte steps reach it exactly, since 4 divides it.
  huge.reserve(300u << 20);
  while (huge.size() < (300u << 20)) huge += "15, ";
  // fits is the paste cut at the field's limit, which the list must equal afterwards.
  const std::string fits = huge.substr(0, panels::angle_list_limit);
  platform.clipboard_text_ = std::move(huge);
  const auto draw = [&] { draw_cards(ui, gui->palette()); };
  gui->frame(draw);
  const std::optional<ImRect> field = widgets::named_item("batchAngles");
  ASSERT_TRUE(field.has_value());
  // The click focuses the field so that Ctrl+V pastes into it.
  gui->click(field->GetCenter(), draw);
  gui->input.ctrl = true;
  gui->input.keys = {ImGuiKey_V};
  gui->frame(draw);
  gui->input.ctrl = false;
  // A frame without keys follows, so the paste is not repeated.
  gui->input.keys = {};
  gui->frame(draw);
  EXPECT_EQ(batch.angles.size(), fits.size());
  EXPECT_EQ(batch.angles, fits);
  // The IO would keep pointers into fields and platform, which end with this test, so the
  // callbacks are cleared.
  io.GetClipboardTextFn = nullptr;
  io.SetClipboardTextFn = nullptr;
  io.ClipboardUserData = nullptr;
  widgets::attach_item_log(nullptr);
}

// Renders five states of the cards (idle, a batch running, a video running, a video being probed,
// no ffmpeg) and writes each as a PNG in the current directory, printing where it went.
TEST_F(JobCards, PicturesOfTheCards) {
  Headless::Options o;
  o.width = 326;
  o.height = 1000;
  QUORVANE_RENDERING_GUI(h, o);
  widgets::Ui ui{&h.fonts()};
  img.mode = "cmyk";
  // The four plates are: empty, a preset, the main pattern (made a copy below by clearing its
  // preset name), and empty.
  img.platePat = {std::nullopt, quorvane_core::presets::plate_preset("rd_worms", 1), main, std::nullopt};
  img.platePat[2]->_preset.reset();
  files = 12;
  batch.angles = "15, 45, 75";
  video_path = "/clips/holiday.mp4";
  video_info = video::VideoInfo{1920, 1080, 12.3f, 25.0f, 0.0f};
  struct Shot {
    const char* file;
    JobProgress job;
    bool ffmpeg;
    bool probing = false;
  };
  for (const Shot& s : {Shot{"output_cards.png", {}, true}, Shot{"output_cards_batch_running.png", {4, 12, false}, true},
                        Shot{"output_cards_video_running.png", {40, 96, true}, true},
                        Shot{"output_cards_video_probing.png", {}, true, true},
                        Shot{"output_cards_no_ffmpeg.png", {}, false}}) {
    job = s.job;
    ffmpeg = s.ffmpeg;
    video_probing = s.probing;
    // The first frame lays out. The second, settled, is the one written.
    h.frame([&] { draw_cards(ui, h.palette()); });
    h.frame([&] { draw_cards(ui, h.palette()); });
    const auto path = std::filesystem::current_path() / s.file;
    ASSERT_TRUE(h.write_png(path).ok());
    std::printf("output cards: %s\n", path.c_str());
    // The panel's fill shows at its left margin.
    const shell::Color32 panel = h.palette()[shell::Panel];
    // Only the palette's RGB is compared, with the alpha the opaque readback gives.
    EXPECT_EQ(h.pixel(4, 500), (std::array<std::uint8_t, 4>{panel.r, panel.g, panel.b, 255}));
  }
}

}  // namespace
}  // namespace quorvane::ui
