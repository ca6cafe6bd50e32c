// Output writers on full-size plates: PNG (1-bit plate, RGB composite), trace
// and SVG, PDF. Besides time, each reports the peak of heap memory the call
// itself allocated ("peak_MB") and that peak over the plate mask's size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/codec.h"
#include "core/output.h"
#include "core/vector.h"
#include "bench/heap_peak.h"

namespace {

using heap_peak::PeakScope;

// Each iteration overwrites these counters, so the last iteration's figures are the ones reported.
// For example, an extra peak of 48,000,000 bytes over a 24,000,000-byte mask gives peak_MB 48 and
// peak_x_mask 2.0.
void report(benchmark::State& state, const PeakScope& scope, std::size_t mask_bytes, std::size_t out_bytes) {
  state.counters["peak_MB"] = static_cast<double>(scope.extra()) / 1e6;
  state.counters["peak_x_mask"] = static_cast<double>(scope.extra()) / static_cast<double>(mask_bytes);
  state.counters["out_MB"] = static_cast<double>(out_bytes) / 1e6;
}

// Mixes every input bit into the output through xor-shifts and odd multipliers. This gives
// stochastic_plate per-pixel noise that is deterministic and needs no random-number state.
std::uint32_t hash(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// A stochastic (FM) screen of a smooth picture: every pixel thresholds a
// radial tone against white noise, the hardest case for the coders.
std::vector<std::uint8_t> stochastic_plate(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  // The size_t{w} keeps the byte count from being computed in 32 bits.
  std::vector<std::uint8_t> mask(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const float dx = static_cast<float>(x) / static_cast<float>(w) - 0.5f;
      const float dy = static_cast<float>(y) / static_cast<float>(h) - 0.5f;
      // The tone runs from 0.05 to 0.95. At the centre, cos(0) = 1 gives 0.95, so about 95% of the
      // pixels there come out 0.
      const float tone = 0.5f + 0.45f * std::cos(9.0f * std::sqrt(dx * dx + dy * dy));
      // The top 24 bits of the hash divided by 2^24 give noise in [0, 1). The unsigned index and
      // seed arithmetic wrap modulo 2^32, which is well defined.
      const float noise = static_cast<float>(hash(y * w + x + seed * 0x9E3779B9u) >> 8) / 16777216.0f;
      mask[std::size_t{y} * w + x] = noise < tone ? 0 : 255;
    }
  }
  return mask;
}

constexpr std::uint32_t kW24 = 6000, kH24 = 4000;  // 24 megapixels
constexpr std::uint32_t kW12 = 4240, kH12 = 2830;  // 12 megapixels

void BM_Png1Bit24Mpx(benchmark::State& state) {
  const auto mask = stochastic_plate(kW24, kH24, 1);
  for (auto _ : state) {
    // Constructing the scope inside the loop limits the measured peak to this iteration's call.
    PeakScope scope;
    auto file = quorvane_core::codec::png_1bit(mask, kW24, kH24, 300.0f);
    // Keeps the encode from being optimised away because its result is otherwise unused.
    benchmark::DoNotOptimize(file->data());
    report(state, scope, mask.size(), file->size());
  }
}
BENCHMARK(BM_Png1Bit24Mpx)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PngComposite12Mpx(benchmark::State& state) {
  // Two inks multiplied on a cream paper, as the composite shows them.
  const auto a = stochastic_plate(kW12, kH12, 2);
  // A different seed gives independent noise, so all four ink combinations occur.
  const auto b = stochastic_plate(kW12, kH12, 3);
  std::vector<std::uint8_t> rgb(a.size() * 3);
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Below 128 counts as ink. The branches pick, in order, both inks, only a, only b, and
    // neither, the last being the paper colour.
    const bool ia = a[i] < 128, ib = b[i] < 128;
    const std::uint8_t r = ia ? (ib ? 0x26 : 0xFF) : (ib ? 0x3D : 0xF5);
    const std::uint8_t g = ia ? (ib ? 0x15 : 0x48) : (ib ? 0x55 : 0xF0);
    const std::uint8_t bl = ia ? (ib ? 0x50 : 0xB0) : (ib ? 0x88 : 0xE6);
    rgb[3 * i] = r;
    rgb[3 * i + 1] = g;
    rgb[3 * i + 2] = bl;
  }
  for (auto _ : state) {
    PeakScope scope;
    auto file = quorvane_core::codec::png_encode(kW12, kH12, quorvane_core::codec::kRgb, 8, rgb, 300.0f);
    benchmark::DoNotOptimize(file->data());
    // Dividing by one plate's pixel count, not the RGB buffer, keeps peak_x_mask comparable with
    // the 1-bit case.
    report(state, scope, a.size(), file->size());
  }
}
BENCHMARK(BM_PngComposite12Mpx)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TraceSvg24Mpx(benchmark::State& state) {
  const auto mask = stochastic_plate(kW24, kH24, 4);
  for (auto _ : state) {
    PeakScope scope;
    const auto contours = quorvane_core::vector::trace(mask, kW24, kH24);
    quorvane_core::vector::SvgOptions options;
    options.eps = 0.5f;
    const auto doc = quorvane_core::vector::svg(contours, kW24, kH24, options, 300.0f);
    benchmark::DoNotOptimize(doc->data());
    state.counters["contours"] = static_cast<double>(contours.size());
    report(state, scope, mask.size(), doc->size());
  }
}
BENCHMARK(BM_TraceSvg24Mpx)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Trace24Mpx(benchmark::State& state) {
  // Same seed as BM_TraceSvg24Mpx, so the time difference between the two is the SVG step alone.
  const auto mask = stochastic_plate(kW24, kH24, 4);
  for (auto _ : state) {
    PeakScope scope;
    const auto contours = quorvane_core::vector::trace(mask, kW24, kH24);
    benchmark::DoNotOptimize(contours.data());
    // Tracing writes no file, so out_MB is 0.
    report(state, scope, mask.size(), 0);
  }
}
BENCHMARK(BM_Trace24Mpx)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PdfFourPlates24Mpx(benchmark::State& state) {
  std::vector<std::vector<std::uint8_t>> plates;
  // Seeds 10 to 13 give four distinct plates, built before timing.
  for (std::uint32_t i = 0; i < 4; ++i) plates.push_back(stochastic_plate(kW24, kH24, 10 + i));
  const bool marks = state.range(0) != 0;
  for (auto _ : state) {
    PeakScope scope;
    std::vector<quorvane_core::output::PdfPage> pages;
    for (const auto& p : plates) pages.push_back({"photo - K - 45° - 10 lpi - 300 dpi", p, kW24, kH24});
    const auto file = quorvane_core::output::pdf(pages, marks, "photo", 300.0f);
    benchmark::DoNotOptimize(file->data());
    // The ratio is taken over one plate even though four are written.
    report(state, scope, plates[0].size(), file->size());
  }
}
// Runs once without marks (0) and once with them (1).
BENCHMARK(BM_PdfFourPlates24Mpx)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

