// Each pattern generator at the default settings of its pattern record, and
// at the heaviest settings the panels and the work budgets allow.
#include <benchmark/benchmark.h>

#include <limits>

#include "bench/process_cpu.h"
#include "core/am.h"
#include "core/bluenoise.h"
#include "core/cpu_field.h"
#include "core/lines.h"
#include "core/params.h"
#include "core/rd.h"
#include "core/rocker.h"
#include "core/spirals.h"

namespace {

using quorvane_core::params::PatParams;

// The default pattern: a 256 x 256 tile at size 0.5 simulates 512 x 512 for 8000 steps.
void BM_SimulateCpuDefaults(benchmark::State& state) {
  const PatParams pat;
  const std::size_t g = quorvane_core::rd::grid_side(pat.w, pat.size);
  const std::size_t steps = quorvane_core::rd::sim_steps(pat.time);
  for (auto _ : state) {
    auto v = quorvane_core::rd::simulate_cpu(g, g, pat.seed, steps, pat.seeds, pat.noise, pat.F, pat.K, pat.Dv);
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_SimulateCpuDefaults)->Unit(benchmark::kMillisecond)->Iterations(3);

// Blue noise at the default tile: 256 x 256 clamped to 160 x 160, sigma 1.5.
void BM_BlueNoiseDefaults(benchmark::State& state) {
  const PatParams pat;
  for (auto _ : state) {
    auto t = quorvane_core::bluenoise::void_and_cluster(160, 160, pat.seed, pat.bn.sigma);
    benchmark::DoNotOptimize(t.data());
  }
}
BENCHMARK(BM_BlueNoiseDefaults)->Unit(benchmark::kMillisecond);

void BM_SpiralsDefaults(benchmark::State& state) {
  const PatParams pat;
  for (auto _ : state) {
    auto f = quorvane_core::spirals::spirals_field(pat.w, pat.h, pat.sp, pat.seed);
    benchmark::DoNotOptimize(f.values.data());
  }
}
BENCHMARK(BM_SpiralsDefaults)->Unit(benchmark::kMillisecond);

void BM_AmDefaults(benchmark::State& state) {
  const PatParams pat;
  for (auto _ : state) {
    auto f = quorvane_core::am::am_field(pat.am);
    benchmark::DoNotOptimize(f.values.data());
  }
}
BENCHMARK(BM_AmDefaults)->Unit(benchmark::kMicrosecond);

void BM_Bayer16(benchmark::State& state) {
  quorvane_core::am::AmParams am;
  am.shape = "bayer16";
  am.cell = 16.0f;
  for (auto _ : state) {
    auto f = quorvane_core::am::am_field(am);
    benchmark::DoNotOptimize(f.values.data());
  }
}
BENCHMARK(BM_Bayer16)->Unit(benchmark::kMicrosecond);

void BM_RockerDefaults(benchmark::State& state) {
  const PatParams pat;
  for (auto _ : state) {
    auto f = quorvane_core::rocker::rocker_field(pat.w, pat.h, pat.bc, pat.seed);
    benchmark::DoNotOptimize(f.values.data());
  }
}
BENCHMARK(BM_RockerDefaults)->Unit(benchmark::kMillisecond);

// The heaviest rocker the panels can set: a 1024 tile, 64 passes, the widest,
// longest dots and the shortest advance, at the default pitch (4) and the
// least (2).
void BM_RockerPanelMaximum(benchmark::State& state) {
  quorvane_core::rocker::RockerParams bc;
  bc.passes = 64.0f;
  bc.pitch = static_cast<float>(state.range(0));
  bc.width = 0.6f;
  bc.elong = 3.0f;
  bc.bite = 0.5f;
  const ProcessCpu cpu{state};
  for (auto _ : state) {
    auto f = quorvane_core::rocker::rocker_field(1024, 1024, bc, 1);
    benchmark::DoNotOptimize(f.values.data());
  }
}
BENCHMARK(BM_RockerPanelMaximum)->Arg(4)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The heaviest work the budget allows, from the largest values a file may hold.
void BM_RockerLargestFileValues(benchmark::State& state) {
  const float big = std::numeric_limits<float>::max();
  const quorvane_core::rocker::RockerParams bc{"", big, 0.0f, 0.0f, big, big, big, big};
  std::size_t passes = 0;
  const ProcessCpu cpu{state};
  for (auto _ : state) {
    auto f = quorvane_core::rocker::rocker_field(2048, 2048, bc, 1);
    passes = f.passes;
    benchmark::DoNotOptimize(f.values.data());
  }
  state.counters["passes"] = static_cast<double>(passes);
}
BENCHMARK(BM_RockerLargestFileValues)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The largest tile at the least spacing: the spacing is raised to fit the throws.
void BM_SpiralsLargestFileValues(benchmark::State& state) {
  quorvane_core::spirals::SpiralParams sp;
  sp.spacing = 0.0f;
  const ProcessCpu cpu{state};
  for (auto _ : state) {
    auto f = quorvane_core::spirals::spirals_field(2048, 2048, sp, 1);
    benchmark::DoNotOptimize(f.values.data());
  }
}
BENCHMARK(BM_SpiralsLargestFileValues)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The panels' heaviest reaction-diffusion, which is also its budget: a
// 1024 x 1024 grid for 30000 steps.
void BM_SimulateCpuBudget(benchmark::State& state) {
  const std::size_t steps = quorvane_core::rd::sim_steps(1e9f);
  const PatParams pat;
  const ProcessCpu cpu{state};
  for (auto _ : state) {
    auto v = quorvane_core::rd::simulate_cpu(1024, 1024, pat.seed, steps, pat.seeds, pat.noise, pat.F, pat.K, pat.Dv);
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_SimulateCpuBudget)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Blue noise on the job's largest tile: the panels' widest kernel, then the
// widest a file may hold.
void BM_BlueNoiseLargest(benchmark::State& state) {
  const float sigma = state.range(0) == 0 ? 2.5f : std::numeric_limits<float>::max();
  const ProcessCpu cpu{state};
  for (auto _ : state) {
    auto t = quorvane_core::bluenoise::void_and_cluster(160, 160, 1, sigma);
    benchmark::DoNotOptimize(t.data());
  }
}
BENCHMARK(BM_BlueNoiseLargest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Line screens cost a fixed amount per tile cell: the largest tile with the
// finest period and waves, roughness and crossing lines all on.
void BM_LinesLargestFileValues(benchmark::State& state) {
  const float big = std::numeric_limits<float>::max();
  const quorvane_core::lines::LinesParams ln{"", 0.0f, big, 0.0f, big, big, "45", big};
  const ProcessCpu cpu{state};
  for (auto _ : state) {
    auto f = quorvane_core::lines::lines_field(quorvane_core::kMaxTileSide, quorvane_core::kMaxTileSide, ln, 1);
    benchmark::DoNotOptimize(f.values.data());
  }
}
BENCHMARK(BM_LinesLargestFileValues)->Unit(benchmark::kMillisecond)->UseRealTime();

// AM tiles grow with the cell: the largest cell a file may hold, as a spot
// shape (argument 0) and as the largest Bayer matrix (argument 1).
void BM_AmLargestFileValues(benchmark::State& state) {
  quorvane_core::am::AmParams am;
  am.shape = state.range(0) == 0 ? "euclid" : "bayer1024";
  am.cell = std::numeric_limits<float>::max();
  const ProcessCpu cpu{state};
  for (auto _ : state) {
    auto f = quorvane_core::am::am_field(am);
    benchmark::DoNotOptimize(f.values.data());
  }
}
BENCHMARK(BM_AmLargestFileValues)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
