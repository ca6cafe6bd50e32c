#include "app/shell/preset_actions.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <new>

#include "app/io/files.h"
#include "app/io/image.h"
#include "app/shell/app.h"
#include "app/shell/tests/app_fixture.h"
#include "app/tests/immutable_file.h"
#include "app/tests/lease_holder.h"
#include "app/tests/many_presets.h"
#include "app/tests/read_back.h"

// Allocations of `g_refuse_from` bytes or more fail on the user-file writer's thread while
// it is set, as they would with no memory left there.
namespace {
std::atomic<std::size_t> g_refuse_from{0};

bool on_writer_thread() {
  char name[16] = {};
  return pthread_getname_np(pthread_self(), name, sizeof name) == 0 && std::strcmp(name, "quorvane-files") == 0;
}
}  // namespace

// Kept out of line: inlined next to a call of the replaced new, free() would look
// mismatched to the compiler's allocation checks.
[[gnu::noinline]] void* operator new(std::size_t size) {
  const std::size_t from = g_refuse_from.load();
  if (from != 0 && size >= from && on_writer_thread()) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quorvane::shell {
namespace {

using quorvane_core::params::State;

TEST_F(LibraryActions, FactoryPresetKeepsTheSeedAndScaleAndTakesImageSettingsUnlessPatternOnly) {
  for (const bool pattern_only : {true, false}) {
    SCOPED_TRACE(pattern_only ? "pattern only" : "pattern and image");
    state().pat.mode = "am";
    state().pat.seed = 777;
    state().img.scale = 55.0f;
    state().img.maxMpx = 30.0f;
    state().img.contrast = 99.0f;
    app->quick_open = true;
    const quorvane_core::params::ImgParams before = state().img;
    run(AppAction::ApplyFactoryPreset{"textile_worms", pattern_only});
    EXPECT_EQ(state().pat.mode, "rd");
    EXPECT_EQ(state().pat.seed, 777);
    EXPECT_EQ(state().img.scale, 55.0f);
    EXPECT_EQ(state().img.maxMpx, 30.0f);
    if (pattern_only) {
      EXPECT_EQ(state().img, before);
    } else {
      EXPECT_EQ(state().img.contrast, 10.0f);
      EXPECT_EQ(state().img.sharpen, 40.0f);
    }
    EXPECT_EQ(app->active_preset, std::optional<std::string>("textile_worms"));
    EXPECT_FALSE(app->quick_open);
    ASSERT_FALSE(app->settings.recent_presets.empty());
    EXPECT_EQ(app->settings.recent_presets.front(), "textile_worms");
  }
  // A key no preset has changes nothing.
  const State before = state();
  run(AppAction::ApplyFactoryPreset{"no_such_preset", false});
  EXPECT_EQ(state(), before);
  EXPECT_EQ(app->active_preset, std::optional<std::string>("textile_worms"));
}

TEST_F(LibraryActions, UserPresetOfPatternScopeNeverTouchesTheImageSettings) {
  store::UserPreset all{.id = "a1", .name = "All", .scope = "all", .pat = {}, .img = {}, .created = "2026-01-01"};
  all.pat.mode = "bn";
  all.pat.seed = 5;
  all.img.emplace();
  all.img->contrast = 42.0f;
  all.img->scale = 10.0f;
  store::UserPreset pat = all;
  pat.id = "p1";
  pat.scope = "pat";
  pat.img.reset();
  app->user_presets = {all, pat};
  struct Case {
    const char* id;
    bool pattern_only;
    float contrast;
  };
  for (const Case& c : {Case{"a1", false, 42.0f}, Case{"a1", true, 7.0f}, Case{"p1", false, 7.0f}}) {
    SCOPED_TRACE(std::string(c.id) + (c.pattern_only ? " pattern only" : ""));
    state().pat.mode = "am";
    state().pat.seed = 31;
    state().img.contrast = 7.0f;
    state().img.scale = 80.0f;
    run(AppAction::ApplyUserPreset{c.id, c.pattern_only});
    EXPECT_EQ(state().pat.mode, "bn");
    EXPECT_EQ(state().pat.seed, 31);
    EXPECT_EQ(state().img.contrast, c.contrast);
    EXPECT_EQ(state().img.scale, 80.0f);
    EXPECT_EQ(app->active_preset, std::optional<std::string>(c.id));
    EXPECT_EQ(app->settings.recent_presets.front(), c.id);
  }
}

TEST_F(LibraryActions, SaveUpdateAndDelete) {
  app->preset_name = "  Riso warm \t";
  app->preset_scope_all = false;
  app->modal = ModalKind::SavePreset;
  state().pat.mode = "bn";
  run(AppAction::SaveUserPreset{});
  app->preset_scope_all = true;
  run(AppAction::SaveUserPreset{});
  ASSERT_EQ(app->user_presets.size(), 2u);
  const store::UserPreset& second = app->user_presets[0];
  const store::UserPreset& first = app->user_presets[1];
  EXPECT_NE(first.id, second.id);
  EXPECT_EQ(app->active_preset, std::optional<std::string>(second.id));
  EXPECT_EQ(first.name, "Riso warm");
  EXPECT_EQ(first.scope, "pat");
  EXPECT_FALSE(first.img);
  EXPECT_EQ(second.scope, "all");
  EXPECT_EQ(second.img, std::optional(state().img));
  EXPECT_EQ(first.created, store::date_of(std::chrono::duration_cast<std::chrono::seconds>(
                                              platform.wall_now().time_since_epoch()).count()));
  EXPECT_EQ(app->modal, ModalKind::None);
  EXPECT_EQ(app->preset_name, "  Riso warm \t");
  EXPECT_TRUE(app->presets_dirty);
  // "Saved" once the library's file holds them: the next frame writes it, the one after
  // hears it was written.
  EXPECT_FALSE(app->toast);
  tick();
  tick();
  EXPECT_EQ(toast_text(), "Saved");
  EXPECT_FALSE(toast_is_error());
  EXPECT_EQ(store::load_collection(dir.path()), app->user_presets);

  // Updating takes the current pattern, and the image settings only for scope "all".
  const std::string pat_id = first.id;
  const std::string all_id = second.id;
  state().pat.mode = "am";
  state().img.contrast = 33.0f;
  app->presets_dirty = false;
  run(AppAction::UpdateUserPreset{pat_id});
  run(AppAction::UpdateUserPreset{all_id});
  EXPECT_TRUE(app->presets_dirty);
  EXPECT_EQ(app->active_preset, std::optional<std::string>(all_id));
  EXPECT_EQ(app->user_presets[1].pat.mode, "am");
  EXPECT_FALSE(app->user_presets[1].img);
  EXPECT_EQ(app->user_presets[1].name, "Riso warm");
  EXPECT_EQ(app->user_presets[0].img->contrast, 33.0f);

  // Deleting clears the selected card when it was that preset, not the active one.
  app->selected_card = pat_id;
  app->presets_dirty = false;
  run(AppAction::DeleteUserPreset{pat_id});
  ASSERT_EQ(app->user_presets.size(), 1u);
  EXPECT_EQ(app->user_presets[0].id, all_id);
  EXPECT_FALSE(app->selected_card);
  EXPECT_TRUE(app->presets_dirty);
  app->selected_card = "other";
  run(AppAction::DeleteUserPreset{all_id});
  EXPECT_TRUE(app->user_presets.empty());
  EXPECT_EQ(app->selected_card, std::optional<std::string>("other"));
  EXPECT_EQ(app->active_preset, std::optional<std::string>(all_id));
}

TEST_F(LibraryActions, ImportSkipsKnownIdsIncludingItsOwnAndCountsWhatItAdded) {
  app->user_presets = {{.id = "old", .name = "Mine", .scope = "pat", .pat = {}, .img = {}, .created = "2026-01-01"}};
  const std::string bom = "\xEF\xBB\xBF";
  const std::string preset = R"({"id":"%","name":"N","scope":"pat","pat":{},"created":"2026-02-03"})";
  const auto with_id = [&](std::string_view id) {
    std::string p = preset;
    p.replace(p.find('%'), 1, id);
    return p;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string toast;
    std::size_t total;
  };
  // A collection refused says so in its own words, with the reader's reason.
  const auto refused = [&](std::string_view reason) {
    return "Invalid preset collection. (" + (dir.path() / "import.json").string() + " : " + std::string(reason) + ")";
  };
  const Case cases[] = {
      {"collection, twice the same new id, one known",
       R"({"app":"other","collection":[)" + with_id("new") + "," + with_id("new") + "," + with_id("old") + "]}",
       "1 preset(s) imported", 2},
      {"the same again adds nothing", R"({"app":"x","collection":[)" + with_id("new") + "]}", "0 preset(s) imported", 2},
      {"a bare list after two marks", bom + bom + "[" + with_id("b") + "," + with_id("") + "]", "2 preset(s) imported", 4},
      {"an object without a collection", R"({"app":"x"})", "0 preset(s) imported", 4},
      {"not a preset list", R"({"collection": 3})",
       refused("invalid type: integer `3`, expected a sequence at line 1 column 16"), 4},
      {"not JSON", "[{", refused("EOF while parsing an object at line 1 column 2"), 4},
      {"a list of nulls", "[null, null]", refused("invalid type: null, expected struct UserPreset at line 1 column 5"),
       4},
      {"a collection of nulls", R"({"collection": [null]})",
       refused("invalid type: null, expected struct UserPreset at line 1 column 20"), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->presets_dirty = false;
    app->toast.reset();
    platform.open_answers.push_back({write("import.json", c.text)});
    run(AppAction::ImportCollection{});
    EXPECT_EQ(toast_text(), c.toast);
    EXPECT_EQ(toast_is_error(), c.toast.starts_with("Invalid"));
    EXPECT_EQ(app->presets_dirty, !c.toast.starts_with("Invalid"));
    EXPECT_EQ(app->user_presets.size(), c.total);
  }
  // The preset without an id got a fresh one; the ones already there kept their place.
  ASSERT_EQ(app->user_presets.size(), 4u);
  EXPECT_EQ(app->user_presets[0].id, "old");
  EXPECT_EQ(app->user_presets[1].id, "new");
  EXPECT_EQ(app->user_presets[2].id, "b");
  EXPECT_FALSE(app->user_presets[3].id.empty());

  // A missing file and a cancelled dialog.
  app->toast.reset();
  platform.open_answers.push_back({dir.path() / "missing.json"});
  run(AppAction::ImportCollection{});
  EXPECT_EQ(toast_text(),
            "Invalid preset collection. (" + (dir.path() / "missing.json").string() + " : No such file or directory)");
  app->toast.reset();
  run(AppAction::ImportCollection{});
  EXPECT_FALSE(app->toast);
}

// A library import that outgrows what the library's file holds says how many presets it
// left out, and every preset it kept is there after the next start; so is the next one saved.
TEST_F(LibraryActions, ImportOfFortyThousandPresetsIsKeptThroughAStartAndASave) {
  constexpr std::size_t count = 40000;
  const std::string text = test::many_presets(count);
  platform.open_answers.push_back({write("import.json", text)});
  run(AppAction::ImportCollection{});
  const std::size_t kept = app->user_presets.size();
  ASSERT_GT(kept, 0u);
  ASSERT_LE(kept, count);
  EXPECT_EQ(toast_text(), kept == count ? std::to_string(count) + " preset(s) imported"
                                        : std::to_string(kept) + " preset(s) imported, " + std::to_string(count - kept) +
                                              " left out: the presets file cannot exceed 64 MB");
  EXPECT_EQ(app->user_presets.back().id, "i" + std::to_string(kept - 1));
  tick();
  tick();
  EXPECT_FALSE(app->toast && app->toast->text.starts_with("Presets not saved")) << toast_text();
  const std::vector<store::UserPreset> library = app->user_presets;

  // The next start reads every preset kept, and says nothing of the library.
  app.reset();
  start();
  EXPECT_TRUE(app->user_presets == library);
  EXPECT_FALSE(app->toast) << toast_text();

  // Two deleted and one saved in their place: the file holds the library as it stands.
  run(AppAction::DeleteUserPreset{library[0].id});
  run(AppAction::DeleteUserPreset{library[1].id});
  app->preset_name = "After";
  app->preset_scope_all = false;
  run(AppAction::SaveUserPreset{});
  tick();
  tick();
  EXPECT_EQ(toast_text(), "Saved");
  EXPECT_TRUE(store::load_collection(dir.path()) == app->user_presets);
}

// A write of the library that fails is said with its reason, never "Saved"; the presets
// stay in the library, and the file keeps what it held.
TEST_F(LibraryActions, AFailedWriteOfTheLibraryIsSaidWithItsReason) {
  namespace fs = std::filesystem;
  const fs::path file = dir.path() / "presets.json";
  struct Case {
    const char* name;
    std::function<bool()> make;  // false when this system cannot make it
    std::string reason;
    std::optional<std::string> unread;  // why the start could not read it
  };
  std::optional<test::ImmutableFile> immutable;
  const Case cases[] = {
      {"a folder", [&] { return fs::create_directory(file); }, "Is a directory", "Is a directory"},
      {"a device node", [&] { return ::mknod(file.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; },
       "not a file (device)", "not a file (device)"},
      {"an immutable file",
       [&] {
         write("presets.json", "[]");
         return immutable.emplace(file).set();
       },
       std::strerror(EPERM), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app.reset();
    immutable.reset();
    fs::remove_all(file);
    if (!c.make()) {
      std::cerr << "skipped: " << c.name << " cannot be made here\n";
      continue;
    }
    start();
    // What is no file is said at the start, and left as it is.
    if (c.unread) EXPECT_EQ(toast_text(), "The saved presets could not be read (" + file.string() + " : " + *c.unread + ").");
    else EXPECT_FALSE(app->toast) << toast_text();
    app->preset_name = "Mine";
    run(AppAction::SaveUserPreset{});
    EXPECT_FALSE(app->toast && app->toast->text == "Saved");
    tick();
    tick();
    EXPECT_TRUE(toast_is_error());
    EXPECT_EQ(toast_text(), "Presets not saved: " + file.string() + " : " + c.reason);
    EXPECT_EQ(app->user_presets.size(), 1u);
  }
}

// A library that does not load is said once at the start, with its reason, and set aside
// unread by the next write, which writes the library in its place.
TEST_F(LibraryActions, ALibraryThatDoesNotLoadIsSaidOnceAndSetAsideByTheNextWrite) {
  namespace fs = std::filesystem;
  const std::string damaged = R"({"collection": [{"id": "a", "pat": {"w": "big"}}]})";
  write("presets.json", damaged);
  app.reset();
  start();
  const std::string said = "The saved presets could not be read (" + (dir.path() / "presets.json").string() +
                           " : invalid type: string \"big\", expected u32 at line 1 column 46). The file will be "
                           "set aside, not erased, at the next save.";
  EXPECT_EQ(toast_text(), said);
  EXPECT_TRUE(toast_is_error());
  EXPECT_TRUE(app->user_presets.empty());
  // Said once: frames go by without a word more, and nothing is written meanwhile.
  app->toast.reset();
  for (int k = 0; k < 5; ++k) tick(std::chrono::seconds(1));
  EXPECT_FALSE(app->toast) << toast_text();
  EXPECT_EQ(files::read_file(dir.path() / "presets.json", test::kReadBack), damaged);

  app->preset_name = "Mine";
  run(AppAction::SaveUserPreset{});
  tick();
  tick();
  EXPECT_EQ(toast_text(), "Saved; Unreadable presets kept as " + (dir.path() / "presets.json.bak").string());
  EXPECT_EQ(files::read_file(dir.path() / "presets.json.bak", test::kReadBack), damaged);
  EXPECT_EQ(store::load_collection(dir.path()), app->user_presets);

  // The next write leaves what was set aside; the next start has nothing to say.
  run(AppAction::DeleteUserPreset{app->user_presets.front().id});
  tick();
  tick();
  EXPECT_EQ(files::read_file(dir.path() / "presets.json.bak", test::kReadBack), damaged);
  EXPECT_FALSE(fs::exists(dir.path() / "presets.json.bak.2"));
  app.reset();
  start();
  EXPECT_FALSE(app->toast) << toast_text();
}

// Memory running out while the library is written is a failed write said as memory; the
// program goes on, and the next write keeps the library.
TEST_F(LibraryActions, AWriteThatRunsOutOfMemoryIsSaidAsMemory) {
  for (int k = 0; k < 1000; ++k) {
    app->user_presets.push_back(
        {.id = "m" + std::to_string(k), .name = "M", .scope = "pat", .pat = {}, .img = {}, .created = ""});
  }
  g_refuse_from = std::size_t{1} << 20;  // the library's text is over a megabyte
  app->preset_name = "Mine";
  run(AppAction::SaveUserPreset{});
  tick();
  tick();
  g_refuse_from = 0;
  EXPECT_EQ(toast_text(), "Presets not saved: " + (dir.path() / "presets.json").string() + " : not enough memory");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "presets.json"));

  run(AppAction::DeleteUserPreset{"m0"});
  tick();
  tick();
  EXPECT_EQ(store::load_collection(dir.path()), app->user_presets);
}

// Every allocation of the writer's thread refused while a preset is saved, the send
// back of what the write did included: the save is said not to have been made, for want
// of memory, never silence.
TEST_F(LibraryActions, APresetSaveWhoseWriterFindsNoMemoryAtAllIsSaid) {
  app->preset_name = "Mine";
  run(AppAction::SaveUserPreset{});
  g_refuse_from = 1;
  tick();
  tick();
  g_refuse_from = 0;
  EXPECT_TRUE(toast_is_error());
  EXPECT_EQ(toast_text(), "Presets not saved: " + (dir.path() / "presets.json").string() + " : not enough memory");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "presets.json"));

  // The next change writes the library, the preset with it.
  app->preset_name = "Second";
  run(AppAction::SaveUserPreset{});
  tick();
  tick();
  EXPECT_EQ(toast_text(), "Saved");
  EXPECT_EQ(store::load_collection(dir.path()), app->user_presets);
}

// A library another program held at the start is read again before the next write: once
// it can be, the write keeps the file's presets after the run's own, sets nothing aside,
// and the window shows them; from then on the library is written as it stands, a preset
// deleted staying deleted.
TEST_F(LibraryActions, ALibraryHeldAtTheStartIsKeptWholeByTheNextSave) {
  namespace fs = std::filesystem;
  const fs::path file = dir.path() / "presets.json";
  const std::vector<store::UserPreset> theirs = {
      {.id = "f1", .name = "One", .scope = "pat", .pat = {}, .img = {}, .created = "2024-01-01"},
      {.id = "f2", .name = "Two", .scope = "pat", .pat = {}, .img = {}, .created = "2024-01-02"}};
  ASSERT_TRUE(store::save_collection(dir.path(), theirs).written);
  app.reset();
  test::LeaseHolder holder(file);
  if (!holder.leased()) GTEST_SKIP() << "this file system takes no lease";
  start();
  EXPECT_TRUE(app->user_presets.empty());
  EXPECT_EQ(toast_text(), "Files left as they are, neither read nor written over in this session: " + file.string() +
                              " : in use by another program");
  holder.let_go();

  app->preset_name = "Mine";
  run(AppAction::SaveUserPreset{});
  const std::string mine = app->user_presets.front().id;
  tick();
  tick();
  EXPECT_EQ(toast_text(), "Saved");
  EXPECT_FALSE(fs::exists(dir.path() / "presets.json.bak"));
  const auto ids = [](const std::vector<store::UserPreset>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.id);
    return out;
  };
  EXPECT_EQ(ids(store::load_collection(dir.path())), (std::vector<std::string>{mine, "f1", "f2"}));
  EXPECT_EQ(store::load_collection(dir.path()), app->user_presets);

  run(AppAction::DeleteUserPreset{"f1"});
  tick();
  tick();
  EXPECT_EQ(ids(store::load_collection(dir.path())), (std::vector<std::string>{mine, "f2"}));
  app.reset();
  start();
  EXPECT_EQ(ids(app->user_presets), (std::vector<std::string>{mine, "f2"}));
  EXPECT_FALSE(app->toast) << toast_text();
}

// A library still held when a preset is saved is not written: the save says why, and the
// file stays as it was. The next save reads it again, and keeps it whole.
TEST_F(LibraryActions, ALibraryStillHeldAtASaveIsLeftAsItIsAndSaidSo) {
  namespace fs = std::filesystem;
  const fs::path file = dir.path() / "presets.json";
  ASSERT_TRUE(store::save_collection(dir.path(), {{.id = "f1", .name = "One", .scope = "pat", .pat = {}, .img = {},
                                                   .created = "2024-01-01"}})
                  .written);
  const auto before = files::read_file(file, test::kReadBack);
  ASSERT_TRUE(before.ok());
  app.reset();
  auto holder = std::make_unique<test::LeaseHolder>(file);
  if (!holder->leased()) GTEST_SKIP() << "this file system takes no lease";
  start();
  app->preset_name = "Mine";
  run(AppAction::SaveUserPreset{});
  tick();
  tick();
  EXPECT_TRUE(toast_is_error());
  EXPECT_EQ(toast_text(), "Presets not saved: " + file.string() +
                              " : in use by another program. The library will be read again, then saved whole, at "
                              "the next save.");
  holder.reset();
  EXPECT_EQ(files::read_file(file, test::kReadBack), *before);
  EXPECT_FALSE(fs::exists(dir.path() / "presets.json.bak"));

  // Let go: the periodic save tries again, without a word more.
  app->toast.reset();
  app->save();
  tick();
  tick();
  EXPECT_FALSE(app->toast) << toast_text();
  ASSERT_EQ(app->user_presets.size(), 2u);
  EXPECT_EQ(app->user_presets[1].id, "f1");
  EXPECT_EQ(store::load_collection(dir.path()), app->user_presets);
}

TEST_F(LibraryActions, ExportedCollectionImportsBackAndAFailedWriteIsReported) {
  app->user_presets = {{.id = "x1", .name = "Été", .scope = "pat", .pat = {}, .img = {}, .created = "2026-01-01"}};
  platform.save_answers.push_back(dir.path() / "lib.json");
  run(AppAction::ExportCollection{});
  EXPECT_EQ(toast_text(), "Saved");
  const auto text = files::read_file(dir.path() / "lib.json", test::kReadBack);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, store::collection_text(app->user_presets));
  const auto back = store::read_preset_list(*text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, app->user_presets);

  platform.save_answers.push_back(dir.path() / "no-such-folder" / "lib.json");
  run(AppAction::ExportCollection{});
  EXPECT_TRUE(toast_is_error());
  EXPECT_NE(toast_text(), "Saved");
}

