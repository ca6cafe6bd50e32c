#include "app/io/store.h"
#include "app/io/reasons.h"
#include "app/tests/immutable_file.h"
#include "app/tests/lease_holder.h"
#include "app/tests/named_pipe.h"
#include "app/tests/plain_user.h"
#include "app/tests/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <limits>
#include <string>
#include <thread>

namespace quorvane::store {
namespace {
namespace fs = std::filesystem;

// Each test works in a temporary folder of its own; the per-user folder inside
// it is made by the first load or save.
class StoreTest : public ::testing::Test {
 protected:
  static void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  static std::string get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const test::TempDir temp_{"store"};
  const fs::path root_ = temp_.path();
  const fs::path dir_ = root_ / "Quorvane";
};

// What start-up reads of the environment, in a temporary home; the environment
// is restored afterwards.
class StoreStartupTest : public StoreTest {
 protected:
  void SetUp() override {
    save("HOME");
    save("XDG_CONFIG_HOME");
    setenv("HOME", root_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  void save(const std::string& name) {
    const char* v = getenv(name.c_str());
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(StoreStartupTest, ConfigDirFollowsXdgThenHomeAndCreatesTheFolder) {
  EXPECT_EQ(config_dir(), root_ / ".config" / "Quorvane");
  EXPECT_TRUE(fs::is_directory(root_ / ".config" / "Quorvane"));

  setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
  EXPECT_EQ(config_dir(), root_ / "xdg" / "Quorvane");
  EXPECT_TRUE(fs::is_directory(root_ / "xdg" / "Quorvane"));

  setenv("XDG_CONFIG_HOME", "relative/xdg", 1);  // only absolute paths count
  EXPECT_EQ(config_dir(), root_ / ".config" / "Quorvane");
}

TEST_F(StoreTest, ReadTextStripsByteOrderMarksAndRefusesBadFiles) {
  put(root_ / "two-boms.json", "\xEF\xBB\xBF\xEF\xBB\xBF{\"a\": \"\xC3\xA9\"}");
  EXPECT_EQ(read_text(root_ / "two-boms.json", 100), "{\"a\": \"\xC3\xA9\"}");
  put(root_ / "only-bom.json", "\xEF\xBB\xBF");
  EXPECT_EQ(read_text(root_ / "only-bom.json", 100), "");
  put(root_ / "latin1.json", "{\"a\": \"\xE9\"}");
  EXPECT_FALSE(read_text(root_ / "latin1.json", 100));
  EXPECT_FALSE(read_text(root_ / "missing.json", 100));
  // A folder opens but cannot be read: a failure like any other, not a crash.
  fs::create_directories(root_ / "folder.json");
  EXPECT_FALSE(read_text(root_ / "folder.json", 100));
  // The bound holds the bytes as they stand in the file, marks included.
  EXPECT_FALSE(read_text(root_ / "two-boms.json", 16));
  EXPECT_TRUE(read_text(root_ / "two-boms.json", 17));
}

TEST_F(StoreTest, LoadersFallBackWhenAFolderStandsAtTheFilePath) {
  for (const char* name : {"settings.json", "presets.json", "last-state.json"}) fs::create_directories(dir_ / name);
  EXPECT_EQ(Settings::load(dir_, Lang::Fr), Settings{});
  EXPECT_TRUE(load_collection(dir_).empty());
  EXPECT_EQ(load_last_state(dir_), std::nullopt);
}

// A per-user file far too large (a sparse file of 50 GB, which takes no disk) or no file
// at all (a link to a pipe) is never read: each loader falls back at once.
TEST_F(StoreTest, LoadersFallBackWhenAFileIsTooLargeOrNoFile) {
  fs::create_directories(dir_);
  const char* names[] = {"settings.json", "presets.json", "last-state.json"};
  for (const char* name : names) {
    std::ofstream(dir_ / name).close();
    fs::resize_file(dir_ / name, std::uintmax_t{50} << 30);
  }
  EXPECT_EQ(Settings::load(dir_, Lang::Fr), Settings{});
  EXPECT_TRUE(load_collection(dir_).empty());
  EXPECT_EQ(load_last_state(dir_), std::nullopt);

  const test::NamedPipe pipe(root_ / "fifo");
  ASSERT_TRUE(pipe.made());
  for (const char* name : names) {
    fs::remove(dir_ / name);
    fs::create_symlink(pipe.path(), dir_ / name);
  }
  EXPECT_EQ(Settings::load(dir_, Lang::Fr), Settings{});
  EXPECT_TRUE(load_collection(dir_).empty());
  EXPECT_EQ(load_last_state(dir_), std::nullopt);
  EXPECT_FALSE(pipe.released()) << "a loader waited for the pipe's writer";
}

// A save follows a link to the file it points to, but never puts a file in the place of
// what is no file: the pipe, or the device, stays as it was.
void expect_saves_leave(const fs::path& dir, const fs::path& target, bool (*still)(const fs::path&)) {
  const char* names[] = {"settings.json", "presets.json", "last-state.json"};
  fs::create_directories(dir);
  for (const char* name : names) fs::create_symlink(target, dir / name);
  Settings{}.save(dir);
  save_collection(dir, {UserPreset{"a", "Mine", "pat", {}, std::nullopt, ""}});
  save_last_state(dir, quorvane_core::params::State{});
  EXPECT_TRUE(still(target));
  for (const char* name : names) EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
}

TEST_F(StoreTest, SavesLeaveAPipeALinkLeadsTo) {
  const test::NamedPipe pipe(root_ / "fifo");
  ASSERT_TRUE(pipe.made());
  expect_saves_leave(dir_, pipe.path(), [](const fs::path& p) { return fs::is_fifo(p); });
  EXPECT_FALSE(pipe.released()) << "a save waited for the pipe's reader";
}

TEST_F(StoreTest, SavesLeaveADeviceALinkLeadsTo) {
  // The device is made here, with the numbers of /dev/null: only the superuser may.
  const fs::path device = root_ / "null";
  if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "making a device node needs the superuser: " << std::strerror(errno);
  }
  expect_saves_leave(dir_, device, [](const fs::path& p) { return fs::is_character_file(p); });
}

TEST_F(StoreStartupTest, DefaultLanguageComesFromLangThenLcAll) {
  save("LANG");
  save("LC_ALL");
  struct Case { const char* lang; const char* lc_all; Lang want; };
  const Case cases[] = {
      {"en_US.UTF-8", nullptr, Lang::En}, {"fr_FR.UTF-8", "en_GB", Lang::Fr}, {"C", nullptr, Lang::Fr},
      {"EN_us", nullptr, Lang::Fr},       {"", "en", Lang::Fr},              {"de_DE", "en_GB", Lang::Fr},
      {nullptr, "en", Lang::En},          {nullptr, nullptr, Lang::Fr},      {"\xFF", "en", Lang::En}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang ? c.lang : "(unset)") + " / " + (c.lc_all ? c.lc_all : "(unset)"));
    if (c.lang) setenv("LANG", c.lang, 1);
    else unsetenv("LANG");
    if (c.lc_all) setenv("LC_ALL", c.lc_all, 1);
    else unsetenv("LC_ALL");
    EXPECT_EQ(default_lang(), c.want);
    EXPECT_EQ(Settings::load(dir_, default_lang()).lang, c.want);
  }
}

// The three user files ------------------------------------------------------

TEST_F(StoreTest, SettingsFallBackToDefaultsOnAnyFault) {
  const fs::path file = dir_ / "settings.json";
  const Settings defaults;
  Settings no_rulers;
  no_rulers.rulers = false;
  Settings light;
  light.theme = Theme::Light;
  Settings long_recent;
  for (int i = 0; i < 15; ++i) long_recent.recent.push_back("/img/" + std::to_string(i) + ".png");
  std::string recent15 = R"({"recent": [)";
  for (int i = 0; i < 15; ++i) recent15 += (i ? "," : "") + std::string("\"/img/") + std::to_string(i) + ".png\"";
  recent15 += "]}";
  const std::string deep = R"({"future": )" + std::string(300, '[') + std::string(300, ']') + R"(, "rulers": false})";

  struct Case { const char* name; std::optional<std::string> bytes; Settings want; };
  const Case cases[] = {
      {"missing", std::nullopt, defaults},
      {"empty", "", defaults},
      {"only a mark", "\xEF\xBB\xBF", defaults},
      {"empty object", "{}", defaults},
      {"two marks then a record", "\xEF\xBB\xBF\xEF\xBB\xBF{\"rulers\": false}", no_rulers},
      {"stray text after", R"({"rulers": false} x)", defaults},
      {"wrong type", R"({"rulers": 0})", defaults},
      {"theme by name", R"({"theme": "Light"})", light},
      {"theme as a unit variant", R"({"theme": {"Light": null}})", light},
      {"theme in lower case", R"({"theme": "light", "rulers": false})", defaults},
      {"unknown language", R"({"lang": "De"})", defaults},
      {"unknown keys", R"({"zoom": 3, "rulers": false})", no_rulers},
      {"deep unknown value", deep, no_rulers},
      {"long recent list", recent15, long_recent},
      {"integral window size", R"({"window_w": 1360.0, "window_h": 860})", defaults},
      {"not UTF-8", "{\"left_tab\": \"\xE9\"}", defaults}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    if (c.bytes) {
      fs::create_directories(file.parent_path());
      put(file, *c.bytes);
    }
    EXPECT_EQ(Settings::load(dir_, Lang::Fr), c.want);
  }
}

TEST_F(StoreTest, SettingsTakeTheStartUpLanguageUnlessTheFileNamesOne) {
  const fs::path file = dir_ / "settings.json";
  Settings en;
  en.lang = Lang::En;
  Settings en_no_rulers = en;
  en_no_rulers.rulers = false;
  Settings fr_no_rulers;
  fr_no_rulers.rulers = false;
  struct Case { const char* name; std::optional<std::string> bytes; Lang start_up; Settings want; };
  const Case cases[] = {
      {"missing file", std::nullopt, Lang::En, en},
      {"empty object", "{}", Lang::En, en},
      {"empty array", "[]", Lang::En, en},
      {"no language", R"({"rulers": false})", Lang::En, en_no_rulers},
      {"language named", R"({"lang": "Fr", "rulers": false})", Lang::En, fr_no_rulers},
      {"language first in the array form", R"(["Fr", "Dark", false])", Lang::En, fr_no_rulers},
      {"language named, French start-up", R"({"lang": "En"})", Lang::Fr, en},
      {"bad file", R"({"rulers": 0})", Lang::En, en}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    if (c.bytes) {
      fs::create_directories(dir_);
      put(file, *c.bytes);
    }
    EXPECT_EQ(Settings::load(dir_, c.start_up), c.want);
  }
}

TEST_F(StoreTest, SettingsLoadOnAFreshAccountCreatesTheFolder) {
  EXPECT_EQ(Settings::load(dir_, Lang::Fr), Settings{});
  EXPECT_TRUE(fs::is_directory(dir_));
  EXPECT_FALSE(fs::exists(dir_ / "settings.json"));
}

TEST_F(StoreTest, SettingsSaveAsPrettyTextAndReadBack) {
  Settings s;
  s.lang = Lang::En;
  s.theme = Theme::Light;
  s.hide_left = true;
  s.left_tab = "somewhere";  // kept as read, whatever it says
  s.recent = {"/a.png", "/b.jpg"};
  s.window_w = 1601.5f;
  s.save(dir_);
  const std::string text = get(dir_ / "settings.json");
  EXPECT_EQ(text.rfind("{\n  \"lang\": \"En\",\n  \"theme\": \"Light\",\n  \"rulers\": true,", 0), 0u);
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(Settings::load(dir_, Lang::Fr), s);
}

TEST_F(StoreTest, LastStateLoadsPartialFilesAndRefusesBadOnes) {
  const fs::path file = dir_ / "last-state.json";
  EXPECT_EQ(load_last_state(dir_), std::nullopt);

  fs::create_directories(file.parent_path());
  put(file, R"({"pat": {"mode": "ln"}})");
  quorvane_core::params::State ln;
  ln.pat.mode = "ln";
  EXPECT_EQ(load_last_state(dir_), ln);

  put(file, "[]");
  EXPECT_EQ(load_last_state(dir_), quorvane_core::params::State{});

  put(file, R"({"pat": {"mode": "ln"}, "batch": {"maxFrames": -5}})");
  EXPECT_EQ(load_last_state(dir_), std::nullopt);

  quorvane_core::params::State s;
  s.pat.seed = -42;
  s.img.inks.push_back({"Gold", "#C8A000", 15.0f});
  s.img.zonePat = quorvane_core::params::PatParams{};
  s.batch.animTracks.push_back({"grain", "Grain", 0.0f, 30.0f});
  save_last_state(dir_, s);
  EXPECT_EQ(load_last_state(dir_), s);
}

TEST_F(StoreTest, PresetLibraryRoundTripsAndLeavesOutAbsentImageSettings) {
  EXPECT_TRUE(load_collection(dir_).empty());
  UserPreset full{"18c0", "Full", "all", {}, quorvane_core::params::ImgParams{}, "2024-02-29"};
  UserPreset pat_only{"18c1", "Pattern", "pat", {}, std::nullopt, "2024-03-01"};
  pat_only.pat.mode = "bn";
  save_collection(dir_, {full, pat_only});
  const std::string text = get(dir_ / "presets.json");
  EXPECT_EQ(text.rfind("{\n  \"app\": \"quorvane\",\n  \"collection\": [", 0), 0u);
  const std::size_t second = text.find("\"id\": \"18c1\"");
  EXPECT_NE(text.find("\"img\""), std::string::npos);
  EXPECT_EQ(text.find("\"img\"", second), std::string::npos);
  EXPECT_EQ(load_collection(dir_), (std::vector<UserPreset>{full, pat_only}));
}

// A library that does not load says why, and is set aside unread by the next write,
// which then writes the library: nothing the user kept is lost, nothing is left unsaid.
TEST_F(StoreTest, ALibraryThatDoesNotLoadIsSetAsideUnreadByTheNextWrite) {
  const fs::path file = dir_ / "presets.json";
  fs::create_directories(dir_);
  const std::string damaged = R"({"collection": [{"id": "a", "pat": {"w": "big"}}]})";
  put(file, damaged);
  const auto read = read_collection(dir_);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().rfind(file.string() + " : invalid type: string \"big\", expected u32", 0), 0u)
      << read.error();
  EXPECT_TRUE(load_collection(dir_).empty());  // one bad value fails the whole file

