#include "app/shell/app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/io/store.h"
#include "app/shell/tests/app_fixture.h"
#include "app/tests/lease_holder.h"
#include "app/tests/named_pipe.h"
#include "app/tests/read_back.h"
#include "app/tests/refused_new.h"
#include "core/presets.h"

namespace quorvane::shell {
namespace {

using namespace std::chrono_literals;
using quorvane_core::params::State;

// A working state, settings and a preset library unlike the defaults.
struct UserFiles {
  State state;
  store::Settings settings;
  std::vector<store::UserPreset> presets;

  UserFiles() {
    state.pat.mode = "am";
    state.img.bright = 0.25f;
    state.batch.animDur = 7.0f;
    settings.lang = Lang::Fr;
    settings.theme = Theme::Light;
    settings.hide_left = true;
    presets.push_back(store::UserPreset{"p1", "Mine", "pat", state.pat, std::nullopt, "2024-01-02"});
  }
  void write(const std::filesystem::path& dir) const {
    settings.save(dir);
    store::save_last_state(dir, state);
    store::save_collection(dir, presets);
  }
};

using AppStartTest = AppFixture;

TEST_F(AppStartTest, WithoutUserFilesShowsTheDemonstrationPictureWithTheDefaults) {
  start();
  ASSERT_EQ(app->docs.size(), 1u);
  const doc::Doc& d = app->active_doc();
  EXPECT_EQ(d.name, "demo.png");
  ASSERT_TRUE(d.source);
  EXPECT_EQ(d.source->name, "demo.png");
  EXPECT_EQ(d.source->w, 1200u);
  EXPECT_EQ(d.source->h, 800u);
  EXPECT_EQ(d.state, State{});
  EXPECT_TRUE(d.pattern_dirty);
  EXPECT_TRUE(d.needs_render);
  store::Settings defaults;
  defaults.lang = Lang::En;  // the environment's language
  EXPECT_EQ(app->settings, defaults);
  EXPECT_EQ(app->i18n.lang, Lang::En);
  EXPECT_EQ(app->palette, ThemePalette(Theme::Dark));
  EXPECT_TRUE(app->user_presets.empty());
  EXPECT_EQ(app->user_dir(), dir.path());
  EXPECT_FALSE(app->shot);
  EXPECT_EQ(app->engine.next_gen, 1u);
  EXPECT_EQ(app->last_settings_save, platform.now());
  EXPECT_EQ(app->fx_section, "slices");
  EXPECT_TRUE(app->preset_scope_all);
  EXPECT_EQ(app->modal, ModalKind::None);
  EXPECT_FALSE(app->settings_dirty || app->presets_dirty || app->active_preset || app->toast || app->play_start);
  // Starting reads and writes nothing.
  EXPECT_TRUE(folder_content(dir.path()).empty());
}

// Without the desktop's services, dialogs and the clipboard would seem to do nothing:
// the window says why at once.
// A toast whose words find no memory says "not enough memory" in the interface's
// language, with words kept ready that take none; they are made ready again for the next.
TEST_F(AppStartTest, AToastWhoseWordsFindNoMemorySaysSo) {
  start();
  char self[16] = {};
  ASSERT_EQ(pthread_getname_np(pthread_self(), self, sizeof self), 0);
  for (const Lang lang : {Lang::En, Lang::Fr}) {
    app->i18n.lang = lang;
    tick();
    for (const bool error : {true, false}) {
      SCOPED_TRACE(error ? "an error" : "a confirmation");
      std::string text = "a long message that the toast puts into words, far longer than a string's own room";
      int refused = 0;
      {
        // every request of this thread
        const test::RefusedNew seam(0, self, 1000);
        if (error) {
          app->error_toast(std::move(text));
        } else {
          app->confirm_toast(std::move(text));
        }
        refused = seam.refused();
      }
      EXPECT_GE(refused, 1);
      ASSERT_TRUE(app->toast);
      EXPECT_TRUE(app->toast->error);
      EXPECT_EQ(app->toast->text, lang == Lang::En ? "not enough memory" : "pas assez de mémoire");
      tick();
    }
  }
}

// Memory that runs out making the demonstration picture at the start ends nothing: the
// first document has no picture (the canvas then offers to open one), the start says
// once that there was not enough memory for it, and the frames go on.
TEST_F(AppStartTest, ADemonstrationPictureThatFindsNoMemoryLeavesTheFirstDocumentEmpty) {
  char self[16] = {};
  ASSERT_EQ(pthread_getname_np(pthread_self(), self, sizeof self), 0);
  int refused = 0;
  {
    // the picture's pixels, 1200 x 800 RGBA
    const test::RefusedNew seam(std::size_t{1200} * 800 * 4, self);
    start();
    refused = seam.refused();
  }
  EXPECT_EQ(refused, 1);
  ASSERT_EQ(app->docs.size(), 1u);
  EXPECT_FALSE(app->active_doc().source);
  ASSERT_TRUE(app->toast);
  EXPECT_TRUE(app->toast->error);
  EXPECT_EQ(app->toast->text, "demo.png : not enough memory");
  for (int i = 0; i < 3; ++i) tick(50ms);
  EXPECT_FALSE(app->render_in_flight);
  EXPECT_FALSE(app->busy_text);
}

TEST_F(AppStartTest, WithoutTheDesktopsServicesSaysSoAtOnce) {
  platform.display = false;
  start();
  ASSERT_TRUE(app->toast);
  EXPECT_TRUE(app->toast->error);
  EXPECT_EQ(app->toast->text, "File dialogs and the clipboard are unavailable: GTK cannot use the X display (no display).");
}

TEST_F(AppStartTest, RestoresTheLastWorkingStateSettingsAndPresets) {
  const UserFiles files;
  files.write(dir.path());
  start();
  EXPECT_EQ(app->active_doc().state, files.state);
  EXPECT_EQ(app->active_doc().name, "demo.png");
  EXPECT_EQ(app->settings, files.settings);
  EXPECT_EQ(app->user_presets, files.presets);
  EXPECT_EQ(app->i18n.lang, Lang::Fr);
  EXPECT_EQ(app->palette, ThemePalette(Theme::Light));
  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  const ImVec4 light = theme_style(Theme::Light).Colors[ImGuiCol_WindowBg];
  EXPECT_EQ((std::array{bg.x, bg.y, bg.z, bg.w}), (std::array{light.x, light.y, light.z, light.w}));
}

// A per-user file too large to hold (a sparse file of 50 GB), or no file (a pipe, a
// device), never stops a start: the defaults are used. A thumbnail whose cache file is
// no file is made again, without waiting for the pipe.
TEST_F(AppStartTest, UserFilesTooLargeOrNoFilesNeverStopAStart) {
  namespace fs = std::filesystem;
  std::ofstream(dir.path() / "settings.json").close();
  fs::resize_file(dir.path() / "settings.json", std::uintmax_t{50} << 30);
  const test::NamedPipe state_pipe(dir.path() / "last-state.json");
  ASSERT_TRUE(state_pipe.made());
  fs::create_symlink("/dev/zero", dir.path() / "presets.json");
  const auto preset = quorvane_core::presets::builtin_factory_presets().front();
  const auto state = quorvane_core::presets::apply_factory(State{}, preset, false);
  ASSERT_TRUE(state) << state.error();
  const auto pattern = engine::thumbs::thumb_pattern(state->pat);
  fs::create_directories(dir.path() / "thumbs");
  const test::NamedPipe thumb_pipe(dir.path() / "thumbs" / (engine::thumbs::thumb_key(pattern) + ".png"));
  ASSERT_TRUE(thumb_pipe.made());

  start();
  EXPECT_FALSE(state_pipe.released()) << "the start waited for the pipe's writer";
  store::Settings defaults;
  defaults.lang = Lang::En;
  EXPECT_EQ(app->settings, defaults);
  EXPECT_EQ(app->active_doc().state, State{});
  EXPECT_TRUE(app->user_presets.empty());
  EXPECT_FALSE(app->thumbs.request(pattern));
  EXPECT_FALSE(thumb_pipe.released()) << "the thumbnail's cache waited for the pipe's writer";
  ASSERT_TRUE(tick_until([&] { return app->thumbs.request(pattern).has_value(); }));
  EXPECT_TRUE(fs::is_regular_file(thumb_pipe.path())) << "the thumbnail made again replaces the pipe";
}

// A settings file another program holds a lease on and never lets go would hold the
// start for the kernel's lease-break time, 45 s: the start gives up after about a second
// and takes the defaults, as for any settings file it cannot read. The holder lets go by
// itself after 10 s: a start that waited for the kernel then reads the settings, and
// fails this test.
TEST_F(AppStartTest, ASettingsFileHeldUnderALeaseGivesTheDefaultsAfterASecond) {
  const UserFiles files;
  files.write(dir.path());
  test::LeaseHolder holder(dir.path() / "settings.json", std::chrono::seconds(10));
  if (!holder.leased()) GTEST_SKIP() << "this file system takes no lease";
  start();
  store::Settings defaults;
  defaults.lang = Lang::En;
  EXPECT_EQ(app->settings, defaults);
  // The other files were read.
  EXPECT_EQ(app->active_doc().state, files.state);
  EXPECT_EQ(app->user_presets, files.presets);
}

// The settings the program's start read already (for the window's size) are the App's:
// a file another program holds is not waited for a second time, and one the start left
// alone stays so.
TEST_F(AppStartTest, TakesTheSettingsTheProgramsStartReadWithoutReadingThemAgain) {
  const UserFiles files;
  files.write(dir.path());
  const auto before = files::read_file(dir.path() / "settings.json", test::kReadBack);
  ASSERT_TRUE(before.ok());
  store::Settings given;
  given.lang = Lang::En;
  given.rulers = false;
  for (const store::Found found : {store::Found::Read, store::Found::LeftAlone}) {
    SCOPED_TRACE(static_cast<int>(found));
    store::Loaded<store::Settings> read;
    if (found == store::Found::Read) read.value = given;
    read.found = found;
    read.error = (dir.path() / "settings.json").string() + " : in use by another program";
    app = std::make_unique<App>(AppStart{gpu_, &platform, std::nullopt, dir.path(), Lang::En, [] {}, read});
    if (found == store::Found::Read) {
      EXPECT_EQ(app->settings, given);
    } else {
      EXPECT_NE(app->settings, files.settings);
      ASSERT_TRUE(app->toast);
      EXPECT_NE(app->toast->text.find(read.error), std::string::npos);
      app->settings_dirty = true;
      tick(1s);
      app->save();
      app.reset();
      EXPECT_EQ(files::read_file(dir.path() / "settings.json", test::kReadBack), *before);
    }
  }
}

// A per-user file another program holds at the start, and never lets go in time, keeps
// what it holds for the whole run: the start says once which file it left alone and why,
// and neither the tick nor the closing save writes it, whatever the run changed. The
// other files are written as ever.
TEST_F(AppStartTest, AFileHeldAtTheStartIsNeverWrittenOver) {
  namespace fs = std::filesystem;
  const UserFiles files;
  const char* names[] = {"settings.json", "last-state.json", "presets.json"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    app.reset();
    for (const char* other : names) fs::remove(dir.path() / other);
    files.write(dir.path());
    const fs::path held = dir.path() / name;
    const auto before = files::read_file(held, test::kReadBack);
    ASSERT_TRUE(before.ok());
    test::LeaseHolder holder(held);
    if (!holder.leased()) GTEST_SKIP() << "this file system takes no lease";
    start();
    // In the interface's language: the user's French, unless the settings were left alone.
    const std::string said =
        held.filename() == "settings.json"
            ? "Files left as they are, neither read nor written over in this session: " + held.string() +
                  " : in use by another program"
            : "Fichiers laissés tels quels, ni lus ni remplacés pendant cette séance : " + held.string() +
                  " : utilisé par un autre programme";
    ASSERT_TRUE(app->toast);
    EXPECT_TRUE(app->toast->error);
    EXPECT_EQ(app->toast->text, said);

    // Everything the run keeps changes, and is saved by the tick and at the close.
    doc::Doc& d = app->active_doc();
    d.source.reset();
    d.state.img.bright = -0.5f;
    d.mark_changed(platform.now());
    app->settings.rulers = false;
    app->settings_dirty = true;
    app->user_presets.push_back(store::UserPreset{"p2", "Another", "pat", {}, std::nullopt, "2024-01-03"});
    app->presets_dirty = true;
    tick(1s);
    tick(1s);
    app->save();
    app.reset();

    holder.let_go();
    EXPECT_EQ(files::read_file(held, test::kReadBack), *before);
    EXPECT_FALSE(fs::exists(dir.path() / "presets.json.bak"));
    if (held.filename() != "settings.json") {
      EXPECT_FALSE(store::Settings::load(dir.path(), Lang::En).rulers);
    }
    if (held.filename() != "last-state.json") {
      EXPECT_EQ(store::load_last_state(dir.path())->img.bright, -0.5f);
    }
    if (held.filename() != "presets.json") {
      EXPECT_EQ(store::load_collection(dir.path()).size(), 2u);
    }
  }
}

// What the start says, all of it, shows from the first frame on for a toast's whole
// time, however long the start took.
TEST_F(AppStartTest, WhatTheStartSaysAllShowsFromTheFirstFrame) {
  platform.display = false;
  ASSERT_TRUE(files::write_file(dir.path() / "presets.json", "not json"));
  start();
  ASSERT_TRUE(app->toast);
  EXPECT_TRUE(app->toast->error);
  const std::string said =
      "File dialogs and the clipboard are unavailable: GTK cannot use the X display (no display).\n"
      "The saved presets could not be read (" +
      (dir.path() / "presets.json").string() +
      " : expected ident at line 1 column 2). The file will be set aside, not erased, at the next save.";
  EXPECT_EQ(app->toast->text, said);
  app->active_doc().source.reset();
  tick(20s);  // the first frame, after a slow start
  ASSERT_TRUE(app->toast);
  EXPECT_EQ(app->toast->text, said);
  tick(4900ms);
  EXPECT_TRUE(app->toast);
  tick(200ms);
  EXPECT_FALSE(app->toast);
}

// A thumbnail another program holds is not waited for: its load gives up at once, even
// where the holder would let go as soon as it is asked to, and the thumbnail is made
// again in memory, never written over the held file.
TEST_F(AppStartTest, AThumbnailInUseIsNeitherWaitedForNorWrittenOver) {
  namespace fs = std::filesystem;
  const auto preset = quorvane_core::presets::builtin_factory_presets().front();
  const auto state = quorvane_core::presets::apply_factory(State{}, preset, false);
  ASSERT_TRUE(state) << state.error();
  const auto pattern = engine::thumbs::thumb_pattern(state->pat);
  fs::create_directories(dir.path() / "thumbs");
  const fs::path file = dir.path() / "thumbs" / (engine::thumbs::thumb_key(pattern) + ".png");
  // A whole thumbnail, all red: one read would be taken as the pattern's.
  const std::vector<std::uint8_t> red = [] {
    std::vector<std::uint8_t> px(std::size_t{4} * engine::thumbs::thumb_w * engine::thumbs::thumb_h, 0);
    for (std::size_t k = 0; k < px.size(); k += 4) px[k] = px[k + 3] = 255;
    return px;
  }();
  ASSERT_TRUE(engine::thumbs::write_thumb_file(dir.path() / "thumbs", engine::thumbs::thumb_key(pattern), red));
  const auto before = files::read_file(file, test::kReadBack);
  ASSERT_TRUE(before.ok());
  start();
  app->active_doc().source.reset();
  {
    test::LeaseHolder holder(file);
    if (!holder.leased()) GTEST_SKIP() << "this file system takes no lease";
    std::thread lets_go([&] {
      if (holder.break_begun(std::chrono::seconds(10))) holder.let_go();
    });
    const bool shown_at_once = app->thumbs.request(pattern).has_value();
    lets_go.join();
    EXPECT_FALSE(shown_at_once) << "the load waited for the holder and read the file";
  }
  EXPECT_TRUE(app->thumbs.is_pending(engine::thumbs::thumb_key(pattern)));
  ASSERT_TRUE(tick_until([&] { return app->thumbs.request(pattern).has_value(); }));
  EXPECT_EQ(files::read_file(file, test::kReadBack), *before);
}

TEST_F(AppStartTest, ScreenshotRunsLeaveTheUserFilesAsTheyWere) {
  const UserFiles files;
  files.write(dir.path());
  const auto before = folder_content(dir.path());
  ASSERT_EQ(before.size(), 3u);

  start(ShotOptions{});
  EXPECT_FALSE(app->user_dir());
  EXPECT_EQ(app->active_doc().state, State{});
  EXPECT_EQ(app->settings.theme, Theme::Dark);
  EXPECT_EQ(app->settings.lang, Lang::En);
  EXPECT_TRUE(app->user_presets.empty());

  // Every change that would write a file outside such a run.
  doc::Doc& d = app->active_doc();
  d.source.reset();  // no render needed for this
  d.state.img.bright = 0.5f;
  d.mark_changed(platform.now());
  app->settings.theme = Theme::Light;
  app->settings_dirty = true;
  app->user_presets = files.presets;
  app->presets_dirty = true;
  tick(1s);
  tick(1s);
  app->save();
  EXPECT_EQ(d.history.entries.size(), 2u);  // the history still works
  EXPECT_EQ(folder_content(dir.path()), before);
}

TEST_F(AppStartTest, SaveWritesSettingsStateAndChangedPresets) {
  start();
  app->settings.theme = Theme::Light;
  app->active_doc().state.img.bright = 0.75f;
  app->save();
  app->user_file_writer.finish();
  EXPECT_EQ(store::Settings::load(dir.path(), Lang::En).theme, Theme::Light);
  EXPECT_EQ(store::load_last_state(dir.path()), app->active_doc().state);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "presets.json"));  // unchanged presets are not written

