#pragma once
// Void-and-cluster blue noise, and the settings of the user-made tile.
#include <string>

namespace quorvane_core::bluenoise {

struct BlueParams {
  float sigma = 1.5f;  // standard deviation of the energy kernel, in cells
  bool operator==(const BlueParams&) const = default;
};

// Settings of the user-made threshold tile (pattern mode "cu").
struct CustomParams {
  bool equalize = true;  // rank the values into even thresholds; else use 1 - v
  bool operator==(const CustomParams&) const = default;
};

}  // namespace quorvane_core::bluenoise
