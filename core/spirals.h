#pragma once
// Spirals: a seamless field of spirals around jittered centres.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_core::spirals {

struct SpiralParams {
  std::string preset = "pinwheels";  // informative; the generator does not read it
  float arms = 3.0f;                 // arms per spiral (upper bound when armsRandom)
  bool armsRandom = false;
  float wrap = 8.0f;                 // phase added per radius of distance (upper bound when wrapRandom)
  bool wrapRandom = false;
  std::string dir = "random";        // "cw", "ccw", anything else draws per spiral
  bool align = false;                // every spiral starts at phase 0
  float spacing = 48.0f;             // distance between centres in pixels (floored at 4)
  float radius = 30.0f;              // radius of the full-strength disc in pixels (floored at 1)
  bool operator==(const SpiralParams&) const = default;
};

// One placed spiral.
struct Spiral {
  float x = 0.0f;  // centre, tile pixels, in [0, W]
  float y = 0.0f;
  float dir = 1.0f;    // +1 or -1
  float phase = 0.0f;  // radians
  float arms = 0.0f;
  float wrap = 0.0f;
  bool operator==(const Spiral&) const = default;
};

// The field of spirals_field and the number of spirals placed.
struct SpiralField {
  std::vector<float> values;  // W * H, row-major, in [-1, 1]
  std::size_t count = 0;
};

// The placement throws ceil(W H / c^2 * 40) + 50 darts one after the other,
// c the centre spacing: the work grows with the tile cells over the spacing
// squared. A 1024 tile at the least spacing of 4 (four times the panels'
// heaviest, spacing 8) is the budget; a larger tile has its spacing raised.
inline constexpr std::size_t kMaxThrows = 2621490;

// The darts thrown for a W x H tile at centre spacing c.
std::size_t spiral_throws(std::size_t W, std::size_t H, float c);

// The centre spacing used for a W x H tile: max(spacing, 4) (NaN counts as
// 4), raised where needed so that spiral_throws stays within kMaxThrows.
float spiral_spacing(std::size_t W, std::size_t H, const SpiralParams& spirals);

// Centres thrown at random on the W x H torus, none closer than
// sqrt(0.6) * spiral_spacing to another (across the tile edge too), each with
// its direction, phase, arms and winding; placement order. Seed: low 32 bits.
std::vector<Spiral> place_spirals(std::size_t W, std::size_t H, const SpiralParams& spirals, std::int64_t seed);

// A seamless W x H field: each pixel takes the value of the nearest spiral on
// the torus (0 where none is within two bucket cells). W, H at least 1. Rows
// run in parallel; every pixel is computed alone, so any thread count gives
// the same field.
SpiralField spirals_field(std::size_t W, std::size_t H, const SpiralParams& spirals, std::int64_t seed);

// The named spiral presets ("stars", "vinyl", ...); nothing for other names.
std::optional<SpiralParams> spiral_preset(std::string_view name);

}  // namespace quorvane_core::spirals