  app->user_presets.push_back(store::UserPreset{"id1", "One", "all", {}, quorvane_core::params::ImgParams{}, "2024-05-06"});
  app->presets_dirty = true;
  app->save();
  app->user_file_writer.finish();
  EXPECT_EQ(store::load_collection(dir.path()), app->user_presets);
  EXPECT_TRUE(app->presets_dirty);  // the tick writes them again and clears the flag
  std::filesystem::remove(dir.path() / "presets.json");
  app->active_doc().source.reset();
  tick();
  EXPECT_FALSE(app->presets_dirty);
  EXPECT_EQ(store::load_collection(dir.path()), app->user_presets);
}

TEST_F(AppStartTest, TheTickNeverWaitsForTheDiskToWriteTheUserFiles) {
  start();
  doc::Doc& d = app->active_doc();
  d.source.reset();
  // The disk at its slowest: the writer is held inside a write until released (or
  // gives up after a minute, so that a tick that waited for it fails the test).
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> entered;
  bool gave_up = false;
  app->user_file_writer.queue("held.json", [&] {
    entered.set_value();
    gave_up = released.wait_for(std::chrono::minutes(1)) != std::future_status::ready;
  });
  entered.get_future().wait();

  // A settings write and a settled change's state are due in this tick.
  platform.advance(10s);
  app->settings.theme = Theme::Light;
  app->settings_dirty = true;
  d.state.img.bright = 0.5f;
  d.mark_changed(platform.now() - 1s);
  WindowCommands commands;
  app->tick(commands);
  EXPECT_FALSE(app->settings_dirty);
  EXPECT_EQ(d.history.entries.back(), d.state);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.json"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "last-state.json"));

  release.set_value();
  app->user_file_writer.finish();
  EXPECT_FALSE(gave_up);
  EXPECT_EQ(store::Settings::load(dir.path(), Lang::En).theme, Theme::Light);
  EXPECT_EQ(store::load_last_state(dir.path()), d.state);
}

}  // namespace
}  // namespace quorvane::shell
