// How long the interface's frames take while an export job runs: the batch over large
// pictures (24 megapixels each, plate PNGs) and the batch of one picture screened at the
// largest output (120 megapixels, four CMYK plates). The application runs without a
// window on the headless GPU, the scripted clock moving 20 ms per tick, and every tick
// is timed: "longest_tick_ms" is the frame the user would have waited longest for.
//
// And the animation export of the demonstration picture at a quarter of its size with
// the bitmap cleaned (24 frames, 1 s at 24 fps, then the film when ffmpeg is there),
// its longest tick likewise.
//
// And how much memory a long batch keeps: 200 pictures of mixed sizes, the largest
// second, the process's resident memory read after the 20th and the 200th picture.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/gpu/gpu.h"
#include "app/io/image.h"
#include "app/shell/app.h"
#include "app/shell/cli.h"
#include "app/shell/fake_platform.h"
#include "bench/headless_app.h"
#include "bench/process_cpu.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A smooth picture with some detail, w x h, as a PNG file.
bool write_picture(const fs::path& path, std::uint32_t w, std::uint32_t h) {
  image::Rgba p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* px = p.pixels.data() + (std::size_t{y} * w + x) * 4;
      px[0] = static_cast<std::uint8_t>(x * 255 / w);
      px[1] = static_cast<std::uint8_t>(y * 255 / h);
      px[2] = static_cast<std::uint8_t>(((x / 64) ^ (y / 64)) & 1 ? 200 : 40);
    }
  }
  return image::save_image_rgba(path, p).ok();
}

struct TickTimes {
  double longest_ms = 0.0;
  double total_s = 0.0;
  bool ended = false;
};