  const std::vector<UserPreset> mine = {UserPreset{"b", "New", "pat", {}, std::nullopt, ""}};
  bool unread = true;
  const CollectionSave saved = save_collection(dir_, mine, unread);
  EXPECT_TRUE(saved.written) << saved.written.error();
  EXPECT_EQ(saved.kept_as, dir_ / "presets.json.bak");
  EXPECT_FALSE(unread);
  EXPECT_EQ(get(dir_ / "presets.json.bak"), damaged);
  EXPECT_EQ(read_collection(dir_), mine);

  // The next write replaces the library it wrote, and leaves what was set aside.
  EXPECT_TRUE(save_collection(dir_, {}).written);
  EXPECT_EQ(get(dir_ / "presets.json.bak"), damaged);
  EXPECT_EQ(read_collection(dir_), std::vector<UserPreset>{});

  // A second library set aside never replaces the first.
  put(file, "not json");
  unread = true;
  EXPECT_EQ(save_collection(dir_, mine, unread).kept_as, dir_ / "presets.json.bak.2");
  EXPECT_EQ(get(dir_ / "presets.json.bak"), damaged);
  EXPECT_EQ(get(dir_ / "presets.json.bak.2"), "not json");

  // Nothing at the name: nothing to set aside.
  fs::remove(file);
  unread = true;
  const CollectionSave fresh = save_collection(dir_, mine, unread);
  EXPECT_TRUE(fresh.written);
  EXPECT_FALSE(fresh.kept_as);
  EXPECT_FALSE(unread);
}

// A library too large to read is set aside as it is: renaming a file reads none of it.
TEST_F(StoreTest, ALibraryTooLargeIsSetAsideAsItIs) {
  const fs::path file = dir_ / "presets.json";
  fs::create_directories(dir_);
  std::ofstream(file).close();
  fs::resize_file(file, kMaxCollectionBytes + 1);  // sparse: it takes no disk
  const auto read = read_collection(dir_);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), file.string() + " : " + reasons::reason("whyTooLarge", {"65", "64"}));
  bool unread = true;
  EXPECT_EQ(save_collection(dir_, {}, unread).kept_as, dir_ / "presets.json.bak");
  EXPECT_EQ(fs::file_size(dir_ / "presets.json.bak"), kMaxCollectionBytes + 1);
  EXPECT_EQ(read_collection(dir_), std::vector<UserPreset>{});
}

