// The video job as the tick runs it: eight frames of a clip made by ffmpeg, each
// screened with the default settings (a reaction-diffusion pattern) into plate PNGs.
// The clip is not probed beforehand, so the job starts with its probe; the third
// argument puts a stand-in before ffprobe that answers that many milliseconds late, as
// ffprobe does on a busy machine (0: ffprobe itself). The application runs without a
// window on the headless GPU; the scripted clock moves 20 ms per tick, and the job's
// ticks come 2 ms apart, as the window's frames would ("longest_tick_ms" is the frame
// the user would have waited longest for, the frame that runs the start action
// included). The first frame pays for the job document's pattern; the others should
// cost one render and one export each.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/gpu/gpu.h"
#include "app/io/process.h"
#include "app/io/video.h"
#include "app/shell/app.h"
#include "app/shell/cli.h"
#include "app/shell/fake_platform.h"
#include "bench/headless_app.h"
#include "bench/process_cpu.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t frames = 8;
// The window's frames come at most every few milliseconds.
constexpr std::chrono::milliseconds frame_pause{2};

// A one-second test clip of w x h at 8 frames per second in `dir`.
std::optional<std::filesystem::path> make_clip(const std::filesystem::path& dir, int w, int h) {
  const auto ffmpeg = video::find_tool("ffmpeg");
  if (!ffmpeg) return std::nullopt;
  const std::filesystem::path clip = dir / "clip.mp4";
  const std::string source = "testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=8";
  const auto made = process::run(*ffmpeg, std::vector<std::string>{"-v", "error", "-f", "lavfi", "-i", source, "-t",
                                                                   "1", "-pix_fmt", "yuv420p", clip.string()});
  if (!made.ok() || made->status != 0) return std::nullopt;
  return clip;
}

// A stand-in for ffprobe in `dir` that answers `delay_ms` late, as ffprobe itself would;
// none without ffprobe.
std::optional<std::filesystem::path> slow_ffprobe(const std::filesystem::path& dir, std::int64_t delay_ms) {
  const auto ffprobe = video::find_tool("ffprobe");
  if (!ffprobe) return std::nullopt;
  const std::filesystem::path p = dir / "ffprobe";
  std::ofstream(p) << "#!/bin/sh\nsleep " << static_cast<double>(delay_ms) / 1000.0 << "\nexec '" << ffprobe->string()
                   << "' \"$@\"\n";
  std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  return p;
}

void BM_VideoJob(benchmark::State& state) {
  const std::shared_ptr<gpu::Gpu> gpu = gpu::Gpu::headless();
  if (!gpu) {
    state.SkipWithError("no headless GL 4.5 context");
    return;
  }
  const auto clips = shell::private_temp_dir("quorvane-bench-clip-");
  if (!clips.ok()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const auto clip = make_clip(*clips, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (!clip) {
    std::filesystem::remove_all(*clips);
    state.SkipWithError("no clip (is ffmpeg installed?)");
    return;
  }
  const std::int64_t probe_delay_ms = state.range(2);
  std::optional<std::filesystem::path> ffprobe;
  if (probe_delay_ms > 0) {
    ffprobe = slow_ffprobe(*clips, probe_delay_ms);
    if (!ffprobe) {
      std::filesystem::remove_all(*clips);
      state.SkipWithError("no ffprobe");
      return;
    }
  }
  HeadlessDesk desk;
  shell::FakePlatform& platform = desk.platform;
  double job_s = 0.0;
  double job_cpu_s = 0.0;
  double saved = 0.0;
  double longest_tick_ms = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::unique_ptr<SettledRun> run = settled_run(gpu, platform, "quorvane-bench-video-", state);
    if (!run) break;
    const std::filesystem::path out = run->dirs.out;
    shell::App& app = *run->app;
    quorvane_core::params::BatchParams& batch = app.active_doc().state.batch;
    batch.fps = 8.0f;
    batch.start = 0.0f;
    batch.end = 0.0f;
    batch.maxFrames = frames;
    app.video_path = *clip;
    if (ffprobe) {
      app.find_tool = [&ffprobe](std::string_view name) {
        return name == "ffprobe" ? ffprobe : video::find_tool(name);
      };
    }
    platform.folder_answers.push_back(out);
    state.ResumeTiming();

    const auto start = Clock::now();
    const double cpu0 = process_cpu_s();
    app.actions.push_back(shell::AppAction::RunVideo{});
    shell::WindowCommands commands;
    // The frame that runs the action is one of the user's frames too.
    const auto action_start = Clock::now();
    app.run_actions(commands);
    longest_tick_ms = std::max(longest_tick_ms,
                               std::chrono::duration<double, std::milli>(Clock::now() - action_start).count());
    const bool started = app.job_total != 0;
    const bool ended = started && tick_until(app, platform, [&] { return app.job_total == 0; },
                                             std::chrono::minutes(5), &longest_tick_ms, frame_pause);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = process_cpu_s() - cpu0;

    state.PauseTiming();
    run->remove_folders();
    if (!ended) {
      state.SkipWithError(started ? "the job never ended" : "the job did not start");
      break;
    }
    job_s += took;
    job_cpu_s += cpu;
    saved += app.job_done;
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  if (n > 0 && job_s > 0.0 && saved > 0.0) {
    state.counters["job_s"] = job_s / n;
    state.counters["frames_per_s"] = saved / job_s;
    state.counters["cpu_s_per_frame"] = job_cpu_s / saved;
    state.counters["longest_tick_ms"] = longest_tick_ms;
  }
  std::filesystem::remove_all(*clips);
}

BENCHMARK(BM_VideoJob)
    ->Args({640, 360, 0})
    ->Args({1920, 1080, 0})
    ->Args({640, 360, 2000})
    ->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
