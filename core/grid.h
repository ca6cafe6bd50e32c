#pragma once
// Row-major grids of 32-bit floats, the torus the tile generators work on, and
// the Gaussian weights that blur and splat on them.
//
// Cell (x, y) of a w x h grid is at index y * w + x. On the torus every
// coordinate wraps: x is taken modulo w and y modulo h with a non-negative
// remainder, so seamless input stays seamless.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvane_core::grid {

// A grid and its size. An operation with nothing to return gives the empty
// grid: no values, 0 x 0.
struct Grid {
  std::vector<float> values;  // w * h cells
  std::size_t w = 0;
  std::size_t h = 0;
  bool operator==(const Grid&) const = default;
};

// True when neither side is 0 and `count` values are exactly w * h cells.
bool holds(std::size_t count, std::size_t w, std::size_t h);

// v modulo n with a non-negative remainder: coordinate v on a ring of n cells (n > 0).
std::size_t wrap(std::int64_t v, std::size_t n);

// A w x h grid of cells seen as a torus; borrows the cells. Precondition: w, h > 0
// and cells.size() == w * h.
template <class T>
struct Torus {
  std::span<T> cells;
  std::size_t w = 0;
  std::size_t h = 0;

  // The index of cell (x, y), both coordinates wrapped.
  std::size_t index(std::int64_t x, std::int64_t y) const { return wrap(y, h) * w + wrap(x, w); }
  T& at(std::int64_t x, std::int64_t y) const { return cells[index(x, y)]; }
  // Row y, wrapped: its w cells.
  T* row(std::int64_t y) const { return cells.data() + wrap(y, h) * w; }
};

// Gaussian weights exp(-d / (sigma * 2 sigma)) at whole offsets up to a radius
// R = ceil(3 sigma), d the squared distance (an integer, as a 32-bit float).
struct Gaussian {
  int radius = 0;
  std::vector<float> weights;
  bool operator==(const Gaussian&) const = default;
};

// Far beyond any blur the panels ask for, sigma is taken at most this many
// cells: it bounds the kernel a value read from a file can make us allocate.
inline constexpr float max_gaussian_sigma = 4096.0f;

// The 2R + 1 weights of offsets -R..R on one axis. With `normalise` each is
// divided by their sum, taken in order from -R. A sigma that is not above 0
// (or NaN) gives R = 0 and the single weight 1.
Gaussian gaussian_axis(float sigma, bool normalise);

// The (2R + 1)^2 weights of offsets (dx, dy) in -R..R, row-major with dy
// outer, not normalised; sigma as for gaussian_axis. The count grows with the
// square of sigma: callers bound it to what their work allows.
Gaussian gaussian_square(float sigma);

}  // namespace quorvane_core::grid