// How each per-user file stood when it was read. Only a file read whole and found amiss,
// or longer than its bound, is damaged (replaced by the next write); one another program
// holds, or that cannot be read, says nothing of what it holds, and is left alone.
TEST_F(StoreTest, EachUserFileTellsHowItStood) {
  struct Loader {
    const char* name;
    std::uint64_t max_bytes;
    std::string wrong_type;  // a record with a value of the wrong type
    std::function<std::pair<Found, std::string>(const fs::path&)> read;
  };
  const auto as_pair = [](auto loaded) { return std::pair{loaded.found, loaded.error}; };
  const Loader loaders[] = {
      {"settings.json", kMaxSettingsBytes, R"({"rulers": 0})",
       [&](const fs::path& d) { return as_pair(Settings::read(d, Lang::Fr)); }},
      {"last-state.json", kMaxLastStateBytes, R"({"pat": {"w": "big"}})",
       [&](const fs::path& d) { return as_pair(read_last_state(d)); }},
      {"presets.json", kMaxCollectionBytes, R"({"collection": 5})",
       [&](const fs::path& d) { return as_pair(read_library(d)); }},
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&, const Loader&)> make;
    Found found;
    std::string reason;  // what the error ends with; empty: nothing said
  };
  const Case cases[] = {
      {"absent", [](const fs::path&, const Loader&) {}, Found::Absent, ""},
      {"read", [](const fs::path& f, const Loader&) { put(f, "{}"); }, Found::Read, ""},
      {"not UTF-8", [](const fs::path& f, const Loader&) { put(f, "{\"a\": \"\xE9\"}"); }, Found::Damaged,
       reasons::reason("whyNotText")},
      {"malformed", [](const fs::path& f, const Loader&) { put(f, "{"); }, Found::Damaged, "EOF while parsing"},
      {"a wrong type", [](const fs::path& f, const Loader& l) { put(f, l.wrong_type); }, Found::Damaged,
       "invalid type"},
      {"too large",
       [](const fs::path& f, const Loader& l) {
         std::ofstream(f).close();
         fs::resize_file(f, l.max_bytes + 1);  // sparse: it takes no disk
       },
       Found::Damaged, reasons::reason("whyTooLarge").substr(0, 12)},
      {"a folder", [](const fs::path& f, const Loader&) { fs::create_directory(f); }, Found::NotAFile,
       std::strerror(EISDIR)},
  };
  for (const Loader& loader : loaders) {
    const fs::path file = dir_ / loader.name;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(loader.name) + ", " + c.name);
      fs::remove_all(file);
      fs::create_directories(dir_);
      c.make(file, loader);
      const auto [found, error] = loader.read(dir_);
      EXPECT_EQ(found, c.found);
      if (c.reason.empty()) EXPECT_EQ(error, "");
      else EXPECT_TRUE(error.starts_with(file.string() + " : ") && error.find(c.reason) != std::string::npos) << error;
    }

    SCOPED_TRACE(std::string(loader.name) + ", in use by another program");
    fs::remove_all(file);
    put(file, "{}");
    {
      test::LeaseHolder holder(file);
      if (holder.leased()) {
        const auto [found, error] = loader.read(dir_);
        EXPECT_EQ(found, Found::LeftAlone);
        EXPECT_EQ(error, file.string() + " : " + reasons::reason("whyInUse"));
      }
    }
    // Without read permission, for a user the permission binds.
    std::thread([&] {
      if (!test::drop_permission_override()) return;
      fs::permissions(file, fs::perms::none);
      const auto [found, error] = loader.read(dir_);
      EXPECT_EQ(found, Found::LeftAlone);
      EXPECT_EQ(error, file.string() + " : " + std::strerror(EACCES));
    }).join();
  }
}

