#pragma once
// Void-and-cluster blue noise, and the settings of the user-made tile.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/grid.h"

namespace quorvane_core::bluenoise {

struct BlueParams {
  float sigma = 1.5f;  // standard deviation of the energy kernel, in cells
  bool operator==(const BlueParams&) const = default;
};

// Settings of the user-made threshold tile (pattern mode "cu").
struct CustomParams {
  bool equalize = true;  // rank the values into even thresholds; else use 1 - v
  bool operator==(const CustomParams&) const = default;
};

// The widest energy kernel: the panels reach sigma 2.5, and the kernel's area
// multiplies the work of every point change.
inline constexpr float kMaxSigma = 16.0f;

// The energy kernel of `sigma` (taken in [0.5, kMaxSigma]; NaN counts as 0.5):
// the unnormalised Gaussian square of grid::gaussian_square.
grid::Gaussian energy_kernel(float sigma);

// Adds sign * kernel, centred on cell `index` of a w x h torus, to `energy`
// (dy outer, dx inner, wrapping). sign is +1 (point added) or -1 (removed).
void splat_energy(std::span<float> energy, std::size_t w, std::size_t h, const grid::Gaussian& kernel,
                  std::size_t index, float sign);

// The work of void_and_cluster grows with the cells times the cost of one
// point change (the kernel square plus the rows it refreshes). Twice the
// panels' heaviest setting (160 x 160 cells, sigma 2.5: 2.5e8) is the budget;
// the pattern job keeps sides at most 160, where sigma up to 5 fits.
inline constexpr double kWorkBudget = 5.0e8;

// Work figure of void_and_cluster for a w x h tile and the kernel of `sigma`:
// (3n + m) point changes, each (2R + 1)^2 kernel cells and min(2R + 1, h) rows
// of w cells refreshed, and 3n scans of the h row extremes (n = w h, m the
// initial points, R the kernel radius).
double work(std::size_t w, std::size_t h, float sigma);

// The sigma void_and_cluster uses for a w x h tile: `sigma` (as energy_kernel
// takes it) when its work fits kWorkBudget, else the widest kernel that fits
// (never below 0.5).
float bounded_sigma(std::size_t w, std::size_t h, float sigma);

// A w x h blue-noise threshold tile: every cell gets a distinct rank k and the
// threshold (k + 0.5) / (w*h), row-major; rank 0 inks first. Deterministic
// for a seed (low 32 bits used) and sigma (see bounded_sigma). The work grows
// with the square of the cell count: the pattern job keeps sides at most 160.
std::vector<float> void_and_cluster(std::size_t w, std::size_t h, std::int64_t seed, float sigma);

}  // namespace quorvane_core::bluenoise
