#include "app/ui/app_window.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <mutex>
#include <condition_variable>

#include "app/gpu/tests/gpu_fixture.h"
#include "app/io/files.h"
#include "app/io/store.h"
#include "app/shell/gtk_platform.h"
#include "app/shell/icon.h"
#include "app/ui/preset_library.h"
#include "app/tests/lease_holder.h"
#include "app/tests/read_back.h"
#include "app/ui/tests/item_paths.h"
#include "app/ui/tests/window_session.h"
#include "app/ui/tests/xvfb.h"
#include "app/ui/frame.h"
#include "app/ui/widgets/ui.h"
#include "app/ui/window.h"
#include "core/codec.h"
#include "core/presets.h"
#include "core/unicode.h"
// last: Xlib's macros
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xutil.h>
#include "app/ui/tests/x_pointer.h"

namespace quorvane::ui {
namespace {

// One X server for the whole program: GTK keeps its first display connection for the
// life of the process, so every test that runs the desktop services shares it.
const Xvfb& shared_xvfb() {
  static const Xvfb server;
  return server;
}

// What the window showed of the application; it outlives the application.
struct Seen {
  int frames = 0;
  float inner_w = 0.0f;
  float inner_h = 0.0f;
  std::vector<std::string> titles;
  bool saved = false;
};

// The application as the program runs it, watched from outside: its frames, the titles
// it sends; it closes the window a few frames after the first. Jobs are not started,
// so no worker outlives the test.
class Watched final : public shell::WindowApp {
 public:
  Watched(std::unique_ptr<shell::App> app, Seen& seen) : inner_(std::move(app)), seen_(seen) {
    inner_.app().engine.launch = [](const std::string&, std::function<void()>) { return true; };
  }
  void update(shell::Frame& frame) override {
    inner_.update(frame);
    ++seen_.frames;
    if (seen_.frames == 1) {
      seen_.inner_w = frame.input.inner_w;
      seen_.inner_h = frame.input.inner_h;
    }
    if (frame.commands.title) seen_.titles.push_back(*frame.commands.title);
    if (seen_.frames >= 3) frame.commands.close = true;
  }
  void save() override {
    inner_.save();
    seen_.saved = true;
  }
  std::chrono::seconds auto_save_interval() const override { return inner_.auto_save_interval(); }
  shell::Color32 clear_color() const override { return inner_.clear_color(); }
  bool persist_ui_memory() const override { return inner_.persist_ui_memory(); }

 private:
  AppWindow inner_;
  Seen& seen_;
};

TEST(AppWindow, OpensOnTheDemonstrationPictureAndClosesCleanlyUnderXvfb) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  const Xvfb& x = shared_xvfb();
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  const auto dir = shell::private_temp_dir("quorvane-app-window-");
  ASSERT_TRUE(dir.ok()) << dir.error();

  const auto platform = shell::make_gtk_platform();
  WindowOptions options;
  options.icons = shell::window_icons();
  options.state_dir = *dir;
  Seen seen;
  const auto result = run_window(options, *platform, [&](const shell::WindowContext& ctx) {
    auto app = std::make_unique<shell::App>(
        shell::AppStart{ctx.gpu, ctx.platform, std::nullopt, *dir, shell::Lang::En, ctx.wake});
    return std::make_unique<Watched>(std::move(app), seen);
  });
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(seen.frames, 3);
  EXPECT_EQ(seen.inner_w, 1360.0f);
  EXPECT_EQ(seen.inner_h, 860.0f);
  EXPECT_EQ(seen.titles, (std::vector<std::string>{"demo.png — Quorvane"}));  // sent once
  // Closing saved the settings, the working state and the toolkit's memory.
  EXPECT_TRUE(seen.saved);
  for (const char* name : {"settings.json", "last-state.json", "gui.ini"})
    EXPECT_TRUE(std::filesystem::exists(*dir / name)) << name;
  EXPECT_FALSE(std::filesystem::exists(*dir / "presets.json"));
  std::filesystem::remove_all(*dir);
}

// The application as the program runs it, with what it said at the start and every
// setting it keeps changed in its first frame; it closes the window at its third.
class ChangesAll final : public shell::WindowApp {
 public:
  ChangesAll(std::unique_ptr<shell::App> app, std::string& said) : inner_(std::move(app)), said_(said) {
    inner_.app().engine.launch = [](const std::string&, std::function<void()>) { return true; };
  }
  void update(shell::Frame& frame) override {
    shell::App& app = inner_.app();
    if (++frames_ == 1) {
      said_ = app.toast ? app.toast->text : "";
      app.settings.rulers = !app.settings.rulers;
      app.settings_dirty = true;
      app.active_doc().state.img.bright = -0.25f;
      app.active_doc().mark_changed(app.now());
    }
    inner_.update(frame);
    if (frames_ >= 3) frame.commands.close = true;
  }
  void save() override { inner_.save(); }
  void ui_memory_left_alone(std::string error) override { inner_.ui_memory_left_alone(std::move(error)); }

 private:
  AppWindow inner_;
  std::string& said_;
  int frames_ = 0;
};

// A per-user file another program holds from before the start to after the close, the
// toolkit's memory among them, is left exactly as it was through a whole run of the
// window and its closing save; the start says so, once, for every file so left. The
// files that were read are written as ever.
TEST(AppWindow, AUserFileHeldThroughARunIsLeftAsItWas) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  const Xvfb& x = shared_xvfb();
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  const std::vector<std::vector<std::string>> cases = {
      {"settings.json"}, {"last-state.json"}, {"gui.ini"}, {"settings.json", "gui.ini"}};
  const std::vector<std::string> names = {"settings.json", "last-state.json", "gui.ini"};
  for (const std::vector<std::string>& held : cases) {
    SCOPED_TRACE(held.size() == 1 ? held[0] : held[0] + " and " + held[1]);
    const auto dir = shell::private_temp_dir("quorvane-app-held-");
    ASSERT_TRUE(dir.ok()) << dir.error();
    store::Settings settings;
    settings.lang = shell::Lang::En;
    settings.save(*dir);
    store::save_last_state(*dir, {});
    ASSERT_TRUE(files::write_file(*dir / "gui.ini", "[Window][Debug##Default]\nPos=60,60\nSize=400,400\n"));
    std::map<std::string, std::string> before;
    for (const std::string& name : names) before[name] = *files::read_file(*dir / name, test::kReadBack);
    std::vector<std::unique_ptr<test::LeaseHolder>> holders;
    std::string listed;
    for (const std::string& name : held) {
      holders.push_back(std::make_unique<test::LeaseHolder>(*dir / name, std::chrono::seconds(30)));
      if (!holders.back()->leased()) GTEST_SKIP() << "this file system takes no lease";
      listed += (listed.empty() ? "" : "; ") + (*dir / name).string() + " : in use by another program";
    }

    const auto platform = shell::make_gtk_platform();
    WindowOptions options;
    options.state_dir = *dir;
    std::string said;
    const auto result = run_window(options, *platform, [&](const shell::WindowContext& ctx) {
      auto app = std::make_unique<shell::App>(
          shell::AppStart{ctx.gpu, ctx.platform, std::nullopt, *dir, shell::Lang::En, ctx.wake});
      return std::make_unique<ChangesAll>(std::move(app), said);
    });
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(said, "Files left as they are, neither read nor written over in this session: " + listed);

    // The last first: a holder's child keeps the pipes of those made before it open.
    while (!holders.empty()) holders.pop_back();
    for (const std::string& name : names) {
      const bool left = std::find(held.begin(), held.end(), name) != held.end();
      EXPECT_EQ(files::read_file(*dir / name, test::kReadBack) == before[name], left) << name;
    }
    std::filesystem::remove_all(*dir);
  }
}

