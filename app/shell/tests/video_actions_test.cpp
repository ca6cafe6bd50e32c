#include "app/shell/video_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/io/video.h"
#include "app/shell/tests/app_fixture.h"

namespace quorvane::shell {
namespace {


TEST_F(LibraryActions, AClipThatDoesNotProbeKeepsItsPathAndLosesItsInformation) {
  // A file that is no video: the path stays for a later try, the information goes.
  app->video_info = video::VideoInfo{.width = 10, .height = 10, .duration = 1.0f, .fps = 25.0f, .rotation = 0.0f};
  const std::filesystem::path clip = write("clip.mp4", "not a video");
  platform.open_answers.push_back({clip});
  run(AppAction::OpenVideo{});
  EXPECT_EQ(app->video_path, std::optional(clip));
  EXPECT_FALSE(app->video_info);
  EXPECT_TRUE(toast_is_error());
}

}  // namespace
}  // namespace quorvane::shell
