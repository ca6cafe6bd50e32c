// A window made larger shows the whole interface, as the X server holds it: under a
// private X server with a window manager the window is grown by a resize and by a
// maximise through its header, restored, shrunk and grown again, and each time the
// server's copy of the window is compared with that of a window started at that size.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/gpu/tests/gpu_fixture.h"
#include "app/shell/cli.h"
#include "app/shell/fake_platform.h"
#include "app/ui/app_window.h"
#include "app/ui/tests/window_session.h"
#include "app/ui/tests/xvfb.h"
#include "app/ui/window.h"

// Last: Xlib's macros would meet the headers above.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xutil.h>

#include "app/ui/tests/server_view.h"
#include "app/ui/tests/window_manager.h"
#include "app/ui/tests/x_pointer.h"

namespace quorvane::ui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A change of the window's size and what the application must then see.
struct Change {
  std::string name;
  enum class By { Resize, HeaderDoubleClick } by = By::Resize;
  int w = 0;  // the size asked for by a resize, and expected after a restore
  int h = 0;
  bool maximised = false;
};

// What the script saw: the server's copy of the window once it had settled after each
// change, by the change's name ("started" for the window as it opened).
struct Seen {
  std::map<std::string, ServerShot> shots;
  int depth = 0;  // of the window's pixels
  std::string stuck_at;
  bool finished = false;
};

// The application as the program runs it, with no picture, driven one step per frame:
// it waits for the window to open, then for each change makes it, waits until the
// application and the server agree on the new size, and keeps the server's copy of the
// window once two copies a few frames apart are the same.
class Grown final : public shell::WindowApp {
 public:
  Grown(std::unique_ptr<shell::App> app, XPointer& pointer, ServerView& server, std::vector<Change> changes,
        Seen& seen)
      : inner_(std::move(app)), pointer_(pointer), server_(server), changes_(std::move(changes)), seen_(seen) {
    inner_.app().engine.launch = [](const std::string&, std::function<void()>) { return true; };
    inner_.app().active_doc().source.reset();
  }
  void update(shell::Frame& frame) override {
    // On a loaded machine a double click spans slow frames: allow a slow hand's pace.
    ImGui::GetIO().MouseDoubleClickTime = 2.0f;
    inner_.update(frame);
    frame.commands.repaint_now();  // keep frames coming while the script runs
    const auto now = Clock::now();
    ++frames_in_phase_;
    if (now - phase_started_ > 60s) {
      seen_.stuck_at = phase_name();
      frame.commands.close = true;
      return;
    }
    GLFWwindow* w = glfwGetCurrentContext();
    const ::Window xw = glfwGetX11Window(w);
    const Change* change = next_ < changes_.size() ? &changes_[next_] : nullptr;
    switch (phase_) {
      case Phase::Opening:
        if (frames_in_phase_ > 5 && glfwGetWindowAttrib(w, GLFW_FOCUSED) == GLFW_TRUE) {
          seen_.depth = server_.depth(xw);
          enter(Phase::Settling);
        }
        break;
      case Phase::Changing:
        if (frames_in_phase_ == 1) {
          before_w_ = frame.input.inner_w;
          before_h_ = frame.input.inner_h;
        }
        if (change->by == Change::By::Resize) {
          server_.resize(xw, change->w, change->h);
          enter(Phase::Awaiting);
        } else if (now - last_click_ > 2500ms) {  // well past the double-click time
          point_at_header(w);
          if (clicks(2)) {
            last_click_ = now;
            enter(Phase::Awaiting);
          }
        }
        break;
      case Phase::Awaiting: {
        // A maximised window is larger than it was; any other takes the size asked for.
        const bool size_ok = change->w == 0 ? frame.input.inner_w > before_w_ && frame.input.inner_h > before_h_
                                            : frame.input.inner_w == static_cast<float>(change->w) &&
                                                  frame.input.inner_h == static_cast<float>(change->h);
        const auto [sw, sh] = server_.size(xw);
        if (size_ok && frame.input.maximised == change->maximised && sw == static_cast<int>(frame.input.inner_w) &&
            sh == static_cast<int>(frame.input.inner_h))
          enter(Phase::Settling);
        break;
      }
      case Phase::Settling:
        // The pointer rests on the header's empty part in every copy, so hovering
        // changes nothing between them.
        if (frames_in_phase_ == 1) point_at_header(w);
        if (frames_in_phase_ < 3 || now - grabbed_at_ < 200ms) break;
        grabbed_at_ = now;
        if (auto shot = server_.grab(xw)) {
          if (last_grab_ && *shot == *last_grab_) {
            seen_.shots[opened_kept_ ? change->name : "started"] = std::move(*shot);
            last_grab_.reset();
            if (opened_kept_) ++next_;
            opened_kept_ = true;
            if (next_ == changes_.size()) {
              seen_.finished = true;
              frame.commands.close = true;
            } else {
              enter(Phase::Changing);
            }
          } else {
            last_grab_ = std::move(shot);
          }
        }
        break;
    }
  }
  void save() override {}

