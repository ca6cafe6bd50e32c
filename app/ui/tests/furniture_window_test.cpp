// The furniture in the real window, under a private X server with a window manager:
// the pointer clicks the File menu and its "Demo image" item, then double-clicks the
// header's empty part to maximise the window and again to restore it.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/gpu/tests/gpu_fixture.h"
#include "app/shell/cli.h"
#include "app/shell/fake_platform.h"
#include "app/shell/platform.h"
#include "app/ui/app_window.h"
#include "app/ui/menus.h"
#include "app/ui/tests/window_session.h"
#include "app/ui/tests/xvfb.h"
#include "app/ui/widgets/text.h"
#include "app/ui/window.h"

// Last: the X headers define macros (None, Success, Bool) that other headers would meet.
#include "app/ui/tests/window_manager.h"
#include "app/ui/tests/x_pointer.h"

namespace quorvane::ui {
namespace {

using namespace std::chrono_literals;

// What the script saw.
struct Seen {
  bool file_menu_opened = false;
  std::uint64_t source_before = 0;
  std::uint64_t source_after = 0;
  float normal_w = 0, normal_h = 0;
  float maximised_w = 0, maximised_h = 0;
  float restored_w = 0, restored_h = 0;
  bool reported_maximised = false;
  bool finished = false;
  std::string stuck_at;
  std::vector<bool> maximise_sent;  // the header's maximise commands, in order
  double longest_frame_s = 0.0;
};

// The application driven by the pointer, one step per frame: each step waits for what
// the one before it asked for, for at most `patience` frames.
class Scripted final : public shell::WindowApp {
 public:
  Scripted(std::unique_ptr<shell::App> app, XPointer& pointer, Seen& seen)
      : inner_(std::move(app)), pointer_(pointer), seen_(seen) {
    inner_.app().engine.launch = [](const std::string&, std::function<void()>) { return true; };
  }
  void update(shell::Frame& frame) override {
    const auto started = std::chrono::steady_clock::now();
    if (last_frame_) {
      seen_.longest_frame_s =
          std::max(seen_.longest_frame_s, std::chrono::duration<double>(started - *last_frame_).count());
    }
    last_frame_ = started;
    // On a loaded machine the software renderer's frames take up to a few tenths of a
    // second, and a double click spans two of them: the pointer's double-click time is
    // that of a slow hand.
    ImGui::GetIO().MouseDoubleClickTime = 2.0f;
    inner_.update(frame);
    if (frame.commands.maximise) seen_.maximise_sent.push_back(*frame.commands.maximise);
    frame.commands.repaint_now();  // keep frames coming while the script runs
    GLFWwindow* w = glfwGetCurrentContext();
    int wx = 0, wy = 0;
    glfwGetWindowPos(w, &wx, &wy);
    const auto at = [&](ImVec2 p) { pointer_.move(wx + static_cast<int>(p.x), wy + static_cast<int>(p.y)); };
    shell::App& app = inner_.app();
    ++frames_in_step_;
    const auto next = [&] {
      ++step_;
      frames_in_step_ = 0;
      step_started_ = started;
    };
    const bool rested = started - step_started_ > 2500ms;  // well past the double-click time
    // Patience is counted in time, not frames: a loaded machine's frames are few and slow.
    const auto wait_for = [&](bool done, const char* what) {
      if (done) return next();
      if (started - step_started_ > 30s) {
        seen_.stuck_at = what;
        frame.commands.close = true;
      }
    };
    const ImVec2 empty_header(700.0f, 15.0f);
    // The window is maximised and restored first, while it shows no picture and frames
    // are quick; then the menus bring the demonstration picture.
    switch (step_) {
      case 0:  // the window shows and has the keyboard
        wait_for(frames_in_step_ > 5 && glfwGetWindowAttrib(w, GLFW_FOCUSED) == GLFW_TRUE, "focus");
        seen_.normal_w = frame.input.inner_w;
        seen_.normal_h = frame.input.inner_h;
        break;
      case 1:
      case 4:
        at(empty_header);
        next();
        break;
      case 2:
      case 5:
        wait_for(clicks(2), "a double click on the header");
        break;
      case 3:
        wait_for(frame.input.inner_w > seen_.normal_w && frame.input.maximised && rested, "the maximised window");
        seen_.maximised_w = frame.input.inner_w;
        seen_.maximised_h = frame.input.inner_h;
        seen_.reported_maximised = frame.input.maximised;
        break;
      case 6:
        wait_for(frame.input.inner_w == seen_.normal_w && frame.input.inner_h == seen_.normal_h &&
                     !frame.input.maximised,
                 "the restored window");
        seen_.restored_w = frame.input.inner_w;
        seen_.restored_h = frame.input.inner_h;
        break;
      case 7:
        seen_.source_before = app.active_doc().source ? app.active_doc().source->id : 0;
        at(file_title(frame));
        next();
        break;
      case 8:
      case 12:
        wait_for(clicks(1), "a click");
        break;
      case 9:
        wait_for(!GImGui->OpenPopupStack.empty() && GImGui->OpenPopupStack[0].Window != nullptr &&
                     GImGui->OpenPopupStack[0].Window->Active && frames_in_step_ > 2,
                 "the File menu");
        break;
      case 10: {
        seen_.file_menu_opened = true;
        const ImGuiWindow* menu = GImGui->OpenPopupStack[0].Window;
        // Open…, Recent, then Demo image: rows of 24 points, 4 apart, inside 6.
        at(ImVec2(menu->Pos.x + 40.0f, menu->Pos.y + 6.0f + 2.0f * 28.0f + 12.0f));
        next();
        break;
      }
      case 11:
        wait_for(frames_in_step_ > 2, "the pointer over Demo image");
        break;
      case 13:
        wait_for(app.active_doc().source && app.active_doc().source->id != seen_.source_before, "a new picture");
        if (app.active_doc().source) seen_.source_after = app.active_doc().source->id;
        break;
      default:
        seen_.finished = true;
        frame.commands.close = true;
    }
  }
  void save() override {}

