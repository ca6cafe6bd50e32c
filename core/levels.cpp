/*
 * Measures automatic tone levels from a luma histogram of sampled pixels. The 0.4% and 99.6%
 * quantiles become the black and white points. A narrow span is widened to a quarter, and the
 * gamma comes from where the median falls between the two points.
 */
#include "core/levels.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/saturate.h"

namespace quorvane_core::levels {
namespace {

using Histogram = std::array<std::uint64_t, 256>;

// The first luma level (0..1) whose cumulative count exceeds count * q; 1 when none does.
float quantile(const Histogram& hist, std::uint64_t count, float q) {
  // With 1000 samples and q 0.004 the limit is 4, so the result is the first level whose running
  // total passes 4.
  const auto limit = sat_cast<std::uint32_t>(static_cast<float>(count) * q);
  std::uint64_t cum = 0;
  for (std::size_t k = 0; k < hist.size(); ++k) {
    cum += hist[k];
    if (cum > limit) return static_cast<float>(k) / 255.0f;
  }
  return 1.0f;
}

}  // namespace

AutoLevels auto_levels(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h) {
  const std::uint64_t n = static_cast<std::uint64_t>(w) * h;
  if (n == 0 || pixels.size() / 4 < n) return {};

  // One million pixels give a step of 4 and 250,000 samples, and 499,999 pixels give a step of 1,
  // so fewer than 500,000 pixels are ever sampled.
  const std::uint64_t step = std::max<std::uint64_t>(n / 250000, 1);
  Histogram hist{};
  std::uint64_t count = 0;
  for (std::uint64_t i = 0; i < n; i += step) {
    const std::uint8_t* px = &pixels[4 * i];
    // These are the Rec. 709 luma weights.
    const float luma = std::round(0.2126f * px[0] + 0.7152f * px[1] + 0.0722f * px[2]);
    ++hist[std::min<std::uint32_t>(sat_cast<std::uint32_t>(luma), 255)];
    ++count;
  }

  float lo = quantile(hist, count, 0.004f);
  float hi = quantile(hist, count, 0.996f);
  // A nearly flat image keeps a span of a quarter around its middle tone, inside 0..1.
  if (hi - lo < 0.25f) {
    // Span 0.4..0.5 becomes 0.325..0.575. Span 0..0.1 is held at 0..0.25.
    hi = std::min(std::max((lo + hi) / 2.0f - 0.125f, 0.0f) + 0.25f, 1.0f);
    lo = hi - 0.25f;
  }
  const float med = quantile(hist, count, 0.5f);
  const float g = std::clamp((med - lo) / (hi - lo), 0.02f, 0.98f);
  // The term -log2(g) is 1 at g 0.5, giving gamma 1. A dark median at g 0.25 gives 1.66.
  const float gamma = std::clamp((std::log(g) / -0.6931472f - 1.0f) * 0.66f + 1.0f, 0.7f, 1.7f);
  return AutoLevels{lo, 1.0f / (hi - lo), gamma};
}

}  // namespace quorvane_core::levels
