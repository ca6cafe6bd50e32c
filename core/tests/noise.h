#pragma once
// Reproducible noise bytes for test fixtures: every part of a compressed file
// made from them carries data.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvane_test {

// `n` bytes from a linear congruential generator started at `seed`.
inline std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed) {
  std::vector<std::uint8_t> out(n);
  for (auto& v : out) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<std::uint8_t>(seed >> 24);
  }
  return out;
}

}  // namespace quorvane_test
