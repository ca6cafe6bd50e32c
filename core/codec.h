#pragma once
// PNG and zlib encoding: pixel buffers to finished PNG files and bytes to zlib
// streams, always at the strongest compression level. Nothing here touches a
// file; every function returns the whole result as bytes. Safe on any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/result.h"

namespace quorvane_core::codec {

// PNG colour type codes the program writes.
inline constexpr std::uint8_t kGrey = 0;
inline constexpr std::uint8_t kRgb = 2;
inline constexpr std::uint8_t kGreyAlpha = 4;
inline constexpr std::uint8_t kRgba = 6;

// The highest resolution a writer accepts, far above anything the panels
// offer: print marks are sized from it, so it bounds their memory.
inline constexpr float kMaxDpi = 20000.0f;
// The lowest, far below anything the panels offer: sizes in inches and points
// are divided by the resolution and must stay finite numbers.
inline constexpr float kMinDpi = 0.01f;

// Nothing when `dpi` may be written into a file (finite, kMinDpi to kMaxDpi),
// else the error "résolution invalide".
Result<void> check_dpi(float dpi);

// A complete PNG of `pixels` (rows top to bottom, each ceil(width * samples *
// depth / 8) bytes), every row Sub-filtered, with a pHYs chunk when `dpi` is
// given. Fails only on a resolution refused by check_dpi. Stops the program
// with "en-tête PNG" for a zero or oversized side or an illegal depth for the
// colour type, and with "données PNG" when `pixels` has the wrong length.
Result<std::vector<std::uint8_t>> png_encode(std::uint32_t width, std::uint32_t height,
                                             std::uint8_t color_type, std::uint8_t bit_depth,
                                             std::span<const std::uint8_t> pixels,
                                             std::optional<float> dpi);

// A 1-bit grey PNG of an 8-bit mask (width * height bytes, row-major): bytes of
// 128 or more become white, the rest black. Fails as png_encode does; stops
// the program with "données PNG" when the mask is shorter than width * height.
Result<std::vector<std::uint8_t>> png_1bit(std::span<const std::uint8_t> mask, std::uint32_t width,
                                           std::uint32_t height, std::optional<float> dpi);

// The zlib stream (header, deflate data at level 9, Adler-32) of `data`.
// Stops the program with "zlib" if the compressor fails.
std::vector<std::uint8_t> zlib(std::span<const std::uint8_t> data);

}  // namespace quorvane_core::codec
