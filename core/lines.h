#pragma once
// Line screens and engraving: a field of parallel lines, optionally waved, roughened and crossed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_core::lines {

struct LinesParams {
  std::string preset = "fine";  // informative; the generator does not read it
  float period = 6.0f;          // line period in tile pixels (floored at 2)
  float wavAmp = 0.0f;          // wave displacement in pixels; <= 0 switches waves off
  float wavScale = 40.0f;       // wave noise cell size in pixels (floored at 4)
  float irregular = 0.0f;       // weight of the roughness noise; <= 0 is off
  float cross = 0.0f;           // strength of the crossing lines; <= 0 is off
  std::string crossDir = "90";  // "90", "45", "none", anything else is the third direction
  float crossRatio = 1.0f;      // crossing period relative to `period`; <= 0 counts as 1
  bool operator==(const LinesParams&) const = default;
};

// A line field and the number of base lines across the tile height.
struct LinesField {
  std::vector<float> values;  // row-major W x H, unclamped
  std::size_t count = 0;
  bool operator==(const LinesField&) const = default;
};

// Horizontal cosine lines, a whole number per tile so the field repeats
// seamlessly; optionally waved, crossed around the troughs and roughened.
// Draws from the lines generator state of `seed` (low 32 bits). Pure.
LinesField lines_field(std::size_t W, std::size_t H, const LinesParams& lines, std::int64_t seed);

// Tileable value noise in [-1, 1] on a grid of round(cx) x round(cy) cells
// (at least 1), cosine-interpolated; draws its grid values from `state`.
std::vector<float> toroidal_noise(std::size_t W, std::size_t H, std::uint32_t& state, float cx, float cy);

// The settings of a named line preset ("fine", "wavy", "hatch", "burin",
// "woodcut", "diagonal"; exact text); nothing for any other name.
std::optional<LinesParams> lines_preset(std::string_view name);

// The status text of a line field: "{count} lignes".
std::string lines_status(std::size_t count);

}  // namespace quorvane_core::lines