// The GPU thread held in a command of its own from the first frame, while the
// demonstration picture waits to be screened behind it: the window's frames go on, and
// the hold ends once enough of them came (or a watchdog gives up on them).
struct Hold {
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
  bool entered = false;
  bool watchdog_released = false;  // nothing else let the GPU thread go in time
  void release() {
    const std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
};

struct HeldSeen {
  int frames_while_held = 0;
  double longest_gap_s = 0.0;
  bool hold_entered = false;
  bool finished = false;
};

class HeldGpu final : public shell::WindowApp {
 public:
  HeldGpu(std::unique_ptr<shell::App> app, std::shared_ptr<Hold> hold, HeldSeen& seen)
      : inner_(std::move(app)), hold_(std::move(hold)), seen_(seen) {
    inner_.app().engine.launch = [](const std::string&, std::function<void()>) { return true; };
  }
  void update(shell::Frame& frame) override {
    const auto now = std::chrono::steady_clock::now();
    if (!held_) {
      held_ = inner_.app().gpu->run_after({}, [hold = hold_] {
        std::unique_lock lock(hold->m);
        hold->entered = true;
        hold->cv.wait(lock, [&] { return hold->released; });
      });
      held_at_ = now;
    } else if (!released_) {
      ++seen_.frames_while_held;
      seen_.longest_gap_s = std::max(seen_.longest_gap_s, std::chrono::duration<double>(now - last_).count());
      if (seen_.frames_while_held >= 20 && now - held_at_ > std::chrono::seconds(1)) {
        {
          const std::lock_guard lock(hold_->m);
          seen_.hold_entered = hold_->entered;
        }
        hold_->release();
        released_ = true;
      }
    } else if (++after_ >= 3) {
      seen_.finished = true;
      frame.commands.close = true;
    }
    last_ = now;
    inner_.update(frame);
    frame.commands.repaint_now();
  }
  void save() override {}

 private:
  AppWindow inner_;
  std::shared_ptr<Hold> hold_;
  HeldSeen& seen_;
  bool held_ = false;
  bool released_ = false;
  int after_ = 0;
  std::chrono::steady_clock::time_point held_at_;
  std::chrono::steady_clock::time_point last_;
};

// Runs the application in a window on the shared X server, with a per-user folder of
// its own that is removed afterwards: `wrap` sets the application up and returns the
// window application that drives it.
quorvane_core::Result<void> run_app_window(
    const std::string& folder_prefix,
    const std::function<std::unique_ptr<shell::WindowApp>(std::unique_ptr<shell::App>)>& wrap) {
  const auto dir = shell::private_temp_dir(folder_prefix);
  if (!dir.ok()) return quorvane_core::fail(dir.error());
  const auto platform = shell::make_gtk_platform();
  WindowOptions options;
  options.state_dir = *dir;
  auto result = run_window(options, *platform, [&](const shell::WindowContext& ctx) {
    return wrap(std::make_unique<shell::App>(
        shell::AppStart{ctx.gpu, ctx.platform, std::nullopt, *dir, shell::Lang::En, ctx.wake}));
  });
  std::filesystem::remove_all(*dir);
  if (!result.ok()) return quorvane_core::fail(result.error());
  return {};
}

// The application until its canvas shows the finished halftone; that frame asks for a
// picture of the window, which the next frame receives before closing the window.
class UntilShown final : public shell::WindowApp {
 public:
  struct Shot {
    image::Rgba window;
    doc::CanvasView view;
    Rect canvas;  // the layout's canvas rectangle, in points
    bool taken = false;
  };
  UntilShown(std::unique_ptr<shell::App> app, Shot& shot) : inner_(std::move(app)), shot_(shot) {}
  void update(shell::Frame& frame) override {
    if (frame.input.screenshot) {
      shot_.window = std::move(*frame.input.screenshot);
      shot_.taken = true;
      frame.commands.close = true;
      return;
    }
    inner_.update(frame);
    const shell::App& app = inner_.app();
    const doc::Doc& d = app.active_doc();
    if (!asked_ && d.render_ready && d.main_tile && app.canvas_textures.showed(d.id, d.render_serial) && !app.render_in_flight) {
      asked_ = true;
      shot_.view = {d.zoom, d.pan};
      shot_.canvas = app_layout(app, frame.input.inner_w, frame.input.inner_h).canvas;
      frame.commands.screenshot = true;
    }
    // Nothing to wait for any more, and no picture asked: give up rather than hang.
    if (!asked_ && ++frames_ > 2000) frame.commands.close = true;
  }
  void save() override {}

 private:
  AppWindow inner_;
  Shot& shot_;
  bool asked_ = false;
  int frames_ = 0;
};

// Mean luminance of the (2r+1)^2 pixels around (x, y) of an RGBA picture.
double mean_luma(const image::Rgba& p, std::int64_t x, std::int64_t y, int r) {
  double sum = 0.0;
  int n = 0;
  for (std::int64_t j = y - r; j <= y + r; ++j) {
    for (std::int64_t i = x - r; i <= x + r; ++i) {
      if (i < 0 || j < 0 || i >= std::int64_t{p.width} || j >= std::int64_t{p.height}) continue;
      const std::uint8_t* px = p.pixels.data() + (static_cast<std::size_t>(j) * p.width + static_cast<std::size_t>(i)) * 4;
      sum += 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2];
      ++n;
    }
  }
  return n == 0 ? 0.0 : sum / n;
}

TEST(AppWindow, TheCanvasShowsTheScreenedDemonstrationPicture) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  const Xvfb& x = shared_xvfb();
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  UntilShown::Shot shot;
  const auto result = run_app_window("quorvane-app-canvas-", [&](std::unique_ptr<shell::App> app) {
    // Amplitude-modulated dots build quickly on the software renderer.
    app->active_doc().state.pat.mode = "am";
    return std::make_unique<UntilShown>(std::move(app), shot);
  });
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(shot.taken) << "the halftone never showed";
  ASSERT_EQ(shot.window.width, 1360u);
  ASSERT_EQ(shot.window.height, 860u);

  const auto png = quorvane_core::codec::png_encode(shot.window.width, shot.window.height, 6, 8,
                                                    shot.window.pixels, std::nullopt);
  ASSERT_TRUE(png.ok());
  const auto path = std::filesystem::current_path() / "app_window_canvas.png";
  ASSERT_TRUE(files::write_file(path, *png).ok());
  std::printf("window with the canvas: %s\n", path.c_str());

  // Where the demonstration picture is darkest and lightest over a 9 x 9 patch, the
  // canvas shows mostly ink and mostly paper.
  const image::Rgba demo = image::demo_image();
  std::array<std::int64_t, 2> dark{0, 0}, light{0, 0};
  double darkest = 1e9, lightest = -1.0;
  for (std::int64_t y = 40; y + 40 < std::int64_t{demo.height}; y += 8) {
    for (std::int64_t xx = 40; xx + 40 < std::int64_t{demo.width}; xx += 8) {
      const double l = mean_luma(demo, xx, y, 4);
      if (l < darkest) darkest = l, dark = {xx, y};
      if (l > lightest) lightest = l, light = {xx, y};
    }
  }
  ASSERT_LT(darkest, 80.0);
  ASSERT_GT(lightest, 170.0);
  // the canvas begins inside its 1 point border and the 18 point rulers; 1 pixel per point
  const auto on_window = [&](std::array<std::int64_t, 2> at) {
    return std::array<std::int64_t, 2>{
        static_cast<std::int64_t>(shot.canvas.x + 19.0f + shot.view.pan[0] + shot.view.zoom * (at[0] + 0.5f)),
        static_cast<std::int64_t>(shot.canvas.y + 19.0f + shot.view.pan[1] + shot.view.zoom * (at[1] + 0.5f))};
  };
  const auto dark_at = on_window(dark);
  const auto light_at = on_window(light);
  const double ink = mean_luma(shot.window, dark_at[0], dark_at[1], 3);
  const double paper = mean_luma(shot.window, light_at[0], light_at[1], 3);
  EXPECT_LT(ink, 90.0) << "at " << dark_at[0] << "," << dark_at[1];
  EXPECT_GT(paper, 150.0) << "at " << light_at[0] << "," << light_at[1];
}

