#pragma once
// Automatic levels: the black point, white-point scale and midtone gamma
// measured once from an opened image.
#include <cstdint>
#include <span>

namespace quorvane_core::levels {

// The tone pass maps a channel value c to clamp((c - lo) * scale, 0, 1)^(1 / gamma).
struct AutoLevels {
  float lo = 0.0f;     // black point, 0..1
  float scale = 1.0f;  // 1 / (white point - black point)
  float gamma = 1.0f;  // midtone gamma, 0.7..1.7; above 1 brightens the midtones
  bool operator==(const AutoLevels&) const = default;
};

// Levels of an RGBA8 image (4 bytes per pixel, row-major, w x h) from fewer
// than 500,000 sampled pixels; an empty image or a short buffer gives the neutral levels.
AutoLevels auto_levels(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h);

}  // namespace quorvane_core::levels
