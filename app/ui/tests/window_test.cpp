#include "app/ui/window.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "app/gpu/gpu.h"
#include "app/gpu/tests/gpu_fixture.h"
#include "app/io/files.h"
#include "app/shell/fake_platform.h"
#include "app/shell/gtk_platform.h"
#include "app/shell/icon.h"
#include "app/ui/tests/window_session.h"
#include "app/ui/tests/xvfb.h"
#include "app/tests/read_back.h"

namespace quorvane::ui {
namespace {

const std::uint8_t* pixel(const image::Rgba& img, std::uint32_t x, std::uint32_t y) {
  return &img.pixels[(std::size_t{y} * img.width + x) * 4];
}

// What the probe application saw; it outlives the application, which the window
// destroys when it closes.
struct Seen {
  bool context_ok = false;
  int frames = 0;
  int saves = 0;
  bool exited = false;
  float inner_w = 0.0f;
  float inner_h = 0.0f;
  float pixels_per_point = 0.0f;
  std::uint64_t dialog_parent = 0;  // the dialogs' parent the desktop was given
  std::optional<image::Rgba> shot;
};

// Draws a texture made on the GPU thread, asks for a screenshot, and closes once it
// has arrived (or after a bounded number of frames, so a fault cannot hang the test).
class Probe final : public shell::WindowApp {
 public:
  Probe(const shell::WindowContext& ctx, Seen& seen) : gpu_(ctx.gpu), platform_(ctx.platform), seen_(seen) {
    seen_.context_ok = gpu_ != nullptr && ctx.fonts != nullptr && ctx.platform != nullptr && ctx.wake != nullptr;
    if (!gpu_) return;
    // 2 x 2 pure red, written by the GPU thread's own context
    red_ = gpu_->upload_rgba(2, 2, std::vector<std::uint8_t>(16, 0));
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 4; ++i) px.insert(px.end(), {255, 0, 0, 255});
    gpu_->write_texture(*red_, px);
    fence_ = gpu_->fence(*red_).get();
  }
  void update(shell::Frame& frame) override {
    ++seen_.frames;
    seen_.inner_w = frame.input.inner_w;
    seen_.inner_h = frame.input.inner_h;
    seen_.pixels_per_point = frame.input.pixels_per_point;
    if (const auto* fake = dynamic_cast<const shell::FakePlatform*>(platform_))
      seen_.dialog_parent = fake->dialog_parent.x_window;
    if (red_ && fence_) {
      fence_->wait_gpu();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(200, 200));
      ImGui::Begin("probe", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      ImGui::SetCursorPos(ImVec2(20, 20));
      ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(red_->gl_name())), ImVec2(64, 64));
      ImGui::End();
    }
    if (frame.input.screenshot) seen_.shot = std::move(frame.input.screenshot);
    if (seen_.frames == 1) {
      frame.commands.screenshot = true;
      frame.commands.title = "demo.png — Quorvane";
    }
    if (seen_.shot || seen_.frames >= 30) frame.commands.close = true;
  }
  void save() override { ++seen_.saves; }
  void on_exit() override { seen_.exited = true; }

 private:
  std::shared_ptr<gpu::Gpu> gpu_;
  const shell::Platform* platform_;
  Seen& seen_;
  std::optional<gpu::GpuTexture> red_;
  std::optional<gpu::Fence> fence_;
};

TEST(Window, OpensClearsDrawsSharedTexturesAndClosesUnderXvfb) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  const Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  EXPECT_EQ(largest_window_side(), 1600.0f);

  shell::FakePlatform platform;
  WindowOptions options;
  options.icons = shell::window_icons();
  const auto state_dir = shell::private_temp_dir("quorvane-window-test-");
  ASSERT_TRUE(state_dir.ok());
  options.state_dir = *state_dir;
  Seen seen;
  const auto result = run_window(options, platform, [&seen](const shell::WindowContext& ctx) {
    return std::make_unique<Probe>(ctx, seen);
  });
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(seen.context_ok);
  EXPECT_EQ(seen.inner_w, 1360.0f);
  EXPECT_EQ(seen.inner_h, 860.0f);
  EXPECT_EQ(seen.pixels_per_point, 1.0f);
  ASSERT_TRUE(seen.shot) << "no screenshot after " << seen.frames << " frames";
  EXPECT_EQ(seen.frames, 2);  // the screenshot of frame 1 arrives with frame 2
  EXPECT_EQ(seen.saves, 1);   // once, when the window closed
  EXPECT_TRUE(seen.exited);
  EXPECT_GE(platform.pumps, 2);
  // Dialogs were kept above the window while it was open, and on their own after.
  EXPECT_NE(seen.dialog_parent, 0u);
  EXPECT_EQ(platform.dialog_parent.x_window, 0u);
  EXPECT_FALSE(platform.dialog_parent.closed);
  const image::Rgba& shot = *seen.shot;
  ASSERT_EQ(shot.width, 1360u);
  ASSERT_EQ(shot.height, 860u);
  // Uncovered areas hold the clear colour; the texture of the GPU thread shows where drawn.
  for (const auto& [px, py] : {std::pair{700u, 500u}, {1359u, 859u}, {0u, 859u}}) {
    const std::uint8_t* p = pixel(shot, px, py);
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{12, 12, 12, 180})) << px << "," << py;
  }
  const std::uint8_t* red = pixel(shot, 52, 52);
  EXPECT_EQ((std::array<int, 4>{red[0], red[1], red[2], red[3]}), (std::array<int, 4>{255, 0, 0, 255}));
  // The toolkit's memory was kept in the state folder.
  const auto memory = files::read_file(*state_dir / "gui.ini", test::kReadBack);
  ASSERT_TRUE(memory.ok()) << memory.error();
  EXPECT_NE(memory->find("[Window][probe]"), std::string::npos);
  std::filesystem::remove_all(*state_dir);
}