const std::uint8_t* pixel(const image::Rgba& img, std::uint32_t x, std::uint32_t y) {
  return &img.pixels[(std::size_t{y} * img.width + x) * 4];
}

// `shot` as the PNG file `name` in the working folder.
void write_shot(const std::string& name, const image::Rgba& shot) {
  const auto png = quorvane_core::codec::png_encode(shot.width, shot.height, 6, 8, shot.pixels, std::nullopt);
  ASSERT_TRUE(png.ok());
  ASSERT_TRUE(files::write_file(std::filesystem::current_path() / name, *png).ok());
}

// Of the canvas `c` within 20 points of its top-left edges and 2 of its others: the pixels
// that differ markedly between `before` and `after`, and all of them.
std::pair<std::size_t, std::size_t> canvas_change(const image::Rgba& before, const image::Rgba& after, const Rect& c) {
  std::size_t changed = 0;
  std::size_t total = 0;
  for (auto y = static_cast<std::uint32_t>(c.y + 20.0f); y + 2 < static_cast<std::uint32_t>(c.y + c.h); ++y) {
    for (auto px = static_cast<std::uint32_t>(c.x + 20.0f); px + 2 < static_cast<std::uint32_t>(c.x + c.w); ++px) {
      const std::uint8_t* a = pixel(before, px, y);
      const std::uint8_t* b = pixel(after, px, y);
      ++total;
      if (std::abs(a[0] - b[0]) > 48 || std::abs(a[1] - b[1]) > 48 || std::abs(a[2] - b[2]) > 48) ++changed;
    }
  }
  return {changed, total};
}

// The shared X server made the display, and its pointer.
quorvane_core::Result<std::unique_ptr<XPointer>> pointer_on_shared_xvfb() {
  const Xvfb& x = shared_xvfb();
  if (!x.ok()) return quorvane_core::fail("Xvfb did not start");
  ::setenv("DISPLAY", x.display().c_str(), 1);
  auto pointer = std::make_unique<XPointer>(x.display());
  if (!pointer->ok()) return quorvane_core::fail("no test extension on the X server");
  return pointer;
}

// A script on the frames of the application as the program runs it, driving the X
// server's pointer: it sees every frame after the application, keeps where widgets
// landed, collects the two pictures it asks for and gives up after a bounded time
// rather than hang.
class PointerScript : public shell::WindowApp {
 public:
  struct Shots {
    std::optional<image::Rgba> before;
    std::optional<image::Rgba> after;
    Rect canvas;
    std::string failure;  // why the script stopped early
  };

  PointerScript(std::unique_ptr<shell::App> app, XPointer& pointer, Shots& shots)
      : pointer_(pointer), shots_(shots), inner_(std::move(app)), started_(std::chrono::steady_clock::now()) {}

  void update(shell::Frame& frame) override {
    if (!attached_) {
      widgets::attach_item_log(&log_);
      attached_ = true;
    }
    if (frame.input.screenshot) {
      (shots_.before ? shots_.after : shots_.before) = std::move(*frame.input.screenshot);
      frame.input.screenshot.reset();
    }
    log_.clear();
    inner_.update(frame);
    if (!done_) script(frame);
    // The script runs on frames, not only on input, unless it waits for the window to
    // rest.
    if (keep_frames_) frame.commands.repaint_now();
    if (std::chrono::steady_clock::now() - started_ > std::chrono::minutes(5)) stop(frame, "out of time");
  }
  void save() override {}

 protected:
  // One step of the script per frame, until it stops.
  virtual void script(shell::Frame& frame) = 0;

  void stop(shell::Frame& frame, std::string why = {}) {
    if (!done_ && shots_.failure.empty()) shots_.failure = std::move(why);
    done_ = true;
    frame.commands.close = true;
  }

  static bool settled_with_tile(const shell::App& app) {
    const doc::Doc& d = app.active_doc();
    return doc::settled(d) && d.main_tile && d.main_tile->tile && app.canvas_textures.showed(d.id, d.render_serial) && !app.render_in_flight;
  }

  // Where the left panel's item at `path` landed in this frame, or null.
  const widgets::ItemLog::Item* left_item(std::initializer_list<IdPart> path) const {
    ImGuiWindow* scroll = window_named("left/scroll_");
    return scroll != nullptr ? log_.find(id_path(scroll->ID, path)) : nullptr;
  }

  // Starts moving the pointer to `target` (window points).
  void aim(ImVec2 target) {
    // The pointer sits on whole pixels: a target half a pixel off could never be reached.
    target_ = aim_ = ImVec2(std::floor(target.x), std::floor(target.y));
    waited_ = 0;
    pointer_.move(static_cast<int>(aim_.x), static_cast<int>(aim_.y));
  }
  // True once the window sees the pointer at the target; meanwhile corrects the aim by
  // what was missed (the window need not sit at the screen's origin), keeping the
  // window's offset from the screen in `offset_`.
  bool reached(shell::Frame& frame) {
    const ImGuiIO& io = ImGui::GetIO();
    if (std::fabs(io.MousePos.x - target_.x) < 0.5f && std::fabs(io.MousePos.y - target_.y) < 0.5f) return true;
    if (++waited_ % 20 == 0 && ImGui::IsMousePosValid()) {
      aim_ = ImVec2(aim_.x + target_.x - io.MousePos.x, aim_.y + target_.y - io.MousePos.y);
      offset_ = ImVec2(aim_.x - target_.x, aim_.y - target_.y);
      pointer_.move(static_cast<int>(aim_.x), static_cast<int>(aim_.y));
    }
    if (waited_ > 200) {
      char where[160];
      std::snprintf(where, sizeof where, "the pointer never reached its target (%.0f, %.0f); it is at (%.0f, %.0f)",
                    target_.x, target_.y, io.MousePos.x, io.MousePos.y);
      stop(frame, where);
    }
    return false;
  }

  shell::App& app() { return inner_.app(); }
  const widgets::ItemLog& log() const { return log_; }

  XPointer& pointer_;
  Shots& shots_;
  ImVec2 offset_;
  int waited_ = 0;
  bool keep_frames_ = true;

 private:
  AppWindow inner_;
  widgets::ItemLog log_;
  bool attached_ = false;
  bool done_ = false;
  ImVec2 target_, aim_;
  std::chrono::steady_clock::time_point started_;
};

// Once the first halftone shows, a picture of the window; then the pointer presses on the
// track of the reaction-diffusion feed slider, drags along it and lets go; once the new
// pattern has been rendered, a second picture.
class FeedDrag final : public PointerScript {
 public:
  struct Seen : Shots {
    float feed_before = 0.0f;
    float feed_after = 0.0f;
    std::string preset_after;
    double ms_release_to_picture = 0.0;
  };

  FeedDrag(std::unique_ptr<shell::App> app, XPointer& pointer, Seen& seen)
      : PointerScript(std::move(app), pointer, seen), seen_(seen) {}

 private:
  enum class Stage { Settle, ShotBefore, Hover, Press, Drag, Release, Wait, ShotAfter };

