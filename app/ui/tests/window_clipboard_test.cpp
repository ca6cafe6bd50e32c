// The window as another program's paste meets it: the image copied in the window is
// asked for through the X server by a client of its own, while the window idles. The
// desktop is a Wayland session's: an X server with a Wayland display served beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/gpu/tests/gpu_fixture.h"
#include "app/io/image.h"
#include "app/shell/gtk_platform.h"
#include "app/ui/tests/weston.h"
#include "app/ui/tests/window_session.h"
#include "app/ui/tests/x_clipboard.h"
#include "app/ui/tests/xvfb.h"
#include "app/ui/window.h"
// last: Xlib's macros
#include <X11/Xlib.h>

namespace quorvane::ui {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// 5 x 3 with one marked corner and a colour per channel: a flip or a channel swap shows.
image::Rgba marked_picture() {
  image::Rgba img{5, 3, std::vector<std::uint8_t>(5 * 3 * 4, 255)};
  const auto set = [&](std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::uint8_t* p = &img.pixels[(std::size_t{y} * img.width + x) * 4];
    p[0] = r, p[1] = g, p[2] = b;
  };
  set(0, 0, 200, 10, 20);
  set(4, 0, 10, 200, 20);
  set(0, 2, 10, 20, 200);
  set(2, 1, 0, 0, 0);
  return img;
}

// What the window's frames and the test's client share.
struct Shared {
  std::atomic<int> frames{0};
  std::atomic<bool> copied{false};
  std::atomic<bool> close{false};
  std::mutex m;
  std::function<void()> wake;  // the window's, handed to the client
};

// Copies the marked picture in its first frame, as Ctrl+C does, then asks for no frame
// of its own until the test closes it. It saves once an hour, so that the save's wake
// of the loop never answers for the paste.
class Copier final : public shell::WindowApp {
 public:
  Copier(const shell::WindowContext& ctx, Shared& shared) : platform_(*ctx.platform), shared_(shared) {
    const std::lock_guard lock(shared_.m);
    shared_.wake = ctx.wake;
  }
  void update(shell::Frame& frame) override {
    if (shared_.frames.fetch_add(1) == 0) shared_.copied = platform_.set_clipboard_image(marked_picture()).ok();
    if (shared_.close) frame.commands.close = true;
  }
  void save() override {}
  std::chrono::seconds auto_save_interval() const override { return std::chrono::hours(1); }

 private:
  shell::Platform& platform_;
  Shared& shared_;
};

// True once the window has run no frame for `quiet`, the clipboard holding the copy:
// its loop waits for input. False when that does not come before `deadline`.
bool window_rests(const Shared& shared, Clock::duration quiet, Clock::time_point deadline) {
  int seen = shared.frames.load();
  auto since = Clock::now();
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    const int now = shared.frames.load();
    if (now != seen) {
      seen = now;
      since = Clock::now();
    } else if (shared.copied && Clock::now() - since >= quiet) {
      return true;
    }
  }
  return false;
}

// The desktop every test of this program shares, for the program's life: GTK keeps
// its first display connection until the process ends (and ends the process when that
// server goes), so the servers outlive every round of a repeated run and go only with
// the process.
struct Session {
  Xvfb x;
  Weston wayland;
  std::unique_ptr<shell::Platform> gtk;

  Session() {
    if (!x.ok() || !wayland.ok()) return;
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", wayland.runtime_dir().c_str(), 1);
    ::setenv("WAYLAND_DISPLAY", wayland.socket().c_str(), 1);
    gtk = shell::make_gtk_platform();
  }
  bool ok() const { return gtk != nullptr && gtk->available(); }
};

Session& session() {
  static Session shared;
  return shared;
}

// The window copies while another program pastes from the X side: at once after start,
// and after another program took the clipboard, which a copy must take back.
TEST(WindowClipboard, AnotherProgramGetsTheCopiedImageFromAnIdleWindowWithNoInput) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  Session& desk = session();
  ASSERT_TRUE(desk.x.ok()) << "Xvfb did not start";
  ASSERT_TRUE(desk.wayland.ok()) << "weston did not serve a Wayland display";
  ASSERT_TRUE(desk.ok()) << desk.gtk->unavailable_reason();
  Display* other = XOpenDisplay(desk.x.display().c_str());
  ASSERT_NE(other, nullptr);
  // The pointer rests outside the window from the start and never moves.
  XWarpPointer(other, None, DefaultRootWindow(other), 0, 0, 0, 0, 1599, 999);
  XSync(other, False);

  for (const bool after_another_copy : {false, true}) {
    SCOPED_TRACE(after_another_copy ? "after another program's copy" : "the first copy");
    std::optional<ClipboardOwner> earlier;
    if (after_another_copy) {
      const std::string text = "copied elsewhere";
      earlier.emplace(desk.x.display(),
                      std::map<std::string, std::vector<std::uint8_t>>{{"UTF8_STRING", {text.begin(), text.end()}}});
      ASSERT_TRUE(earlier->owns());
    }
    Shared shared;
    struct Outcome {
      bool rested = false;
      std::optional<std::vector<std::uint8_t>> png;
      double waited_s = 0.0;
      bool rested_after = false;
    };
    // The other program, from the window's start until it has its answer; then it
    // closes the window, as the user would.
    auto client = std::async(std::launch::async, [&] {
      Outcome o;
      o.rested = window_rests(shared, 1s, Clock::now() + 30s);
      if (o.rested) {
        const auto asked = Clock::now();
        // Far below the hour the window's loop may otherwise sleep.
        o.png = paste(other, "image/png", asked + 10s);
        o.waited_s = std::chrono::duration<double>(Clock::now() - asked).count();
        // What woke the window for the paste leaves it at rest again, not woken for ever.
        if (o.png) o.rested_after = window_rests(shared, 1s, Clock::now() + 20s);
      }
      shared.close = true;
      const std::lock_guard lock(shared.m);
      if (shared.wake) shared.wake();
      return o;
    });
    const auto result = run_window(WindowOptions{}, *desk.gtk, [&](const shell::WindowContext& ctx) {
      return std::make_unique<Copier>(ctx, shared);
    });
    if (!result.ok()) shared.close = true;
    const Outcome o = client.get();
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_TRUE(shared.copied) << "the copy was said to fail";
    ASSERT_TRUE(o.rested) << "the window never came to rest";
    ASSERT_TRUE(o.png) << "no answer to the paste in " << o.waited_s << " s of the window's rest";
    std::printf("the paste was answered in %.3f s\n", o.waited_s);
    const auto back = image::decode_image_rgba(*o.png);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->width, 5u);
    EXPECT_EQ(back->height, 3u);
    EXPECT_EQ(back->pixels, marked_picture().pixels);
    EXPECT_TRUE(o.rested_after) << "the window kept running frames after the paste";
  }
  XCloseDisplay(other);
}

}  // namespace
}  // namespace quorvane::ui
