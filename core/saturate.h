#pragma once
// Float to integer conversion with defined results: NaN gives 0 and values
// beyond the target's range clamp to its ends. A plain cast of an
// out-of-range float is undefined behaviour in C++.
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

}  // namespace quorvane_core