  void script(shell::Frame& frame) override {
    shell::App& a = app();
    doc::Doc& d = a.active_doc();
    const ImGuiIO& io = ImGui::GetIO();
    switch (stage_) {
      case Stage::Settle:
        if (!settled_with_tile(a)) return;
        seen_.canvas = app_layout(a, frame.input.inner_w, frame.input.inner_h).canvas;
        frame.commands.screenshot = true;
        stage_ = Stage::ShotBefore;
        return;
      case Stage::ShotBefore: {
        if (!seen_.before) return;
        seen_.feed_before = d.state.pat.F;
        tile_before_ = d.main_tile->tile;
        const widgets::ItemLog::Item* track = left_item({"pattern", a.i18n.t("feed"), "track"});
        if (track == nullptr) return stop(frame, "the feed slider was not drawn");
        const float y = (track->min.y + track->max.y) * 0.5f;
        const float usable = track->max.x - track->min.x - 11.0f;
        from_ = ImVec2(track->min.x + 5.5f + 0.45f * usable, y);
        to_ = ImVec2(std::floor(track->min.x + 5.5f + 0.25f * usable), std::floor(y));
        aim(from_);
        stage_ = Stage::Hover;
        return;
      }
      case Stage::Hover:
        if (!reached(frame)) return;
        pointer_.primary(true);
        stage_ = Stage::Press;
        waited_ = 0;
        return;
      case Stage::Press:
        if (io.MouseDown[0]) {
          stage_ = Stage::Drag;
          waited_ = 0;
        } else if (++waited_ > 200) {
          stop(frame, "the press never arrived");
        }
        return;
      case Stage::Drag: {
        constexpr int steps = 8;
        ++waited_;
        const float f = static_cast<float>(waited_) / steps;
        pointer_.move(static_cast<int>(from_.x + (to_.x - from_.x) * f + offset_.x),
                      static_cast<int>(from_.y + offset_.y));
        if (waited_ < steps) return;
        stage_ = Stage::Release;
        waited_ = 0;
        return;
      }
      case Stage::Release:
        // Let go once the window has seen the pointer at the end of the drag.
        if (std::fabs(io.MousePos.x - to_.x) >= 0.5f) {
          if (++waited_ > 200) stop(frame, "the drag never reached its end");
          return;
        }
        pointer_.primary(false);
        released_ = std::chrono::steady_clock::now();
        stage_ = Stage::Wait;
        return;
      case Stage::Wait:
        if (io.MouseDown[0] || !settled_with_tile(a) || d.main_tile->tile == tile_before_) return;
        seen_.feed_after = d.state.pat.F;
        seen_.preset_after = d.state.pat.preset;
        seen_.ms_release_to_picture =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - released_).count();
        frame.commands.screenshot = true;
        stage_ = Stage::ShotAfter;
        return;
      case Stage::ShotAfter:
        if (seen_.after) stop(frame);
        return;
    }
  }

  Seen& seen_;
  Stage stage_ = Stage::Settle;
  ImVec2 from_, to_;
  std::shared_ptr<const quorvane_core::Tile> tile_before_;
  std::chrono::steady_clock::time_point released_;
};

TEST(AppWindow, DraggingTheFeedSliderChangesTheCanvas) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  auto made = pointer_on_shared_xvfb();
  ASSERT_TRUE(made.ok()) << made.error();
  XPointer& pointer = **made;
  FeedDrag::Seen seen;
  const auto result = run_app_window("quorvane-app-feed-", [&](std::unique_ptr<shell::App> app) {
    // A small reaction-diffusion tile grown briefly, so each pattern job is quick on
    // the software renderer.
    quorvane_core::params::PatParams& pat = app->active_doc().state.pat;
    pat.w = pat.h = 96;
    pat.size = 1.0f;
    pat.time = 2.0f;
    return std::make_unique<FeedDrag>(std::move(app), pointer, seen);
  });
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(seen.failure.empty()) << seen.failure;
  ASSERT_TRUE(seen.before && seen.after);
  std::printf("feed %.4f -> %.4f, new picture %.0f ms after the release\n", seen.feed_before, seen.feed_after,
              seen.ms_release_to_picture);
  EXPECT_NE(seen.feed_after, seen.feed_before);
  EXPECT_NEAR(seen.feed_after, 0.01f + 0.07f * 0.25f, 0.0015f);
  EXPECT_EQ(seen.preset_after, "custom");
  // The pattern job waits for the pause after the last edit.
  EXPECT_GE(seen.ms_release_to_picture, 160.0);

  for (const auto& [name, shot] : {std::pair{"feed_before.png", &*seen.before}, {"feed_after.png", &*seen.after}}) {
    write_shot(name, *shot);
  }
  // Pixels of the canvas that changed markedly between the two pictures.
  const auto [changed, total] = canvas_change(*seen.before, *seen.after, seen.canvas);
  std::printf("canvas pixels changed: %zu of %zu\n", changed, total);
  EXPECT_GT(changed, total / 50);
}

// The application showing a colourful picture in one ink; once its halftone shows,
// the pointer opens the ink-mode combo of the right panel and chooses "cmyk", and
// the window is pictured again when that render has settled.
class ChoosesCmyk final : public shell::WindowApp {
 public:
  struct Shots {
    std::optional<image::Rgba> one_ink;
    std::optional<image::Rgba> four_inks;
    Rect image;  // where the picture shows in the window, in points
    std::string mode;
  };
  ChoosesCmyk(std::unique_ptr<shell::App> app, Shots& shots, XPointer& pointer)
      : inner_(std::move(app)), shots_(shots), pointer_(pointer) {}

  void update(shell::Frame& frame) override {
    if (frame.input.screenshot) {
      (step_ == Step::ShotOneInk ? shots_.one_ink : shots_.four_inks) = std::move(frame.input.screenshot);
      step_ = step_ == Step::ShotOneInk ? Step::OpenCombo : Step::Done;
    }
    // The controls the frame names, for the clicks below.
    log_.clear();
    widgets::attach_item_log(&log_);
    inner_.update(frame);
    const shell::App& app = inner_.app();
    const doc::Doc& d = app.active_doc();
    shots_.mode = d.state.img.mode;
    const bool shown = doc::settled(d) && d.main_tile && app.canvas_textures.showed(d.id, d.render_serial) && !app.render_in_flight;
    switch (step_) {
      case Step::WaitOneInk:
      case Step::WaitFourInks:
        if (shown && d.state.img.mode == (step_ == Step::WaitOneInk ? "k" : "cmyk") && ++calm_ > 3) {
          calm_ = 0;
          // the canvas begins inside its 1 point border and the 18 point rulers
          const Rect canvas = app_layout(app, frame.input.inner_w, frame.input.inner_h).canvas;
          shots_.image = {canvas.x + 19.0f + d.pan[0], canvas.y + 19.0f + d.pan[1],
                          d.zoom * static_cast<float>(d.render_w), d.zoom * static_cast<float>(d.render_h)};
          frame.commands.screenshot = true;
          step_ = step_ == Step::WaitOneInk ? Step::ShotOneInk : Step::ShotFourInks;
        }
        break;
      case Step::OpenCombo:
        if (click("inkMode", 0.75f)) step_ = Step::Choose;
        break;
      case Step::Choose:
        if (click("option:cmyk", 0.5f)) step_ = Step::WaitFourInks;
        break;
      case Step::ShotOneInk:
      case Step::ShotFourInks:
        break;
      case Step::Done:
        frame.commands.close = true;
        break;
    }
    // The window waits for events when nothing is due: keep the frames coming.
    frame.commands.repaint_now();
    if (++frames_ > 6000) frame.commands.close = true;
  }
  void save() override {}

 private:
  enum class Step { WaitOneInk, ShotOneInk, OpenCombo, Choose, WaitFourInks, ShotFourInks, Done };

  // A click on the control named `name`, one event at a time: the pointer moves there
  // once the control stands where it stood the frame before (a pop-up is placed in its
  // second frame), the button goes down once the window has seen the pointer there, up
  // once it has seen it down; true once it has seen it up. However slowly the X server
  // delivers the events, no two of them meet in one frame.
  bool click(std::string_view name, float fx) {
    const ImGuiIO& io = ImGui::GetIO();
    switch (click_phase_) {
      case 0: {
        const auto r = widgets::named_item(name);
        const bool still = r && last_rect_ && r->Min.x == last_rect_->Min.x && r->Min.y == last_rect_->Min.y;
        last_rect_ = r;
        if (!still) return false;  // not drawn yet, or still being placed
        target_ = ImVec2(std::floor(r->Min.x + (r->Max.x - r->Min.x) * fx), std::floor((r->Min.y + r->Max.y) * 0.5f));
        int wx = 0, wy = 0;
        glfwGetWindowPos(glfwGetCurrentContext(), &wx, &wy);
        pointer_.move(wx + static_cast<int>(target_.x), wy + static_cast<int>(target_.y));
        click_phase_ = 1;
        return false;
      }
      case 1:
        if (std::abs(io.MousePos.x - target_.x) < 1.0f && std::abs(io.MousePos.y - target_.y) < 1.0f) {
          pointer_.primary(true);
          click_phase_ = 2;
        }
        return false;
      case 2:
        if (io.MouseDown[0]) {
          pointer_.primary(false);
          click_phase_ = 3;
        }
        return false;
      default:
        if (io.MouseDown[0]) return false;
        click_phase_ = 0;
        last_rect_.reset();
        return true;
    }
  }

