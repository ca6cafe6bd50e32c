// Each pattern generator at the default settings of its pattern record.
#include <benchmark/benchmark.h>

#include "core/am.h"
#include "core/bluenoise.h"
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

}  // namespace