// What stands at the name and is no file stays as it is: the write fails, saying why.
TEST_F(StoreTest, ALibraryWriteThatFailsSaysWhy) {
  const fs::path file = dir_ / "presets.json";
  const std::vector<UserPreset> mine = {UserPreset{"b", "New", "pat", {}, std::nullopt, ""}};
  fs::create_directories(file / "inside");
  EXPECT_FALSE(read_collection(dir_));
  bool unread = true;
  const CollectionSave folder = save_collection(dir_, mine, unread);
  ASSERT_FALSE(folder.written);
  EXPECT_EQ(folder.written.error().rfind(file.string() + " : ", 0), 0u) << folder.written.error();
  EXPECT_FALSE(folder.kept_as);
  EXPECT_TRUE(fs::is_directory(file / "inside"));
  EXPECT_FALSE(fs::exists(dir_ / "presets.json.bak"));
  fs::remove_all(file);

  // A device node (made with the numbers of /dev/null: only the superuser may).
  if (::mknod(file.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0) {
    const CollectionSave device = save_collection(dir_, mine, unread);
    ASSERT_FALSE(device.written);
    EXPECT_EQ(device.written.error(), file.string() + " : " + reasons::reason("whyDevice"));
    EXPECT_TRUE(fs::is_character_file(file));
    fs::remove(file);
  }

  // An immutable library (the superuser may set the flag, on a file system that keeps it).
  put(file, "[]");
  if (test::ImmutableFile immutable(file); immutable.set()) {
    const CollectionSave kept = save_collection(dir_, mine);
    ASSERT_FALSE(kept.written);
    EXPECT_EQ(kept.written.error(), file.string() + " : " + std::strerror(EPERM));
    EXPECT_EQ(get(file), "[]");
  }

  // A folder made read-only, for a user the permission binds.
  std::thread([&] {
    if (!test::drop_permission_override()) return;
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    const CollectionSave read_only = save_collection(dir_, mine);
    fs::permissions(dir_, fs::perms::owner_all);
    ASSERT_FALSE(read_only.written);
    EXPECT_NE(read_only.written.error().find(std::strerror(EACCES)), std::string::npos) << read_only.written.error();
    EXPECT_EQ(get(file), "[]");
  }).join();
}

// A library is written only as a text its loader reads back; else it is said, and the
// file keeps what it held.
TEST_F(StoreTest, ALibraryThatWouldNotReadBackIsNotWritten) {
  const fs::path file = dir_ / "presets.json";
  fs::create_directories(dir_);
  put(file, "[]");
  UserPreset huge{"h", std::string(kMaxCollectionBytes, 'x'), "pat", {}, std::nullopt, ""};
  const CollectionSave too_large = save_collection(dir_, {huge});
  ASSERT_FALSE(too_large.written);
  // Said as what the user can do about it.
  EXPECT_EQ(too_large.written.error(), file.string() + " : " + reasons::reason("whyLibraryTooLarge", {"65", "64"}));
  huge.name.clear();
  huge.pat.size = std::numeric_limits<float>::quiet_NaN();  // written as null, which no f32 reads
  const CollectionSave not_a_number = save_collection(dir_, {huge});
  ASSERT_FALSE(not_a_number.written);
  const std::string said = file.string() + " : " + reasons::reason("whyNotReadBack", {"invalid type: null"});
  EXPECT_EQ(not_a_number.written.error().rfind(said.substr(0, said.size() - 1), 0), 0u) << not_a_number.written.error();
  EXPECT_NE(not_a_number.written.error().find("expected f32"), std::string::npos);
  EXPECT_EQ(get(file), "[]");
  // The export of such a library is refused alike.
  EXPECT_FALSE(collection_file_text(root_ / "lib.json", {huge}));
}

TEST_F(StoreTest, ImportTakesCollectionsOrBareListsAndSkipsKnownIds) {
  const std::string one = R"({"name": "Mine", "pat": {"mode": "am"}})";
  const auto bare = read_preset_list("[" + one + "]");
  const auto wrapped = read_preset_list(R"({"app": "someone-else", "collection": [)" + one + "]}");
  ASSERT_TRUE(bare);
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(*bare, *wrapped);
  ASSERT_EQ(bare->size(), 1u);
  EXPECT_EQ((*bare)[0].scope, "all");
  EXPECT_FALSE((*bare)[0].img);
  EXPECT_TRUE((*bare)[0].id.empty());
  EXPECT_FALSE(read_preset_list(R"({"collection": 5})"));
  EXPECT_FALSE(read_preset_list("not json"));

  std::vector<UserPreset> list = {UserPreset{"x1", "Old", "pat", {}, std::nullopt, ""}};
  const auto incoming = read_preset_list(
      R"([{"id": "x1", "name": "Clash"}, {"id": "x2", "name": "A"}, {"id": "x2", "name": "B"}, {"name": "NoId"}])");
  ASSERT_TRUE(incoming);
  const Imported imported = import_presets(list, *incoming);
  EXPECT_EQ(imported.added, 2u);
  EXPECT_EQ(imported.left_out, 0u);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "Old");
  EXPECT_EQ(list[1].name, "A");
  EXPECT_EQ(list[2].name, "NoId");
  EXPECT_FALSE(list[2].id.empty());

  // An exported collection imports back to the same list.
  const auto again = read_preset_list(collection_text(list));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, list);
}

