// Error diffusion of a 24-megapixel, four-plate image on one core.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/dither.h"

namespace {

// The image is 6000 x 4000, 24,000,000 pixels, and each pixel holds four interleaved plate bytes,
// so the buffer is 96,000,000 bytes.
constexpr std::uint32_t kW = 6000;
constexpr std::uint32_t kH = 4000;

const std::vector<std::uint8_t>& image() {
  // The function-local static builds the image once, on the first call, so generating it stays out
  // of every timed loop.
  static const std::vector<std::uint8_t> px = [] {
    std::vector<std::uint8_t> out(std::size_t{4} * kW * kH);
    std::uint32_t s = 1;
    for (std::size_t i = 0; i < out.size(); ++i) {
      // A linear congruential step that wraps in 32 bits; s >> 29 keeps the top three bits, adding
      // noise of 0 to 7.
      s = s * 1664525u + 1013904223u;
      // p is the pixel index, because four plate bytes share one pixel; for example, i = 12001
      // gives p = 3000 and plate 1: 3000 * 200 / 6000 = 100, plus 0 for row 0, plus 0 to 7 of
      // noise, plus 17, for 117 to 124.
      const std::size_t p = i / 4;
      // Gradients per plate with a little noise, like real densities.
      out[i] = static_cast<std::uint8_t>(((p % kW) * 200 / kW + (p / kW) * 50 / kH + (s >> 29) + 17 * (i % 4)) & 255);
    }
    return out;
  }();
  return px;
}

void BM_Diffuse(benchmark::State& state, std::string algo, float strength) {
  const quorvane_core::dither::DitherParams params{algo, true, strength};
  const std::vector<std::uint8_t>& px = image();
  for (auto _ : state) {
    // The result goes to DoNotOptimize so the call is not removed; the same source image is reused
    // on every iteration.
    benchmark::DoNotOptimize(quorvane_core::dither::diffuse(px, kW, kH, 4, params, 1));
  }
  // The item count is pixels, not bytes, so the rate is pixels per second with all four plates
  // included.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kW * kH);
}
BENCHMARK_CAPTURE(BM_Diffuse, fs, "fs", 1.0f)->Unit(benchmark::kMillisecond);
// Same algorithm as the fs case, changing only the strength to 0.85.
BENCHMARK_CAPTURE(BM_Diffuse, fs_jitter, "fs", 0.85f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Diffuse, sierralite, "sierralite", 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Diffuse, atkinson, "atkinson", 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Diffuse, burkes, "burkes", 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Diffuse, sierra, "sierra", 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Diffuse, stucki, "stucki", 1.0f)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Diffuse, jjn, "jjn", 1.0f)->Unit(benchmark::kMillisecond);

}  // namespace