  AppWindow inner_;
  Shots& shots_;
  XPointer& pointer_;
  widgets::ItemLog log_;
  Step step_ = Step::WaitOneInk;
  int click_phase_ = 0;
  std::optional<ImRect> last_rect_;  // where the control to click stood the frame before
  ImVec2 target_;                    // where the pointer was sent, in points
  int calm_ = 0;
  int frames_ = 0;
};

// Pixels of the picture shown in `image` (inside its edges) whose channels differ by more
// than 60: ink of a colour, not black, grey or paper.
std::size_t coloured_pixels(const image::Rgba& shot, const Rect& image) {
  std::size_t n = 0;
  const auto x0 = static_cast<std::uint32_t>(std::max(image.x + 2.0f, 0.0f));
  const auto y0 = static_cast<std::uint32_t>(std::max(image.y + 2.0f, 0.0f));
  const auto x1 = std::min(static_cast<std::uint32_t>(std::max(image.x + image.w - 2.0f, 0.0f)), shot.width);
  const auto y1 = std::min(static_cast<std::uint32_t>(std::max(image.y + image.h - 2.0f, 0.0f)), shot.height);
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::uint8_t* p = shot.pixels.data() + (std::size_t{y} * shot.width + x) * 4;
      const int hi = std::max({p[0], p[1], p[2]});
      const int lo = std::min({p[0], p[1], p[2]});
      if (hi - lo > 60) ++n;
    }
  }
  return n;
}

TEST(AppWindow, ChoosingCmykInTheRightPanelPrintsInFourColouredInks) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  auto made = pointer_on_shared_xvfb();
  ASSERT_TRUE(made.ok()) << made.error();
  XPointer& pointer = **made;
  ChoosesCmyk::Shots shots;
  const auto result = run_app_window("quorvane-app-cmyk-", [&](std::unique_ptr<shell::App> app) {
    // Amplitude-modulated dots build quickly on the software renderer.
    app->active_doc().state.pat.mode = "am";
    app->settings.minimap = false;  // it shows the unscreened picture over the canvas
    // Hues across, lighter downwards: every process ink has work to do.
    constexpr std::uint32_t w = 600, h = 400;
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 255);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t xx = 0; xx < w; ++xx) {
        std::uint8_t* p = px.data() + (std::size_t{y} * w + xx) * 4;
        const float t = static_cast<float>(xx) / w, s = static_cast<float>(y) / h;
        p[0] = static_cast<std::uint8_t>(255.0f * (t < 0.5f ? 1.0f - 2.0f * t : 0.0f) * (1.0f - s) + 255.0f * s * 0.5f);
        p[1] = static_cast<std::uint8_t>(255.0f * (t < 0.5f ? 2.0f * t : 2.0f - 2.0f * t) * (1.0f - s) + 255.0f * s * 0.5f);
        p[2] = static_cast<std::uint8_t>(255.0f * (t < 0.5f ? 0.0f : 2.0f * t - 1.0f) * (1.0f - s) + 255.0f * s * 0.5f);
      }
    }
    app->set_document_image(doc::Source::from_rgba(w, h, std::move(px), "hues.png"), false);
    return std::make_unique<ChoosesCmyk>(std::move(app), shots, pointer);
  });
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(shots.one_ink) << "the one-ink halftone never showed";
  ASSERT_TRUE(shots.four_inks) << "the four-ink halftone never showed; the mode is " << shots.mode;
  EXPECT_EQ(shots.mode, "cmyk");
  for (const auto& [shot, name] : {std::pair{&*shots.one_ink, "app_window_one_ink.png"},
                                   std::pair{&*shots.four_inks, "app_window_cmyk.png"}}) {
    const auto png = quorvane_core::codec::png_encode(shot->width, shot->height, 6, 8, shot->pixels, std::nullopt);
    ASSERT_TRUE(png.ok());
    const auto path = std::filesystem::current_path() / name;
    ASSERT_TRUE(files::write_file(path, *png).ok());
    std::printf("window: %s\n", path.c_str());
  }
  const std::size_t image_px = static_cast<std::size_t>(shots.image.w * shots.image.h);
  ASSERT_GT(image_px, 10000u);
  EXPECT_EQ(coloured_pixels(*shots.one_ink, shots.image), 0u);
  EXPECT_GT(coloured_pixels(*shots.four_inks, shots.image), image_px / 5);
}

// A drag source on an X connection of its own, speaking the X drag-and-drop protocol
// to the window that accepts drops, as a file manager does.
class DragSource {
 public:
  DragSource() : display_(XOpenDisplay(nullptr)) {
    if (display_ != nullptr) source_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  }
  ~DragSource() {
    if (display_ == nullptr) return;
    XDestroyWindow(display_, source_);
    XCloseDisplay(display_);
  }
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;

  bool ok() const { return display_ != nullptr; }
  // The top-level window that says it accepts drops; 0 when there is none yet.
  ::Window target() const {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int n = 0;
    ::Window found = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &n) == 0) return 0;
    const Atom aware = XInternAtom(display_, "XdndAware", 0);
    for (unsigned int i = 0; i < n && found == 0; ++i) {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0;
      unsigned long left = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, children[i], aware, 0, 1, 0, AnyPropertyType, &type, &format, &items,
                             &left, &data) == 0 &&
          items > 0)
        found = children[i];
      if (data != nullptr) XFree(data);
    }
    if (children != nullptr) XFree(children);
    return found;
  }
  // The drag enters `to` with a list of files and moves to (x, y) on the screen.
  void enter(::Window to, int x, int y) {
    send(to, "XdndEnter", 5L << 24, static_cast<long>(XInternAtom(display_, "text/uri-list", 0)), 0, 0);
    send(to, "XdndPosition", 0, (static_cast<long>(x) << 16) | y, CurrentTime,
         static_cast<long>(XInternAtom(display_, "XdndActionCopy", 0)));
  }
  void leave(::Window to) { send(to, "XdndLeave", 0, 0, 0, 0); }
  void drop(::Window to) { send(to, "XdndDrop", 0, CurrentTime, 0, 0); }

 private:
  void send(::Window to, const char* message, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = display_;
    e.xclient.window = to;
    e.xclient.message_type = XInternAtom(display_, message, 0);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source_);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(display_, to, 0, NoEventMask, &e);
    XFlush(display_);
  }

  Display* display_ = nullptr;
  ::Window source_ = 0;
};

