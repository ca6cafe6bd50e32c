#pragma once
// The tone curve: the user's control points turned into a byte table by a
// monotone cubic interpolation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvane_core::curve {

// n bytes; entry i is the curve through `points` ([x, y] pairs in any order,
// nominally 0..1) at input i / (n - 1), clamped to 0..1 and scaled to 0..255.
// Fewer than two points give the identity; the curve is flat outside the points.
std::vector<std::uint8_t> curve_lut(std::span<const std::array<float, 2>> points, std::size_t n);

}  // namespace quorvane_core::curve
