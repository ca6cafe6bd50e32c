// The window while a file dialog runs over it, under a private X server with GTK's real
// dialogs: the window manager's pings of the window are answered all along, and what
// the user typed on the window meanwhile (keys, a shortcut, the wheel) acts neither
// then nor once the dialog has closed.
#include <gtest/gtest.h>
#include <imgui.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/gpu/tests/gpu_fixture.h"
#include "app/shell/gtk_platform.h"
#include "app/shell/i18n.h"
#include "app/ui/tests/window_session.h"
#include "app/ui/tests/xvfb.h"
#include "app/ui/window.h"
// last: Xlib's macros
#include "app/ui/tests/x_windows.h"
#include "app/ui/tests/x_pointer.h"

namespace quorvane::ui {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the window's frames and the user's thread share.
struct Shared {
  std::atomic<int> step{0};  // 1: the dialog is about to run; 2: it has closed
  std::atomic<bool> closing{false};  // the window closes: on the marker, or when the user gave up
  std::vector<std::string> seen_after;  // key presses and characters the window got after it
  bool wheel_after = false;
  bool keys_up_after = true;  // the toolkit holds no key the user let go of
  std::optional<std::size_t> chosen;  // files the dialog gave back
};

// Opens a file dialog in its second frame, then records what reaches it until the
// user's marker key "m".
class DialogOpener final : public shell::WindowApp {
 public:
  DialogOpener(shell::Platform& platform, Shared& shared) : platform_(platform), shared_(shared) {}

  void update(shell::Frame& frame) override {
    ++frames_;
    if (shared_.step == 2) {
      for (const shell::KeyEvent& k : frame.input.keys)
        if (k.action != shell::KeyAction::Release) shared_.seen_after.push_back("key " + k.name);
      if (!frame.input.text.empty()) shared_.seen_after.push_back("text " + frame.input.text);
      shared_.wheel_after = shared_.wheel_after || frame.input.scroll_y != 0.0f;
      const ImGuiIO& io = ImGui::GetIO();
      if (io.KeyCtrl || io.KeysDown[GLFW_KEY_S] || io.KeysDown[GLFW_KEY_X]) shared_.keys_up_after = false;
      if (frame.input.text.find('m') != std::string::npos) shared_.closing = true;
    }
    if (shared_.closing) frame.commands.close = true;
    if (frames_ == 2) {
      shared_.step = 1;
      shared_.chosen = platform_.open_files(shell::I18n(shell::Lang::En).t("openImage"), {}, false).size();
      shared_.step = 2;
    }
    frame.commands.repaint_after(Clock::now() + 50ms);
  }
  void save() override {}

 private:
  shell::Platform& platform_;
  Shared& shared_;
  int frames_ = 0;
};

// The window manager's ping of `window` as a window manager sends it, and whether the
// window answered it (on the root window) within `patience`.
bool answers_ping(Display* d, ::Window window, std::chrono::seconds patience) {
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  send_ping(d, window, 4242);  // the time a window manager would give
  const auto deadline = Clock::now() + patience;
  while (Clock::now() < deadline) {
    while (XPending(d) > 0) {
      XEvent got;
      XNextEvent(d, &got);
      if (is_ping_answer(d, got, window, 4242)) return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(WindowDialog, TheWindowAnswersTheWindowManagerAndDropsWhatWasTypedOnItMeanwhile) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  const Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  // The file chooser keeps its settings in memory: there is no session bus to keep them.
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  const std::unique_ptr<shell::Platform> gtk = shell::make_gtk_platform();
  ASSERT_TRUE(gtk->available()) << gtk->unavailable_reason();
  XPointer input(x.display());
  ASSERT_TRUE(input.ok()) << "no XTEST extension on the X server";
  Display* d = XOpenDisplay(x.display().c_str());
  ASSERT_NE(d, nullptr);

  Shared shared;
  struct Seen {
    bool dialog = false;
    bool pong = false;
  };
  // The user: while the dialog shows, gives the window the keyboard (as a click on it
  // does on some desktops) and types on it, a shortcut included, turns the wheel over it
  // and lets the window manager ping it; then closes the dialog, and types the marker.
  auto user = std::async(std::launch::async, [&] {
    Seen seen;
    const std::optional<::Window> window = wait_for_window(d, "Quorvane", 60s);
    std::optional<::Window> dialog;
    if (window) dialog = wait_for_window(d, std::string(shell::I18n(shell::Lang::En).t("openImage")), 60s);
    seen.dialog = dialog.has_value();
    if (dialog) {
      XSetInputFocus(d, *window, RevertToParent, CurrentTime);
      XSync(d, 0);
      input.move(100, 100);
      input.tap(XK_x);
      input.tap(XK_s, true);
      input.wheel_up();
      XSync(d, 0);
      seen.pong = answers_ping(d, *window, 5s);
      XSetInputFocus(d, *dialog, RevertToParent, CurrentTime);
      XSync(d, 0);
    }
    // Escape until the dialog has closed, for a minute at most.
    const auto deadline = Clock::now() + 60s;
    while (shared.step != 2 && Clock::now() < deadline) {
      if (dialog) input.tap(XK_Escape);
      std::this_thread::sleep_for(500ms);
    }
    if (window) {
      XSetInputFocus(d, *window, RevertToParent, CurrentTime);
      XSync(d, 0);
      // Pressed until the window has closed on it.
      for (int i = 0; i < 40 && !shared.closing; ++i) {
        input.tap(XK_m);
        std::this_thread::sleep_for(250ms);
      }
    }
    shared.closing = true;
    return seen;
  });
  const auto result = run_window(WindowOptions{}, *gtk, [&](const shell::WindowContext&) {
    return std::make_unique<DialogOpener>(*gtk, shared);
  });
  const Seen seen = user.get();
  XCloseDisplay(d);
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(seen.dialog) << "no dialog showed";
  EXPECT_EQ(shared.chosen, 0u);
  EXPECT_TRUE(seen.pong) << "the window did not answer the window manager while the dialog ran";
  EXPECT_EQ(shared.seen_after, (std::vector<std::string>{"key m", "text m"}))
      << "what was typed on the window during the dialog acted after it";
  EXPECT_FALSE(shared.wheel_after);
  EXPECT_TRUE(shared.keys_up_after) << "a key let go of during the dialog stayed held";
}

}  // namespace
}  // namespace quorvane::ui
