#pragma once
// Error diffusion of a whole image on the CPU.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvane_core::dither {

struct DitherParams {
  std::string algo = "fs";  // "fs", "jjn", "stucki", "burkes", "sierra", "sierralite", "atkinson"
  bool serpentine = true;   // odd rows run right to left with the kernel mirrored
  float strength = 1.0f;    // factor on the diffused error; below 1 the threshold is jittered
  bool operator==(const DitherParams&) const = default;
};

// Screens the first min(channels, 4) channels of an RGBA8 image (4 bytes per
// pixel, row-major, w x h) to 0 or 255 each, by error diffusion with the kernel
// named by `params.algo` ("fs" for unknown names). Returns w * h * 4 bytes:
// unscreened channels hold 0, except alpha, which is 255 unless it was screened.
// Bytes missing from a short `pixels` read as 0. Deterministic for a given seed
// (0 counts as 1); the seed matters only when strength < 1.
std::vector<std::uint8_t> diffuse(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                                  std::uint32_t channels, const DitherParams& params, std::uint32_t seed);

}  // namespace quorvane_core::dither