 private:
  enum class Phase { Opening, Changing, Awaiting, Settling };

  void enter(Phase p) {
    phase_ = p;
    frames_in_phase_ = 0;
    phase_started_ = Clock::now();
  }
  std::string phase_name() const {
    const std::string of = next_ < changes_.size() && opened_kept_ ? " of " + changes_[next_].name : "";
    switch (phase_) {
      case Phase::Opening:
        return "the window to open";
      case Phase::Changing:
        return "the change" + of;
      case Phase::Awaiting:
        return "the new size" + of;
      case Phase::Settling:
        return "a settled picture" + of;
    }
    return "";
  }
  void point_at_header(GLFWwindow* w) {
    int wx = 0;
    int wy = 0;
    glfwGetWindowPos(w, &wx, &wy);
    pointer_.move(wx + 700, wy + 15);
  }
  bool clicks(int count) { return clicks_.step(pointer_, ImGui::GetIO().MouseDown[0], count); }

  AppWindow inner_;
  XPointer& pointer_;
  ServerView& server_;
  std::vector<Change> changes_;
  Seen& seen_;
  std::size_t next_ = 0;
  bool opened_kept_ = false;  // the window as it opened is kept
  float before_w_ = 0.0f;    // the inner size before the change under way
  float before_h_ = 0.0f;
  Phase phase_ = Phase::Opening;
  int frames_in_phase_ = 0;
  Clock::time_point phase_started_ = Clock::now();
  Clock::time_point grabbed_at_{};
  Clock::time_point last_click_{};
  std::optional<ServerShot> last_grab_;
  PacedClicks clicks_;
};

// Runs the application in a window of `w` x `h` (the default size for 0) through
// `changes`; gives what it saw.
Seen run_grown(const std::string& display, int w, int h, std::vector<Change> changes) {
  Seen seen;
  ::setenv("DISPLAY", display.c_str(), 1);
  XPointer pointer(display);
  ServerView server(display);
  const auto dir = shell::private_temp_dir("quorvane-window-growth-");
  if (!pointer.ok() || !server.ok() || !dir.ok()) {
    seen.stuck_at = "the X server's test extension or a private folder";
    return seen;
  }
  shell::FakePlatform platform;
  WindowOptions options;
  if (w > 0) options.size = {static_cast<float>(w), static_cast<float>(h)};
  const auto result = run_window(options, platform, [&](const shell::WindowContext& ctx) {
    auto app = std::make_unique<shell::App>(
        shell::AppStart{ctx.gpu, ctx.platform, std::nullopt, *dir, shell::Lang::En, ctx.wake});
    return std::make_unique<Grown>(std::move(app), pointer, server, std::move(changes), seen);
  });
  std::filesystem::remove_all(*dir);
  if (!result.ok()) seen.stuck_at = "the window: " + result.error();
  return seen;
}

// Rows from the top that are pure black from end to end.
int black_rows_on_top(const ServerShot& s) {
  int rows = 0;
  for (; rows < s.h; ++rows) {
    const auto row = s.px.begin() + static_cast<std::ptrdiff_t>(rows) * s.w;
    if (std::any_of(row, row + s.w, [](std::uint32_t p) { return p != 0; })) break;
  }
  return rows;
}