TEST_F(LibraryActions, ResetsTouchTheirOwnFieldsOnly) {
  quorvane_core::params::ImgParams img;
  img.bright = 5.0f;
  img.contrast = 6.0f;
  img.gamma = 2.0f;
  img.sharpen = 7.0f;
  img.sharpR = 3.0f;
  img.shadows = 8.0f;
  img.highlights = 9.0f;
  img.invert = true;
  img.curveOn = true;
  img.clean = 2.0f;
  img.round = 1.0f;
  img.autoTone = !img.autoTone;
  img.scale = 44.0f;
  img.lpi = 33.0f;
  state().img = img;
  app->active_preset = "mazes";
  run(AppAction::ResetFilters{});
  quorvane_core::params::ImgParams want = img;
  const quorvane_core::params::ImgParams neutral;
  want.bright = neutral.bright;
  want.contrast = neutral.contrast;
  want.gamma = 1.0f;
  want.sharpen = neutral.sharpen;
  want.sharpR = 1.5f;
  want.shadows = neutral.shadows;
  want.highlights = neutral.highlights;
  want.invert = false;
  want.curveOn = false;
  EXPECT_EQ(state().img, want);
  EXPECT_EQ(app->active_preset, std::optional<std::string>("mazes"));

  state().img.maxMpx = 12.0f;
  run(AppAction::ResetImage{});
  EXPECT_EQ(state().img.lpi, neutral.lpi);
  EXPECT_EQ(state().img.scale, 44.0f);
  EXPECT_EQ(state().img.maxMpx, 12.0f);
  EXPECT_FALSE(app->active_preset);

  state().pat.mode = "am";
  state().pat.seed = 4242;
  app->active_preset = "mazes";
  run(AppAction::ResetPattern{});
  quorvane_core::params::PatParams pat;
  pat.seed = 4242;
  EXPECT_EQ(state().pat, pat);
  EXPECT_FALSE(app->active_preset);
}

}  // namespace
}  // namespace quorvane::shell
