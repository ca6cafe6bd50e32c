#pragma once
// Amplitude-modulated cells and Bayer matrices.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvane_core::am {

struct AmParams {
  std::string shape = "round";  // spot shape, or "bayer" and the matrix order
  float cell = 8.0f;            // cell period in tile pixels (floored at 2)
  float aspect = 1.6f;          // axis ratio of "ellipse"; <= 0 counts as 1.6
  bool operator==(const AmParams&) const = default;
};

// Bounds of values read from files: the panels offer Bayer orders up to 16 and
// cells up to 64 pixels; the matrix grows with the square of the order and the
// tile with the square of the cell.
inline constexpr std::size_t kMaxBayerOrder = 1024;
inline constexpr float kMaxCell = 2048.0f;

// A square AM or Bayer tile: w = h, values row-major, high values ink first.
struct AmField {
  std::vector<float> values;
  std::size_t w = 0;
  std::size_t h = 0;
};

// The tile of a spot shape (about 64 pixels holding whole cells) or of a
// Bayer matrix ("bayer" and its order, one matrix per cell). The cell is taken
// in [2, kMaxCell] (NaN counts as 2), the order in [2, kMaxBayerOrder].
AmField am_field(const AmParams& am);

// The Bayer matrix of side P, the smallest power of two at least
// min(n, kMaxBayerOrder) (P = 1 for n <= 1); rows of entries 0 .. P*P - 1, each once.
std::vector<std::vector<std::uint32_t>> bayer(std::size_t n);

}  // namespace quorvane_core::am