// The share of the pixels of two copies of one size that differ by more than a little
// in some channel.
double differing_share(const ServerShot& a, const ServerShot& b) {
  std::size_t differ = 0;
  for (std::size_t i = 0; i < a.px.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int ca = static_cast<int>((a.px[i] >> shift) & 0xff);
      const int cb = static_cast<int>((b.px[i] >> shift) & 0xff);
      if (std::abs(ca - cb) > 8) {
        ++differ;
        break;
      }
    }
  }
  return a.px.empty() ? 1.0 : static_cast<double>(differ) / static_cast<double>(a.px.size());
}

// The two ways a frame reaches the window on a software renderer: read back and put on
// the window through the X server where the window's pixels take 32 bits, and the swap
// where they take 16 (a display without the compositing extension has no 32-bit visual).
struct Route {
  std::string name;
  std::string depth;  // of the display
  std::vector<std::string> more;
  bool swap = false;
};

// Named by its name in the test's output.
void PrintTo(const Route& route, std::ostream* out) { *out << route.name; }

class WindowGrowth : public ::testing::TestWithParam<Route> {};

TEST_P(WindowGrowth, AGrownWindowShowsWhatAWindowStartedAtItsSizeShows) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  const Route& route = GetParam();
  Seen grown;
  {
    const Xvfb x("1920x1200x" + route.depth, route.more);
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const WindowManager wm(x.display());
    ASSERT_TRUE(wm.ready()) << "the window manager (openbox) did not start";
    // The window opens at its default size, 1360 x 860.
    grown = run_grown(x.display(), 0, 0,
                      {{"resized", Change::By::Resize, 1600, 1000, false},
                       {"maximised", Change::By::HeaderDoubleClick, 0, 0, true},
                       {"restored", Change::By::HeaderDoubleClick, 1600, 1000, false},
                       // kept only so that the window is drawn small before it grows again
                       {"shrunk", Change::By::Resize, 1280, 760, false},
                       {"grown again", Change::By::Resize, 1600, 1000, false}});
  }
  ASSERT_TRUE(grown.finished) << "stuck waiting for " << grown.stuck_at;
  // The read back serves only 32-bit pixels.
  EXPECT_EQ(grown.depth == 16, route.swap) << "the window's depth is " << grown.depth;
  const ServerShot& maximised = grown.shots.at("maximised");
  ASSERT_GT(maximised.w, 1600);

  // The windows started at those sizes open on a larger screen: a window as large as a
  // maximised one does not fit beside its frame on the first, and the window manager
  // would make it smaller.
  const Xvfb x("2560x1600x" + route.depth, route.more);
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  const WindowManager wm(x.display());
  ASSERT_TRUE(wm.ready()) << "the window manager (openbox) did not start";
  const Seen started = run_grown(x.display(), 1600, 1000, {});
  ASSERT_TRUE(started.finished) << "stuck waiting for " << started.stuck_at;
  const Seen started_maximal = run_grown(x.display(), maximised.w, maximised.h, {});
  ASSERT_TRUE(started_maximal.finished) << "stuck waiting for " << started_maximal.stuck_at;

  // Grown and started windows are drawn by one path: were it to show nothing, they would
  // agree. The references show the interface in every quarter of the window.
  for (const auto& [name, reference] : {std::pair{"started", &started}, {"started maximal", &started_maximal}}) {
    SCOPED_TRACE(name);
    EXPECT_GE(fewest_colours_in_a_quarter(reference->shots.at("started")), 32u);
  }
  for (const auto& [name, reference] :
       std::vector<std::pair<std::string, const ServerShot*>>{{"resized", &started.shots.at("started")},
                                                              {"maximised", &started_maximal.shots.at("started")},
                                                              {"restored", &started.shots.at("started")},
                                                              {"grown again", &started.shots.at("started")}}) {
    SCOPED_TRACE(name);
    const ServerShot& shot = grown.shots.at(name);
    ASSERT_EQ(shot.w, reference->w);
    ASSERT_EQ(shot.h, reference->h);
    EXPECT_EQ(black_rows_on_top(shot), black_rows_on_top(*reference));
    EXPECT_LT(differing_share(shot, *reference), 0.02);
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, WindowGrowth,
                         ::testing::Values(Route{"ReadBack", "24", {}, false},
                                           Route{"Swap", "16", {"-extension", "Composite"}, true}),
                         [](const ::testing::TestParamInfo<Route>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvane::ui
