/*
 * Builds the Gaussian kernels declared in grid.h, plus the size check and ring wrap the grids use;
 * both kernel builders go through reach, which caps sigma before the radius and weights are
 * derived from it.
 */
#include "core/grid.h"

#include <cmath>

#include "core/saturate.h"

namespace quorvane_core::grid {
namespace {

// The radius and sigma a kernel is built with; sigma is positive and finite.
struct Reach {
  int radius = 0;
  float sigma = 0.0f;
};

Reach reach(float sigma) {
  // Callers pass only a sigma above 0, so s is finite and the radius bounded: sigma 1.5 gives
  // ceil(4.5) = 5, so 11 taps per axis.
  const float s = std::fmin(sigma, max_gaussian_sigma);
  return {sat_cast<int>(std::ceil(3.0f * s)), s};
}

// The weight at squared distance d2.
float weight(int d2, float sigma) { return std::exp(-static_cast<float>(d2) / (sigma * (2.0f * sigma))); }

}  // namespace

bool holds(std::size_t count, std::size_t w, std::size_t h) {
  // Dividing instead of forming w * h cannot overflow: 12 values hold a 4 x 3 grid, but not a 5 x
  // 3 one.
  return w != 0 && h != 0 && count % w == 0 && count / w == h;
}

std::size_t wrap(std::int64_t v, std::size_t n) {
  const std::int64_t m = static_cast<std::int64_t>(n);
  const std::int64_t r = v % m;
  // The remainder keeps the sign of v, so -1 on a ring of 5 gives r = -1 and then 4.
  return static_cast<std::size_t>(r < 0 ? r + m : r);
}

Gaussian gaussian_axis(float sigma, bool normalise) {
  if (!(sigma > 0.0f)) return {0, {1.0f}};
  const Reach k = reach(sigma);
  const int r = k.radius;
  Gaussian g{r, std::vector<float>(static_cast<std::size_t>(2 * r + 1))};
  float sum = 0.0f;
  for (int i = -r; i <= r; ++i) {
    const float v = weight(i * i, k.sigma);
    g.weights[static_cast<std::size_t>(i + r)] = v;
    sum += v;
  }
  if (normalise) {
    for (float& v : g.weights) v /= sum;
  }
  return g;
}

Gaussian gaussian_square(float sigma) {
  if (!(sigma > 0.0f)) return {0, {1.0f}};
  const Reach k = reach(sigma);
  const int r = k.radius;
  Gaussian g{r, {}};
  g.weights.reserve(static_cast<std::size_t>(2 * r + 1) * static_cast<std::size_t>(2 * r + 1));
  for (int dy = -r; dy <= r; ++dy) {
    for (int dx = -r; dx <= r; ++dx) g.weights.push_back(weight(dx * dx + dy * dy, k.sigma));
  }
  return g;
}

}  // namespace quorvane_core::grid
