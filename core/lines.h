#pragma once
// Line screens and engraving: a field of parallel lines, optionally waved, roughened and crossed.
#include <string>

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

}  // namespace quorvane_core::lines
