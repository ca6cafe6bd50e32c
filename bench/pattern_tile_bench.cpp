// The default pattern job end to end ("rd", a 256 x 256 tile at size 0.5: a 512 x 512
// grid for 8000 steps, then its threshold tile at the default document's cell size),
// on the path the machine's renderer takes; and its two halves apart. Besides wall
// time each reports the process's CPU seconds per run ("cpu_s").
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "app/engine/pattern_tile.h"
#include "app/gpu/gpu.h"
#include "bench/process_cpu.h"
#include "core/build_tile.h"

namespace {

using namespace quorvane;

std::shared_ptr<gpu::Gpu>& shared_gpu() {
  static std::shared_ptr<gpu::Gpu> g = gpu::Gpu::headless();
  return g;
}

// The cell size of a new document: 10 / lpi screen cells at dpi / 72 pixels per point.
float default_cell() {
  const quorvane_core::params::ImgParams img;
  return 10.0f / img.lpi * (img.dpi / 72.0f);
}

void BM_DefaultPatternJob(benchmark::State& state) {
  auto& g = shared_gpu();
  if (!g) {
    state.SkipWithError("no GPU context");
    return;
  }
  const engine::PatParams pat;
  const float cell = default_cell();
  state.SetLabel(engine::rd_path(*g) == engine::RdPath::Cpu ? "rd on the CPU" : "rd on the GPU");
  ProcessCpu cpu{state};
  for (auto _ : state) {
    const std::atomic<bool> cancel{false};
    std::atomic<std::uint32_t> progress{0};
    const auto t = engine::pattern_tile(*g, pat, nullptr, cancel, progress, cell);
    benchmark::DoNotOptimize(t->tile.data.data());
  }
}
BENCHMARK(BM_DefaultPatternJob)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The simulation alone, on the CPU in batches of 100 steps.
void BM_DefaultRdFieldCpu(benchmark::State& state) {
  const engine::PatParams pat;
  ProcessCpu cpu{state};
  for (auto _ : state) {
    const std::atomic<bool> cancel{false};
    std::atomic<std::uint32_t> progress{0};
    auto f = engine::rd_field(nullptr, pat, cancel, progress, engine::RdPath::Cpu);
    benchmark::DoNotOptimize(f->data.data());
  }
}
BENCHMARK(BM_DefaultRdFieldCpu)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The threshold tile of the default field at the default cell size.
void BM_DefaultRdTile(benchmark::State& state) {
  const engine::PatParams pat;
  const std::atomic<bool> cancel{false};
  std::atomic<std::uint32_t> progress{0};
  const auto field = engine::rd_field(nullptr, pat, cancel, progress, engine::RdPath::Cpu);
  const float cell = default_cell();
  ProcessCpu cpu{state};
  for (auto _ : state) {
    auto t = quorvane_core::build_tile(*field, pat, false, "rd", cell);
    benchmark::DoNotOptimize(t.data.data());
  }
}
BENCHMARK(BM_DefaultRdTile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
