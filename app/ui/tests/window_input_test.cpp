// Keys, text, the wheel and the desktop's clipboard reach the toolkit in a real window:
// the X server's test extension types and scrolls as a keyboard and a mouse would.
#include <gtest/gtest.h>
#include <imgui.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app/gpu/tests/gpu_fixture.h"
#include "app/shell/fake_platform.h"
#include "app/ui/tests/frame_script.h"
#include "app/ui/tests/window_session.h"
#include "app/ui/tests/xvfb.h"
#include "app/ui/window.h"
// last: Xlib's macros
#include "app/ui/tests/x_pointer.h"

namespace quorvane::ui {
namespace {

struct Typed {
  std::string text;          // the field's text when the script ended
  std::string clipboard;     // the desktop's clipboard then
  std::string stuck_at;      // the step that never completed, if any
  bool wheel_seen = false;   // the toolkit saw the wheel turn
  bool text_cursor = false;  // the toolkit asked for the text cursor over the field
};

// A text field with the keyboard; each step sends its events once the window has seen
// the previous step's effect, so slow delivery only slows the script.
class Typing final : public shell::WindowApp {
 public:
  Typing(XPointer& input, Typed& typed, shell::FakePlatform& desktop)
      : input_(input), typed_(typed), desktop_(desktop) {}

  void update(shell::Frame& frame) override {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("typing", nullptr, ImGuiWindowFlags_NoDecoration);
    if (script_.step() == 0) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##field", buffer_, sizeof buffer_);
    typed_.text_cursor = typed_.text_cursor || ImGui::GetMouseCursor() == ImGuiMouseCursor_TextInput;
    ImGui::End();
    typed_.wheel_seen = typed_.wheel_seen || ImGui::GetIO().MouseWheel > 0.0f;
    const std::string text = buffer_;
    const ImGuiIO& io = ImGui::GetIO();
    const auto next = [&](bool done, const char* what) {
      if (script_.next(done, what)) return;
      typed_.stuck_at = script_.stuck_at();
      frame.commands.close = true;
    };
    const auto send = [&](auto events) { script_.send(events); };
    switch (script_.step()) {
      case 0:  // the pointer over the field: without a window manager, the keyboard follows it
        send([&] { input_.move(60, 10); });
        next(io.MousePos.x == 60.0f && io.MousePos.y == 10.0f && io.WantTextInput, "the pointer");
        break;
      case 1:
        send([&] {
          input_.tap(XK_q);
          input_.tap(XK_w);
          input_.tap(XK_v);
        });
        next(text == "qwv", "the typed text");
        break;
      case 2:
        send([&] { input_.tap(XK_BackSpace); });
        next(text == "qw", "the backspace");
        break;
      case 3:  // select all
        send([&] { input_.tap(XK_a, true); });
        next(script_.key_seen(io, GLFW_KEY_A, true), "Ctrl+A");
        break;
      case 4:  // copy
        send([&] { input_.tap(XK_c, true); });
        next(desktop_.clipboard_text_ == "qw", "Ctrl+C");
        break;
      case 5:
        send([&] { input_.tap(XK_End); });
        next(script_.key_seen(io, GLFW_KEY_END, false), "End");
        break;
      case 6:  // paste
        send([&] { input_.tap(XK_v, true); });
        next(text == "qwqw", "Ctrl+V");
        break;
      case 7:
        send([&] { input_.wheel_up(); });
        next(typed_.wheel_seen, "the wheel");
        break;
      default:
        typed_.text = text;
        typed_.clipboard = desktop_.clipboard_text_.value_or("");
        frame.commands.close = true;
    }
    frame.commands.repaint_now();
  }
  void save() override {}

 private:
  XPointer& input_;
  Typed& typed_;
  shell::FakePlatform& desktop_;
  char buffer_[64] = {};
  FrameScript script_{std::chrono::seconds(20)};
};

TEST(WindowInput, KeysTextWheelAndClipboardReachTheToolkitUnderXvfb) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  const Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  XPointer input(x.display());
  ASSERT_TRUE(input.ok()) << "no XTEST extension on the X server";
  shell::FakePlatform platform;
  WindowOptions options;
  const auto dir = shell::private_temp_dir("quorvane-window-input-");
  ASSERT_TRUE(dir.ok());
  options.state_dir = *dir;
  Typed typed;
  const auto result = run_window(options, platform, [&](const shell::WindowContext&) {
    return std::make_unique<Typing>(input, typed, platform);
  });
  std::filesystem::remove_all(*dir);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(typed.stuck_at, "");
  EXPECT_EQ(typed.text, "qwqw");
  EXPECT_EQ(typed.clipboard, "qw");
  EXPECT_TRUE(typed.wheel_seen);
  EXPECT_TRUE(typed.text_cursor);
}

}  // namespace
}  // namespace quorvane::ui
