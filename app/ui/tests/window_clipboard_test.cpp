// The window as another program's paste meets it: the image copied in the window is
// asked for through the X server by a client of its own, while the window idles.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/gpu/tests/gpu_fixture.h"
#include "app/io/image.h"
#include "app/shell/gtk_platform.h"
#include "app/ui/tests/window_session.h"
#include "app/ui/tests/xvfb.h"
#include "app/ui/window.h"
// last: Xlib's macros
#include <X11/Xatom.h>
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

// Another program's paste: asks the clipboard's owner for `target` into a window of the
// client's own and reads the answer, waiting for it until `deadline`. Nothing when
// there is no answer by then or the owner refused.
std::optional<std::vector<std::uint8_t>> paste(Display* d, const char* target, Clock::time_point deadline) {
  const ::Window requester = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom into = XInternAtom(d, "QUORVANE_TEST_PASTE", False);
  XConvertSelection(d, clipboard, XInternAtom(d, target, False), into, requester, CurrentTime);
  XFlush(d);
  std::optional<std::vector<std::uint8_t>> got;
  bool answered = false;
  while (!answered && Clock::now() < deadline) {
    XEvent e;
    if (XCheckTypedWindowEvent(d, requester, SelectionNotify, &e)) {
      answered = true;
      if (e.xselection.property == None) break;
      Atom type = None;
      int format = 0;
      unsigned long count = 0;
      unsigned long left = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, requester, into, 0, 1L << 28, True, AnyPropertyType, &type, &format, &count, &left,
                             &data) == Success &&
          format == 8 && data != nullptr)
        got.emplace(data, data + count);
      if (data != nullptr) XFree(data);
      break;
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, 50);
  }
  XDestroyWindow(d, requester);
  XSync(d, False);
  return got;
}

TEST(WindowClipboard, AnotherProgramGetsTheCopiedImageFromAnIdleWindowWithNoInput) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  const Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  Display* other = XOpenDisplay(x.display().c_str());
  ASSERT_NE(other, nullptr);
  // The pointer rests outside the window from the start and never moves.
  XWarpPointer(other, None, DefaultRootWindow(other), 0, 0, 0, 0, 1599, 999);
  XSync(other, False);

  const auto gtk = shell::make_gtk_platform();
  ASSERT_TRUE(gtk->available());
  Shared shared;
  struct Outcome {
    bool rested = false;
    std::optional<std::vector<std::uint8_t>> png;
    double waited_s = 0.0;
    bool rested_after = false;
  };
  // The other program, from the window's start until it has its answer; then it closes
  // the window, as the user would.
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
  const auto result = run_window(WindowOptions{}, *gtk, [&](const shell::WindowContext& ctx) {
    return std::make_unique<Copier>(ctx, shared);
  });
  if (!result.ok()) shared.close = true;
  const Outcome o = client.get();
  XCloseDisplay(other);
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(shared.copied);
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

}  // namespace
}  // namespace quorvane::ui
