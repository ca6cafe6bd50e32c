// Frames of the real window under a private X server on the software renderer. CPU per
// frame once the demonstration picture's halftone shows: frames that redraw the
// interface over a canvas that does not change (what a toast's repaint or a pointer
// moving over the panels asks for), and frames that pan the canvas by one pixel each;
// the CPU is the whole process's (every thread: the interface, the GPU thread and the
// software renderer's own), per frame. And the longest wait between two frames while a
// 24-megapixel photograph is screened. Needs Xvfb.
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

// A 24-megapixel photograph opened in a new tab once the demonstration's halftone
// shows, then frames asked for at once (as a pointer moving over the window asks for
// them) until the photograph's halftone shows; the waits between frames are measured
// from the first frame after the file was read.
class LongestGap final : public shell::WindowApp {
 public:
  LongestGap(std::unique_ptr<shell::App> app, std::filesystem::path photo, Measure& gap)
      : inner_(std::move(app)), photo_(std::move(photo)), gap_(gap) {}
  void update(shell::Frame& frame) override {
    const auto now = Clock::now();
    if (opened_) {
      gap_.longest_s = std::max(gap_.longest_s, std::chrono::duration<double>(now - last_).count());
      ++gap_.frames;
    }
    last_ = now;
    inner_.update(frame);
    shell::App& app = inner_.app();
    frame.commands.repaint_now();
    if (!opened_ && halftone_shown(app)) {
      app.open_image_path(photo_.string(), true);
      opened_ = true;
      opened_at_ = Clock::now();
      last_ = opened_at_;
    } else if (opened_ && halftone_shown(app)) {
      gap_.wall_s = std::chrono::duration<double>(Clock::now() - opened_at_).count();
      frame.commands.close = true;
    }
    if (++frames_ > 100000) frame.commands.close = true;
  }
  void save() override {}

 private:
  ui::AppWindow inner_;
  std::filesystem::path photo_;
  Measure& gap_;
  bool opened_ = false;
  int frames_ = 0;
  Clock::time_point last_;
  Clock::time_point opened_at_;
};

void BM_LongestGapWhileA24MegapixelPhotoRenders(benchmark::State& state) {
  Measure total;
  for (auto _ : state) {
    Measure gap;
    bool written = false;
    const auto error = run_once([&](std::unique_ptr<shell::App> app, const std::filesystem::path& dir) {
      const std::filesystem::path photo = dir / "photo.jpg";
      written = exports::write_file(photo, photo_jpeg(6000, 4000)).ok();
      return std::make_unique<LongestGap>(std::move(app), photo, gap);
    });
    if (error || !written || gap.wall_s == 0.0) {
      state.SkipWithError(error ? error->c_str() : "the photograph's halftone never showed");
      return;
    }
    state.SetIterationTime(gap.longest_s);
    total.longest_s = std::max(total.longest_s, gap.longest_s);
    total.wall_s += gap.wall_s;
    total.frames += gap.frames;
  }
  state.counters["longest_gap_ms"] = total.longest_s * 1000.0;
  state.counters["to_halftone_ms"] =
      benchmark::Counter(total.wall_s * 1000.0, benchmark::Counter::kAvgIterations);
  state.counters["frames"] = benchmark::Counter(total.frames, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LongestGapWhileA24MegapixelPhotoRenders)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
