// How long the interface's frames take while an export job runs: the batch over large
// pictures (24 megapixels each, plate PNGs) and the batch of one picture screened at the
// largest output (120 megapixels, four CMYK plates). The application runs without a
// window on the headless GPU, the scripted clock moving 20 ms per tick, and every tick
// is timed: "longest_tick_ms" is the frame the user would have waited longest for.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/gpu/gpu.h"
#include "app/io/image.h"
#include "app/shell/app.h"
#include "app/shell/cli.h"
#include "app/shell/fake_platform.h"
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

// One batch job over `pictures` into a fresh folder, with `setup` applied to the
// user's document first.
template <class Setup>
void batch_bench(benchmark::State& state, std::uint32_t w, std::uint32_t h, int pictures, Setup setup) {
  const std::shared_ptr<gpu::Gpu> gpu = gpu::Gpu::headless();
  if (!gpu) {
    state.SkipWithError("no headless GL 4.5 context");
    return;
  }
  const auto input = shell::private_temp_dir("quorvane-bench-pictures-");
  if (!input.ok()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::vector<fs::path> files;
  for (int i = 0; i < pictures; ++i) {
    files.push_back(*input / ("picture_" + std::to_string(i) + ".png"));
    if (!write_picture(files.back(), w, h)) {
      state.SkipWithError("the pictures could not be written");
      return;
    }
  }
  ImGuiContext* gui = ImGui::CreateContext();
  shell::FakePlatform platform;
  platform.advance(std::chrono::hours(1));
  double longest = 0.0;
  double total = 0.0;
  {
    const ProcessCpu cpu{state};
    for (auto _ : state) {
      state.PauseTiming();
      const auto home = shell::private_temp_dir("quorvane-bench-home-");
      const auto out = shell::private_temp_dir("quorvane-bench-batch-");
      if (!home.ok() || !out.ok()) {
        state.SkipWithError("no temporary folder");
        break;
      }
      shell::App app(shell::AppStart{gpu, &platform, std::nullopt, *home, shell::Lang::En});
      setup(app.active_doc());
      app.active_doc().render_now(app.now());
      if (!settle(app, platform)) {
        state.SkipWithError("the user's document never settled");
        break;
      }
      app.batch_files = files;
      platform.folder_answers.push_back(*out);
      state.ResumeTiming();

      app.actions.push_back(shell::AppAction::RunBatch{});
      shell::WindowCommands commands;
      const auto t0 = Clock::now();
      app.run_actions(commands);
      const double start_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      const TickTimes times = run_job(app, platform);

      state.PauseTiming();
      fs::remove_all(*out);
      fs::remove_all(*home);
      if (!times.ended) {
        state.SkipWithError("the job never ended");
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
  ImGui::DestroyContext(gui);
  fs::remove_all(*input);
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

BENCHMARK(BM_Batch24MpxPictures)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Batch120MpxCmyk)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
