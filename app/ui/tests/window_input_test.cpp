// Keys, text, the wheel and the desktop's clipboard reach the toolkit in a real window:
// the X server's test extension types and scrolls as a keyboard and a mouse would.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <poll.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/gpu/tests/gpu_fixture.h"
#include "app/io/store.h"
#include "app/shell/app.h"
#include "app/shell/fake_platform.h"
#include "app/ui/app_window.h"
#include "app/ui/tests/frame_script.h"
#include "app/ui/tests/item_paths.h"
#include "app/ui/tests/window_session.h"
#include "app/ui/tests/xvfb.h"
#include "app/ui/widgets/ui.h"
#include "app/ui/window.h"
// last: Xlib's macros
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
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

// What a busy frame saw of a number typed into the Resolution.
struct Busy {
  enum class Then : std::uint8_t { ClickSeed, CloseFromDesktop };
  std::string stuck_at;  // the step that never completed, if any
  float dpi = 0.0f;      // once the click took the keyboard
  std::int64_t seed_before = 0;
  std::int64_t seed_after = 0;  // once Return ended what the click opened
};

// The application as the program runs it, typed into through the X server: "55" into
// the Resolution, then, in a frame that keeps the window busy until the server has sent
// them, "5" and either a click on the seed field (laid out before the Resolution) or the
// desktop's request to close. The frame after finds them all waiting, as after a slow
// render or on a loaded machine.
class BusyTyping final : public shell::WindowApp {
 public:
  BusyTyping(std::unique_ptr<shell::App> app, XPointer& input, Busy::Then then, Busy& seen)
      : inner_(std::move(app)), input_(input), then_(then), seen_(seen) {
    inner_.app().engine.launch = [](const std::string&, std::function<void()>) { return true; };
    inner_.app().settings.right_tab = "img";
    inner_.app().active_doc().state.img.dpi = 300.0f;
  }
  void update(shell::Frame& frame) override {
    if (!std::exchange(attached_, true)) widgets::attach_item_log(&log_);
    log_.clear();
    inner_.update(frame);
    script(frame);
    frame.commands.repaint_now();
  }
  void save() override { inner_.save(); }

 private:
  void script(shell::Frame& frame) {
    const ImGuiIO& io = ImGui::GetIO();
    shell::App& app = inner_.app();
    const auto next = [&](bool done, const char* what) {
      if (script_.next(done, what)) return;
      seen_.stuck_at = script_.stuck_at();
      frame.commands.close = true;
    };
    const auto at = [&](ImVec2 p) {
      return std::fabs(io.MousePos.x - std::floor(p.x)) < 0.5f && std::fabs(io.MousePos.y - std::floor(p.y)) < 0.5f;
    };
    switch (script_.step()) {
      case 0:  // both fields in view
        dpi_ = shown("dpi", window_named("right/scroll_"), std::nullopt);
        seed_ = shown("seed", window_named("left/scroll_"), IdPath{"pattern", "##number"});
        next(dpi_ && seed_, "the Resolution and the seed field in view");
        break;
      case 1:
        script_.send([&] { input_.move(static_cast<int>(dpi_->x), static_cast<int>(dpi_->y)); });
        next(at(*dpi_), "the pointer on the Resolution");
        break;
      case 2:  // a click without moving types
        script_.send([&] { input_.primary(true); });
        next(ImGui::IsAnyItemActive(), "the Resolution held");
        break;
      case 3:
        script_.send([&] { input_.primary(false); });
        next(io.WantTextInput, "the Resolution typed into");
        break;
      case 4:
        script_.send([&] { input_.tap(XK_a, true); });
        next(script_.key_seen(io, GLFW_KEY_A, true), "Ctrl+A");
        break;
      case 5:
        script_.send([&] {
          input_.tap(XK_5);
          input_.tap(XK_5);
        });
        next(typed() == "55", "55 typed");
        break;
      case 6:  // the busy frame
        seen_.seed_before = app.active_doc().state.pat.seed;
        input_.tap(XK_5);
        if (then_ == Busy::Then::ClickSeed) {
          input_.move(static_cast<int>(seed_->x), static_cast<int>(seed_->y));
          input_.primary(true);
          input_.primary(false);
        } else {
          input_.ask_to_close(glfwGetX11Window(glfwGetCurrentContext()));
        }
        input_.sync();
        next(window_reached(), "the events at the window");
        break;
      case 7:  // the Resolution no longer typed into: the click ended it
        next(app.active_doc().state.img.dpi != 300.0f, "the number entered");
        seen_.dpi = app.active_doc().state.img.dpi;
        break;
      case 8:  // Return ends what the click opened
        script_.send([&] { input_.tap(XK_Return); });
        next(!io.WantTextInput, "the seed field closed by Return");
        break;
      default:
        seen_.seed_after = app.active_doc().state.pat.seed;
        frame.commands.close = true;
    }
  }

