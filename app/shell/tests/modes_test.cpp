/*
 * Checks the shell's mode helpers against real files in a temporary folder. private_output_folder
 * must create a folder only its owner can enter, take it again later, and refuse links, plain
 * files, another user's folder and a folder others may write into, each with a path-prefixed
 * reason. The default self-test and gallery folders must sit in the system temporary folder, and
 * run_mode must pick a mode only from the whole first argument.
 */
#include "app/shell/modes.h"
#include "app/tests/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quorvane::shell {
namespace {

namespace fs = std::filesystem;

class PrivateFolder : public ::testing::Test {
 protected:
  // symlink_status reads the entry itself without following a link, and masking with perms::all
  // drops the set-id and sticky bits, so only the nine access bits are compared.
  static fs::perms mode(const fs::path& p) { return fs::symlink_status(p).permissions() & fs::perms::all; }
  const test::TempDir temp_{"modes-test"};
  // Members initialise in declaration order, so temp_ must stay above dir_, which reads its path.
  const fs::path dir_ = temp_.path();
};

TEST_F(PrivateFolder, IsCreatedForTheUserAloneAndTakenAgainLater) {
  const fs::path folder = dir_ / "parent" / "quorvane-selftest";
  // The parent folder does not exist yet, so this call must create it as well.
  ASSERT_TRUE(private_output_folder(folder, geteuid()).ok());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(mode(folder), fs::perms::owner_all);
  EXPECT_TRUE(private_output_folder(folder, geteuid()).ok());
}

TEST_F(PrivateFolder, RefusesWhatSomeoneElseCouldRedirect) {
  fs::create_directory(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "link");
  // The link points at a name that does not exist; the check after the loop proves that refusing
  // it created nothing through the link.
  fs::create_directory_symlink(dir_ / "missing", dir_ / "dangling");
  std::ofstream(dir_ / "file") << "x";
  fs::create_directory(dir_ / "shared");
  fs::permissions(dir_ / "shared", fs::perms::owner_all | fs::perms::others_all);
  fs::create_directory(dir_ / "mine");
  fs::permissions(dir_ / "mine", fs::perms::owner_all);
  struct Case {
    const char* name;
    fs::path folder;
    uid_t uid;
    std::string reason;
  };
  const Case cases[] = {
      {"symbolic link to a folder", dir_ / "link", geteuid(), "lien symbolique refus\u00e9"},
      {"dangling symbolic link", dir_ / "dangling", geteuid(), "lien symbolique refus\u00e9"},
      {"a file", dir_ / "file", geteuid(), "n'est pas un dossier"},
      {"another user's folder", dir_ / "mine", geteuid() + 1, "dossier d'un autre utilisateur, refus\u00e9"},
      {"a folder others may write into", dir_ / "shared", geteuid(),
       "d'autres utilisateurs peuvent y \u00e9crire, refus\u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = private_output_folder(c.folder, c.uid);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.folder.string() + " : " + c.reason);
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST(DefaultFolders, LiveInTheTemporaryFolder) {
  const fs::path tmp = fs::temp_directory_path();
  EXPECT_EQ(default_selftest_dir(), tmp / "quorvane-selftest");
  EXPECT_EQ(default_gallery_dir(), tmp / "quorvane-galerie");
}

// The mode options are recognised as argument 1 only, the whole argument.
TEST(RunMode, OnlyArgumentOneChoosesAMode) {
  char* text = nullptr;
  std::size_t size = 0;
  // open_memstream gathers everything written to out into text and size, which are final only
  // after fclose.
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  struct Case {
    const char* name;
    std::vector<std::string_view> args;
    std::optional<int> want;
  };
  const Case cases[] = {
      {"no argument", {"quorvane"}, std::nullopt},
      {"version, then anything", {"quorvane", "--version", "extra"}, 0},
      {"version later", {"quorvane", "extra", "--version"}, std::nullopt},
      {"only the whole argument", {"quorvane", "--versions"}, std::nullopt},
      {"self-test later", {"quorvane", "--size=900x700", "--selftest"}, std::nullopt},
      {"window options", {"quorvane", "--screenshot=a.png"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A value is the exit status of a mode that ran; nullopt means no mode was chosen.
    EXPECT_EQ(run_mode(c.args, out, out), c.want);
  }
  std::fclose(out);
  // Only the --version case writes, so exactly one version line is expected.
  EXPECT_EQ(std::string(text, size), "Quorvane 2.0.6\n");
  std::free(text);
}

}  // namespace
}  // namespace quorvane::shell