// The import's bound is worked out preset by preset: it must be the length of the text
// the library's write makes.
TEST_F(StoreTest, CollectionBytesAreTheLengthOfTheWrittenText) {
  UserPreset full{"18c0", "Tab\there \"quoted\"\n été", "all", {}, quorvane_core::params::ImgParams{}, "2024-02-29"};
  full.img->zonePat = quorvane_core::params::PatParams{};
  full.img->inks.push_back({"Gold", "#C8A000", 15.0f});
  full.pat._preset = "am_round";
  const UserPreset pat_only{"18c1", "", "pat", {}, std::nullopt, ""};
  const std::vector<std::vector<UserPreset>> lists = {{}, {pat_only}, {full}, {pat_only, full, pat_only}};
  for (const auto& list : lists) {
    SCOPED_TRACE(list.size());
    EXPECT_EQ(collection_bytes(list), collection_text(list).size());
  }
}

TEST_F(StoreTest, ImportLeavesOutWhatTheLibraryFileCannotHold) {
  const UserPreset mine{"old", "Mine", "pat", {}, std::nullopt, ""};
  const auto preset = [](std::string id) { return UserPreset{std::move(id), "N", "pat", {}, std::nullopt, ""}; };
  const std::vector<UserPreset> incoming = {preset("a"), preset("old"), preset("b"), preset("c"),
                                            preset("a"), preset(""),    preset("d")};
  // Room for two more presets exactly: "a" and "b" fit, "c" does not, nor anything after it.
  const std::uint64_t room = collection_bytes({mine, preset("a"), preset("b")});
  struct Case {
    const char* name;
    std::uint64_t max_bytes;
    std::size_t added;
    std::size_t left_out;
  };
  const Case cases[] = {{"room for all", kMaxCollectionBytes, 5, 0},
                        {"room for two", room, 2, 3},  // "c", the one without id, "d"; the known ids are no loss
                        {"one byte short of two", room - 1, 1, 4},
                        {"no room", collection_bytes({mine}), 0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UserPreset> list = {mine};
    const Imported imported = import_presets(list, incoming, c.max_bytes);
    EXPECT_EQ(imported.added, c.added);
    EXPECT_EQ(imported.left_out, c.left_out);
    EXPECT_EQ(list.size(), 1 + c.added);
    EXPECT_LE(collection_bytes(list), c.max_bytes);
  }
}

// Each element a file's lists hold takes memory, the more so for a short text that
// stands for a whole record of defaults (`{}`): a library whose lists ask for more than
// a library file within its bound may is refused, saying so, before that memory is taken.
TEST_F(StoreTest, ALibraryWhoseListsAskTooMuchMemoryIsRefusedSayingSo) {
  namespace json = quorvane_core::json;
  const fs::path file = dir_ / "presets.json";
  fs::create_directories(dir_);
  // A kind of file read whole up to 1 MiB, whose lists may take the least allowance.
  constexpr std::uint64_t max_bytes = std::uint64_t{1} << 20;
  const std::uint64_t allowance = json::allowance_for(max_bytes);
  const std::uint64_t fits = allowance / json::element_cost<UserPreset>();
  const auto library = [](std::string_view before, std::uint64_t presets, std::string_view after) {
    std::string text(before);
    for (std::uint64_t k = 0; k < presets; ++k) text += k == 0 ? "{}" : ",{}";
    return text + std::string(after);
  };
  for (const auto& [before, after] : {std::pair{R"({"collection": [)", "]}"}, std::pair{"[", "]"}}) {
    SCOPED_TRACE(before);
    if (after == std::string_view("]}")) {  // the library file holds a collection
      put(file, library(before, fits + 1, after));
      const auto read = read_collection(dir_, max_bytes);
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), too_many_items(file, max_bytes));
      EXPECT_EQ(read.error(), file.string() + " : " + reasons::reason("whyTooManyItems", {"16"}));
      put(file, library(before, fits, after));
      const auto fitting = read_collection(dir_, max_bytes);
      ASSERT_TRUE(fitting) << fitting.error();
      EXPECT_EQ(fitting->size(), fits);
    }
    bool over = false;
    EXPECT_FALSE(read_preset_list(library(before, fits + 1, after), &over, allowance));
    EXPECT_TRUE(over);

    const auto all = read_preset_list(library(before, fits, after), &over, allowance);
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->size(), fits);
  }
  // A text that is no preset list says nothing of the allowance.
  bool over = false;
  EXPECT_FALSE(read_preset_list(R"({"collection": 3})", &over, allowance));
  EXPECT_FALSE(over);
}

