#include "core/bluenoise.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

#include "core/field.h"

namespace quorvane_core::bluenoise {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// The binary pattern and its energy, with the densest point and the emptiest
// cell of every row kept up to date: a point change touches only the kernel's
// rows, so finding the global extreme scans one entry per row instead of the
// whole grid. Row bests keep the lowest index among equals, and rows are
// compared in order with strict inequalities, so the result is the lowest
// index of the grid among equals, as a plain scan gives.
class Relaxer {
 public:
  Relaxer(std::size_t w, std::size_t h, const grid::Gaussian& kernel)
      : w_(w), h_(h), kernel_(kernel), pattern_(w * h, 0), energy_(w * h, 0.0f),
        densest_(h, kNone), emptiest_(h, kNone) {}

  // Sets or clears a point and updates the energy; rows are refreshed unless
  // `refresh` is false (when many points are set at once).
  void set(std::size_t i, bool point, bool refresh = true) {
    pattern_[i] = point ? 1 : 0;
    splat_energy(energy_, w_, h_, kernel_, i, point ? 1.0f : -1.0f);
    if (refresh) refresh_around(i / w_);
  }

  void refresh_all() {
    for (std::size_t y = 0; y < h_; ++y) refresh_row(y);
  }

  // The point with the highest energy (the tightest cluster), or kNone.
  std::size_t tightest() const {
    std::size_t best = kNone;
    for (std::size_t y = 0; y < h_; ++y) {
      const std::size_t i = densest_[y];
      if (i != kNone && (best == kNone || energy_[i] > energy_[best])) best = i;
    }
    return best;
  }

  // The empty cell with the lowest energy (the largest void), or kNone.
  std::size_t largest_void() const {
    std::size_t best = kNone;
    for (std::size_t y = 0; y < h_; ++y) {
      const std::size_t i = emptiest_[y];
      if (i != kNone && (best == kNone || energy_[i] < energy_[best])) best = i;
    }
    return best;
  }

 private:
  void refresh_around(std::size_t y) {
    const auto span = static_cast<std::size_t>(2 * kernel_.radius + 1);
    if (span >= h_) return refresh_all();
    const std::size_t first = (y + h_ - static_cast<std::size_t>(kernel_.radius) % h_) % h_;
    for (std::size_t k = 0; k < span; ++k) refresh_row((first + k) % h_);
  }

  void refresh_row(std::size_t y) {
    std::size_t dense = kNone, empty = kNone;
    for (std::size_t i = y * w_, end = i + w_; i < end; ++i) {
      if (pattern_[i]) {
        if (dense == kNone || energy_[i] > energy_[dense]) dense = i;
      } else if (empty == kNone || energy_[i] < energy_[empty]) {
        empty = i;
      }
    }
    densest_[y] = dense;
    emptiest_[y] = empty;
  }

  std::size_t w_, h_;
  const grid::Gaussian& kernel_;
  std::vector<unsigned char> pattern_;
  std::vector<float> energy_;
  std::vector<std::size_t> densest_;
  std::vector<std::size_t> emptiest_;
};

float taken_sigma(float sigma) { return std::fmin(std::fmax(sigma, 0.5f), kMaxSigma); }

int radius_of(float taken) { return static_cast<int>(std::ceil(3.0f * taken)); }

double work_of_radius(std::size_t w, std::size_t h, int radius) {
  const double n = static_cast<double>(w) * static_cast<double>(h);
  const double m = std::fmax(std::floor(static_cast<double>(static_cast<float>(w * h) * 0.1f)), 1.0);
  const double side = 2.0 * radius + 1.0;
  const double change = side * side + std::fmin(side, static_cast<double>(h)) * static_cast<double>(w);
  return (3.0 * n + m) * change + 3.0 * n * static_cast<double>(h);
}

}  // namespace

double work(std::size_t w, std::size_t h, float sigma) { return work_of_radius(w, h, radius_of(taken_sigma(sigma))); }

float bounded_sigma(std::size_t w, std::size_t h, float sigma) {
  const float s = taken_sigma(sigma);
  int radius = radius_of(s);
  if (work_of_radius(w, h, radius) <= kWorkBudget) return s;
  while (radius > radius_of(0.5f) && work_of_radius(w, h, radius) > kWorkBudget) --radius;
  if (radius == radius_of(0.5f)) return 0.5f;
  // The widest sigma of that radius.
  float fit = static_cast<float>(radius) / 3.0f;
  while (radius_of(fit) > radius) fit = std::nextafter(fit, 0.0f);
  return fit;
}

grid::Gaussian energy_kernel(float sigma) { return grid::gaussian_square(taken_sigma(sigma)); }

void splat_energy(std::span<float> energy, std::size_t w, std::size_t h, const grid::Gaussian& kernel,
                  std::size_t index, float sign) {
  const grid::Torus<float> torus{energy, w, h};
  const std::int64_t r = kernel.radius;
  const auto x = static_cast<std::int64_t>(index % w);
  const auto y = static_cast<std::int64_t>(index / w);
  const float* k = kernel.weights.data();
  for (std::int64_t dy = -r; dy <= r; ++dy) {
    float* row = torus.row(y + dy);
    std::size_t col = grid::wrap(x - r, w);
    for (std::int64_t dx = -r; dx <= r; ++dx) {
      row[col] += sign * *k++;
      if (++col == w) col = 0;
    }
  }
}

std::vector<float> void_and_cluster(std::size_t w, std::size_t h, std::int64_t seed, float sigma) {
  const std::size_t n = w * h;
  if (n == 0) return {};
  const grid::Gaussian kernel = energy_kernel(bounded_sigma(w, h, sigma));

  // Initial points: the first m cells of a seeded shuffle.
  const std::size_t m = std::max<std::size_t>(static_cast<std::size_t>(std::floor(static_cast<float>(n) * 0.1f)), 1);
  std::vector<std::size_t> cells(n);
  std::iota(cells.begin(), cells.end(), std::size_t{0});
  std::uint32_t st = seed_state(seed, seed_blue_noise);
  for (std::size_t g = n; g >= 2; --g) {
    const auto j = static_cast<std::size_t>(std::floor(mulberry32(st) * static_cast<double>(g)));
    std::swap(cells[g - 1], cells[j]);
  }
  Relaxer work(w, h, kernel);
  for (std::size_t k = 0; k < m; ++k) work.set(cells[k], true, false);
  work.refresh_all();

  // Move the tightest point into the largest void until that void is the
  // point just removed.
  for (std::size_t round = 0; round < n; ++round) {
    const std::size_t t = work.tightest();
    work.set(t, false);
    const std::size_t v = work.largest_void();
    work.set(v, true);
    if (v == t) break;
  }

  std::vector<std::size_t> rank(n);
  Relaxer fill = work;
  // Points are ranked by taking the tightest away, the last one left first.
  for (std::size_t k = m; k-- > 0;) {
    const std::size_t t = work.tightest();
    work.set(t, false);
    rank[t] = k;
  }
  // Empty cells are ranked by filling the largest void of the relaxed pattern.
  for (std::size_t k = m; k < n; ++k) {
    const std::size_t v = fill.largest_void();
    fill.set(v, true);
    rank[v] = k;
  }

  std::vector<float> thresholds(n);
  const auto fn = static_cast<float>(n);
  for (std::size_t i = 0; i < n; ++i) thresholds[i] = (static_cast<float>(rank[i]) + 0.5f) / fn;
  return thresholds;
}

}  // namespace quorvane_core::bluenoise
