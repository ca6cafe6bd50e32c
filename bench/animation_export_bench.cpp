// The animation export of the demonstration picture, 24 frames (1 s at 24 fps, the
// default wave), as the tick runs it: the job document's pattern, one render, composite
// read-back and PNG per frame, then the MP4 through ffmpeg. The application runs
// without a window on the headless GPU; the scripted clock moves 20 ms per tick.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/gpu/gpu.h"
#include "app/shell/app.h"
#include "app/shell/cli.h"
#include "app/shell/fake_platform.h"
#include "app/shell/jobs.h"
#include "app/io/process.h"
#include "app/io/video.h"
#include "bench/headless_app.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

void BM_AnimationExport24Frames(benchmark::State& state) {
  const std::shared_ptr<gpu::Gpu> gpu = gpu::Gpu::headless();
  if (!gpu) {
    state.SkipWithError("no headless GL 4.5 context");
    return;
  }
  HeadlessDesk desk;
  shell::FakePlatform& platform = desk.platform;
  double frames_s = 0.0;
  double movie_s = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::unique_ptr<SettledRun> run = settled_run(gpu, platform, "quorvane-bench-anim-", state);
    if (!run) break;
    const std::filesystem::path out = run->dirs.out;
    shell::App& app = *run->app;
    app.active_doc().state.batch.animDur = 1.0f;
    app.active_doc().state.batch.animFps = 24.0f;
    state.ResumeTiming();

    const auto start = Clock::now();
    app.start_animation_export(out);
    const bool ended = tick_until(app, platform, [&] { return app.job_total == 0; });
    const double total = std::chrono::duration<double>(Clock::now() - start).count();

    state.PauseTiming();
    const bool made = std::filesystem::exists(out / "demo_anim.mp4");
    // The MP4's share: the same assembly once more on the frames just written.
    double movie = 0.0;
    if (const auto ffmpeg = video::find_tool("ffmpeg"); ffmpeg && made) {
      const auto t0 = Clock::now();
      (void)process::run(*ffmpeg, shell::ffmpeg_movie_args(out, "demo", 24.0f, 24));
      movie = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    run->remove_folders();
    if (!ended || !made) {
      state.SkipWithError(ended ? "no MP4 (is ffmpeg installed?)" : "the export never ended");
      break;
    }
    frames_s += total - movie;
    movie_s += movie;
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  if (n > 0) {
    state.counters["frames_s"] = frames_s / n;
    state.counters["mp4_s"] = movie_s / n;
    state.counters["frames_per_s"] = frames_s > 0.0 ? 24.0 * n / frames_s : 0.0;
  }
}

BENCHMARK(BM_AnimationExport24Frames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