// The last state's lists alike: past what a file within its bound may take, the state
// is not read (the start takes the defaults).
TEST_F(StoreTest, ALastStateWhoseListsAskTooMuchMemoryIsNotRead) {
  fs::create_directories(dir_);
  const std::uint64_t fits = quorvane_core::json::allowance_for(kMaxLastStateBytes) /
                             quorvane_core::json::element_cost<quorvane_core::params::AnimTrack>();
  const auto state = [](std::uint64_t tracks) {
    std::string text = R"({"batch": {"animTracks": [{})";
    for (std::uint64_t k = 1; k < tracks; ++k) text += ",{}";
    return text + "]}}";
  };
  put(dir_ / "last-state.json", state(fits + 1));
  EXPECT_EQ(load_last_state(dir_), std::nullopt);
  put(dir_ / "last-state.json", state(3));
  const auto read = load_last_state(dir_);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->batch.animTracks.size(), 3u);
}

TEST_F(StoreTest, ChosenTextFilesSayWhyTheyCannotBeRead) {
  const test::NamedPipe named_pipe(root_ / "pipe.json");
  ASSERT_TRUE(named_pipe.made());
  const fs::path pipe = named_pipe.path();
  put(root_ / "latin1.json", "{\"a\": \"\xE9\"}");
  const std::pair<fs::path, std::string> cases[] = {
      {root_ / "none.json", "none.json : No such file or directory"},
      {root_ / "latin1.json", "latin1.json : " + reasons::reason("whyNotText")},
      {pipe, "pipe.json : " + reasons::reason("whyPipe")},  // at once: no writer is waited for
  };
  for (const auto& [path, said] : cases) {
    SCOPED_TRACE(said);
    const auto text = read_text(path, kMaxProjectBytes);
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().ends_with(said)) << text.error();
  }
  EXPECT_FALSE(named_pipe.released());
  put(root_ / "p.json", "\xEF\xBB\xBF{}");
  const auto marked = read_text(root_ / "p.json", kMaxProjectBytes);
  ASSERT_TRUE(marked) << marked.error();
  EXPECT_EQ(*marked, "{}");
}

