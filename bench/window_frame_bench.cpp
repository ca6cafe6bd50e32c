// Frames of the real window under a private X server on the software renderer. CPU per
// frame once the demonstration picture's halftone shows: frames that redraw the
// interface over a canvas that does not change (what a toast's repaint or a pointer
// moving over the panels asks for), and frames that pan the canvas by one pixel each;
// the CPU is the whole process's (every thread: the interface, the GPU thread and the
// software renderer's own), per frame. And the longest wait between two frames while a
// 24-megapixel photograph is screened, and while the user switches among ten tabs
// holding such photographs. Needs Xvfb.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/app.h"
#include "app/shell/cli.h"
#include "app/shell/gtk_platform.h"
#include "app/ui/app_window.h"
#include "app/io/export.h"
#include "app/ui/window.h"
#include "bench/photo_jpeg.h"
#include "bench/process_cpu.h"
#include "bench/window_run.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

constexpr int measured_frames = 60;

// Whether the canvas shows the finished halftone of the active document, nothing
// being due or running for it.
bool halftone_shown(const shell::App& app) {
  const doc::Doc& d = app.active_doc();
  return app.canvas_textures.showed(d.id, d.render_serial) && d.render_ready && !app.render_in_flight && !d.job &&
         !d.needs_render && !d.pattern_dirty && d.view == doc::ViewMode::Halftone;
}

// What the measured frames cost, summed, and the longest wait between two of them.
struct Measure {
  double cpu_s = 0.0;
  double wall_s = 0.0;
  double longest_s = 0.0;
  double longest_update_s = 0.0;  // of the application's own part of a frame
  int frames = 0;
};


// The application until its halftone shows, then `measured_frames` frames, each asking
// for the next at once; with `pan`, each also moves the canvas by one pixel.
class Frames final : public shell::WindowApp {
 public:
  Frames(std::unique_ptr<shell::App> app, bool pan, Measure& m) : inner_(std::move(app)), pan_(pan), m_(m) {}
  void update(shell::Frame& frame) override {
    const double cpu = process_cpu_s();
    const auto wall = Clock::now();
    if (started_) {
      m_.cpu_s += cpu - last_cpu_;
      m_.wall_s += std::chrono::duration<double>(wall - last_wall_).count();
      if (++m_.frames >= measured_frames) {
        frame.commands.close = true;
        return;
      }
    }
    shell::App& app = inner_.app();
    if (started_ && pan_) app.active_doc().pan[0] += (m_.frames % 2 == 0) ? 1.0f : -1.0f;
    inner_.update(frame);
    if (!started_ && halftone_shown(app)) {
      // A few frames more, so that whatever the first picture set going has settled.
      if (++settled_ > 5) started_ = true;
    }
    if (!started_ && ++waited_ > 5000) frame.commands.close = true;
    last_cpu_ = cpu;
    last_wall_ = wall;
    frame.commands.repaint_now();
  }
  void save() override {}

 private:
  ui::AppWindow inner_;
  bool pan_;
  Measure& m_;
  bool started_ = false;
  int settled_ = 0;
  int waited_ = 0;
  double last_cpu_ = 0.0;
  Clock::time_point last_wall_;
};

// Runs the window once at 1360 x 860 on a fresh per-user folder, the demonstration set
// to amplitude-modulated dots (they build quickly on the software renderer), with the
// application `wrap(app, folder)` makes of it. The error, if any.
template <class Wrap>
std::optional<std::string> run_once(Wrap wrap) {
  if (auto error = use_shared_xvfb()) return error;
  const auto platform = shell::make_gtk_platform();
  ui::WindowOptions options;
  options.size = {1360.0f, 860.0f};
  return run_window_once(*platform, options, "quorvane-window-bench-",
                         [&](const shell::WindowContext& ctx, const std::filesystem::path& dir) {
                           auto app = std::make_unique<shell::App>(
                               shell::AppStart{ctx.gpu, ctx.platform, std::nullopt, dir, shell::Lang::En, ctx.wake});
                           app->active_doc().state.pat.mode = "am";
                           return wrap(std::move(app), dir);
                         });
}

