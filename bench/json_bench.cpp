// Writing the default pattern settings as compact text (the form used as a
// change and cache key) and reading them back; reading the factory preset list and
// looking a preset up in the kept list, as the panels do every frame.
#include <benchmark/benchmark.h>

#include "core/json/record.h"
#include "core/params_json.h"
#include "core/presets.h"

namespace {

namespace json = quorvane_core::json;
using quorvane_core::params::PatParams;

void BM_PatParamsWriteCompact(benchmark::State& state) {
  const PatParams p;
  for (auto _ : state) benchmark::DoNotOptimize(json::to_compact(p));
}
BENCHMARK(BM_PatParamsWriteCompact);

void BM_PatParamsReadCompact(benchmark::State& state) {
  const std::string text = json::to_compact(PatParams{});
  for (auto _ : state) benchmark::DoNotOptimize(json::from_text<PatParams>(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PatParamsReadCompact);

void BM_PatParamsRoundTripCompact(benchmark::State& state) {
  const PatParams p;
  for (auto _ : state) {
    auto back = json::from_text<PatParams>(json::to_compact(p));
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_PatParamsRoundTripCompact);

void BM_FactoryPresetsParse(benchmark::State& state) {
  namespace presets = quorvane_core::presets;
  for (auto _ : state) benchmark::DoNotOptimize(presets::factory_presets(presets::factory_presets_json()));
}
BENCHMARK(BM_FactoryPresetsParse)->Unit(benchmark::kMicrosecond);

void BM_FactoryPresetLookup(benchmark::State& state) {
  namespace presets = quorvane_core::presets;
  const std::string key = presets::builtin_factory_presets().back().key;
  for (auto _ : state) benchmark::DoNotOptimize(presets::find_factory(presets::builtin_factory_presets(), key));
}
BENCHMARK(BM_FactoryPresetLookup);

}  // namespace