TEST(StoreDates, CivilDatesFromSeconds) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01"},          {-86400 * 400LL, "1970-01-01"}, {1709164800, "2024-02-29"},
      {1709251199, "2024-02-29"}, {951782400, "2000-02-29"},      {253402300799LL, "9999-12-31"}};
  for (const auto& [secs, date] : cases) {
    SCOPED_TRACE(secs);
    EXPECT_EQ(date_of(secs), date);
  }
  EXPECT_EQ(today_date().size(), 10u);
}

TEST(StorePresetIds, HexMillisThenHexCounter) {
  EXPECT_EQ(preset_id(0x18c2f3a1b2dULL, 0), "18c2f3a1b2d0");
  EXPECT_EQ(preset_id(0x18c2f3a1b2dULL, 26), "18c2f3a1b2d1a");
  EXPECT_NE(new_preset_id(), new_preset_id());
  // Ids draw on the counter that reseeding also advances.
  const std::uint64_t n = next_counter();
  const std::string id = new_preset_id();
  const std::string counter_hex = preset_id(0, n + 1).substr(1);
  EXPECT_EQ(id.substr(id.size() - counter_hex.size()), counter_hex);
  EXPECT_EQ(next_counter(), n + 2);
}

}  // namespace
}  // namespace quorvane::store