// The application while a drag goes over its window: a picture while the drag hovers,
// one after it left, and the hover ended by a drop.
class UnderADrag final : public shell::WindowApp {
 public:
  struct Seen {
    std::optional<image::Rgba> hovering;
    std::optional<image::Rgba> left;
    bool dropped_ends_hover = false;
    Rect canvas;
    std::optional<shell::ThemePalette> palette;
  };
  UnderADrag(std::unique_ptr<shell::App> app, DragSource& source, Seen& seen)
      : inner_(std::move(app)), source_(source), seen_(seen) {
    inner_.app().engine.launch = [](const std::string&, std::function<void()>) { return true; };
  }
  void update(shell::Frame& frame) override {
    inner_.update(frame);
    shell::App& app = inner_.app();
    frame.commands.repaint_now();
    if (++frames_ > 600) frame.commands.close = true;
    if (frame.input.screenshot) (step_ == 1 ? seen_.hovering : seen_.left) = std::move(frame.input.screenshot);
    switch (step_) {
      case 0:  // the drag enters once the window is there
        if (frames_ < 3 || (target_ = source_.target()) == 0) return;
        seen_.canvas = app_layout(app, frame.input.inner_w, frame.input.inner_h).canvas;
        seen_.palette = app.palette;
        source_.enter(target_, 700, 400);
        ++step_;
        return;
      case 1:  // while it hovers: a picture, then the drag leaves
        if (!seen_.hovering) {
          if (app.files_hovering && !asked_) frame.commands.screenshot = asked_ = true;
          return;
        }
        source_.leave(target_);
        asked_ = false;
        ++step_;
        return;
      case 2:  // once it has left: a picture, then a drag that drops
        if (!seen_.left) {
          if (!app.files_hovering && !asked_) frame.commands.screenshot = asked_ = true;
          return;
        }
        source_.enter(target_, 700, 400);
        ++step_;
        return;
      case 3:
        if (!app.files_hovering) return;
        source_.drop(target_);
        ++step_;
        return;
      default:
        if (app.files_hovering) return;
        seen_.dropped_ends_hover = true;
        frame.commands.close = true;
    }
  }
  void save() override {}

 private:
  AppWindow inner_;
  DragSource& source_;
  Seen& seen_;
  int frames_ = 0;
  int step_ = 0;
  bool asked_ = false;
  ::Window target_ = 0;
};

// Files dragged over the window show the drop target on the canvas until the drag
// leaves or drops.
TEST(AppWindow, ADragOverTheWindowShowsTheDropTargetUntilItLeavesOrDrops) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  const Xvfb& x = shared_xvfb();
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  DragSource source;
  ASSERT_TRUE(source.ok());
  UnderADrag::Seen seen;
  const auto result = run_app_window("quorvane-app-drag-", [&](std::unique_ptr<shell::App> app) {
    return std::make_unique<UnderADrag>(std::move(app), source, seen);
  });
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(seen.hovering) << "no hover seen";
  ASSERT_TRUE(seen.left) << "the hover never ended";
  EXPECT_TRUE(seen.dropped_ends_hover);

  const auto write = [](const image::Rgba& shot, const char* name) {
    const auto png = quorvane_core::codec::png_encode(shot.width, shot.height, 6, 8, shot.pixels, std::nullopt);
    ASSERT_TRUE(png.ok());
    ASSERT_TRUE(files::write_file(std::filesystem::current_path() / name, *png).ok());
  };
  write(*seen.hovering, "app_window_drag_hover.png");
  write(*seen.left, "app_window_drag_left.png");

  // The canvas inside its 1 point border and the 18 point rulers: its outline pixel and
  // a pixel just inside it, at 1 pixel per point. While the drag hovers, the outline is
  // the accent and the inside is washed with it over what the canvas shows without.
  const auto px = [](const image::Rgba& p, float x, float y) {
    const std::uint8_t* q = p.pixels.data() + (static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4;
    return std::array<int, 3>{q[0], q[1], q[2]};
  };
  const float left = seen.canvas.x + 19.0f;
  const float mid = seen.canvas.y + seen.canvas.h / 2.0f;
  ASSERT_TRUE(seen.palette);
  const shell::Color32 accent = (*seen.palette)[shell::Accent];
  const shell::Color32 wash = (*seen.palette)[shell::AccentWash];
  const std::array<int, 3> accent_rgb{accent.r, accent.g, accent.b};
  EXPECT_EQ(px(*seen.hovering, left, mid), accent_rgb);
  EXPECT_NE(px(*seen.left, left, mid), accent_rgb);
  const std::array<int, 3> under = px(*seen.left, left + 6.0f, mid);
  const std::array<int, 3> inside = px(*seen.hovering, left + 6.0f, mid);
  const std::array<int, 3> wash_rgb{wash.r, wash.g, wash.b};
  for (int c = 0; c < 3; ++c) {
    // the palette keeps translucent colours premultiplied
    const double washed = wash_rgb[c] + under[c] * (255 - wash.a) / 255.0;
    EXPECT_NEAR(inside[c], washed, 2.0) << "channel " << c;
  }
}


// The application on the Presets tab: once the first halftone shows and the factory cards
// have their thumbnails, a picture of the window; then a double click on the card of the
// factory preset "news_am"; once that preset's picture has been rendered, a second picture.
class PresetDoubleClick final : public PointerScript {
 public:
  struct Seen : Shots {
    std::size_t thumbnails = 0;  // factory cards with their thumbnail at the first picture
    std::size_t cards = 0;
    std::optional<std::string> active_preset;
  };

  PresetDoubleClick(std::unique_ptr<shell::App> app, XPointer& pointer, Seen& seen)
      : PointerScript(std::move(app), pointer, seen), seen_(seen) {}

 private:
  enum class Stage { Settle, Thumbnails, ShotBefore, Hover, Press, Release, PressAgain, ReleaseAgain, Wait,
                     ShotAfter };

  // How many factory cards can draw their thumbnail now.
  static std::size_t thumbnails_ready(shell::App& app, std::size_t& cards) {
    const auto listed = library_cards(app.i18n, quorvane_core::presets::builtin_factory_presets(), {}, {});
    cards = listed.size();
    return static_cast<std::size_t>(std::count_if(listed.begin(), listed.end(), [&](const LibraryCard& c) {
      return app.thumbs.request_ready(c.pattern).has_value();
    }));
  }

  // Waits for the button to be seen `down`, then moves it the other way.
  void flip(shell::Frame& frame, bool down, Stage next) {
    if (ImGui::GetIO().MouseDown[0] != down) {
      if (++waited_ > 200) stop(frame, "the button never changed");
      return;
    }
    pointer_.primary(!down);
    stage_ = next;
    waited_ = 0;
  }

  void script(shell::Frame& frame) override {
    shell::App& a = app();
    switch (stage_) {
      case Stage::Settle:
        if (!settled_with_tile(a)) return;
        a.settings.left_tab = "presets";
        seen_.canvas = app_layout(a, frame.input.inner_w, frame.input.inner_h).canvas;
        waiting_since_ = std::chrono::steady_clock::now();
        stage_ = Stage::Thumbnails;
        return;
      case Stage::Thumbnails:
        // Workers make the thumbnails on the software renderer: give them a while.
        seen_.thumbnails = thumbnails_ready(a, seen_.cards);
        if (seen_.thumbnails < seen_.cards &&
            std::chrono::steady_clock::now() - waiting_since_ < std::chrono::minutes(2))
          return;
        frame.commands.screenshot = true;
        stage_ = Stage::ShotBefore;
        return;
      case Stage::ShotBefore: {
        if (!seen_.before) return;
        const widgets::ItemLog::Item* card = left_item({"presets", "cards", "news_am", "factory", "card"});
        if (card == nullptr) return stop(frame, "the news_am card was not drawn");
        aim(ImVec2((card->min.x + card->max.x) * 0.5f, (card->min.y + card->max.y) * 0.5f));
        stage_ = Stage::Hover;
        return;
      }
      case Stage::Hover:
        if (!reached(frame)) return;
        // The software renderer's frames are slow: the two clicks may take longer than
        // a desktop's double-click time.
        ImGui::GetIO().MouseDoubleClickTime = 2.0f;
        pointer_.primary(true);
        stage_ = Stage::Press;
        waited_ = 0;
        return;
      case Stage::Press:
        return flip(frame, true, Stage::Release);
      case Stage::Release:
        return flip(frame, false, Stage::PressAgain);
      case Stage::PressAgain:
        return flip(frame, true, Stage::ReleaseAgain);
      case Stage::ReleaseAgain:
        if (ImGui::GetIO().MouseDown[0]) return;
        tile_before_ = a.active_doc().main_tile ? a.active_doc().main_tile->tile : nullptr;
        stage_ = Stage::Wait;
        return;
      case Stage::Wait:
        if (!a.active_preset || !settled_with_tile(a) || a.active_doc().main_tile->tile == tile_before_) return;
        seen_.active_preset = a.active_preset;
        frame.commands.screenshot = true;
        stage_ = Stage::ShotAfter;
        return;
      case Stage::ShotAfter:
        if (seen_.after) stop(frame);
        return;
    }
  }

