#include "app/shell/job_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "app/shell/tests/app_fixture.h"

namespace quorvane::shell {
namespace {


TEST_F(LibraryActions, BatchFilesAreReplacedByAChoiceOnly) {
  app->batch_files = {"keep.png"};
  run(AppAction::ChooseBatchFiles{});  // cancelled
  EXPECT_EQ(app->batch_files, std::vector<std::filesystem::path>{"keep.png"});
  platform.open_answers.push_back({"a.png", "b.jpg"});
  run(AppAction::ChooseBatchFiles{});
  EXPECT_EQ(app->batch_files, (std::vector<std::filesystem::path>{"a.png", "b.jpg"}));
}

}  // namespace
}  // namespace quorvane::shell