// Ticks until no job runs, timing every tick; gives up after ten minutes.
TickTimes run_job(shell::App& app, shell::FakePlatform& platform) {
  TickTimes out;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::minutes(10);
  while (app.job_total != 0 && Clock::now() < deadline) {
    platform.advance(std::chrono::milliseconds(20));
    shell::WindowCommands commands;
    const auto t0 = Clock::now();
    app.tick(commands);
    out.longest_ms = std::max(out.longest_ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    // The window's frames come at most every few milliseconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  out.total_s = std::chrono::duration<double>(Clock::now() - start).count();
  out.ended = app.job_total == 0;
  return out;
}

// Ticks until the active document has settled.
bool settle(shell::App& app, shell::FakePlatform& platform) {
  const auto deadline = Clock::now() + std::chrono::minutes(2);
  while (!doc::settled(app.active_doc())) {
    if (Clock::now() > deadline) return false;
    platform.advance(std::chrono::milliseconds(20));
    shell::WindowCommands commands;
    app.tick(commands);
  }
  return true;
}

// The GPU and pictures of the given sides as PNG files "picture_{i}.png" in a fresh
// folder, which the caller removes; none, the benchmark skipped, when either cannot be had.
using Sides = std::array<std::uint32_t, 2>;
struct Inputs {
  std::shared_ptr<gpu::Gpu> gpu;
  fs::path folder;
  std::vector<fs::path> files;
};
std::optional<Inputs> bench_inputs(benchmark::State& state, std::span<const Sides> sides) {
  Inputs out{gpu::Gpu::headless(), {}, {}};
  if (!out.gpu) {
    state.SkipWithError("no headless GL 4.5 context");
    return std::nullopt;
  }
  const auto folder = shell::private_temp_dir("quorvane-bench-pictures-");
  if (!folder.ok()) {
    state.SkipWithError("no temporary folder");
    return std::nullopt;
  }
  out.folder = *folder;
  for (const auto& [w, h] : sides) {
    out.files.push_back(out.folder / ("picture_" + std::to_string(out.files.size()) + ".png"));
    if (!write_picture(out.files.back(), w, h)) {
      fs::remove_all(out.folder);
      state.SkipWithError("the pictures could not be written");
      return std::nullopt;
    }
  }
  return out;
}

// One export job per iteration, in a fresh application whose document has `setup`
// applied and has settled: `start(app, platform, out)` starts the job writing into the
// folder `out` (false when it did not start), the job is ticked to its end, and
// `wrote(out)` says whether it wrote what it should. Reports the longest tick, the
// start's own included, and the job's time.
template <class Setup, class Start, class Wrote>
void job_bench(benchmark::State& state, const std::shared_ptr<gpu::Gpu>& gpu, Setup setup, Start start, Wrote wrote) {
  HeadlessDesk desk;
  shell::FakePlatform& platform = desk.platform;
  double longest = 0.0;
  double total = 0.0;
  {
    const ProcessCpu cpu{state};
    for (auto _ : state) {
      state.PauseTiming();
      std::optional<RunFolders> dirs = run_folders("quorvane-bench-job-");
      if (!dirs) {
        state.SkipWithError("no temporary folder");
        break;
      }
      SettledRun run(std::move(*dirs));
      run.app = std::make_unique<shell::App>(
          shell::AppStart{gpu, &platform, std::nullopt, run.dirs.home, shell::Lang::En});
      shell::App& app = *run.app;
      setup(app.active_doc());
      app.active_doc().render_now(app.now());
      if (!settle(app, platform)) {
        state.SkipWithError("the user's document never settled");
        break;
      }
      state.ResumeTiming();

      const auto t0 = Clock::now();
      const bool started = start(app, platform, run.dirs.out);
      const double start_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      const TickTimes times = run_job(app, platform);

      state.PauseTiming();
      const bool written = started && times.ended && wrote(run.dirs.out);
      run.remove_folders();
      if (!written) {
        state.SkipWithError(!started       ? "the job did not start"
                            : !times.ended ? "the job never ended"
                                           : "the job did not write its files");
        break;
      }
      longest = std::max({longest, times.longest_ms, start_ms});
      total += times.total_s;
      state.ResumeTiming();
    }
  }
  const double n = static_cast<double>(state.iterations());
  if (n > 0) {
    state.counters["longest_tick_ms"] = longest;
    state.counters["job_s"] = total / n;
  }
}

// One batch job over `pictures` pictures of w x h, with `setup` applied to the user's
// document first.
template <class Setup>
void batch_bench(benchmark::State& state, std::uint32_t w, std::uint32_t h, int pictures, Setup setup) {
  const std::optional<Inputs> inputs = bench_inputs(state, std::vector<Sides>(pictures, Sides{w, h}));
  if (!inputs) return;
  job_bench(
      state, inputs->gpu, setup,
      [&](shell::App& app, shell::FakePlatform& platform, const fs::path& out) {
        app.batch_files = inputs->files;
        platform.folder_answers.push_back(out);
        app.actions.push_back(shell::AppAction::RunBatch{});
        shell::WindowCommands commands;
        app.run_actions(commands);
        return app.job_total != 0;
      },
      [](const fs::path&) { return true; });
  fs::remove_all(inputs->folder);
}

void BM_Batch24MpxPictures(benchmark::State& state) {
  batch_bench(state, 6000, 4000, 3, [](doc::Doc& d) {
    d.state.pat.mode = "am";
    d.state.img.mode = "k";
  });
}

void BM_Batch120MpxCmyk(benchmark::State& state) {
  batch_bench(state, 1500, 1000, 1, [](doc::Doc& d) {
    d.state.pat.mode = "am";
    d.state.img.mode = "cmyk";
    d.state.img.maxMpx = 120.0f;
    d.state.img.scale = 100000.0f;  // the largest output the budget of pixels allows
  });
}

// The animation of the demonstration picture: 24 frames (1 s at 24 fps) at 25 % scale
// with the bitmap's clean-up at 1 px, then the film when ffmpeg is there.
void BM_Animation24FramesQuarterScaleClean(benchmark::State& state) {
  const std::shared_ptr<gpu::Gpu> gpu = gpu::Gpu::headless();
  if (!gpu) {
    state.SkipWithError("no headless GL 4.5 context");
    return;
  }
  job_bench(
      state, gpu,
      [](doc::Doc& d) {
        d.state.batch.animDur = 1.0f;
        d.state.batch.animFps = 24.0f;
        d.state.img.scale = 25.0f;
        d.state.img.clean = 1.0f;
      },
      [](shell::App& app, shell::FakePlatform&, const fs::path& out) {
        app.start_animation_export(out);
        return app.job_total != 0;
      },
      [](const fs::path& out) { return fs::exists(out / "demo_anim_0024.png"); });
}

// The process's resident memory in MiB, from /proc; 0 when it cannot be read.
double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  if (!(statm >> size >> resident)) return 0.0;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Sides of the batch's pictures: a small first, the largest (24 megapixels) second, then
// the others drawn in a fixed pseudo-random order, 0.1 to 8 megapixels in both
// orientations and odd sides, so that buffers of every size come and go.
constexpr std::array<Sides, 10> batch_sides{{
    {1200, 800}, {6000, 4000}, {400, 250}, {3464, 2309}, {1001, 1999}, {2448, 3264},
    {640, 480}, {1920, 1080}, {2999, 1687}, {800, 1201}}};
constexpr int memory_pictures = 200;
constexpr int memory_first_count = 20;

void BM_BatchMemory(benchmark::State& state) {
  const std::optional<Inputs> inputs = bench_inputs(state, batch_sides);
  if (!inputs) return;
  const std::vector<fs::path>& pool = inputs->files;
  std::vector<fs::path> files{pool[0], pool[1]};
  std::uint32_t seed = 12345;
  while (files.size() < static_cast<std::size_t>(memory_pictures)) {
    seed = seed * 1664525u + 1013904223u;
    files.push_back(pool[2 + (seed >> 16) % (pool.size() - 2)]);
  }
  HeadlessDesk desk;
  shell::FakePlatform& platform = desk.platform;
  double first = 0.0;
  double last = 0.0;
  double total = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::unique_ptr<SettledRun> run = settled_run(inputs->gpu, platform, "quorvane-bench-batch-", state);
    if (!run) break;
    shell::App& app = *run->app;
    app.batch_files = files;
    platform.folder_answers.push_back(run->dirs.out);
    state.ResumeTiming();

    const auto start = Clock::now();
    app.actions.push_back(shell::AppAction::RunBatch{});
    shell::WindowCommands commands;
    app.run_actions(commands);
    // Read once the step after the picture's files has begun: its files are written and
    // the next picture is on its way, as when the user looks between two pictures.
    const auto after = [&](int count) {
      return tick_until(app, platform, [&] { return app.job_total == 0 || app.job_done >= std::uint32_t(count); },
                        std::chrono::minutes(30));
    };
    const bool reached_first = after(memory_first_count);
    first = resident_mib();
    const bool reached_last = reached_first && after(memory_pictures);
    last = resident_mib();
    const bool ended = reached_last && tick_until(app, platform, [&] { return app.job_total == 0; });
    total = std::chrono::duration<double>(Clock::now() - start).count();

    state.PauseTiming();
    run->remove_folders();
    // Every picture processed without an error toast: all their files were written.
    if (!ended || app.job_done != std::uint32_t(memory_pictures) || !app.toast || app.toast->error) {
      state.SkipWithError("the job did not write every picture");
      break;
    }
    state.ResumeTiming();
  }
  if (state.iterations() > 0 && first > 0.0) {
    state.counters["rss_20_mib"] = first;
    state.counters["rss_200_mib"] = last;
    state.counters["growth_pct"] = (last / first - 1.0) * 100.0;
    state.counters["job_s"] = total;
  }
  fs::remove_all(inputs->folder);
}

BENCHMARK(BM_Batch24MpxPictures)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Batch120MpxCmyk)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Animation24FramesQuarterScaleClean)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BatchMemory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