 private:
  bool clicks(int count) { return clicks_.step(pointer_, ImGui::GetIO().MouseDown[0], count); }

  ImVec2 file_title(const shell::Frame& frame) const {
    const widgets::Ui ui{frame.fonts};
    const float word =
        widgets::text_galley(ui, "QUORVANE", {shell::Family::MonoBold, 12.0f}, 0, 3.0f).size.x;
    return ImVec2(78.0f + 20.0f + 10.0f + word + 24.0f + 10.0f, 15.0f);
  }

  AppWindow inner_;
  XPointer& pointer_;
  Seen& seen_;
  int step_ = 0;
  int frames_in_step_ = 0;
  PacedClicks clicks_;
  std::optional<std::chrono::steady_clock::time_point> last_frame_;
  std::chrono::steady_clock::time_point step_started_ = std::chrono::steady_clock::now();
};

TEST(FurnitureWindow, MenusOpenTheDemonstrationAndTheHeaderMaximisesAndRestores) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  const Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  const WindowManager wm(x.display());
  ASSERT_TRUE(wm.ready()) << "the window manager (openbox) did not start";
  XPointer pointer(x.display());
  ASSERT_TRUE(pointer.ok()) << "no XTEST extension on the X server";
  const auto dir = shell::private_temp_dir("quorvane-furniture-window-");
  ASSERT_TRUE(dir.ok()) << dir.error();

  shell::FakePlatform platform;
  WindowOptions options;
  Seen seen;
  const auto result = run_window(options, platform, [&](const shell::WindowContext& ctx) {
    auto app = std::make_unique<shell::App>(
        shell::AppStart{ctx.gpu, ctx.platform, std::nullopt, *dir, shell::Lang::En, ctx.wake});
    app->active_doc().source.reset();  // no picture until the menu brings one
    return std::make_unique<Scripted>(std::move(app), pointer, seen);
  });
  std::filesystem::remove_all(*dir);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(seen.finished) << "stuck waiting for " << seen.stuck_at << "; longest frame "
                              << seen.longest_frame_s << " s";
  EXPECT_EQ(seen.maximise_sent, (std::vector<bool>{true, false}));
  EXPECT_TRUE(seen.file_menu_opened);
  EXPECT_EQ(seen.source_before, 0u);
  EXPECT_NE(seen.source_after, 0u);
  EXPECT_EQ(seen.normal_w, 1360.0f);
  EXPECT_EQ(seen.normal_h, 860.0f);
  EXPECT_TRUE(seen.reported_maximised);
  EXPECT_GT(seen.maximised_w, 1360.0f);
  EXPECT_GT(seen.maximised_h, 860.0f);
  EXPECT_EQ(seen.restored_w, 1360.0f);
  EXPECT_EQ(seen.restored_h, 860.0f);
}

}  // namespace
}  // namespace quorvane::ui
