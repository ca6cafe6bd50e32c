#include "app/shell/video_actions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/engine/jobs.h"
#include "app/io/video.h"
#include "app/shell/tests/app_fixture.h"
#include "app/shell/tests/stand_ins.h"
#include "app/tests/running.h"

namespace quorvane::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Opening a video with its probe run for real, by a stand-in for ffprobe unless a test
// asks for the real one.
class OpeningVideos : public LibraryActions {
 protected:
  void SetUp() override {
    LibraryActions::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    app->engine.launch = engine::launch_thread;
  }
  // The stand-in ffprobe runs `body`.
  void fake_ffprobe(const std::string& body) {
    tools.add("ffprobe", body);
    app->find_tool = tools.finder();
  }
  void open(const fs::path& clip) {
    platform.open_answers.push_back({clip});
    run(AppAction::OpenVideo{});
  }

  const StandIns tools;
};

TEST_F(OpeningVideos, TheProbeRunsOffTheInterfaceAndItsAnswerComesExact) {
  // Answers for the clip named last on its command line, once the test gives its word.
  fake_ffprobe(tools.after_word("case \"$out\" in *a.mp4) w=640;; *) w=1920;; esac; "
                                "printf 'width=%s\\nheight=360\\nr_frame_rate=30000/1001\\nduration=12.5\\n' $w"));
  app->video_info = video::VideoInfo{10, 10, 1.0f, 25.0f, 0.0f};  // of a video opened before
  const fs::path a = dir.write("a.mp4", "");
  open(a);
  ASSERT_TRUE(tick_until([&] { return tools.pid("ffprobe") > 0; }));
  const pid_t first = tools.pid("ffprobe");
  for (int i = 0; i < 5; ++i) tick(50ms);
  // ffprobe still waits for its word: neither the action nor a tick waited for it.
  EXPECT_TRUE(test::running(first));
  EXPECT_EQ(app->video_path, std::optional(a));
  EXPECT_FALSE(app->video_info);  // the video before's is gone; the run button waits
  EXPECT_TRUE(app->video_probing());
  EXPECT_FALSE(app->toast);

  // Another video opened meanwhile: the first probe is given up, its ffprobe killed.
  const fs::path b = dir.write("b.mp4", "");
  tools.reset("ffprobe");
  open(b);
  EXPECT_TRUE(test::ends_soon(first));
  ASSERT_TRUE(tick_until([&] { return tools.pid("ffprobe") > 0; }));
  tools.give_word();
  ASSERT_TRUE(tick_until([&] { return !app->video_probing(); }));
  EXPECT_EQ(app->video_path, std::optional(b));
  EXPECT_EQ(app->video_info, std::optional(video::VideoInfo{1920, 360, 12.5f, 29.97003f, 0.0f}));
  EXPECT_FALSE(app->toast);
}

TEST_F(OpeningVideos, AClipThatDoesNotProbeKeepsItsPathAndShowsTheProbesError) {
  // A file that is no video: the path stays for a later try, the information goes.
  struct Case {
    const char* name;
    std::optional<std::string> ffprobe;  // none: the real one
    std::string toast;                   // empty: any error
  };
  const Case cases[] = {
      {"ffprobe itself", std::nullopt, ""},
      {"its message", "echo ' clip.mp4: Invalid data found when processing input ' >&2; exit 1",
       "vidéo illisible (clip.mp4: Invalid data found when processing input)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->find_tool = video::find_tool;
    if (c.ffprobe) fake_ffprobe(*c.ffprobe);
    app->video_info = video::VideoInfo{10, 10, 1.0f, 25.0f, 0.0f};
    app->toast.reset();
    const fs::path clip = dir.write("clip.mp4", "not a video");
    open(clip);
    ASSERT_TRUE(tick_until([&] { return !app->video_probing(); }));
    EXPECT_EQ(app->video_path, std::optional(clip));
    EXPECT_FALSE(app->video_info);
    ASSERT_TRUE(toast_is_error());
    if (!c.toast.empty()) {
      EXPECT_EQ(toast_text(), c.toast);
    }
  }
}

}  // namespace
}  // namespace quorvane::shell