void run_frames(benchmark::State& state, bool pan) {
  Measure total;
  for (auto _ : state) {
    Measure m;
    const auto error = run_once([&](std::unique_ptr<shell::App> app, const std::filesystem::path&) {
      return std::make_unique<Frames>(std::move(app), pan, m);
    });
    if (error || m.frames < measured_frames) {
      state.SkipWithError(error ? error->c_str() : "the halftone never showed");
      return;
    }
    state.SetIterationTime(m.cpu_s / m.frames);
    total.cpu_s += m.cpu_s;
    total.wall_s += m.wall_s;
    total.frames += m.frames;
  }
  if (total.frames > 0) {
    state.counters["cpu_ms_per_frame"] = total.cpu_s * 1000.0 / total.frames;
    state.counters["wall_ms_per_frame"] = total.wall_s * 1000.0 / total.frames;
  }
}

// The canvas stays as it is; only the interface is drawn again.
void BM_IdleCanvasFrame(benchmark::State& state) { run_frames(state, false); }
BENCHMARK(BM_IdleCanvasFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The canvas moves by one pixel every frame, so its picture is drawn again each time.
void BM_PanningFrame(benchmark::State& state) { run_frames(state, true); }
BENCHMARK(BM_PanningFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The waits between frames while something the user asked for runs, frames asked for
// at once (as a pointer moving over the window asks for them). Each wait runs from the
// start of one frame's update to the start of the next, so it holds the update, the
// drawing and the showing of a frame; the update alone is timed too. `step` says what
// the user does after each frame's update and when the measure starts and ends.
class GapWatch : public shell::WindowApp {
 public:
  GapWatch(std::unique_ptr<shell::App> app, Measure& gap) : inner_(std::move(app)), gap_(gap) {}
  void update(shell::Frame& frame) final {
    const auto now = Clock::now();
    if (measuring_) {
      gap_.longest_s = std::max(gap_.longest_s, seconds_since(last_));
      ++gap_.frames;
    }
    last_ = now;
    inner_.update(frame);
    if (measuring_) gap_.longest_update_s = std::max(gap_.longest_update_s, seconds_since(now));
    frame.commands.repaint_now();
    step(inner_.app(), frame);
    if (++frames_ > 1000000) frame.commands.close = true;
  }
  void save() override {}

 protected:
  // What the user does once this frame's update has run.
  virtual void step(shell::App& app, shell::Frame& frame) = 0;
  // The measure starts, or goes on, from now: work the user started inside this frame
  // (reading a file) is no wait between frames.
  void start_measure() {
    if (!measuring_) started_ = Clock::now();
    measuring_ = true;
    last_ = Clock::now();
  }
  void end_measure(shell::Frame& frame) {
    gap_.wall_s = seconds_since(started_);
    frame.commands.close = true;
  }
  bool measuring() const { return measuring_; }

 private:
  static double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

  ui::AppWindow inner_;
  Measure& gap_;
  bool measuring_ = false;
  int frames_ = 0;
  Clock::time_point last_;
  Clock::time_point started_;
};

// Runs the window once per iteration with the watch `make(app, folder, gap)` builds,
// which may refuse the run by giving null; sets the counters "longest_gap_ms",
// "longest_update_ms", `total_name` (the measured span in ms, per iteration) and
// "frames" (per iteration).
template <class Make>
void gap_benchmark(benchmark::State& state, const char* total_name, Make make) {
  Measure total;
  for (auto _ : state) {
    Measure gap;
    const auto error = run_once([&](std::unique_ptr<shell::App> app, const std::filesystem::path& dir) {
      return make(std::move(app), dir, gap);
    });
    if (error || gap.wall_s == 0.0) {
      state.SkipWithError(error ? error->c_str() : "the measured work never ended");
      return;
    }
    state.SetIterationTime(gap.longest_s);
    total.longest_s = std::max(total.longest_s, gap.longest_s);
    total.longest_update_s = std::max(total.longest_update_s, gap.longest_update_s);
    total.wall_s += gap.wall_s;
    total.frames += gap.frames;
  }
  state.counters["longest_gap_ms"] = total.longest_s * 1000.0;
  state.counters["longest_update_ms"] = total.longest_update_s * 1000.0;
  state.counters[total_name] = benchmark::Counter(total.wall_s * 1000.0, benchmark::Counter::kAvgIterations);
  state.counters["frames"] = benchmark::Counter(total.frames, benchmark::Counter::kAvgIterations);
}

// A 24-megapixel photograph as a JPEG file in `dir`; none when it cannot be written.
std::optional<std::filesystem::path> write_photo(const std::filesystem::path& dir) {
  const std::filesystem::path photo = dir / "photo.jpg";
  if (!exports::write_file(photo, photo_jpeg(6000, 4000)).ok()) return std::nullopt;
  return photo;
}

// A 24-megapixel photograph opened in a new tab once the demonstration's halftone
// shows; the waits are measured from the first frame after the file was read until the
// photograph's halftone shows.
class PhotoRenders final : public GapWatch {
 public:
  PhotoRenders(std::unique_ptr<shell::App> app, std::filesystem::path photo, Measure& gap)
      : GapWatch(std::move(app), gap), photo_(std::move(photo)) {}

 private:
  void step(shell::App& app, shell::Frame& frame) override {
    if (!halftone_shown(app)) return;
    if (measuring()) {
      end_measure(frame);
      return;
    }
    app.open_image_path(photo_.string(), true);
    start_measure();
  }
  std::filesystem::path photo_;
};

void BM_LongestGapWhileA24MegapixelPhotoRenders(benchmark::State& state) {
  gap_benchmark(state, "to_halftone_ms", [](std::unique_ptr<shell::App> app, const std::filesystem::path& dir,
                                            Measure& gap) -> std::unique_ptr<shell::WindowApp> {
    const std::optional<std::filesystem::path> photo = write_photo(dir);
    if (!photo) return nullptr;
    return std::make_unique<PhotoRenders>(std::move(app), *photo, gap);
  });
}
BENCHMARK(BM_LongestGapWhileA24MegapixelPhotoRenders)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The animation export of the demonstration picture (24 frames at 25 % scale with the
// bitmap's clean-up at 1 px, into a folder beside the per-user files) started once its
// halftone shows; the waits are measured until the job ends, film included.
class AnimationExports final : public GapWatch {
 public:
  AnimationExports(std::unique_ptr<shell::App> app, std::filesystem::path out, Measure& gap)
      : GapWatch(std::move(app), gap), out_(std::move(out)) {}

 private:
  void step(shell::App& app, shell::Frame& frame) override {
    if (!measuring() && halftone_shown(app)) {
      start_measure();
      app.start_animation_export(out_);
    } else if (measuring() && app.job_total == 0) {
      end_measure(frame);
    }
  }
  std::filesystem::path out_;
};

void BM_LongestGapWhileAnAnimationExports(benchmark::State& state) {
  gap_benchmark(state, "export_ms", [](std::unique_ptr<shell::App> app, const std::filesystem::path& dir,
                                       Measure& gap) -> std::unique_ptr<shell::WindowApp> {
    const std::filesystem::path out = dir / "animation";
    std::error_code ec;
    if (!std::filesystem::create_directory(out, ec)) return nullptr;
    doc::Doc& d = app->active_doc();
    d.state.batch.animDur = 1.0f;
    d.state.batch.animFps = 24.0f;
    d.state.img.scale = 25.0f;
    d.state.img.clean = 1.0f;
    return std::make_unique<AnimationExports>(std::move(app), out, gap);
  });
}
BENCHMARK(BM_LongestGapWhileAnAnimationExports)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Ten tabs of a 24-megapixel photograph, each opened once the tab before shows its
// halftone; then the user switches tabs, each switch once the tab before shows its
// halftone. The waits are measured from the first switch to the halftone of the last.
constexpr int photo_tabs = 10;
constexpr int tab_switches = 10;

class TabSwitches final : public GapWatch {
 public:
  TabSwitches(std::unique_ptr<shell::App> app, std::filesystem::path photo, Measure& gap)
      : GapWatch(std::move(app), gap), photo_(std::move(photo)) {}

 private:
  void step(shell::App& app, shell::Frame& frame) override {
    if (!halftone_shown(app)) return;
    if (opened_ < photo_tabs) {
      app.open_image_path(photo_.string(), true);
      ++opened_;
    } else if (switches_ < tab_switches) {
      start_measure();
      // from the last tab to the first photograph's, then along the tabs
      const auto next = static_cast<std::uint64_t>(switches_ % photo_tabs) + 1;
      app.actions.emplace_back(shell::AppAction::SelectTab{next});
      ++switches_;
    } else {
      end_measure(frame);
    }
  }
  std::filesystem::path photo_;
  int opened_ = 0;
  int switches_ = 0;
};

void BM_LongestGapSwitchingAmongTen24MegapixelTabs(benchmark::State& state) {
  gap_benchmark(state, "switches_ms", [](std::unique_ptr<shell::App> app, const std::filesystem::path& dir,
                                         Measure& gap) -> std::unique_ptr<shell::WindowApp> {
    const std::optional<std::filesystem::path> photo = write_photo(dir);
    if (!photo) return nullptr;
    return std::make_unique<TabSwitches>(std::move(app), *photo, gap);
  });
}
BENCHMARK(BM_LongestGapSwitchingAmongTen24MegapixelTabs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
