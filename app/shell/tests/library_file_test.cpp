#include "app/shell/library_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/io/files.h"
#include "app/io/reasons.h"
#include "app/tests/lease_holder.h"
#include "app/tests/read_back.h"
#include "app/tests/temp_dir.h"

namespace quorvane::shell {
namespace {

namespace fs = std::filesystem;
using store::UserPreset;

UserPreset preset(std::string id) { return UserPreset{std::move(id), "N", "pat", {}, std::nullopt, ""}; }

std::vector<std::string> ids(const std::vector<UserPreset>& list) {
  std::vector<std::string> out;
  for (const UserPreset& p : list) out.push_back(p.id);
  return out;
}

std::vector<std::string> ids_on_disk(const fs::path& dir) {
  const auto read = store::read_collection(dir);
  EXPECT_TRUE(read) << read.error();
  return read ? ids(*read) : std::vector<std::string>{};
}

class LibraryFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(store::save_collection(dir_, {preset("f1"), preset("f2")}).written); }
  std::string on_disk() const { return *files::read_file(file_, test::kReadBack); }

  const test::TempDir temp_{"library-file"};
  const fs::path dir_ = temp_.path();
  const fs::path file_ = dir_ / "presets.json";
};

// The library the start left unread is read before the first write: every write queued
// before the application took its presets joins them, after the run's own; a write
// queued from then on writes the library as the run has it, so a preset deleted stays
// deleted.
TEST_F(LibraryFileTest, ALibraryReadLateJoinsTheWritesQueuedBeforeTheRunTookIt) {
  LibraryFile library(store::Found::LeftAlone);
  const PresetsWritten first = library.write(dir_, {preset("a")}, 1, false);
  ASSERT_TRUE(first.save.written) << first.save.written.error();
  EXPECT_FALSE(first.left_unread);
  EXPECT_FALSE(first.save.kept_as);
  EXPECT_EQ(ids_on_disk(dir_), (std::vector<std::string>{"a", "f1", "f2"}));
  const auto found = library.found();
  ASSERT_TRUE(found);
  EXPECT_EQ(ids(*found), (std::vector<std::string>{"f1", "f2"}));

  // Queued before the run took them: its copy lacks them.
  ASSERT_TRUE(library.write(dir_, {preset("b"), preset("a")}, 2, false).save.written);
  EXPECT_EQ(ids_on_disk(dir_), (std::vector<std::string>{"b", "a", "f1", "f2"}));

  library.took_found(3);
  EXPECT_FALSE(library.found());
  ASSERT_TRUE(library.write(dir_, {preset("b"), preset("a"), preset("f2")}, 3, false).save.written);
  EXPECT_EQ(ids_on_disk(dir_), (std::vector<std::string>{"b", "a", "f2"}));
  EXPECT_FALSE(fs::exists(dir_ / "presets.json.bak"));
}

// While another program holds the file, nothing is written and the write says why; once
// it lets go, the next write reads it.
TEST_F(LibraryFileTest, ALibraryStillHeldIsNotWritten) {
  const std::string before = on_disk();
  LibraryFile library(store::Found::LeftAlone);
  {
    test::LeaseHolder holder(file_);
    if (!holder.leased()) GTEST_SKIP() << "this file system takes no lease";
    const PresetsWritten held = library.write(dir_, {preset("a")}, 1, false);
    EXPECT_TRUE(held.left_unread);
    ASSERT_FALSE(held.save.written);
    EXPECT_EQ(held.save.written.error(), file_.string() + " : " + reasons::reason("whyInUse"));
    EXPECT_FALSE(library.found());
  }
  EXPECT_EQ(on_disk(), before);
  EXPECT_FALSE(fs::exists(dir_ / "presets.json.bak"));
  const PresetsWritten later = library.write(dir_, {preset("a")}, 2, true);
  EXPECT_FALSE(later.left_unread);
  ASSERT_TRUE(later.save.written) << later.save.written.error();
  EXPECT_TRUE(later.retry);
  EXPECT_EQ(ids_on_disk(dir_), (std::vector<std::string>{"a", "f1", "f2"}));
}

// How the library stood at the start, or when it is read late, decides the write: only
// a file found damaged is set aside; one read, absent or no file is written as ever.
TEST_F(LibraryFileTest, OnlyADamagedLibraryIsSetAside) {
  struct Case {
    const char* name;
    store::Found found;
    std::string bytes;  // put in the file first; empty keeps the library
    bool set_aside;
  };
  const Case cases[] = {
      {"read at the start", store::Found::Read, "", false},
      {"damaged at the start", store::Found::Damaged, "", true},
      {"left unread, read late", store::Found::LeftAlone, "", false},
      {"left unread, found damaged late", store::Found::LeftAlone, "not json", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "presets.json.bak");
    ASSERT_TRUE(store::save_collection(dir_, {preset("f1")}).written);
    if (!c.bytes.empty()) {
      ASSERT_TRUE(files::write_file(file_, c.bytes));
    }
    LibraryFile library(c.found);
    const PresetsWritten written = library.write(dir_, {preset("a")}, 1, false);
    ASSERT_TRUE(written.save.written) << written.save.written.error();
    EXPECT_EQ(written.save.kept_as.has_value(), c.set_aside);
    EXPECT_EQ(fs::exists(dir_ / "presets.json.bak"), c.set_aside);
    const bool joined = c.found == store::Found::LeftAlone && c.bytes.empty();
    EXPECT_EQ(ids_on_disk(dir_), joined ? (std::vector<std::string>{"a", "f1"}) : std::vector<std::string>{"a"});
    // Set aside once only.
    EXPECT_FALSE(library.write(dir_, {preset("b")}, 2, false).save.kept_as);
  }
}

}  // namespace
}  // namespace quorvane::shell
