#include "app/ui/frame.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/engine/masks.h"
#include "app/io/files.h"
#include "app/io/image.h"
#include "app/tests/named_pipe.h"
#include "app/ui/menus.h"
#include "app/ui/panels.h"
#include "app/ui/pattern_tables.h"
#include "app/ui/status_bar.h"
#include "app/ui/toolbar.h"
#include "app/ui/toolkit_input.h"
#include "app/ui/tests/app_harness.h"
#include "app/ui/tests/id_clashes.h"
#include "app/ui/tests/panel_driver.h"
#include "core/presets.h"

namespace quorvane::ui {
namespace {

using quorvane_core::params::ImgParams;
using shell::AppAction;
using shell::KeyAction;
using shell::KeyEvent;
using shell::Mods;
using shell::ViewMode;

KeyEvent letter(std::string name, Mods mods = {}, KeyAction action = KeyAction::Press) {
  return KeyEvent{0, 0, action, mods, std::move(name), false};
}
KeyEvent key(int code, KeyAction action = KeyAction::Press, Mods mods = {}) {
  return KeyEvent{code, 0, action, mods, "", false};
}
constexpr Mods ctrl{false, true, false, false};
constexpr Mods ctrl_shift{true, true, false, false};
constexpr Mods shift{true, false, false, false};
constexpr Mods alt{false, false, true, false};

TEST(Shortcuts, TurnKeysIntoActions) {
  struct Case {
    const char* name;
    std::vector<KeyEvent> keys;
    std::vector<AppAction> want;
    bool paste = false;
  };
  const Case cases[] = {
      {"Ctrl+Shift+S saves SVG and never also PNG", {letter("s", ctrl_shift)}, {AppAction::SaveSvg{}}},
      {"Ctrl+S saves the plates", {letter("s", ctrl)}, {AppAction::SavePlatesPng{}}},
      {"Ctrl+Shift+P saves the PDF", {letter("p", ctrl_shift)}, {AppAction::SavePdf{}}},
      {"Ctrl+P is nothing", {letter("p", ctrl)}, {}},
      {"Ctrl+Z undoes", {letter("z", ctrl)}, {AppAction::Undo{}}},
      {"Ctrl+Shift+Z redoes", {letter("z", ctrl_shift)}, {AppAction::Redo{}}},
      {"Ctrl+Y redoes", {letter("y", ctrl)}, {AppAction::Redo{}}},
      {"Ctrl+O opens", {letter("o", ctrl)}, {AppAction::Open{}}},
      {"Ctrl+V pastes", {letter("v", ctrl)}, {}, true},
      {"Ctrl+C copies", {letter("c", ctrl)}, {AppAction::CopyComposite{}}},
      {"G generates", {letter("g")}, {AppAction::Generate{}}},
      {"Shift+G generates", {letter("g", shift)}, {AppAction::Generate{}}},
      {"Alt+G and Ctrl+G do not", {letter("g", alt), letter("g", ctrl)}, {}},
      {"repeats count once", {letter("g"), letter("g", {}, KeyAction::Repeat)}, {AppAction::Generate{}}},
      {"a release is no press", {letter("g", {}, KeyAction::Release)}, {}},
      {"P shows the presets", {letter("p")}, {AppAction::ShowPresets{}}},
      {"0 fits, 1 zooms to one", {letter("1"), letter("0")}, {AppAction::Fit{}, AppAction::ZoomOne{}}},
      {"+ and = zoom in", {letter("=")}, {AppAction::Zoom{1.25f}}},
      {"+ on its own key", {letter("+")}, {AppAction::Zoom{1.25f}}},
      {"- zooms out", {letter("-")}, {AppAction::Zoom{0.8f}}},
      {"views in table order", {letter("o"), letter("t"), letter("b")},
       {AppAction::SetView{ViewMode::Halftone}, AppAction::SetView{ViewMode::Gray},
        AppAction::SetView{ViewMode::Original}}},
      {"Space shows the unscreened image", {key(GLFW_KEY_SPACE)}, {AppAction::SetView{ViewMode::Original}}},
      {"releasing Space returns to the halftone", {key(GLFW_KEY_SPACE, KeyAction::Release)},
       {AppAction::SetView{ViewMode::Halftone}}},
      {"a tap between two frames is not lost", {key(GLFW_KEY_SPACE), key(GLFW_KEY_SPACE, KeyAction::Release)},
       {AppAction::SetView{ViewMode::Original}, AppAction::SetView{ViewMode::Halftone}}},
      {"Escape closes the modal window", {key(GLFW_KEY_ESCAPE)}, {AppAction::ShowModal{shell::ModalKind::None}}},
      {"in table order, whatever the key order", {letter("g"), letter("s", ctrl)},
       {AppAction::SavePlatesPng{}, AppAction::Generate{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<KeyEvent> keys = c.keys;
    std::vector<AppAction> got;
    bool paste = false;
    shortcut_actions(keys, got, paste);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(paste, c.paste);
  }
}

TEST(Shortcuts, ConsumeOnlyWhatTheyUse) {
  std::vector<KeyEvent> keys = {letter("s", ctrl), letter("q"), letter("g")};
  keys[2].consumed = true;  // taken by a widget earlier in the frame
  std::vector<AppAction> got;
  bool paste = false;
  shortcut_actions(keys, got, paste);
  EXPECT_EQ(got, (std::vector<AppAction>{AppAction::SavePlatesPng{}}));
  EXPECT_TRUE(keys[0].consumed);
  EXPECT_FALSE(keys[1].consumed);
}

TEST(Drops, ProjectsAskForTheDialogAndImagesOpenOrJoinTheBatch) {
  using Paths = std::vector<std::filesystem::path>;
  struct Case {
    const char* name;
    Paths paths;
    DropPlan want;
  };
  const Case cases[] = {
      {"an image, a project and another image", {"/p/photo.png", "/p/notes.json", "/p/scan.tif"},
       {1, "/p/photo.png", {"/p/scan.tif"}}},
      {"only a project", {"/p/notes.json"}, {1, std::nullopt, {}}},
      {"a project first is not the first image", {"/p/a.JSON", "/p/b.png", "/p/c.jpg", "/p/d.webp"},
       {1, "/p/b.png", {"/p/c.jpg", "/p/d.webp"}}},
      {"capitals", {"/p/FILE.PNG"}, {0, "/p/FILE.PNG", {}}},
      {"no extension is an image", {"/p/scan"}, {0, "/p/scan", {}}},
      {"a name starting with its only dot", {"/p/.json"}, {0, "/p/.json", {}}},
      {"the dot of a folder does not count", {"/p.json/scan"}, {0, "/p.json/scan", {}}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plan_drop(c.paths), c.want);
  }
}

using Frames = AppHarness;
using namespace std::chrono_literals;

TEST_F(Frames, RegionsTakeTheirSizesInEveryPanelAndTimelineState) {
  start();
  const auto tracks = [](std::size_t n) {
    return [n](shell::App& a) { a.active_doc().state.batch.animTracks.resize(n); };
  };
  struct Case {
    const char* name;
    std::function<void(shell::App&)> set;
    bool left;
    bool right;
    std::optional<float> timeline;
    std::array<std::uint32_t, 2> canvas;  // inside a 1 point border and the 18 point rulers
  };
  const Case cases[] = {
      {"both panels, open timeline", [](shell::App&) {}, true, true, 218.0f, {688, 458}},
      {"three tracks", tracks(3), true, true, 350.0f, {688, 326}},
      {"seven tracks show five", tracks(7), true, true, 438.0f, {688, 238}},
      {"closed timeline", [](shell::App& a) { a.settings.timeline = false; }, true, true, 40.0f, {688, 636}},
      {"left panel hidden", [](shell::App& a) { a.settings.hide_left = true; }, false, true, 218.0f, {1004, 458}},
      {"both hidden", [](shell::App& a) { a.settings.hide_left = a.settings.hide_right = true; }, false, false, 218.0f,
       {1320, 458}},
      {"no image, no timeline", [](shell::App& a) { a.active_doc().source.reset(); }, true, true, std::nullopt,
       {688, 686}},
  };
  const auto rect = [](const ImGuiWindow* w) { return Rect{w->Pos.x, w->Pos.y, w->Size.x, w->Size.y}; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    c.set(*app);
    frame();
    ASSERT_TRUE(drawn("header") && drawn("tabs") && drawn("toolbar") && drawn("status") && drawn("central"));
    EXPECT_EQ(rect(drawn("header")), (Rect{0, 0, 1360, 30}));
    EXPECT_EQ(rect(drawn("tabs")), (Rect{0, 30, 1360, 32}));
    EXPECT_EQ(rect(drawn("toolbar")), (Rect{0, 62, 1360, 44}));
    EXPECT_EQ(rect(drawn("status")), (Rect{0, 832, 1360, 28}));
    EXPECT_EQ(drawn("left") != nullptr, c.left);
    EXPECT_EQ(drawn("right") != nullptr, c.right);
    if (c.left) {
      EXPECT_EQ(rect(drawn("left")), (Rect{0, 106, 326, 726}));
    }
    if (c.right) {
      EXPECT_EQ(rect(drawn("right")), (Rect{1034, 106, 326, 726}));
    }
    ImGuiWindow* timeline = drawn("timeline");
    ASSERT_EQ(timeline != nullptr, c.timeline.has_value());
    if (timeline) {
      EXPECT_EQ(timeline->Size.y, *c.timeline);
      EXPECT_EQ(timeline->Pos.y + timeline->Size.y, 822.0f);  // 10 points above the status bar
      EXPECT_EQ(timeline->Pos.x, c.left ? 326.0f : 0.0f);
    }
    EXPECT_EQ(app->canvas_size, c.canvas);
  }
}

TEST_F(Frames, TheTitleIsSentOnlyWhenItChanges) {
  start();
  frame();
  EXPECT_EQ(commands.title, "demo.png — Quorvane");
  frame();
  EXPECT_FALSE(commands.title);
  app->docs.emplace_back(app->active_doc().state, "scan.png", platform.now());
  app->active = 1;
  frame();
  EXPECT_EQ(commands.title, "scan.png — Quorvane");
  // A name's control characters are written out: the title stays one line.
  app->docs.emplace_back(app->active_doc().state, "two\nlines\x1b.png", platform.now());
  app->active = 2;
  frame();
  EXPECT_EQ(commands.title, "two\\nlines\\x1b.png — Quorvane");
}

TEST_F(Frames, TheWindowSizeGoesIntoTheSettingsWithoutAWrite) {
  start();
  next.inner_w = 1500.0f;
  next.inner_h = 900.0f;
  frame();
  EXPECT_EQ(app->settings.window_w, 1500.0f);
  EXPECT_EQ(app->settings.window_h, 900.0f);
  EXPECT_FALSE(app->settings_dirty);
}

TEST_F(Frames, AFieldsPasteGivenUpIsSaidInAnErrorToast) {
  start();
  frame();
  EXPECT_FALSE(app->toast);
  const std::pair<shell::ClipboardWait, const char*> cases[] = {
      {shell::ClipboardWait::Silent, "The program holding the clipboard did not answer: nothing was pasted."},
      {shell::ClipboardWait::Incomplete,
       "The program holding the clipboard did not finish sending it: nothing was pasted."}};
  for (const auto& [why, said] : cases) {
    next.paste_given_up = why;
    frame();
    ASSERT_TRUE(app->toast);
    EXPECT_TRUE(app->toast->error);
    EXPECT_EQ(app->toast->text, said);
  }
}

TEST_F(Frames, DropsOpenTheFirstImageAndAskForProjects) {
  start();
  next.dropped = {"/p/photo.png", "/p/notes.json", "/p/scan.tif"};
  next.files_hovering = true;
  frame();
  EXPECT_EQ(app->batch_files, (std::vector<std::filesystem::path>{"/p/scan.tif"}));
  EXPECT_TRUE(app->files_hovering);
  // What the drop queues for the action pass.
  const std::vector<std::filesystem::path> paths = {"/p/notes.json", "/p/b.PNG", "/p/c.jpg"};
  take_drops(*app, paths);
  EXPECT_EQ(app->actions, (std::vector<AppAction>{AppAction::LoadProject{}, AppAction::OpenPath{"/p/b.PNG"}}));
  EXPECT_EQ(app->batch_files, (std::vector<std::filesystem::path>{"/p/scan.tif", "/p/c.jpg"}));
}

TEST_F(Frames, DroppedFoldersAndPipesAreLeftOutAndSaidSo) {
  // A folder is no picture, whether it would have been opened or joined the batch; one
  // named like a project asks for no project either.
  const std::filesystem::path shots = temp.path() / "shots";
  const std::filesystem::path notes = temp.path() / "notes.json";
  std::filesystem::create_directories(shots);
  std::filesystem::create_directories(notes);
  using Paths = std::vector<std::filesystem::path>;
  struct Case {
    const char* name;
    Paths dropped;
    std::vector<AppAction> actions;
    Paths batch;
    std::string toast;
  };
  const std::string one = "1 folder(s) left out of the list: a folder is not an image (shots)";
  // nor is a pipe or a device, which would hold the window or fill its memory
  const quorvane::test::NamedPipe pipe(temp.path() / "x.png");
  ASSERT_TRUE(pipe.made());
  const Case cases[] = {
      {"a pipe and a device among pictures",
       {pipe.path(), "/p/a.png", "/dev/zero", "/p/b.png"},
       {AppAction::OpenPath{"/p/a.png"}},
       {"/p/b.png"},
       "2 name(s) left out of the list: not a file (x.png: named pipe, zero: device)"},
      {"a folder first", {shots, "/p/a.png", "/p/b.png"}, {AppAction::OpenPath{"/p/a.png"}}, {"/p/b.png"}, one},
      {"a folder among pictures", {"/p/a.png", shots, "/p/b.png"}, {AppAction::OpenPath{"/p/a.png"}}, {"/p/b.png"},
       one},
      {"a folder alone", {shots}, {}, {}, one},
      {"folders only, one named like a project",
       {notes, shots},
       {},
       {},
       "2 folder(s) left out of the list: a folder is not an image (notes.json, shots)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    take_drops(*app, c.dropped);
    EXPECT_EQ(app->actions, c.actions);
    EXPECT_EQ(app->batch_files, c.batch);
    ASSERT_TRUE(app->toast);
    EXPECT_TRUE(app->toast->error);
    EXPECT_EQ(app->toast->text, c.toast);
  }
}

// A drop of a pipe with pictures: the names left out are said, though the first picture
// opened in the same frame says something of its own (here that it could not be read).
TEST_F(Frames, ADropsNamesLeftOutAreSaidBesideWhatItsPictureSays) {
  start();
  const quorvane::test::NamedPipe pipe(temp.path() / "x.png");
  ASSERT_TRUE(pipe.made());
  const std::filesystem::path unreadable = temp.path() / "a.png";
  ASSERT_TRUE(files::write_file(unreadable, std::string_view("not a picture")).ok());
  next.dropped = {pipe.path(), unreadable, temp.path() / "b.png"};
  frame();
  ASSERT_TRUE(app->toast);
  EXPECT_TRUE(app->toast->error);
  const std::string left_out = "1 name(s) left out of the list: not a file (x.png: named pipe)";
  EXPECT_EQ(app->toast->text.substr(0, app->toast->text.find('\n')), left_out);
  EXPECT_NE(app->toast->text.find("\nCannot read this image file"), std::string::npos) << app->toast->text;
  // A frame later a toast replaces the last one, as before.
  frame();
  app->confirm_toast("Saved");
  EXPECT_EQ(app->toast->text, "Saved");
}

TEST_F(Frames, ShortcutsWaitWhileATextFieldHasTheKeyboard) {
  start();
  std::string text;
  after = [&text] {
    ImGui::SetNextWindowPos(ImVec2(600, 400));
    ImGui::SetNextWindowSize(ImVec2(200, 40));
    ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::InputText("##field", &text);
    ImGui::End();
  };
  const auto press = [&] {
    next.keys = {letter("s", ctrl), letter("g")};
    frame();
    return std::vector<bool>{input.keys[0].consumed, input.keys[1].consumed};
  };
  click(ImVec2(650, 410));  // into the field
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  EXPECT_EQ(press(), (std::vector<bool>{false, false}));
  click(ImVec2(20, 840));  // elsewhere
  EXPECT_EQ(press(), (std::vector<bool>{true, true}));
}

TEST_F(Frames, AClickOnTheBackdropClosesTheModalWindow) {
  start();
  app->modal = shell::ModalKind::About;
  frame();
  ImGuiWindow* dialog = drawn("###dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_NE(dialog->Name, nullptr);
  EXPECT_TRUE(std::string_view(dialog->Name).starts_with(app->i18n.t("aboutTitle")));
  frame();  // a window sized to its content is measured in its first frame and shown from the next
  dialog = drawn("###dialog");
  ASSERT_NE(dialog, nullptr);
  click(ImVec2(dialog->Pos.x + dialog->Size.x / 2, dialog->Pos.y + dialog->Size.y / 2));
  EXPECT_EQ(app->modal, shell::ModalKind::About);
  click(ImVec2(20, 840));
  EXPECT_EQ(app->modal, shell::ModalKind::None);
  frame();
  EXPECT_FALSE(drawn("###dialog"));
}

TEST_F(Frames, PlaybackMovesTheTimelineAndAsksForTheNextFrame) {
  start();
  app->active_doc().source.reset();
  app->active_doc().state.batch.animDur = 3.0f;
  app->play_start = platform.now();
  frame(750ms);
  EXPECT_FLOAT_EQ(app->timeline_pos, 0.25f);
  ASSERT_TRUE(commands.repaint_at);
  EXPECT_LE(*commands.repaint_at, platform.now());
  // An export job holds the timeline: its document waits for a picture to render.
  app->job_total = 1;
  app->job_doc_id = app->active_doc().id;
  app->job_frame_pending = true;
  frame(750ms);
  EXPECT_FLOAT_EQ(app->timeline_pos, 0.25f);
}

// An idle window draws a frame only when the last one asked for it: after closing the
// tab whose preset is active, the frames asked for end with the remaining tab's preset
// shown, without input.
TEST_F(Frames, AfterATabClosesTheFramesAskedForShowTheRemainingTabsPreset) {
  start();
  const auto& factory = quorvane_core::presets::builtin_factory_presets();
  app->active_doc().source.reset();  // no pattern or render work
  app->active_doc().state = quorvane_core::presets::apply_builtin_factory(app->active_doc().state, factory.at(3), false);
  app->active_preset = factory.at(3).key;
  app->docs.emplace_back(quorvane_core::params::State{}, "other", platform.now());
  ASSERT_NE(status_texts(status_input(*app)).preset, "—");
  app->actions.emplace_back(AppAction::CloseTab{0});  // as the cross's click queues it
  frame();
  ASSERT_EQ(app->docs.size(), 1u);
  frame();  // the window draws the frames that follow input
  for (int asked = 0; asked < 20 && commands.repaint_at; ++asked) {
    frame(std::max(std::chrono::ceil<std::chrono::milliseconds>(*commands.repaint_at - platform.now()), 0ms));
  }
  EXPECT_FALSE(commands.repaint_at);
  EXPECT_EQ(status_texts(status_input(*app)).preset, "—");
  EXPECT_EQ(preset_title(app->i18n, app->active_preset, app->user_presets), app->i18n.t("libNone"));
}

// Frames drawn, not only laid out.
class FramePictures : public AppHarness {
 protected:
  bool draws() const override { return true; }
};

TEST_F(FramePictures, EveryRegionIsDrawnInItsColours) {
  start();
  frame();
  frame();  // the second frame lays out with the sizes the first one measured
  const std::filesystem::path path = picture("app_frame.png");
  std::printf("application frame: %s\n", path.c_str());
  EXPECT_TRUE(std::filesystem::exists(path));
  const shell::ThemePalette& p = app->palette;
  const auto rgba = [](shell::Color32 c) { return std::array<std::uint8_t, 4>{c.r, c.g, c.b, 255}; };
  EXPECT_EQ(gui->pixel(700, 15), rgba(p[shell::Background]));  // header
  EXPECT_EQ(gui->pixel(1300, 45), rgba(p[shell::Canvas]));      // the tab strip right of the tabs
  EXPECT_EQ(gui->pixel(700, 80), rgba(p[shell::Background]));  // toolbar
  EXPECT_EQ(gui->pixel(700, 832), rgba(p[shell::Edge]));       // the status bar's top line
  EXPECT_EQ(gui->pixel(700, 300), rgba(p[shell::Canvas]));     // the canvas without an image
}

TEST_F(Frames, TheDemonstrationReachesItsFirstHalftone) {
  start(true);
  // A bound on a hang, not a speed check: reaction-diffusion takes minutes in a
  // sanitizer build on a busy machine.
  const auto deadline = std::chrono::steady_clock::now() + 600s;
  const doc::Doc& d = app->active_doc();
  // until the render's result is there, not only queued
  while (!(d.render_ready && d.main_tile && !app->render_in_flight) && std::chrono::steady_clock::now() < deadline) {
    frame(50ms);
    if (!commands.repaint_at) break;  // nothing left to wait for
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(d.render_ready) << "no finished render";
  ASSERT_TRUE(d.main_tile);
  EXPECT_EQ(d.main_tile->mode, "rd");
  EXPECT_FALSE(d.job);
  EXPECT_FALSE(app->busy_text);
  // The screened bitmap holds both ink and paper, at the picture's size.
  const auto plates = engine::plates_from_readback(*gpu_, d);
  ASSERT_TRUE(plates);
  EXPECT_EQ(plates->width, 1200u);
  EXPECT_EQ(plates->height, 800u);
  ASSERT_EQ(plates->masks.size(), 1u);
  const auto& mask = plates->masks[0];
  const auto ink = std::count(mask.begin(), mask.end(), 0);
  EXPECT_GT(ink, static_cast<std::ptrdiff_t>(mask.size() / 20));
  EXPECT_LT(ink, static_cast<std::ptrdiff_t>(mask.size() * 19 / 20));
}

// Every panel, card, pattern mode, effect card, menu, pop-up and window of the
// application, in both languages and themes, at the smallest window and a large one.
// The interface's test programs fail on any identifier that two items of one window
// take in one frame (tests/id_clashes.h); this walk puts every item before that check.
class EveryView : public SizedScreen<PanelHarness> {
 protected:

  // Clicks the title of the menu `key` in the header; false when it is not drawn.
  bool open_menu(std::string_view key) {
    const auto title = widgets::named_item("menu." + std::string(key));
    if (!title) return false;
    click(title->GetCenter());
    step();
    return !GImGui->OpenPopupStack.empty();
  }
};

TEST_P(EveryView, AddsEachItemUnderAnIdentifierOfItsOwn) {
  start_panel();
  doc::Doc& d = app->active_doc();
  ImgParams& img = d.state.img;
  // Every effect on, the second pattern set, tracks on the timeline, files in the batch,
  // a video, a custom tile, a user preset and recent files: every optional row shows.
  every_effect_on();
  img.misreg = 2.0f;
  d.state.batch.animTracks = {{"bright", "Brightness", 0.0f, 10.0f}, {"echoRot", "Echoes · rotation", 0.0f, 90.0f}};
  app->batch_files = {"/home/ana/a.png", "/home/ana/b.png"};
  app->video_path = std::filesystem::path("/home/ana/clip.mp4");
  app->video_info = video::VideoInfo{1920, 1080, 12.5f, 25.0f, 0.0f};
  app->settings.recent = {"/home/ana/a.png", "/home/ana/scans/a.png"};
  app->docs.emplace_back(d.state, "second.png");

  struct View {
    std::string name;
    std::function<void()> set;
    const char* shows;  // a toolkit window the view must draw
  };
  std::vector<View> views;
  const auto left = [&](std::string tab) {
    app->settings.left_tab = std::move(tab);
    app->quick_open = false;
  };
  for (const panels::Choice& m : panels::pattern_modes) {
    const std::string mode(m.value);
    views.push_back({"pattern " + mode, [&, mode, left] {
                       left("pat");
                       app->active_doc().state.pat.mode = mode;
                     },
                     "left"});
  }
  for (const char* fx : {"mirror", "polar", "cells", "slices", "flow", "echo", "slit", "zone", "press"}) {
    views.push_back({std::string("effects ") + fx, [&, fx, left] {
                       left("fx");
                       app->fx_section = fx;
                     },
                     "left"});
  }
  for (const char* source : {"factory", "user", "recent"}) {
    views.push_back({std::string("presets ") + source, [&, source, left] {
                       left("presets");
                       app->settings.lib_tab = source;
                       app->selected_card = std::string(source) == "user" ? "u1" : "riso_2";
                     },
                     "left"});
  }
  const auto right = [&](std::string tab, std::string mode) {
    app->settings.right_tab = std::move(tab);
    ImgParams& i = app->active_doc().state.img;
    i.mode = std::move(mode);
    i.inks = {{"Pink", "#FF48B0", 45.0f}, {"Blue", "#0078BF", 75.0f}, {"Yellow", "#FFE800", 15.0f},
              {"Black", "#000000", 45.0f}};
    i.under = true;
    i.scaleMode = "rel";
    i.curveOn = true;
  };
  for (const char* mode : {"k", "spot", "cmyk"}) {
    views.push_back({std::string("image ") + mode, [&, mode, right] { right("img", mode); }, "right"});
    views.push_back({std::string("output ") + mode, [&, mode, right] { right("out", mode); }, "right"});
  }
  views.push_back({"timeline collapsed", [&] { app->settings.timeline = false; }, "timeline"});
  views.push_back({"timeline open", [&] { app->settings.timeline = true; }, "timeline"});
  for (const char* source : {"factory", "user"}) {
    views.push_back({std::string("quick presets ") + source, [&, source] {
                       app->settings.lib_tab = source;
                       app->quick_open = true;
                     },
                     "##quick-presets"});
  }
  for (const shell::ModalKind kind : {shell::ModalKind::About, shell::ModalKind::Shortcuts, shell::ModalKind::Guide,
                                      shell::ModalKind::SavePreset}) {
    views.push_back({"window " + std::to_string(static_cast<int>(kind)), [&, kind] {
                       app->quick_open = false;
                       app->actions.emplace_back(shell::AppAction::ShowModal{kind});
                     },
                     "###dialog"});
  }

  const long before = test::items_checked();
  for (const shell::Theme theme : {shell::Theme::Dark, shell::Theme::Light}) {
    for (const shell::Lang lang : {shell::Lang::En, shell::Lang::Fr}) {
      if (app->settings.theme != theme) app->actions.emplace_back(shell::AppAction::ToggleTheme{});
      if (app->i18n.lang != lang) app->actions.emplace_back(shell::AppAction::ToggleLang{});
      step();
      for (const View& v : views) {
        SCOPED_TRACE(v.name + (lang == shell::Lang::En ? ", English" : ", French"));
        v.set();
        app->active_doc().pattern_dirty = false;
        step();
        step();
        step();
        EXPECT_NE(drawn(v.shows), nullptr);
        app->modal = shell::ModalKind::None;
      }
      // The seven menus, and the recent files beside the first.
      app->quick_open = false;
      step();
      for (const MenuTitle& menu : menu_titles) {
        SCOPED_TRACE(menu.title_key);
        ASSERT_TRUE(open_menu(menu.title_key));
        if (menu.id == MenuId::File) {
          // the second line of the menu opens the recent files
          ImGuiWindow* file = GImGui->OpenPopupStack.back().Window;
          std::vector<const widgets::ItemLog::Item*> lines;
          for (const widgets::ItemLog::Item& item : log.items)
            if (item.window == file->ID) lines.push_back(&item);
          ASSERT_GE(lines.size(), 2u);
          gui->input.mouse = ImRect(lines[1]->min, lines[1]->max).GetCenter();
          step();
          step();
          EXPECT_EQ(GImGui->OpenPopupStack.size(), 2u);
        }
        next.keys = {{GLFW_KEY_ESCAPE, 0, KeyAction::Press, {}, "", false}};
        click(ImVec2(screen().x * 0.5f, screen().y - 60.0f));  // on the timeline: closes the menu
        step();
      }
    }
  }
  // Thousands of items each time: the check saw them.
  EXPECT_GT(test::items_checked() - before, 10000);
}

// The whole application driven with the pointer, for what a number field does with a
// number typed there when the typing ends.
class TypedNumbers : public PanelHarness {
 protected:
  // Where the control named `name` was drawn in the last frame, scrolled into view first
  // when it lies in the right panel's scroll area.
  std::optional<ImRect> reveal_named(std::string_view name) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      const std::optional<ImRect> r = widgets::named_item(name);
      ImGuiWindow* area = window_named("right/scroll_");
      if (!r || area == nullptr) return r;
      const ImRect& clip = area->InnerClipRect;
      const bool in_area = r->Min.x >= clip.Min.x && r->Max.x <= clip.Max.x;
      if (!in_area || (r->Min.y >= clip.Min.y && r->Max.y <= clip.Max.y)) return r;
      ImGui::SetScrollY(area, area->Scroll.y + (r->Min.y - clip.Min.y) - 40.0f);
      step();
      step();
    }
    return std::nullopt;
  }
  // Types `text` over the number of the field named `name`, without Return.
  void type_over(std::string_view name, const std::string& text) {
    const auto field = reveal_named(name);
    ASSERT_TRUE(field) << "not drawn: " << name;
    click(field->GetCenter());  // a click without moving types
    gui->input.ctrl = true;
    gui->input.keys = {ImGuiKey_A};
    step();
    gui->input.ctrl = false;
    gui->input.keys = {};
    gui->input.text = text;
    step();
    step();
  }
  // The pointer moves to `at`, the primary button goes down, then up: `pressed` runs
  // after the frame of the press.
  void click_seeing(ImVec2 at, const std::function<void()>& pressed) {
    gui->input.mouse = at;
    step();
    gui->input.buttons[0] = true;
    step();
    pressed();
    gui->input.buttons[0] = false;
    step();
  }
};

// A number typed into the Resolution and not entered goes in when a click lands on any
// widget, those laid out before the field included (they take the click in the frame
// before the field is laid out): in the frame of the press.
TEST_F(TypedNumbers, AClickOnAnyWidgetEntersTheNumberTyped) {
  start_panel();
  const auto t = [&](std::string_view key) { return std::string(app->i18n.t(key)); };
  struct Case {
    const char* name;
    std::function<std::optional<ImVec2>()> where;
  };
  // The middle of the left panel's item at `path` (names under its scroll area).
  const auto left = [&](std::vector<std::string> path) {
    return [=, this]() -> std::optional<ImVec2> {
      ImGuiWindow* area = left_scroll();
      if (area == nullptr) return std::nullopt;
      ImGuiID id = area->ID;
      for (const std::string& part : path) id = id_path(id, {part});
      const auto r = reveal(id, area);
      if (!r) return std::nullopt;
      return r->GetCenter();
    };
  };
  const auto named = [&](std::string name, float fx = 0.5f, float fy = 0.5f) {
    return [=, this]() -> std::optional<ImVec2> {
      const auto r = reveal_named(name);
      if (!r) return std::nullopt;
      return ImVec2(r->Min.x + r->GetWidth() * fx, r->Min.y + r->GetHeight() * fy);
    };
  };
  const Case cases[] = {
      {"the seed field", left({"pattern", "##number"})},
      {"a left panel button", left({"pattern", t("generate")})},
      {"a left panel slider", left({"pattern", t("noise"), "track"})},
      // the first chip of the view chips
      {"the toolbar's halftone button",
       [&]() -> std::optional<ImVec2> {
         const auto r = reveal_named("toolbar.views");
         if (!r) return std::nullopt;
         return ImVec2(r->Min.x + 8.0f, r->GetCenter().y);
       }},
      {"the ink colour field", named("inkHex")},
      {"the screen angle slider", named("angle", 0.5f, 0.8f)},
      {"the canvas", [&]() -> std::optional<ImVec2> { return ImVec2(screen().x * 0.5f, screen().y * 0.5f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Doc& d = app->active_doc();
    d.state.img.dpi = 300.0f;
    app->settings.right_tab = "img";
    for (int i = 0; i < 30; ++i) step();  // no click pairs with the last case's
    type_over("dpi", "555");
    ASSERT_EQ(app->active_doc().state.img.dpi, 300.0f) << "entered before typing ended";
    const std::optional<ImVec2> at = c.where();
    ASSERT_TRUE(at) << "not drawn";
    click_seeing(*at, [&] { EXPECT_EQ(app->active_doc().state.img.dpi, 555.0f) << "not in the frame of the press"; });
    step();
    EXPECT_EQ(app->active_doc().state.img.dpi, 555.0f);
    EXPECT_EQ(app->active_doc().id, d.id);
  }
}

// A click on another document's tab enters the number typed, as any click does, in the
// document it was typed in, before the other is shown: it never goes into that one.
TEST_F(TypedNumbers, AClickOnAnotherTabEntersTheNumberWhereItWasTyped) {
  start_panel();
  const std::filesystem::path picture = temp.path() / "second.png";
  ASSERT_TRUE(image::save_image_rgba(picture, image::Rgba{8, 6, std::vector<std::uint8_t>(8 * 6 * 4, 90)}).ok());
  next.dropped = {picture};
  step();
  step();
  ASSERT_EQ(app->docs.size(), 2u) << "no tab opened";
  const std::uint64_t second = app->active_doc().id;
  const float second_dpi = app->active_doc().state.img.dpi;
  app->actions.emplace_back(AppAction::SelectTab{0});
  app->settings.right_tab = "img";
  step();
  step();
  const std::uint64_t first = app->active_doc().id;
  ASSERT_NE(first, second);
  app->active_doc().state.img.dpi = 300.0f;
  type_over("dpi", "555");
  ImGuiWindow* tabs = window_named("tabs");
  ASSERT_NE(tabs, nullptr);
  const std::string second_tab = "doctab#" + std::to_string(second);
  const widgets::ItemLog::Item* tab = log.find(id_path(tabs->ID, {second_tab}));
  ASSERT_NE(tab, nullptr);
  click(ImRect(tab->min, tab->max).GetCenter());
  step();
  EXPECT_EQ(app->active_doc().id, second);
  EXPECT_EQ(app->active_doc().state.img.dpi, second_dpi);
  EXPECT_EQ(app->docs[0].id, first);
  EXPECT_EQ(app->docs[0].state.img.dpi, 555.0f);
}

// Width typed and not entered, then the toolbar's PNG button: the file has the width
// typed, as the click entered it before the export it asked for ran.
TEST_F(TypedNumbers, PngAfterAWidthTypedIsThatWide) {
  start_panel(true);
  doc::Doc& d = app->active_doc();
  ASSERT_TRUE(d.source);
  ASSERT_EQ(d.source->w, 1200u);
  app->settings.right_tab = "out";
  const auto settle = [&](const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!(doc::settled(app->active_doc()) && !app->render_in_flight) && std::chrono::steady_clock::now() < deadline) {
      step(50ms);
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(doc::settled(app->active_doc()) && !app->render_in_flight) << "no render in 120 s " << what;
  };
  settle("of the picture");
  type_over("outW", "256");
  ASSERT_EQ(d.state.img.scale, 100.0f) << "entered before typing ended";
  const std::filesystem::path saved = temp.path() / "plates.png";
  platform.save_answers.push_back(saved);
  const auto png = reveal_named("toolbar.png");
  ASSERT_TRUE(png);
  click(png->GetCenter());
  const auto plate = image::load_image_rgba(saved);
  ASSERT_TRUE(plate.ok()) << plate.error();
  EXPECT_EQ(plate->width, 256u);
}

// The toolkit's input as the window gives it: events as the window library's callbacks
// report them, shown frame by frame as the window's loop shows them, so that events
// that came between two frames meet as they do when the window is busy.
class TypedNumbersFromEvents : public TypedNumbers {
 protected:
  void SetUp() override {
    TypedNumbers::SetUp();
    if (!gui) return;
    ImGui::SetCurrentContext(gui->context());
    ToolkitInput::map_keys(ImGui::GetIO());
  }

  // The frames that show what came since the last one: one, and as many more as the
  // input was cut into, as the window's loop runs them.
  void event_frames() {
    for (int i = 0; i < 8; ++i) {
      log.clear();
      frame_from([&](ImGuiIO& io) { events.begin_frame(io, 1.0f / 60.0f); });
      if (!events.holds_input()) return;
    }
    ADD_FAILURE() << "input still held after 8 frames";
  }
  void press_and_release(int button) {
    events.button(button, GLFW_PRESS);
    events.button(button, GLFW_RELEASE);
  }
  void tap(int key) {
    events.key(key, GLFW_PRESS);
    events.key(key, GLFW_RELEASE);
  }
  // Types `text` over the number of the field named `name`, without Return, each step
  // in frames of its own.
  void type_into(std::string_view name, std::u32string_view text) {
    const auto field = reveal_named(name);
    ASSERT_TRUE(field) << "not drawn: " << name;
    events.pointer(field->GetCenter().x, field->GetCenter().y);
    event_frames();
    press_and_release(GLFW_MOUSE_BUTTON_LEFT);  // a click without moving types
    event_frames();
    event_frames();
    events.key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS);
    tap(GLFW_KEY_A);
    events.key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE);
    event_frames();
    for (const char32_t c : text) events.character(c);
    event_frames();
    event_frames();
  }
  // The middle of the left panel's item at `path`, scrolled into view.
  std::optional<ImVec2> left_centre(std::initializer_list<IdPart> path) {
    const auto r = reveal_left(path);
    if (!r) return std::nullopt;
    return r->GetCenter();
  }

  ToolkitInput events{WindowShape{width, height, width, height, false}};
};

// "55" typed into the Resolution, then "5" and a click on another widget in the time of
// one frame, as when the window is busy: the field enters 555 whatever takes the click,
// laid out before the field (the left panel, the toolbar) or after it (the canvas), and
// the "5" goes into no other field. Escape typed before the click leaves the value, as it
// does on its own.
TEST_F(TypedNumbersFromEvents, TheLastDigitTypedAndAClickInOneFrameEnterTheWholeNumber) {
  start_panel();
  events.pointer_inside(true);
  app->settings.right_tab = "img";
  event_frames();
  event_frames();
  struct Case {
    const char* name;
    std::function<std::optional<ImVec2>()> where;
    bool escape;  // typed after the "5", before the click
    float want;
  };
  const auto generate = std::string(app->i18n.t("generate"));
  const Case cases[] = {
      {"the seed field", [&] { return left_centre({"pattern", "##number"}); }, false, 555.0f},
      {"a left panel button", [&] { return left_centre({"pattern", generate}); }, false, 555.0f},
      {"the toolbar's halftone button",
       [&]() -> std::optional<ImVec2> {
         const auto r = reveal_named("toolbar.views");
         if (!r) return std::nullopt;
         return ImVec2(r->Min.x + 8.0f, r->GetCenter().y);
       },
       false, 555.0f},
      {"the canvas", [&]() -> std::optional<ImVec2> { return ImVec2(screen().x * 0.5f, screen().y * 0.5f); }, false,
       555.0f},
      {"Escape, then the seed field", [&] { return left_centre({"pattern", "##number"}); }, true, 300.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Doc& d = app->active_doc();
    d.state.img.dpi = 300.0f;
    const std::int64_t seed = d.state.pat.seed;
    for (int i = 0; i < 30; ++i) event_frames();  // no click pairs with the last case's
    type_into("dpi", U"55");
    ASSERT_EQ(d.state.img.dpi, 300.0f) << "entered before typing ended";
    const std::optional<ImVec2> at = c.where();
    ASSERT_TRUE(at) << "not drawn";
    events.character('5');
    if (c.escape) tap(GLFW_KEY_ESCAPE);
    events.pointer(at->x, at->y);
    press_and_release(GLFW_MOUSE_BUTTON_LEFT);
    event_frames();
    event_frames();
    EXPECT_EQ(d.state.img.dpi, c.want);
    // Return enters whatever a field the click opened holds: the seed as it was.
    tap(GLFW_KEY_ENTER);
    event_frames();
    event_frames();
    EXPECT_EQ(d.state.pat.seed, seed) << "what was typed for the Resolution went into the seed";
    EXPECT_EQ(d.state.img.dpi, c.want);
    EXPECT_EQ(app->active_doc().id, d.id);
  }
}

// "55" typed into the Resolution, then "5" and a drop that shows another document, in
// one frame: the field closes and what was typed goes into neither document.
TEST_F(TypedNumbersFromEvents, ADropInTheFrameOfTheLastDigitStillDropsTheNumber) {
  start_panel();
  events.pointer_inside(true);
  const std::filesystem::path picture = temp.path() / "second.png";
  ASSERT_TRUE(image::save_image_rgba(picture, image::Rgba{8, 6, std::vector<std::uint8_t>(8 * 6 * 4, 90)}).ok());
  app->settings.right_tab = "img";
  event_frames();
  doc::Doc& first = app->active_doc();
  first.state.img.dpi = 300.0f;
  const std::uint64_t typed_in = first.id;
  type_into("dpi", U"55");
  events.character('5');
  next.dropped = {picture};
  event_frames();
  event_frames();
  event_frames();
  ASSERT_EQ(app->docs.size(), 2u) << "no tab opened";
  ASSERT_NE(app->active_doc().id, typed_in);
  EXPECT_NE(app->active_doc().state.img.dpi, 555.0f);
  EXPECT_NE(app->active_doc().state.img.dpi, 55.0f);
  EXPECT_EQ(app->docs[0].state.img.dpi, 300.0f);
}

INSTANTIATE_TEST_SUITE_P(SmallestAndLarge, EveryView,
                         ::testing::Values(ImVec2(1240.0f, 700.0f), ImVec2(1920.0f, 1200.0f)), size_name);

}  // namespace
}  // namespace quorvane::ui
