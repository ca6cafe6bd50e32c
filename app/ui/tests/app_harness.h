#pragma once
// The application without a window, for tests that run whole frames: the headless GUI
// (laid out only, or drawn when a fixture's `draws` says so), a headless GPU context for
// the engine, the scripted desktop services with their standing clocks, and a per-user
// folder of its own. Input for the next frame is set in `next` (keys, drops) and in the
// GUI's own input (`gui->input`: pointer, buttons, typed text). Without jobs no
// thumbnail is made either. A drawing fixture writes
// the last frame with `picture`; the canvas shows no image there (the GUI's GL context
// is not the engine's).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/gpu/gpu.h"
#include "app/shell/app.h"
#include "app/shell/fake_platform.h"
#include "app/ui/frame.h"
#include "app/ui/headless.h"
#include "app/tests/temp_dir.h"
#include "app/tests/no_gpu.h"

namespace quorvane::ui {

using test::told_no_gpu;

class AppHarness : public ::testing::Test {
 protected:
  static constexpr int width = 1360;
  static constexpr int height = 860;

  static void SetUpTestSuite() {
    if (!told_no_gpu()) gpu_ = gpu::Gpu::headless();
  }
  static void TearDownTestSuite() { gpu_.reset(); }

  void SetUp() override {
    if (told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
    ASSERT_NE(gpu_, nullptr) << "no headless GL 4.5 context (set QUORVANE_GPU=none on machines without one)";
    Headless::Options o;
    o.width = static_cast<int>(screen().x);
    o.height = static_cast<int>(screen().y);
    o.render = draws();
    auto made = Headless::create(o);
    ASSERT_TRUE(made.ok()) << made.error();
    gui = std::move(*made);
    platform.advance(std::chrono::hours(1));
  }

  void TearDown() override {
    if (gui) ImGui::SetCurrentContext(gui->context());
    app.reset();
    gui.reset();
  }

  // Starts the application; without `run_jobs` job threads are recorded, not started.
  void start(bool run_jobs = false) {
    ImGui::SetCurrentContext(gui->context());
    app = std::make_unique<shell::App>(shell::AppStart{gpu_, &platform, std::nullopt, dir, shell::Lang::En});
    if (!run_jobs) {
      app->engine.launch = [this](const std::string& name, std::function<void()>) {
        launched.push_back(name);
        return true;
      };
      // Thumbnails are asked for, not made.
      engine::thumbs::ThumbSetup thumbs;
      thumbs.launch = app->engine.launch;
      app->thumbs = engine::thumbs::ThumbCache(gpu_, std::move(thumbs));
    }
  }

  // One frame of the application, the clock moved on by `by` first. The frame's input
  // is `next`, which starts empty again afterwards; its commands land in `commands`
  // and its input, as the frame left it, in `input`.
  void frame(std::chrono::milliseconds by = std::chrono::milliseconds(0)) {
    platform.advance(by);
    gui->frame([&] { run(); });
  }

  // One frame whose toolkit input `give` sets, as the window's own input path does
  // (ToolkitInput), in place of the scripted input; the application's input is `next`.
  void frame_from(const std::function<void(ImGuiIO&)>& give) {
    gui->frame(give, [&] { run(); });
  }

  // A click at `at` (points): three frames, the pointer moving there, pressing, releasing.
  void click(ImVec2 at) {
    gui->click(at, [&] { run(); });
  }

  // A double click at `at` (points): five frames, the pointer moving there, then two
  // presses and releases within the toolkit's double-click time.
  void double_click(ImVec2 at) {
    gui->double_click(at, [&] { run(); });
  }

  // The last frame as the PNG file `name` in the working folder; its path.
  std::filesystem::path picture(const std::string& name) const {
    const std::filesystem::path path = std::filesystem::current_path() / name;
    const auto written = gui->write_png(path);
    EXPECT_TRUE(written.ok()) << written.error();
    return path;
  }

  // Whether frames are drawn (and can be written as pictures), not only laid out.
  virtual bool draws() const { return false; }
  // The screen's size in points, the window's inner size.
  virtual ImVec2 screen() const { return ImVec2(width, height); }

  // The toolkit window a region was drawn in, when it was drawn in the last frame.
  static ImGuiWindow* drawn(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w != nullptr && w->Active ? w : nullptr;
  }

  static inline std::shared_ptr<gpu::Gpu> gpu_;
  std::unique_ptr<Headless> gui;
  shell::FakePlatform platform;
  const test::TempDir temp{"frame"};
  const std::filesystem::path dir = temp.path();
  std::unique_ptr<shell::App> app;
  std::vector<std::string> launched;
  std::function<void()> after;  // drawn after the application in each frame
  // The GPU context the frames draw the canvas's pictures with; none: the canvas shows
  // no picture.
  gpu::Gpu* frame_gpu = nullptr;
  shell::FrameInput next;
  shell::FrameInput input;
  shell::WindowCommands commands;
  std::vector<shell::WindowCommands> command_log;  // of every frame, in order
  // The window's state as every frame reports it.
  bool maximised = false;
  bool fullscreen = false;

 private:
  void run() {
    shell::Frame f{std::exchange(next, {}), {}, frame_gpu, &gui->fonts()};
    f.input.maximised = maximised;
    f.input.fullscreen = fullscreen;
    if (f.input.inner_w == 0.0f) {
      f.input.inner_w = screen().x;
      f.input.inner_h = screen().y;
    }
    update(*app, f);
    if (after) after();
    input = std::move(f.input);
    command_log.push_back(f.commands);
    commands = std::move(f.commands);
  }
};

}  // namespace quorvane::ui
