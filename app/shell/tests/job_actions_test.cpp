#include "app/shell/job_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/tests/app_fixture.h"

namespace quorvane::shell {
namespace {


// A folder typed in the dialog's location bar comes back as chosen: it is left out of
// the list, and said so.
TEST_F(LibraryActions, BatchFilesAreReplacedByAChoiceOfPicturesOnly) {
  const std::filesystem::path shots = dir.path() / "shots";
  const std::filesystem::path more = dir.path() / "more";
  std::filesystem::create_directories(shots);
  std::filesystem::create_directories(more);
  struct Case {
    const char* name;
    std::optional<std::vector<std::filesystem::path>> chosen;  // none: cancelled
    std::vector<std::filesystem::path> list;
    std::string toast;  // empty: none
  };
  const Case cases[] = {
      {"cancelled", std::nullopt, {"keep.png"}, ""},
      {"pictures", std::vector<std::filesystem::path>{"a.png", "b.jpg"}, {"a.png", "b.jpg"}, ""},
      {"a folder among pictures", std::vector<std::filesystem::path>{"a.png", shots, "b.jpg"}, {"a.png", "b.jpg"},
       "1 folder(s) left out of the list: a folder is not an image (shots)"},
      {"folders only, one typed with a slash", std::vector<std::filesystem::path>{shots, more / ""}, {"keep.png"},
       "2 folder(s) left out of the list: a folder is not an image (shots, more)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->batch_files = {"keep.png"};
    app->toast.reset();
    if (c.chosen) platform.open_answers.push_back(*c.chosen);
    run(AppAction::ChooseBatchFiles{});
    EXPECT_EQ(app->batch_files, c.list);
    EXPECT_EQ(toast_text(), c.toast.empty() ? "(none)" : c.toast);
    EXPECT_EQ(toast_is_error(), !c.toast.empty());
  }
}

}  // namespace
}  // namespace quorvane::shell
