/*
 * Tests the ChooseBatchFiles action through the LibraryActions fixture. An answer queued on the
 * fixture's platform stands in for the open dialog, and it replaces app->batch_files once folders
 * and names no file has are taken out. Each kind that is dropped is counted and named in an error
 * toast.
 */
#include "app/shell/job_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/tests/app_fixture.h"

namespace quorvane::shell {
namespace {


// A folder typed in the dialog's location bar comes back as chosen, and so can a name
// its completion made up that no file has: either is left out of the list, and said so.
TEST_F(LibraryActions, BatchFilesAreReplacedByAChoiceOfPicturesOnly) {
  const std::filesystem::path shots = dir.path() / "shots";
  const std::filesystem::path more = dir.path() / "more";
  std::filesystem::create_directories(shots);
  std::filesystem::create_directories(more);
  const std::filesystem::path a = dir.write("a.png", "a");
  const std::filesystem::path b = dir.write("b.jpg", "b");
  // Nothing is written at this name, so it stands for a completion that made up a file.
  const std::filesystem::path typo = dir.path() / "a.pn";
  const std::filesystem::path link = dir.path() / "link.png";
  // The link points at a file that is never created. It is reported as a name with no such file,
  // not listed as a picture.
  std::filesystem::create_symlink(dir.path() / "nowhere.png", link);
  struct Case {
    const char* name;
    std::optional<std::vector<std::filesystem::path>> chosen;  // none: cancelled
    std::vector<std::filesystem::path> list;
    std::string toast;  // empty: none
  };
  // When nothing usable is left, or the dialog is cancelled, the earlier list stays. A trailing
  // slash is dropped from the reported name ("more"). When both kinds are dropped, the folders
  // come first and the two messages are joined by "; ".
  const Case cases[] = {
      {"cancelled", std::nullopt, {"keep.png"}, ""},
      {"pictures", std::vector<std::filesystem::path>{a, b}, {a, b}, ""},
      {"a folder among pictures", std::vector<std::filesystem::path>{a, shots, b}, {a, b},
       "1 folder(s) left out of the list: a folder is not an image (shots)"},
      {"folders only, one typed with a slash", std::vector<std::filesystem::path>{shots, more / ""}, {"keep.png"},
       "2 folder(s) left out of the list: a folder is not an image (shots, more)"},
      {"a name no file has among pictures", std::vector<std::filesystem::path>{a, typo, b}, {a, b},
       "1 name(s) left out of the list: no such file (a.pn)"},
      {"a link to no file, and a folder", std::vector<std::filesystem::path>{link, shots}, {"keep.png"},
       "1 folder(s) left out of the list: a folder is not an image (shots); 1 name(s) left out of the list: no "
       "such file (link.png)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The list and the toast are reset on each pass, so no case sees the one before it.
    app->batch_files = {"keep.png"};
    app->toast.reset();
    // Only cases with a choice queue an answer; the cancelled case queues none.
    if (c.chosen) platform.open_answers.push_back(*c.chosen);
    run(AppAction::ChooseBatchFiles{});
    EXPECT_EQ(app->batch_files, c.list);
    // toast_text reads "(none)" when there is no toast, and a toast must be an error exactly when
    // one is expected.
    EXPECT_EQ(toast_text(), c.toast.empty() ? "(none)" : c.toast);
    EXPECT_EQ(toast_is_error(), !c.toast.empty());
  }
}

}  // namespace
}  // namespace quorvane::shell
