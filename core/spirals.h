#pragma once
// Spirals: a seamless field of spirals around jittered centres.
#include <string>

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

}  // namespace quorvane_core::spirals
