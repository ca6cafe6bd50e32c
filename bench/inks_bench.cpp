// Building the ink-separation table the render uses (24 points per axis).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/inks.h"

namespace {

void BM_BuildLut(benchmark::State& state) {
  const std::vector<std::string> all = {"#FFE800", "#FF48B0", "#0078BF", "#1A1A1A"};
  // The benchmark's argument takes that many inks from the front of the list, so it must lie
  // between 0 and 4; Arg(3), for example, uses the first three colours.
  const std::vector<std::string> inks(all.begin(), all.begin() + state.range(0));
  for (auto _ : state) {
    // DoNotOptimize keeps the compiler from discarding the built table, so each iteration pays for
    // a full build.
    benchmark::DoNotOptimize(quorvane_core::inks::build_lut(inks, "#F5F0E6", 24));
  }
  state.SetLabel(std::to_string(state.range(0)) + " inks, n = 24");
}
BENCHMARK(BM_BuildLut)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