// Errors the window library reported for calls made while it was not initialised.
std::atomic<int> calls_without_library{0};
void count_uninitialised(int code, const char*) {
  if (code == GLFW_NOT_INITIALIZED) ++calls_without_library;
}

// Closes after a few frames once the test's worker has woken it a few times (or after
// a minute, so that a worker that never wakes cannot hang the test); the wake it was
// given goes to that worker.
class CloseSoon final : public shell::WindowApp {
 public:
  CloseSoon(const shell::WindowContext& ctx, std::promise<std::function<void()>>& wake, const std::atomic<int>& wakes)
      : wakes_(wakes) {
    wake.set_value(ctx.wake);
  }
  void update(shell::Frame& frame) override {
    frame.commands.repaint_now();
    if ((++frames_ >= 3 && wakes_.load() >= 10) || std::chrono::steady_clock::now() > deadline_)
      frame.commands.close = true;
  }
  void save() override {}

 private:
  const std::atomic<int>& wakes_;
  int frames_ = 0;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + std::chrono::minutes(1);
};

TEST(Window, AWorkerWakingAfterTheWindowClosedNeverReachesTheEndedLibrary) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  const Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  calls_without_library = 0;
  glfwSetErrorCallback(count_uninitialised);

  // A detached worker as the thumbnails have: it wakes the window all along, through
  // the window's closing and the end of the library, and after.
  std::promise<std::function<void()>> handed;
  std::atomic<bool> stop{false};
  std::atomic<int> wakes{0};
  std::thread worker([wake_future = handed.get_future(), &stop, &wakes]() mutable {
    const std::function<void()> wake = wake_future.get();
    while (!stop.load()) {
      if (wake) wake();
      ++wakes;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  shell::FakePlatform platform;
  bool built = false;
  const auto result = run_window(WindowOptions{}, platform, [&](const shell::WindowContext& ctx) {
    built = true;
    return std::make_unique<CloseSoon>(ctx, handed, wakes);
  });
  if (!built) handed.set_value(nullptr);
  const int wakes_at_close = wakes.load();
  // however slowly the worker is given the processor
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (wakes.load() < wakes_at_close + 100 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int wakes_after = wakes.load() - wakes_at_close;
  stop = true;
  worker.join();
  glfwSetErrorCallback(nullptr);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_GE(wakes_at_close, 10);
  EXPECT_GE(wakes_after, 100);
  EXPECT_EQ(calls_without_library.load(), 0);
}

TEST(Window, FailsAtOnceWithoutADisplay) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  shell::FakePlatform platform;
  bool built = false;
  const auto result = run_window(WindowOptions{}, platform, [&built](const shell::WindowContext&) {
    built = true;
    return std::unique_ptr<shell::WindowApp>();
  });
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.error().empty());
  EXPECT_FALSE(built);
  EXPECT_EQ(largest_window_side(), std::nullopt);
}

TEST(GtkPlatform, ClipboardRoundTripsUnderXvfb) {
  const Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  const auto gtk = shell::make_gtk_platform();
  ASSERT_TRUE(gtk->available());
  ASSERT_TRUE(gtk->set_clipboard_text("Quorvane ◆ trame").ok());
  // The program's own copy answers at once.
  gtk->request_clipboard(shell::ClipboardKind::Text);
  const auto text = gtk->take_clipboard_text();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->ok() ? **text : text->error(), "Quorvane ◆ trame");
  // A small asymmetric picture exposes flips and channel swaps.
  const image::Rgba img{3, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255,
                               10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 0}};
  ASSERT_TRUE(gtk->set_clipboard_image(img).ok());
  gtk->request_clipboard(shell::ClipboardKind::Image);
  const auto answer = gtk->take_clipboard_image();
  ASSERT_TRUE(answer.has_value());
  const auto& back = *answer;
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->width, 3u);
  EXPECT_EQ(back->height, 2u);
  ASSERT_EQ(back->pixels.size(), img.pixels.size());
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(back->pixels[i], img.pixels[i]) << i;
  EXPECT_FALSE(gtk->open_url("file:///etc/passwd").ok());
  gtk->pump_events();
}

}  // namespace
}  // namespace quorvane::ui
