#pragma once
// Error diffusion of a whole image on the CPU.
#include <string>

namespace quorvane_core::dither {

struct DitherParams {
  std::string algo = "fs";  // "fs", "jjn", "stucki", "burkes", "sierra", "sierralite", "atkinson"
  bool serpentine = true;   // odd rows run right to left with the kernel mirrored
  float strength = 1.0f;    // factor on the diffused error; below 1 the threshold is jittered
  bool operator==(const DitherParams&) const = default;
};

}  // namespace quorvane_core::dither
