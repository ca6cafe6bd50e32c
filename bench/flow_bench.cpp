#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "core/flow.h"

namespace {

using namespace quorvane_core;

// A photograph-like test image: concentric rings around an off-centre point,
// a hard diagonal edge and a flat band, so the tracer meets curved, straight
// and featureless areas.
std::vector<float> test_image(std::size_t w, std::size_t h) {
  std::vector<float> luma(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const float fx = static_cast<float>(x);
      const float fy = static_cast<float>(y);
      float v = 0.5f + 0.5f * std::sin(std::hypot(fx - 0.4f * w, fy - 0.45f * h) / 23.0f);
      if (fx + 0.6f * fy > 1.1f * w) v = 0.2f;
      if (fy < 0.1f * h) v = 0.8f;
      luma[y * w + x] = v;
    }
  }
  return luma;
}

void BM_FlowField(benchmark::State& state) {
  const std::size_t w = static_cast<std::size_t>(state.range(0));
  const std::size_t h = static_cast<std::size_t>(state.range(1));
  const std::vector<float> luma = test_image(w, h);
  flow::FlowParams params;
  params.cross = static_cast<float>(state.range(2)) / 100.0f;
  std::size_t lines = 0;
  for (auto _ : state) {
    const flow::FlowResult r = flow::field(luma, w, h, params, 1.0f, -0.7853982f);
    lines = r.lines;
    benchmark::DoNotOptimize(r.values.data());
  }
  state.counters["lines"] = static_cast<double>(lines);
}

// Default settings, then with the cross-hatch pass.
BENCHMARK(BM_FlowField)->Args({1200, 800, 0})->Args({1200, 800, 50})->Unit(benchmark::kMillisecond);
// The largest image still analysed at full resolution.
BENCHMARK(BM_FlowField)->Args({1151, 1151, 0})->Unit(benchmark::kMillisecond);

// On that image, the panels' heaviest settings at the scale of 1 (argument 0)
// and the largest values a file may hold (argument 1), both line sets traced.
void BM_FlowFieldLargest(benchmark::State& state) {
  const std::size_t side = 1151;
  const std::vector<float> luma = test_image(side, side);
  const float big = std::numeric_limits<float>::max();
  const flow::FlowParams panel{40.0f, 40.0f, 8.0f, 1.0f, 3.0f, 2000.0f, 1.0f};
  const flow::FlowParams file{big, big, big, 1.0f, big, big, 1.0f};
  const flow::FlowParams& params = state.range(0) == 0 ? panel : file;
  for (auto _ : state) {
    const flow::FlowResult r = flow::field(luma, side, side, params, 1.0f, -0.7853982f);
    benchmark::DoNotOptimize(r.values.data());
  }
}
BENCHMARK(BM_FlowFieldLargest)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
