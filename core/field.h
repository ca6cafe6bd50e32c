#pragma once
// Pattern fields and threshold tiles: the two values every screening pattern
// passes through, the seeded random source of the pattern generators, and the
// toroidal grid operations and ranking that turn a field into a tile.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/grid.h"

namespace quorvane_core {

// A continuous, seamlessly repeating height map; high values ink first.
struct Field {
  std::vector<float> data;  // row-major, w * h values, any range
  std::string status;       // short summary for the status bar, may be empty
  std::size_t w = 0;
  std::size_t h = 0;
  float scale = 1.0f;  // tile pixels per field cell
  bool operator==(const Field&) const = default;
};

// A seamless threshold matrix: a plate pixel is inked where the ink density
// exceeds the tile value at the rotated, scaled tile position.
struct Tile {
  std::vector<float> data;  // row-major thresholds, normally (rank + 0.5) / n
  std::string status;
  std::size_t w = 0;
  std::size_t h = 0;
  float stretch = 1.0f;  // requested scale over the scale applied when built
  float scale = 1.0f;    // the requested scale
  bool operator==(const Tile&) const = default;
};

// One step of the mulberry32 generator: advances `state`, returns a draw in [0, 1).
inline double mulberry32(std::uint32_t& state) {
  state += 0x6D2B79F5u;
  std::uint32_t t = (state ^ (state >> 15)) * (state | 1u);
  t ^= t + (t ^ (t >> 7)) * (t | 61u);
  return static_cast<double>(t ^ (t >> 14)) / 4294967296.0;
}

// The generator state a/b-seeded from the low 32 bits of a pattern seed; never 0.
inline std::uint32_t seed_state(std::int64_t seed, std::uint32_t a, std::uint32_t b) {
  const std::uint32_t s = static_cast<std::uint32_t>(static_cast<std::uint64_t>(seed));
  const std::uint32_t state = a * s + b;
  return state == 0 ? 1u : state;
}

// Each generator seeds its own mulberry32 state with its own multiplier and
// offset, so two generators never draw the same sequence from one seed.
struct SeedMix {
  std::uint32_t a;
  std::uint32_t b;
};
inline constexpr SeedMix seed_tie_noise{31, 7};  // tie-breaking noise of the tile builder
inline constexpr SeedMix seed_lines{57, 11};
inline constexpr SeedMix seed_spirals{101, 3};
inline constexpr SeedMix seed_reaction_diffusion{7919, 13};
inline constexpr SeedMix seed_blue_noise{17, 5};
inline constexpr SeedMix seed_rocker{73, 29};

// The generator state of one generator (`mix`) for a pattern seed; never 0.
inline std::uint32_t seed_state(std::int64_t seed, SeedMix mix) {
  return seed_state(seed, mix.a, mix.b);
}

}  // namespace quorvane_core

// Grids here are row-major floats with explicit sizes on the torus of
// core/grid.h, so seamless input stays seamless. A grid whose value count is
// not w * h is treated as empty. The heavy loops run on oneTBB's shared pool
// and give the same bits for every thread count.
namespace quorvane_core::field {

// A cell coordinate, 0 <= x < w, 0 <= y < h.
struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

// The dot-structure settings of the threshold builder.
struct ThresholdOptions {
  std::int64_t seed = 1;
  float spacing = 5.0f;   // least distance between seeds, and between voids, in cells
  float strength = 0.5f;  // weight of the Gaussian push around seeds and voids
  std::uint32_t area = 4;  // minimum dot and hole size in cells: 4, 5, 9, 12 or none
  bool seeds_on = true;
  bool voids_on = true;
  bool invert = false;
  bool operator==(const ThresholdOptions&) const = default;
};

// The thresholds of a grid and how many forced dots and holes shaped them.
struct Threshold {
  std::vector<float> thresholds;
  std::size_t seeds = 0;
  std::size_t voids = 0;
  bool operator==(const Threshold&) const = default;
};

// Largest dot spacing the builder honours. The void blur sums 3 * spacing + 1
// taps per cell and axis, so the work per cell grows with the spacing: at 128
// (the panels reach 40) a tile costs about 1.2 times the panels' heaviest.
inline constexpr float max_dot_spacing = 128.0f;

// Separable Gaussian blur on the torus; sigma <= 0 (or NaN) returns a copy, a
// sigma above grid::max_gaussian_sigma blurs as that sigma.
std::vector<float> blur_t(std::span<const float> values, std::size_t w, std::size_t h, float sigma);

// Resizes a grid by factor s: Gaussian pre-blur and bilinear when shrinking,
// Catmull-Rom when enlarging (unclamped); each side at least 8. Empty input
// gives an empty grid.
grid::Grid resample(std::span<const float> values, std::size_t w, std::size_t h, float s);

// Indices sorted by value over 2^20 buckets, stable (equal buckets keep index order).
std::vector<std::uint32_t> order(std::span<const float> values, bool descending);

// Thresholds (k + 0.5) / n, the highest value getting k = 0.
std::vector<float> rank(std::span<const float> values);

// Greedy spaced extrema: every cell in `order`, most extreme first, kept when
// no kept point lies closer than `spacing` on the torus (across the edges too).
std::vector<Point> pick_points(std::span<const float> values, std::size_t w, std::size_t h,
                               bool maxima, float spacing);

// Adds the seeded tie-breaking noise (f32(r) * 0.0001, one draw per cell in
// row order) to `values` in place, drawing from `state`.
void tie_noise(std::span<float> values, std::uint32_t& state);

// Adds a Gaussian of width sigma = 0.45 * spacing around every seed (+1) and
// then every void (-1) into `energy` (w * h cells); spacing is taken within
// [2, max_dot_spacing] like the builder's.
void splat_gauss(std::span<float> energy, std::size_t w, std::size_t h, std::span<const Point> seeds,
                 std::span<const Point> voids, float spacing);

// Ranks a grid into thresholds after shaping the dot structure: spaced seeds
// at maxima and voids at minima, a Gaussian push around them and minimum dot
// and hole footprints. The spacing is taken within [2, max_dot_spacing].
Threshold build_threshold(std::span<const float> values, std::size_t w, std::size_t h,
                          const ThresholdOptions& options);

}  // namespace quorvane_core::field