  using IdPath = std::initializer_list<IdPart>;
  // The middle of a control where it shows in `area`: the one named `name`, or the item
  // at `path` in it. Until it shows whole, the area is scrolled towards it.
  std::optional<ImVec2> shown(std::string_view name, ImGuiWindow* area, std::optional<IdPath> path) {
    if (area == nullptr) return std::nullopt;
    std::optional<ImRect> r;
    if (path) {
      if (const widgets::ItemLog::Item* item = log_.find(id_path(area->ID, *path))) r = ImRect(item->min, item->max);
    } else {
      r = widgets::named_item(name);
    }
    if (!r) return std::nullopt;
    const ImRect& clip = area->InnerClipRect;
    if (r->Min.y >= clip.Min.y && r->Max.y <= clip.Max.y) return r->GetCenter();
    ImGui::SetScrollY(area, area->Scroll.y + (r->Min.y - clip.Min.y) - 40.0f);
    return std::nullopt;
  }
  // The text of the field being typed into, as UTF-8.
  static std::string typed() {
    const ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID());
    if (state == nullptr) return {};
    std::string out(static_cast<std::size_t>(state->CurLenA) + 1, '\0');
    const int n = ImTextStrToUtf8(out.data(), static_cast<int>(out.size()), state->TextW.Data,
                                  state->TextW.Data + state->CurLenW);
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    return out;
  }
  // Whether what the server sent the window waits on its connection, unread while this
  // frame runs; waits for it five seconds at most.
  static bool window_reached() {
    pollfd p{ConnectionNumber(glfwGetX11Display()), POLLIN, 0};
    return ::poll(&p, 1, 5000) == 1;
  }

  AppWindow inner_;
  XPointer& input_;
  Busy::Then then_;
  Busy& seen_;
  widgets::ItemLog log_;
  bool attached_ = false;
  FrameScript script_{std::chrono::seconds(30)};
  std::optional<ImVec2> dpi_;
  std::optional<ImVec2> seed_;
};

// Runs the application in a window on a private X server with `then` as its busy
// frame's last event; the state it left in its per-user folder.
std::optional<quorvane_core::params::State> run_busy(Busy::Then then, Busy& seen) {
  const Xvfb x;
  EXPECT_TRUE(x.ok()) << "Xvfb did not start";
  if (!x.ok()) return std::nullopt;
  ::setenv("DISPLAY", x.display().c_str(), 1);
  XPointer input(x.display());
  EXPECT_TRUE(input.ok()) << "no XTEST extension on the X server";
  if (!input.ok()) return std::nullopt;
  shell::FakePlatform platform;
  const auto dir = shell::private_temp_dir("quorvane-busy-typing-");
  EXPECT_TRUE(dir.ok());
  if (!dir.ok()) return std::nullopt;
  WindowOptions options;
  options.state_dir = *dir;
  const auto result = run_window(options, platform, [&](const shell::WindowContext& ctx) {
    auto app = std::make_unique<shell::App>(
        shell::AppStart{ctx.gpu, ctx.platform, std::nullopt, *dir, shell::Lang::En, ctx.wake});
    return std::make_unique<BusyTyping>(std::move(app), input, then, seen);
  });
  EXPECT_TRUE(result.ok()) << result.error();
  auto state = store::load_last_state(*dir);
  std::filesystem::remove_all(*dir);
  return state;
}

// "55" typed into the Resolution, then "5" and a click on the seed field while the window
// is busy, so that one frame finds both: 555 is entered, and the "5" is not the seed's.
TEST(WindowInput, TheLastDigitAndAClickInOneBusyFrameEnterTheWholeNumberUnderXvfb) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  Busy seen;
  (void)run_busy(Busy::Then::ClickSeed, seen);
  ASSERT_EQ(seen.stuck_at, "");
  EXPECT_EQ(seen.dpi, 555.0f);
  EXPECT_EQ(seen.seed_after, seen.seed_before);
}

// "55" typed into the Resolution, then "5" and the desktop's request to close in one
// busy frame: the number typed is entered before the last save, as File ▸ Quit's click
// enters it.
TEST(WindowInput, ClosingFromTheDesktopEntersTheNumberBeingTypedUnderXvfb) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  Busy seen;
  const auto state = run_busy(Busy::Then::CloseFromDesktop, seen);
  ASSERT_EQ(seen.stuck_at, "");
  ASSERT_TRUE(state) << "no last state saved";
  EXPECT_EQ(state->img.dpi, 555.0f);
}

}  // namespace
}  // namespace quorvane::ui
