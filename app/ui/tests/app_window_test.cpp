#include "app/ui/app_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/gpu/tests/gpu_fixture.h"
#include "app/io/files.h"
#include "app/shell/gtk_platform.h"
#include "app/shell/icon.h"
#include "app/ui/tests/window_session.h"
#include "app/ui/tests/xvfb.h"
#include "app/ui/window.h"

namespace quorvane::ui {
namespace {

// What the window showed of the application; it outlives the application.
struct Seen {
  int frames = 0;
  float inner_w = 0.0f;
  float inner_h = 0.0f;
  std::vector<std::string> titles;
  bool saved = false;
};

// The application as the program runs it, watched from outside: its frames, the titles
// it sends; it closes the window a few frames after the first. Jobs are not started,
// so no worker outlives the test.
class Watched final : public shell::WindowApp {
 public:
  Watched(std::unique_ptr<shell::App> app, Seen& seen) : inner_(std::move(app)), seen_(seen) {
    inner_.app().engine.launch = [](const std::string&, std::function<void()>) { return true; };
  }
  void update(shell::Frame& frame) override {
    inner_.update(frame);
    ++seen_.frames;
    if (seen_.frames == 1) {
      seen_.inner_w = frame.input.inner_w;
      seen_.inner_h = frame.input.inner_h;
    }
    if (frame.commands.title) seen_.titles.push_back(*frame.commands.title);
    if (seen_.frames >= 3) frame.commands.close = true;
  }
  void save() override {
    inner_.save();
    seen_.saved = true;
  }
  std::chrono::seconds auto_save_interval() const override { return inner_.auto_save_interval(); }
  shell::Color32 clear_color() const override { return inner_.clear_color(); }
  bool persist_ui_memory() const override { return inner_.persist_ui_memory(); }

 private:
  AppWindow inner_;
  Seen& seen_;
};

TEST(AppWindow, OpensOnTheDemonstrationPictureAndClosesCleanlyUnderXvfb) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  const Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  const auto dir = shell::private_temp_dir("quorvane-app-window-");
  ASSERT_TRUE(dir.ok()) << dir.error();

  const auto platform = shell::make_gtk_platform();
  WindowOptions options;
  options.icons = shell::window_icons();
  options.state_dir = *dir;
  Seen seen;
  const auto result = run_window(options, *platform, [&](const shell::WindowContext& ctx) {
    auto app = std::make_unique<shell::App>(
        shell::AppStart{ctx.gpu, ctx.platform, std::nullopt, *dir, shell::Lang::En, ctx.wake});
    return std::make_unique<Watched>(std::move(app), seen);
  });
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(seen.frames, 3);
  EXPECT_EQ(seen.inner_w, 1360.0f);
  EXPECT_EQ(seen.inner_h, 860.0f);
  EXPECT_EQ(seen.titles, (std::vector<std::string>{"demo.png — Quorvane"}));  // sent once
  // Closing saved the settings, the working state and the toolkit's memory.
  EXPECT_TRUE(seen.saved);
  for (const char* name : {"settings.json", "last-state.json", "gui.ini"})
    EXPECT_TRUE(std::filesystem::exists(*dir / name)) << name;
  EXPECT_FALSE(std::filesystem::exists(*dir / "presets.json"));
  std::filesystem::remove_all(*dir);
}

}  // namespace
}  // namespace quorvane::ui
