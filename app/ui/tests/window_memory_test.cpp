// The window's own allocations on the interface thread meet memory running out: under a
// private X server, the window is resized as a desktop's tool would, with the user's
// picture open, and the allocation the new size asks of the interface thread is refused.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/gpu/tests/gpu_fixture.h"
#include "app/io/files.h"
#include "app/shell/app.h"
#include "app/shell/fake_platform.h"
#include "app/ui/app_window.h"
#include "app/ui/tests/window_session.h"
#include "app/ui/tests/xvfb.h"
#include "app/ui/window.h"
#include "app/tests/refused_new.h"

// Last: Xlib's macros would meet the headers above.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "app/ui/tests/server_view.h"

namespace quorvane::ui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The fewest colours in a quarter of the window as the server holds it (a quarter the
// interface was drawn in shows its smoothed text in scores of them); 0 while the server
// cannot give the pixels.
std::size_t fewest_colours_in_a_quarter(ServerView& server, ::Window w) {
  const std::optional<ServerShot> shot = server.grab(w);
  return shot ? fewest_colours_in_a_quarter(*shot) : 0;
}

// What the script saw.
struct Seen {
  std::string stuck_at;  // the step it waited for in vain, if any
  bool finished = false;
  int refused = 0;                  // allocations refused
  std::vector<std::string> errors;  // every error toast given, once each
  std::size_t colours = 0;          // in the quarter of fewest once drawn again
};

// The application as the program runs it, with its demonstration picture open (no job
// runs, so that the picture stays as it is), driven one step per frame: once the window
// is drawn, the next allocation of the new frame's size on this thread is refused and
// the window is made larger; the script then waits for the frames of the new size, and
// for the server to hold the interface drawn at that size.
class Resized final : public shell::WindowApp {
 public:
  Resized(std::unique_ptr<shell::App> app, ServerView& server, int w, int h, Seen& seen)
      : inner_(std::move(app)), server_(server), w_(w), h_(h), seen_(seen) {
    inner_.app().engine.launch = [](const std::string&, std::function<void()>) { return true; };
  }
  void update(shell::Frame& frame) override {
    inner_.update(frame);
    const shell::App& app = inner_.app();
    if (app.toast != toast_ && app.toast && app.toast->error) seen_.errors.push_back(app.toast->text);
    toast_ = app.toast;
    frame.commands.repaint_now();  // keep frames coming while the script runs
    const auto now = Clock::now();
    if (now - step_started_ > 60s) {
      seen_.stuck_at = step_name();
      frame.commands.close = true;
      return;
    }
    const ::Window xw = glfwGetX11Window(glfwGetCurrentContext());
    ++frames_in_step_;
    switch (step_) {
      case Step::Opening:
        if (frames_in_step_ > 5 && fewest_colours_in_a_quarter(server_, xw) >= 32) {
          char self[16] = {};
          pthread_getname_np(pthread_self(), self, sizeof self);
          // the rows the presenter reads the new frame into
          test::refuse_new(std::size_t{4} * static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_), self);
          server_.resize(xw, w_, h_);
          enter(Step::Resizing);
        }
        break;
      case Step::Resizing:
        if (frame.input.inner_w == static_cast<float>(w_) && frame.input.inner_h == static_cast<float>(h_) &&
            test::new_seam.made.load() > 0)
          enter(Step::Redrawing);
        break;
      case Step::Redrawing:
        if (frames_in_step_ < 3 || now - grabbed_at_ < 200ms) break;
        grabbed_at_ = now;
        seen_.colours = fewest_colours_in_a_quarter(server_, xw);
        if (seen_.colours >= 32) {
          seen_.refused = test::new_seam.made.load();
          seen_.finished = true;
          frame.commands.close = true;
        }
        break;
    }
  }
  void save() override {}

 private:
  enum class Step { Opening, Resizing, Redrawing };

  void enter(Step s) {
    step_ = s;
    frames_in_step_ = 0;
    step_started_ = Clock::now();
  }
  std::string step_name() const {
    switch (step_) {
      case Step::Opening:
        return "the window to be drawn";
      case Step::Resizing:
        return "frames of the new size, with an allocation refused";
      case Step::Redrawing:
        return "the window drawn again at the new size";
    }
    return "";
  }

  AppWindow inner_;
  ServerView& server_;
  int w_;
  int h_;
  Seen& seen_;
  std::optional<shell::Toast> toast_;
  Step step_ = Step::Opening;
  int frames_in_step_ = 0;
  Clock::time_point step_started_ = Clock::now();
  Clock::time_point grabbed_at_{};
};

// The frame buffers of the window's presenter are made again at every resize: one that
// finds no memory leaves the window as it was. The program goes on, says once that there
// was not enough memory, and draws the window again at its new size with the next frame.
TEST(WindowMemory, AResizeWhoseFrameFindsNoMemoryIsSaidOnceAndTheWindowGoesOn) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  const Xvfb x("1600x1000x24");
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  ServerView server(x.display());
  ASSERT_TRUE(server.ok());
  const auto dir = shell::private_temp_dir("quorvane-window-memory-");
  ASSERT_TRUE(dir.ok()) << dir.error();
  Seen seen;
  shell::FakePlatform platform;
  const auto result = run_window(WindowOptions{}, platform, [&](const shell::WindowContext& ctx) {
    auto app = std::make_unique<shell::App>(
        shell::AppStart{ctx.gpu, ctx.platform, std::nullopt, *dir, shell::Lang::En, ctx.wake});
    return std::make_unique<Resized>(std::move(app), server, 1500, 950, seen);
  });
  test::stop_refusing_new();
  std::filesystem::remove_all(*dir);
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(seen.finished) << "stuck waiting for " << seen.stuck_at << " (fewest colours " << seen.colours << ")";
  EXPECT_EQ(seen.refused, 1);
  EXPECT_EQ(seen.errors, std::vector<std::string>{"not enough memory"});
}

}  // namespace
}  // namespace quorvane::ui