  Seen& seen_;
  Stage stage_ = Stage::Settle;
  std::shared_ptr<const quorvane_core::Tile> tile_before_;
  std::chrono::steady_clock::time_point waiting_since_;
};

TEST(AppWindow, DoubleClickingAFactoryPresetCardAppliesItToTheCanvas) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  auto made = pointer_on_shared_xvfb();
  ASSERT_TRUE(made.ok()) << made.error();
  XPointer& pointer = **made;
  PresetDoubleClick::Seen seen;
  const auto result = run_app_window("quorvane-app-preset-", [&](std::unique_ptr<shell::App> app) {
    app->settings.minimap = false;  // it shows the unscreened picture over the canvas
    quorvane_core::params::PatParams& pat = app->active_doc().state.pat;
    pat.w = pat.h = 96;
    pat.time = 2.0f;
    return std::make_unique<PresetDoubleClick>(std::move(app), pointer, seen);
  });
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(seen.failure.empty()) << seen.failure;
  ASSERT_TRUE(seen.before && seen.after);
  std::printf("thumbnails made before the first picture: %zu of %zu\n", seen.thumbnails, seen.cards);
  EXPECT_EQ(seen.active_preset, "news_am");
  for (const auto& [name, shot] :
       {std::pair{"presets_window_before.png", &*seen.before}, {"presets_window_after.png", &*seen.after}}) {
    write_shot(name, *shot);
  }
  // Pixels of the canvas that changed markedly between the two pictures.
  const auto [changed, total] = canvas_change(*seen.before, *seen.after, seen.canvas);
  std::printf("canvas pixels changed: %zu of %zu\n", changed, total);
  EXPECT_GT(changed, total / 50);
}


// --- Windows opened with the pointer still -------------------------------------------

// The window `window` as the X server `display` shows it now, read without a frame of
// the program's.
std::optional<image::Rgba> x_window_picture(const std::string& display, unsigned long window) {
  ::Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return std::nullopt;
  std::optional<image::Rgba> out;
  XWindowAttributes a{};
  XImage* img = XGetWindowAttributes(dpy, window, &a) != 0
                    ? XGetImage(dpy, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                                AllPlanes, ZPixmap)
                    : nullptr;
  if (img != nullptr) {
    const auto channel = [](unsigned long pixel, unsigned long mask) {
      return mask == 0 ? std::uint8_t{0} : static_cast<std::uint8_t>((pixel & mask) >> __builtin_ctzl(mask));
    };
    image::Rgba p{static_cast<std::uint32_t>(a.width), static_cast<std::uint32_t>(a.height), {}};
    p.pixels.resize(std::size_t{p.width} * p.height * 4);
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        const unsigned long px = XGetPixel(img, x, y);
        std::uint8_t* o = p.pixels.data() + (static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4;
        o[0] = channel(px, img->red_mask);
        o[1] = channel(px, img->green_mask);
        o[2] = channel(px, img->blue_mask);
        o[3] = 255;
      }
    }
    XDestroyImage(img);
    out = std::move(p);
  }
  XCloseDisplay(dpy);
  return out;
}

// Pictures of the window taken from a thread of the test once the window loop has
// rested a while: frames then come only when the program itself asks for them, and the
// picture is what a person sees who keeps still.
class RestingCapture {
 public:
  static constexpr auto rest = std::chrono::milliseconds(1500);

  explicit RestingCapture(std::string display) : display_(std::move(display)), thread_([this] { run(); }) {}
  ~RestingCapture() {
    {
      const std::lock_guard lock(m_);
      stop_ = true;
    }
    thread_.join();
  }
  RestingCapture(const RestingCapture&) = delete;
  RestingCapture& operator=(const RestingCapture&) = delete;

  // From every frame.
  void frame_seen() {
    const std::lock_guard lock(m_);
    last_frame_ = std::chrono::steady_clock::now();
  }
  // Asks for a picture of `window` once the loop rests; `wake` brings the frame that
  // takes it.
  void ask(unsigned long window, std::function<void()> wake) {
    const std::lock_guard lock(m_);
    window_ = window;
    wake_ = std::move(wake);
    wanted_ = true;
  }
  std::optional<image::Rgba> take() {
    const std::lock_guard lock(m_);
    return std::exchange(picture_, std::nullopt);
  }

 private:
  void run() {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::unique_lock lock(m_);
      if (stop_) return;
      if (!wanted_ || std::chrono::steady_clock::now() - last_frame_ < rest) continue;
      const unsigned long window = window_;
      lock.unlock();
      std::optional<image::Rgba> picture = x_window_picture(display_, window);
      lock.lock();
      picture_ = std::move(picture);
      wanted_ = false;
      wake_();
    }
  }

  std::string display_;
  std::mutex m_;
  std::chrono::steady_clock::time_point last_frame_ = std::chrono::steady_clock::now();
  unsigned long window_ = 0;
  std::function<void()> wake_;
  bool wanted_ = false;
  bool stop_ = false;
  std::optional<image::Rgba> picture_;
  std::thread thread_;  // last: it reads the members above
};

// Opens each dialog and the quick-preset pop-up as a person does, by clicks, then keeps
// the pointer still: a picture once the window has rested, and another after frames
// forced by the test, with where the opened window lies.
class OpensWithPointerStill final : public PointerScript {
 public:
  // Finds where to click in this frame's items and texts.
  using Finder = std::function<std::optional<ImVec2>(const widgets::ItemLog&)>;
  struct Target {
    std::string name;
    std::vector<Finder> clicks;
    std::string window;  // the window it opens, by name
  };
  struct Opened {
    std::string name;
    ImRect rect;
    image::Rgba still;
    image::Rgba settled;
  };
  struct Seen : Shots {
    std::vector<Opened> opened;
  };

  OpensWithPointerStill(std::unique_ptr<shell::App> app, XPointer& pointer, RestingCapture& capture,
                        std::vector<Target> targets, Seen& seen)
      : PointerScript(std::move(app), pointer, seen), capture_(capture), targets_(std::move(targets)), seen_(seen) {}

 private:
  enum class Stage { Start, Find, Aim, Click, Still, Settle, Settled, Close };

  void script(shell::Frame& frame) override {
    capture_.frame_seen();
    ++frames_;
    if (target_ == targets_.size()) return stop(frame);
    const Target& t = targets_[target_];
    const bool down = ImGui::GetIO().MouseDown[0];
    switch (stage_) {
      case Stage::Start:
        if (frames_ > 5) next(Stage::Find);
        return;
      case Stage::Find:
        if (const auto at = t.clicks[click_](log())) {
          aim(*at);
          next(Stage::Aim);
        } else if (frames_ > 300) {
          stop(frame, t.name + ": nothing to click for step " + std::to_string(click_));
        }
        return;
      case Stage::Aim:
        if (!reached(frame) || frames_ < 3) return;
        // A quick click, as a mouse makes it: the window sees the press and the release
        // before its next frame.
        pointer_.primary(true);
        pointer_.primary(false);
        if (++click_ < t.clicks.size()) return next(Stage::Click);
        // The last click: from here on frames come only as the program asks for them.
        keep_frames_ = false;
        ask();
        return next(Stage::Still);
      case Stage::Click:
        if (frames_ > 5 && !down) next(Stage::Find);
        return;
      case Stage::Still:
        if (auto picture = capture_.take()) {
          opened_.name = t.name;
          opened_.still = std::move(*picture);
          keep_frames_ = true;
          next(Stage::Settle);
        }
        return;
      case Stage::Settle:
        if (frames_ < 12) return;
        if (const ImGuiWindow* w = ImGui::FindWindowByName(t.window.c_str()); w != nullptr && w->Active) {
          opened_.rect = w->Rect();
        } else {
          return stop(frame, t.name + ": " + t.window + " did not open");
        }
        keep_frames_ = false;
        ask();
        return next(Stage::Settled);
      case Stage::Settled:
        if (auto picture = capture_.take()) {
          opened_.settled = std::move(*picture);
          seen_.opened.push_back(std::move(opened_));
          opened_ = {};
          keep_frames_ = true;
          app().modal = shell::ModalKind::None;
          app().quick_open = false;
          next(Stage::Close);
        }
        return;
      case Stage::Close:
        if (frames_ < 5) return;
        ++target_;
        click_ = 0;
        return next(Stage::Find);
    }
  }

