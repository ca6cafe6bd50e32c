#pragma once
// The window icon: the embedded 512 x 512 picture, scaled down with a Lanczos3 filter
// to the sizes window managers ask for.
#include <cstdint>
#include <vector>

#include "app/io/image.h"

namespace quorvane::shell {

// `src` resampled to `w` x `h` (each at least 1) with a Lanczos3 filter, separable,
// widened by the reduction factor when shrinking. Filtering works on premultiplied
// colour so transparent pixels lend no colour to their neighbours; results round to
// the nearest byte.
image::Rgba resize_lanczos3(const image::Rgba& src, std::uint32_t w, std::uint32_t h);

// `src` scaled to fit within `side` x `side` keeping its aspect ratio (factor
// min(side / width, side / height), each side rounded and at least 1); unchanged when
// it already has that size.
image::Rgba fit_icon(const image::Rgba& src, std::uint32_t side);

// The icon at 256, 128, 64, 48, 32 and 16 points, largest first; empty when the
// embedded picture cannot be decoded, or memory runs out making them (the window then
// has no icon).
std::vector<image::Rgba> window_icons();

}  // namespace quorvane::shell
