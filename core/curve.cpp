#include "core/curve.h"

#include <algorithm>
#include <cmath>

#include "core/saturate.h"

namespace quorvane_core::curve {
namespace {

using Point = std::array<float, 2>;

std::uint8_t to_byte(float v) { return sat_cast<std::uint8_t>(std::round(v * 255.0f)); }

// Stable by x; a comparison with a NaN counts as "not less". Short lists, the
// usual case, are insertion-sorted so NaN points keep a predictable place.
void sort_by_x(std::vector<Point>& p) {
  const auto less = [](const Point& a, const Point& b) { return a[0] < b[0]; };
  if (p.size() > 20) {
    std::stable_sort(p.begin(), p.end(), less);
    return;
  }
  for (std::size_t i = 1; i < p.size(); ++i) {
    const Point v = p[i];
    std::size_t j = i;
    while (j > 0 && less(v, p[j - 1])) {
      p[j] = p[j - 1];
      --j;
    }
    p[j] = v;
  }
}

}  // namespace

std::vector<std::uint8_t> curve_lut(std::span<const std::array<float, 2>> points, std::size_t n) {
  std::vector<std::uint8_t> lut(n);
  // With one entry there is no step between inputs: it stands for input 0.
  const auto input = [n](std::size_t i) {
    return n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
  };
  if (points.size() < 2) {
    for (std::size_t i = 0; i < n; ++i) lut[i] = to_byte(input(i));
    return lut;
  }

  std::vector<Point> p(points.begin(), points.end());
  sort_by_x(p);
  const std::size_t m = p.size();
  const auto x = [&](std::size_t k) { return p[k][0]; };
  const auto y = [&](std::size_t k) { return p[k][1]; };

  std::vector<float> d(m - 1);
  for (std::size_t k = 0; k + 1 < m; ++k) d[k] = (y(k + 1) - y(k)) / std::fmax(x(k + 1) - x(k), 1e-6f);

  std::vector<float> t(m);
  t[0] = d[0];
  t[m - 1] = d[m - 2];
  for (std::size_t k = 1; k + 1 < m; ++k) t[k] = d[k - 1] * d[k] > 0.0f ? (d[k - 1] + d[k]) * 0.5f : 0.0f;

  // Fritsch-Carlson: limit the tangents so no segment overshoots its end points.
  for (std::size_t k = 0; k + 1 < m; ++k) {
    if (d[k] == 0.0f) {
      t[k] = 0.0f;
      t[k + 1] = 0.0f;
      continue;
    }
    const float a = t[k] / d[k];
    const float b = t[k + 1] / d[k];
    const float r2 = a * a + b * b;
    if (r2 > 9.0f) {
      const float tau = 3.0f / std::sqrt(r2);
      t[k] = tau * a * d[k];
      t[k + 1] = tau * b * d[k];
    }
  }

  for (std::size_t i = 0; i < n; ++i) {
    const float u = input(i);
    float v = 0.0f;
    if (u <= x(0)) {
      v = y(0);
    } else if (u >= x(m - 1)) {
      v = y(m - 1);
    } else {
      std::size_t k = 0;
      while (k < m - 2 && !(u <= x(k + 1))) ++k;
      const float h = std::fmax(x(k + 1) - x(k), 1e-6f);
      const float s = (u - x(k)) / h;
      const float s2 = s * s;
      const float s3 = s2 * s;
      v = (2.0f * s3 - 3.0f * s2 + 1.0f) * y(k) + h * (s3 - 2.0f * s2 + s) * t[k] +
          (3.0f * s2 - 2.0f * s3) * y(k + 1) + h * (s3 - s2) * t[k + 1];
    }
    // NaN survives clamp and then reads as 0 through the byte conversion.
    lut[i] = to_byte(std::clamp(v, 0.0f, 1.0f));
  }
  return lut;
}

}  // namespace quorvane_core::curve
