#include "app/ui/app_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "app/gpu/tests/gpu_fixture.h"
#include "app/io/files.h"
#include "app/shell/gtk_platform.h"
#include "app/shell/icon.h"
#include "app/ui/tests/window_session.h"
#include "app/ui/tests/xvfb.h"
#include "app/ui/frame.h"
#include "app/ui/window.h"
#include "core/codec.h"

namespace quorvane::ui {
namespace {

// One X server for the whole program: GTK keeps its first display connection for the
// life of the process, so every test that runs the desktop services shares it.
const Xvfb& shared_xvfb() {
  static const Xvfb server;
  return server;
}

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
  const Xvfb& x = shared_xvfb();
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

// The application until its canvas shows the finished halftone; that frame asks for a
// picture of the window, which the next frame receives before closing the window.
class UntilShown final : public shell::WindowApp {
 public:
  struct Shot {
    image::Rgba window;
    doc::CanvasView view;
    Rect canvas;  // the layout's canvas rectangle, in points
    bool taken = false;
  };
  UntilShown(std::unique_ptr<shell::App> app, Shot& shot) : inner_(std::move(app)), shot_(shot) {}
  void update(shell::Frame& frame) override {
    if (frame.input.screenshot) {
      shot_.window = std::move(*frame.input.screenshot);
      shot_.taken = true;
      frame.commands.close = true;
      return;
    }
    inner_.update(frame);
    const shell::App& app = inner_.app();
    const doc::Doc& d = app.active_doc();
    if (!asked_ && d.render_ready && d.main_tile && app.canvas_textures.preview) {
      asked_ = true;
      shot_.view = {d.zoom, d.pan};
      shot_.canvas = app_layout(app, frame.input.inner_w, frame.input.inner_h).canvas;
      frame.commands.screenshot = true;
    }
    // Nothing to wait for any more, and no picture asked: give up rather than hang.
    if (!asked_ && ++frames_ > 2000) frame.commands.close = true;
  }
  void save() override {}

 private:
  AppWindow inner_;
  Shot& shot_;
  bool asked_ = false;
  int frames_ = 0;
};

// Mean luminance of the (2r+1)^2 pixels around (x, y) of an RGBA picture.
double mean_luma(const image::Rgba& p, std::int64_t x, std::int64_t y, int r) {
  double sum = 0.0;
  int n = 0;
  for (std::int64_t j = y - r; j <= y + r; ++j) {
    for (std::int64_t i = x - r; i <= x + r; ++i) {
      if (i < 0 || j < 0 || i >= std::int64_t{p.width} || j >= std::int64_t{p.height}) continue;
      const std::uint8_t* px = p.pixels.data() + (static_cast<std::size_t>(j) * p.width + static_cast<std::size_t>(i)) * 4;
      sum += 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2];
      ++n;
    }
  }
  return n == 0 ? 0.0 : sum / n;
}

TEST(AppWindow, TheCanvasShowsTheScreenedDemonstrationPicture) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  const Xvfb& x = shared_xvfb();
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  const auto dir = shell::private_temp_dir("quorvane-app-canvas-");
  ASSERT_TRUE(dir.ok()) << dir.error();

  const auto platform = shell::make_gtk_platform();
  WindowOptions options;
  options.state_dir = *dir;
  UntilShown::Shot shot;
  const auto result = run_window(options, *platform, [&](const shell::WindowContext& ctx) {
    auto app = std::make_unique<shell::App>(
        shell::AppStart{ctx.gpu, ctx.platform, std::nullopt, *dir, shell::Lang::En, ctx.wake});
    // Amplitude-modulated dots build quickly on the software renderer.
    app->active_doc().state.pat.mode = "am";
    return std::make_unique<UntilShown>(std::move(app), shot);
  });
  std::filesystem::remove_all(*dir);
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(shot.taken) << "the halftone never showed";
  ASSERT_EQ(shot.window.width, 1360u);
  ASSERT_EQ(shot.window.height, 860u);

  const auto png = quorvane_core::codec::png_encode(shot.window.width, shot.window.height, 6, 8,
                                                    shot.window.pixels, std::nullopt);
  ASSERT_TRUE(png.ok());
  const auto path = std::filesystem::current_path() / "app_window_canvas.png";
  ASSERT_TRUE(files::write_file(path, *png).ok());
  std::printf("window with the canvas: %s\n", path.c_str());

  // Where the demonstration picture is darkest and lightest over a 9 x 9 patch, the
  // canvas shows mostly ink and mostly paper.
  const image::Rgba demo = image::demo_image();
  std::array<std::int64_t, 2> dark{0, 0}, light{0, 0};
  double darkest = 1e9, lightest = -1.0;
  for (std::int64_t y = 40; y + 40 < std::int64_t{demo.height}; y += 8) {
    for (std::int64_t xx = 40; xx + 40 < std::int64_t{demo.width}; xx += 8) {
      const double l = mean_luma(demo, xx, y, 4);
      if (l < darkest) darkest = l, dark = {xx, y};
      if (l > lightest) lightest = l, light = {xx, y};
    }
  }
  ASSERT_LT(darkest, 80.0);
  ASSERT_GT(lightest, 170.0);
  // the canvas begins inside its 1 point border and the 18 point rulers; 1 pixel per point
  const auto on_window = [&](std::array<std::int64_t, 2> at) {
    return std::array<std::int64_t, 2>{
        static_cast<std::int64_t>(shot.canvas.x + 19.0f + shot.view.pan[0] + shot.view.zoom * (at[0] + 0.5f)),
        static_cast<std::int64_t>(shot.canvas.y + 19.0f + shot.view.pan[1] + shot.view.zoom * (at[1] + 0.5f))};
  };
  const auto dark_at = on_window(dark);
  const auto light_at = on_window(light);
  const double ink = mean_luma(shot.window, dark_at[0], dark_at[1], 3);
  const double paper = mean_luma(shot.window, light_at[0], light_at[1], 3);
  EXPECT_LT(ink, 90.0) << "at " << dark_at[0] << "," << dark_at[1];
  EXPECT_GT(paper, 150.0) << "at " << light_at[0] << "," << light_at[1];
}

}  // namespace
}  // namespace quorvane::ui
