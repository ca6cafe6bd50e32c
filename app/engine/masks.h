#pragma once
// The finished bitmap brought back to the CPU: one 8-bit mask per plate (0 = ink,
// 255 = paper) for the plate exports, and the composite of inks on paper as RGB bytes.
// Both read the GPU back and block until it is done; never call them on the GPU thread.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/doc/doc.h"
#include "app/gpu/gpu.h"

namespace quorvane::engine {

// The plates of a finished render, in plate order (the underbase last when it applies).
struct PlateMasks {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::vector<std::uint8_t>> masks;  // width * height bytes each, row-major
  bool operator==(const PlateMasks&) const = default;
};

// The composite image of a finished render: 3 bytes (RGB) per pixel, row-major.
struct Composite {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Composite&) const = default;
};

// Splits `pixels` texels of `bytes_per_texel` bytes each (ink is 128 or more) into
// `plates` masks of 0 (ink) or 255 (paper). A plate past the texel's channels stays
// all paper; texels missing from a short `texels` count as paper.
std::vector<std::vector<std::uint8_t>> plate_masks(std::span<const std::uint8_t> texels, std::size_t pixels,
                                                   std::uint32_t bytes_per_texel, std::uint32_t plates);

// The masks of the document's bitmap; nothing before a complete render.
std::optional<PlateMasks> plates_from_readback(gpu::Gpu& gpu, const doc::Doc& doc);

// The RGB bytes of `pixels` RGBA8 pixels (alpha dropped).
std::vector<std::uint8_t> composite(std::span<const std::uint8_t> rgba, std::size_t pixels);

// The inks printed on paper at the output size, all plates, no sRGB target; nothing
// before a complete render.
std::optional<Composite> render_composite(gpu::Gpu& gpu, const doc::Doc& doc);

}  // namespace quorvane::engine