  void next(Stage stage) {
    stage_ = stage;
    frames_ = 0;
  }
  void ask() {
    GLFWwindow* w = glfwGetCurrentContext();
    capture_.ask(glfwGetX11Window(w), [] { glfwPostEmptyEvent(); });
  }

  RestingCapture& capture_;
  std::vector<Target> targets_;
  Seen& seen_;
  Stage stage_ = Stage::Start;
  std::size_t target_ = 0;
  std::size_t click_ = 0;
  int frames_ = 0;
  Opened opened_;
};

// The centre of the last text painted in this frame that reads `text`, in any letter case.
OpensWithPointerStill::Finder text_named(std::string text) {
  return [lower = quorvane_core::unicode::to_lower(text)](const widgets::ItemLog& log) -> std::optional<ImVec2> {
    for (auto it = log.texts.rbegin(); it != log.texts.rend(); ++it) {
      if (quorvane_core::unicode::to_lower(it->text) == lower)
        return ImVec2((it->min.x + it->max.x) * 0.5f, (it->min.y + it->max.y) * 0.5f);
    }
    return std::nullopt;
  };
}

// The centre of the toolbar's preset drop-down.
std::optional<ImVec2> preset_dropdown(const widgets::ItemLog& log) {
  const ImGuiWindow* toolbar = window_named("toolbar");
  const widgets::ItemLog::Item* item = toolbar != nullptr ? log.find(id_path(toolbar->ID, {"##preset-dropdown"})) : nullptr;
  if (item == nullptr) return std::nullopt;
  return ImVec2((item->min.x + item->max.x) * 0.5f, (item->min.y + item->max.y) * 0.5f);
}

// Pixels of `rows` of the rectangle `r` (whole pixels inside it) that differ by more
// than `by` in a channel between `a` and `b`; with `b` null, from the colour at the
// rectangle's bottom-left corner inside its border.
std::size_t differing(const image::Rgba& a, const image::Rgba* b, const ImRect& r, float from_y, float to_y, int by) {
  const auto x0 = static_cast<std::uint32_t>(std::ceil(r.Min.x)) + 2;
  const auto x1 = std::min(static_cast<std::uint32_t>(r.Max.x) - 2, a.width);
  const auto y0 = static_cast<std::uint32_t>(std::ceil(from_y));
  const auto y1 = std::min(static_cast<std::uint32_t>(to_y), a.height);
  const std::uint8_t* plain = pixel(a, x0, static_cast<std::uint32_t>(r.Max.y) - 3);
  std::size_t n = 0;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::uint8_t* p = pixel(a, x, y);
      const std::uint8_t* q = b != nullptr ? pixel(*b, x, y) : plain;
      if (std::abs(p[0] - q[0]) > by || std::abs(p[1] - q[1]) > by || std::abs(p[2] - q[2]) > by) ++n;
    }
  }
  return n;
}

TEST(AppWindow, WindowsOpenedByClicksShowWholeWithThePointerStill) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  auto made = pointer_on_shared_xvfb();
  ASSERT_TRUE(made.ok()) << made.error();
  XPointer& pointer = **made;
  RestingCapture capture(shared_xvfb().display());
  const shell::I18n en(shell::Lang::En);
  const auto help = [&](std::string_view key) {
    return std::vector<OpensWithPointerStill::Finder>{text_named(std::string(en.t("mHelp"))),
                                                      text_named(std::string(en.t(key)))};
  };
  std::vector<OpensWithPointerStill::Target> targets{
      {"the guide", help("mGuide"), "###dialog"},
      {"the shortcuts", help("shortcutsTitle"), "###dialog"},
      {"the about window", help("aboutTitle"), "###dialog"},
      {"the quick presets", {preset_dropdown}, "##quick-presets"},
      {"saving a preset", {preset_dropdown, text_named(std::string(en.t("savePreset")))}, "###dialog"},
  };
  OpensWithPointerStill::Seen seen;
  const auto result = run_app_window("quorvane-app-still-", [&](std::unique_ptr<shell::App> app) {
    // Nothing to render or to make thumbnails of (the search finds no preset): the window
    // rests between clicks.
    app->active_doc().source.reset();
    app->engine.launch = [](const std::string&, std::function<void()>) { return true; };
    app->library_search = "no such preset";
    return std::make_unique<OpensWithPointerStill>(std::move(app), pointer, capture, targets, seen);
  });
  ASSERT_TRUE(result.ok()) << result.error();
  ASSERT_TRUE(seen.failure.empty()) << seen.failure;
  ASSERT_EQ(seen.opened.size(), targets.size());
  for (const OpensWithPointerStill::Opened& o : seen.opened) {
    SCOPED_TRACE(o.name);
    std::string file = "still_" + o.name + ".png";
    std::replace(file.begin(), file.end(), ' ', '_');
    write_shot(file, o.still);
    std::printf("%s with the pointer still: %s\n", o.name.c_str(), file.c_str());
    ASSERT_EQ(o.still.width, o.settled.width);
    ASSERT_EQ(o.still.height, o.settled.height);
    ASSERT_GT(o.rect.GetHeight(), 60.0f);
    // The last row of controls, above the bottom margin: drawn, and as it shows once
    // the window is settled. (The rest of the window may differ by a text caret.)
    const float band_top = o.rect.Max.y - 56.0f;
    EXPECT_GT(differing(o.settled, nullptr, o.rect, band_top, o.rect.Max.y - 2.0f, 40), 30u);
    EXPECT_EQ(differing(o.still, &o.settled, o.rect, band_top, o.rect.Max.y - 2.0f, 24), 0u);
    EXPECT_LE(differing(o.still, &o.settled, o.rect, o.rect.Min.y, o.rect.Max.y, 24), 60u);
  }
}

TEST(AppWindow, FramesKeepComingWhileTheGpuThreadIsHeld) {
  if (gpu::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
  const Xvfb& x = shared_xvfb();
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  ::setenv("DISPLAY", x.display().c_str(), 1);
  auto hold = std::make_shared<Hold>();
  // Were a frame to wait for the GPU thread, it would wait for good: the watchdog lets
  // the GPU thread go on, so the test ends and says so.
  std::thread watchdog([hold] {
    std::unique_lock lock(hold->m);
    if (!hold->cv.wait_for(lock, std::chrono::seconds(60), [&] { return hold->released; })) {
      hold->watchdog_released = true;
    }
    hold->released = true;
    hold->cv.notify_all();
  });
  HeldSeen seen;
  const auto result = run_app_window("quorvane-held-gpu-", [&](std::unique_ptr<shell::App> app) {
    return std::make_unique<HeldGpu>(std::move(app), hold, seen);
  });
  hold->release();
  watchdog.join();
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(seen.finished);
  EXPECT_TRUE(seen.hold_entered);  // the GPU thread was held while the frames came
  EXPECT_GE(seen.frames_while_held, 20);
  // The frames themselves let the GPU thread go, after twenty of them: had one waited
  // for it, only the watchdog could have.
  EXPECT_FALSE(hold->watchdog_released) << "a frame waited for the GPU thread";
  std::printf("longest gap between frames while held: %.3f s\n", seen.longest_gap_s);
}

}  // namespace
}  // namespace quorvane::ui
