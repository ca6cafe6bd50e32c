#pragma once
// Flow lines: streamlines that follow the contours of the source image.
#include <string>

namespace quorvane_core::flow {

struct FlowParams {
  float sep = 6.0f;         // distance between lines, pixels before scaling
  float smooth = 8.0f;      // blur of the structure tensor, pixels before scaling
  float blur = 2.0f;        // blur of the luminance before the gradient
  float cross = 0.0f;       // strength of the perpendicular second set; > 0 enables it
  float crossRatio = 1.0f;  // spacing of the second set relative to the first; <= 0 counts as 1
  float maxLen = 600.0f;    // length limit of each half of a line, pixels before scaling
  float cohPow = 1.0f;      // exponent on the local coherence
  bool operator==(const FlowParams&) const = default;
};

}  // namespace quorvane_core::flow
