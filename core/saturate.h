#pragma once
// Conversions with defined results: NaN gives 0 and values beyond the target's
// range clamp to its ends. A plain cast of an out-of-range float is undefined
// behaviour in C++.
#include <cmath>
#include <concepts>
#include <limits>

namespace quorvane_core {

template <std::integral I, std::floating_point F>
constexpr I sat_cast(F v) {
  if (std::isnan(v)) return 0;
  // The bounds are compared in long double, which holds every 64-bit integer bound exactly.
  const long double x = static_cast<long double>(v);
  if (x <= static_cast<long double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (x >= static_cast<long double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

// A double as a float that is never infinite: beyond the float range it clamps to
// its ends, and NaN gives 0. Settings written from arithmetic on values near those
// ends stay writable (JSON holds no infinity).
constexpr float sat_float(double v) {
  if (std::isnan(v)) return 0.0f;
  constexpr double top = std::numeric_limits<float>::max();
  if (v >= top) return std::numeric_limits<float>::max();
  if (v <= -top) return -std::numeric_limits<float>::max();
  return static_cast<float>(v);
}

}  // namespace quorvane_core
