// The window and the desktop's clipboard: another program's paste of the image copied
// in the window, asked for through the X server by a client of its own while the window
// idles; and the window's text fields, whose copies and pastes go through that same
// clipboard and never wait for its owner. The desktop is a Wayland session's: an X
// server with a Wayland display served beside it.
#include <gtest/gtest.h>
#include <imgui.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
#include "app/ui/tests/frame_script.h"
#include "app/ui/tests/weston.h"
#include "app/ui/tests/window_session.h"
#include "app/ui/tests/x_clipboard.h"
#include "app/ui/tests/xvfb.h"
#include "app/ui/window.h"
// last: Xlib's macros
#include <X11/Xlib.h>
#include "app/ui/tests/x_pointer.h"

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
  XPointer pointer(desk.x.display());
  pointer.move(1599, 999);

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

// Ends the test program when the window has stopped for good: a frozen interface
// thread cannot be brought back to end the test.
class FreezeGuard {
 public:
  explicit FreezeGuard(std::chrono::seconds patience)
      : thread_([this, patience] {
          std::unique_lock lock(m_);
          if (!done_cv_.wait_for(lock, patience, [this] { return done_; })) {
            std::fprintf(stderr, "the window ran no frame for %lld s: it froze\n",
                         static_cast<long long>(patience.count()));
            std::_Exit(1);
          }
        }) {}
  ~FreezeGuard() {
    {
      const std::lock_guard lock(m_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

// What the text field's script and the test's other program share.
struct FieldShared {
  std::atomic<int> step{0};
  std::atomic<bool> window_ended{false};  // no step comes any more
  std::atomic<bool> other_done{false};  // the other program did what the step asked of it
  std::string stuck_at;
  bool image_copied = false;
  std::string after_image_paste;  // the field's text after a paste with an image copied
  std::string own_text;           // the clipboard's text, asked after the field's copy
  int frames_while_late = 0;      // frames run while a paste waited for a late owner
  std::string after_late_paste;   // the field's text, Control still held
  int frames_while_silent = 0;    // frames run while a paste waited for a silent owner
  shell::ClipboardWait given_up = shell::ClipboardWait::Waiting;  // what the window said of that paste
  std::string after_silent_paste;
  bool image_request_returned = false;
};

// A text field with the keyboard, driven by the keyboard one step at a time, each step
// once the window has seen the previous one's effect.
class FieldPaster final : public shell::WindowApp {
 public:
  FieldPaster(const shell::WindowContext& ctx, XPointer& input, FieldShared& shared)
      : platform_(*ctx.platform), input_(input), shared_(shared) {}

  void update(shell::Frame& frame) override {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("field", nullptr, ImGuiWindowFlags_NoDecoration);
    if (script_.step() == 0) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##field", buffer_, sizeof buffer_);
    ImGui::End();
    const std::string text = buffer_;
    const ImGuiIO& io = ImGui::GetIO();
    const auto next = [&](bool done, const char* what, std::optional<std::chrono::seconds> patience = std::nullopt) {
      if (!script_.next(done, what, patience)) {
        shared_.stuck_at = script_.stuck_at();
        frame.commands.close = true;
      }
      shared_.step = script_.step();
    };
    const auto send = [&](auto events) { script_.send(events); };
    // A shortcut's key seen down, and three frames later.
    const auto key_seen = [&](int key, bool ctrl) { return script_.key_seen(io, key, ctrl, 3); };
    switch (script_.step()) {
      case 0:  // the pointer over the field: without a window manager, the keyboard follows it
        send([&] { input_.move(60, 10); });
        next(io.WantTextInput && io.MousePos.x == 60.0f, "the pointer");
        break;
      case 1: {  // Copy image, then Ctrl+V in the field: the program holds the clipboard
        send([&] {
          shared_.image_copied = platform_.set_clipboard_image(marked_picture()).ok();
          input_.tap(XK_v, true);
        });
        const bool pasted = key_seen(GLFW_KEY_V, true);
        if (pasted) shared_.after_image_paste = text;
        next(pasted, "Ctrl+V after Copy image");
        break;
      }
      case 2:
        send([&] {
          input_.tap(XK_q);
          input_.tap(XK_w);
        });
        next(text == "qw", "the typed text");
        break;
      case 3:
        send([&] { input_.tap(XK_a, true); });
        next(key_seen(GLFW_KEY_A, true), "Ctrl+A");
        break;
      case 4: {  // the field's copy, which another program then pastes
        send([&] { input_.tap(XK_c, true); });
        const bool copied = key_seen(GLFW_KEY_C, true);
        if (copied) {
          platform_.request_clipboard(shell::ClipboardKind::Text);
          const auto own = platform_.take_clipboard_text();
          shared_.own_text = !own ? "(no answer at once)" : own->ok() ? **own : own->error();
        }
        next(copied, "Ctrl+C");
        break;
      }
      case 5:
        next(shared_.other_done.exchange(false), "another program's paste");
        break;
      case 6:  // a program that answers a second late takes the clipboard
        next(shared_.other_done.exchange(false), "the late program's copy");
        break;
      case 7:
        send([&] { input_.tap(XK_End); });
        next(key_seen(GLFW_KEY_END, false), "End");
        break;
      case 8:  // Ctrl+V, Control held until the late answer is in the field
        send([&] {
          input_.hold(XK_Control_L, true);
          input_.tap(XK_v);
        });
        if (text == "qw") ++shared_.frames_while_late;
        if (text != "qw" && shared_.after_late_paste.empty()) {
          shared_.after_late_paste = text;
          input_.hold(XK_Control_L, false);
        }
        // The owner answers a second after it is asked: the paste lands soon after, or
        // never, and the test need not wait the script's whole patience to say so.
        next(!shared_.after_late_paste.empty() && !io.KeyCtrl, "the late paste, within 15 s", 15s);
        break;
      case 9:  // a stopped program takes the clipboard
        next(shared_.other_done.exchange(false), "the stopped program's copy");
        break;
      case 10:  // Ctrl+V meets the stopped owner: frames go on until the paste is given up
        send([&] { input_.tap(XK_v, true); });
        if (waiting_ || io.KeysDown[GLFW_KEY_V]) {
          waiting_ = true;
          ++shared_.frames_while_silent;
        }
        if (frame.input.paste_given_up != shell::ClipboardWait::Waiting) {
          shared_.given_up = frame.input.paste_given_up;
          shared_.after_silent_paste = text;
        }
        next(shared_.given_up != shell::ClipboardWait::Waiting, "the paste given up");
        break;
      case 11:  // a picture's paste asks and returns
        platform_.request_clipboard(shell::ClipboardKind::Image);
        shared_.image_request_returned = true;
        platform_.drop_clipboard_request(shell::ClipboardKind::Image);
        next(true, "");
        break;
      default:
        frame.commands.close = true;
    }
    frame.commands.repaint_now();
  }
  void save() override {}

 private:
  shell::Platform& platform_;
  XPointer& input_;
  FieldShared& shared_;
  char buffer_[64] = {};
  FrameScript script_{std::chrono::seconds(30)};
  bool waiting_ = false;  // Ctrl+V was seen: the paste waits for the stopped owner
};

// A text field copies and pastes through the clipboard Copy image uses: a paste right
// after Copy image returns at once with nothing (the window itself holds the
// clipboard, an image), and the field's copy is what another program pastes. A paste
// from a program slow to answer lets frames go on and lands in the field when the
// answer comes, Control still held; one from a program that holds the clipboard and
// never answers lets frames go on and is given up, said to the window, within the
// patience.
TEST(WindowClipboard, TextFieldsUseTheDesktopsClipboardAndNeverWaitForItsOwner) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  Session& desk = session();
  ASSERT_TRUE(desk.x.ok()) << "Xvfb did not start";
  ASSERT_TRUE(desk.ok()) << desk.gtk->unavailable_reason();
  XPointer input(desk.x.display());
  ASSERT_TRUE(input.ok()) << "no XTEST extension on the X server";
  Display* other = XOpenDisplay(desk.x.display().c_str());
  ASSERT_NE(other, nullptr);

  FieldShared shared;
  const FreezeGuard guard(180s);
  // The other program: pastes the field's copy, then copies and answers late, then
  // copies and stops.
  auto client = std::async(std::launch::async, [&] {
    std::optional<std::vector<std::uint8_t>> pasted;
    std::optional<ClipboardOwner> owner;
    // Waits for the window's script to reach `step`; false when the window ended first
    // (a step stuck), or after a minute.
    const auto until = [&](int step) {
      const auto deadline = Clock::now() + 60s;
      while (shared.step < step && !shared.window_ended && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
      return shared.step >= step;
    };
    const auto copy = [&](const std::string& text, OwnerManner manner) {
      owner.reset();
      owner.emplace(desk.x.display(),
                    std::map<std::string, std::vector<std::uint8_t>>{{"UTF8_STRING", {text.begin(), text.end()}}},
                    manner);
      shared.other_done = true;
    };
    if (until(5)) {
      pasted = paste(other, "UTF8_STRING", Clock::now() + 10s);
      shared.other_done = true;
    }
    if (until(6)) copy("late", OwnerManner{.delay = 1s});
    if (until(9)) copy("never given", OwnerManner{.answer = false});
    until(12);
    return pasted;
  });
  const auto result = run_window(WindowOptions{}, *desk.gtk, [&](const shell::WindowContext& ctx) {
    return std::make_unique<FieldPaster>(ctx, input, shared);
  });
  shared.window_ended = true;
  const auto pasted = client.get();
  XCloseDisplay(other);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(shared.stuck_at, "");
  EXPECT_TRUE(shared.image_copied);
  EXPECT_EQ(shared.after_image_paste, "") << "an image pasted as text";
  EXPECT_EQ(shared.own_text, "qw");
  ASSERT_TRUE(pasted.has_value()) << "another program got no answer for the field's copy";
  EXPECT_EQ(std::string(pasted->begin(), pasted->end()), "qw");
  EXPECT_EQ(shared.after_late_paste, "qwlate");
  EXPECT_GT(shared.frames_while_late, 3) << "the window waited for the late program";
  EXPECT_EQ(shared.given_up, shell::ClipboardWait::Silent);
  EXPECT_GT(shared.frames_while_silent, 3) << "the window waited for the stopped program";
  EXPECT_EQ(shared.after_silent_paste, "qwlate");
  EXPECT_TRUE(shared.image_request_returned);
}

}  // namespace
}  // namespace quorvane::ui
