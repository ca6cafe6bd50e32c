/*
 * Tests for the store module: config folder lookup, UTF-8 text reading, file replacement, default
 * language, civil dates and preset ids. The fixture points HOME at a fresh temporary folder and
 * unsets XDG_CONFIG_HOME. It records each variable's earlier value in saved_ so TearDown can
 * restore it, then deletes the folder. Tests that change other variables call save first so those
 * are restored too.
 */
#include "app/store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace quorvane::store {
namespace {
namespace fs = std::filesystem;

// Each test runs in its own temporary home, with the environment restored afterwards.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six X characters in place, so the template must be a writable array
    // rather than a string literal.
    char tmpl[] = "/tmp/quorvane-store-XXXXXX";
    root_ = mkdtemp(tmpl);
    // Saving before overriding captures the caller's values, which TearDown replays.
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
    fs::remove_all(root_);
  }
  void save(const std::string& name) {
    const char* v = getenv(name.c_str());
    // An unset variable is stored as nullopt so TearDown unsets it again instead of setting it to
    // an empty string.
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  static void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  static std::string get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(StoreTest, ConfigDirFollowsXdgThenHomeAndCreatesTheFolder) {
  EXPECT_EQ(config_dir(), root_ / ".config" / "Quorvane");
  EXPECT_TRUE(fs::is_directory(root_ / ".config" / "Quorvane"));

  setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
  EXPECT_EQ(config_dir(), root_ / "xdg" / "Quorvane");
  EXPECT_TRUE(fs::is_directory(root_ / "xdg" / "Quorvane"));

  // A relative value is ignored and the lookup falls back to HOME.
  setenv("XDG_CONFIG_HOME", "relative/xdg", 1);  // only absolute paths count
  EXPECT_EQ(config_dir(), root_ / ".config" / "Quorvane");
}

TEST_F(StoreTest, ReadTextFileStripsByteOrderMarksAndRefusesBadFiles) {
  // Both leading marks are stripped, and the two-byte character stays because it is valid UTF-8.
  put(root_ / "two-boms.json", "\xEF\xBB\xBF\xEF\xBB\xBF{\"a\": \"\xC3\xA9\"}");
  EXPECT_EQ(read_text_file(root_ / "two-boms.json"), "{\"a\": \"\xC3\xA9\"}");
  put(root_ / "only-bom.json", "\xEF\xBB\xBF");
  EXPECT_EQ(read_text_file(root_ / "only-bom.json"), "");
  // A single E9 byte is not valid UTF-8, so the read is refused like a missing file.
  put(root_ / "latin1.json", "{\"a\": \"\xE9\"}");
  EXPECT_EQ(read_text_file(root_ / "latin1.json"), std::nullopt);
  EXPECT_EQ(read_text_file(root_ / "missing.json"), std::nullopt);
}

TEST_F(StoreTest, Utf8Validation) {
  // Each row pairs a byte string with whether valid_utf8 must accept it.
  const std::pair<const char*, bool> cases[] = {
      {"plain", true},        {"\xC3\xA9", true},      {"\xE2\x97\x8F", true}, {"\xF0\x9F\x8E\xA8", true},
      {"\xC0\xAF", false},     {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
      {"\xE2\x97", false},     {"\x80", false},         {"\xFF", false}};
  for (const auto& [bytes, ok] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(valid_utf8(bytes), ok);
  }
}

TEST_F(StoreTest, WriteFileReplacesContentAndLeavesNoTemporaryFile) {
  const fs::path target = root_ / "settings.json";
  put(target, "old");
  ASSERT_TRUE(write_file(target, std::string_view("new content")));
  EXPECT_EQ(get(target), "new content");
  // A single entry in root_ means the write left nothing beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(StoreTest, FailedWriteKeepsTheOldFileAndReportsThePath) {
  // The target's folder does not exist: nothing can be written there.
  const auto missing = write_file(root_ / "nowhere" / "presets.json", std::string_view("x"));
  ASSERT_FALSE(missing);
  // rfind at position 0 returning 0 checks that the error starts with the target path followed by
  // " : ".
  EXPECT_EQ(missing.error().rfind((root_ / "nowhere" / "presets.json").string() + " : ", 0), 0u);

  // The rename fails (a folder stands at the target path): the old content and nothing else stays.
  const fs::path target = root_ / "last-state.json";
  // A non-empty folder at the target path makes the replacement fail, and the child folder shows
  // it was left intact.
  fs::create_directories(target / "keep");
  EXPECT_FALSE(write_file(target, std::string_view("x")));
  EXPECT_TRUE(fs::is_directory(target / "keep"));
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}

TEST_F(StoreTest, DefaultLanguageComesFromLangThenLcAll) {
  // These are saved after the fixture's variables, so TearDown restores them as well.
  save("LANG");
  save("LC_ALL");
  struct Case { const char* lang; const char* lc_all; Lang want; };
  // Per these cases, a set LANG decides even when it is empty. Only a LANG that is not valid
  // UTF-8, such as a lone FF byte, falls through to LC_ALL. En results only from lowercase "en"
  // values, and everything else yields Fr.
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
    // A default-constructed Settings takes its language from the same lookup.
    EXPECT_EQ(Settings{}.lang, c.want);
  }
}

TEST(StoreDates, CivilDatesFromSeconds) {
  // Negative seconds clamp to 1970-01-01. 1709164800 and 1709251199 are the first and last seconds
  // of 2024-02-29.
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
  // The counter is appended in lowercase hex: 0 gives "0" and 26 gives "1a".
  EXPECT_EQ(preset_id(0x18c2f3a1b2dULL, 0), "18c2f3a1b2d0");
  EXPECT_EQ(preset_id(0x18c2f3a1b2dULL, 26), "18c2f3a1b2d1a");
  EXPECT_NE(new_preset_id(), new_preset_id());
}

}  // namespace
}  // namespace quorvane::store
