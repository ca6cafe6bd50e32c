// Threshold-tile building on the default line screen: a 256 x 256 line field
// at the default cell size (10 lpi at 300 dpi, 300 / 72 tile pixels per
// cell), which the builder enlarges to 1067 x 1067 cells.
#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include "core/build_tile.h"
#include "core/field.h"
#include "core/lines.h"
#include "core/params.h"

namespace {

using namespace quorvane_core;

constexpr float default_cell_scale = 300.0f / 72.0f;

params::PatParams line_pattern() {
  params::PatParams pat;
  pat.mode = "ln";
  return pat;
}

Field line_field(const params::PatParams& pat) {
  lines::LinesField lf = lines::lines_field(pat.w, pat.h, pat.ln, pat.seed);
  return Field{std::move(lf.values), lines::lines_status(lf.count), pat.w, pat.h, 1.0f};
}

void BM_LinesField(benchmark::State& state) {
  const params::PatParams pat = line_pattern();
  for (auto _ : state) benchmark::DoNotOptimize(line_field(pat));
}
BENCHMARK(BM_LinesField)->Unit(benchmark::kMillisecond);

// Argument: worker threads (0 = all of the machine).
void BM_BuildTileDefaultLines(benchmark::State& state) {
  const params::PatParams pat = line_pattern();
  const Field field = line_field(pat);
  const int threads = static_cast<int>(state.range(0));
  tbb::task_arena arena(threads == 0 ? tbb::task_arena::automatic : threads);
  std::size_t side = 0;
  for (auto _ : state) {
    const Tile tile = arena.execute([&] { return build_tile(field, pat, false, "ln", default_cell_scale); });
    side = tile.w;
    benchmark::DoNotOptimize(tile.data.data());
  }
  state.counters["side"] = static_cast<double>(side);
}
BENCHMARK(BM_BuildTileDefaultLines)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same tile's steps, for finding where the time goes.
void BM_ResampleUp(benchmark::State& state) {
  const Field field = line_field(line_pattern());
  for (auto _ : state) {
    benchmark::DoNotOptimize(field::resample(field.data, field.w, field.h, default_cell_scale));
  }
}
BENCHMARK(BM_ResampleUp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildThreshold(benchmark::State& state) {
  const Field field = line_field(line_pattern());
  const grid::Grid grid = field::resample(field.data, field.w, field.h, default_cell_scale);
  const field::ThresholdOptions options;
  for (auto _ : state) benchmark::DoNotOptimize(field::build_threshold(grid.values, grid.w, grid.h, options));
}
BENCHMARK(BM_BuildThreshold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Rank(benchmark::State& state) {
  const Field field = line_field(line_pattern());
  const grid::Grid grid = field::resample(field.data, field.w, field.h, default_cell_scale);
  for (auto _ : state) benchmark::DoNotOptimize(field::rank(grid.values));
}
BENCHMARK(BM_Rank)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PickSeeds(benchmark::State& state) {
  const Field field = line_field(line_pattern());
  const grid::Grid grid = field::resample(field.data, field.w, field.h, default_cell_scale);
  for (auto _ : state) benchmark::DoNotOptimize(field::pick_points(grid.values, grid.w, grid.h, true, 5.0f));
}
BENCHMARK(BM_PickSeeds)->Unit(benchmark::kMillisecond)->UseRealTime();

// The builder at its own size on a 2048 x 2048 field (the largest a generator
// makes): the panels' widest dot spacing, then the widest a file may hold.
void BM_BuildTileLargestSpacing(benchmark::State& state) {
  params::PatParams pat = line_pattern();
  pat.w = pat.h = 2048;
  pat.dotArea = 12;
  pat.dotSpacing = state.range(0) == 0 ? 40.0f : 1e30f;
  const Field field = line_field(pat);
  for (auto _ : state) benchmark::DoNotOptimize(build_tile(field, pat, true, "ln", 1.0f));
}
BENCHMARK(BM_BuildTileLargestSpacing)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
