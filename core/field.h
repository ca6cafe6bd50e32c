#pragma once
// Pattern fields and threshold tiles: the two values every screening pattern
// passes through, and the seeded random source of the pattern generators.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace quorvane_core
