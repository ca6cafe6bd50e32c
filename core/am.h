#pragma once
// Amplitude-modulated cells and Bayer matrices.
#include <string>

namespace quorvane_core::am {

struct AmParams {
  std::string shape = "round";  // spot shape, or "bayer" and the matrix order
  float cell = 8.0f;            // cell period in tile pixels (floored at 2)
  float aspect = 1.6f;          // axis ratio of "ellipse"; <= 0 counts as 1.6
  bool operator==(const AmParams&) const = default;
};

}  // namespace quorvane_core::am
