#pragma once
// The finished bitmap brought back to the CPU: one 8-bit mask per plate (0 = ink,
// 255 = paper) for the plate exports, and the composite of inks on paper as RGB bytes.
// Both read the GPU back and block until it is done (the queued forms only in their
// `get`); never call them on the GPU thread.
#include <cstdint>
#include <future>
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

// The plates of a render whose readback was queued and has not been waited for: `get`
// blocks until the GPU thread has read them (call it on any thread but the GPU's, at
// most once). Queued after the render's commands and before any later render of the
// document, so they are the render's whatever the document does meanwhile.
class PendingPlates {
 public:
  PendingPlates(std::uint32_t width, std::uint32_t height, std::future<std::vector<std::vector<std::uint8_t>>> masks)
      : width_(width), height_(height), masks_(std::move(masks)) {}
  PendingPlates(std::uint32_t width, std::uint32_t height, std::future<std::vector<std::uint8_t>> texels,
                std::uint32_t bytes_per_texel, std::uint32_t plates)
      : width_(width), height_(height), texels_(std::move(texels)), bytes_per_texel_(bytes_per_texel),
        plates_(plates) {}
  PlateMasks get();

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::future<std::vector<std::vector<std::uint8_t>>> masks_;  // split on the GPU thread
  std::future<std::vector<std::uint8_t>> texels_;              // to split here
  std::uint32_t bytes_per_texel_ = 0;
  std::uint32_t plates_ = 0;
};

// Queues the readback of the document's bitmap without waiting; nothing before a
// complete render.
std::optional<PendingPlates> queue_plates(gpu::Gpu& gpu, const doc::Doc& doc);

// The masks of the document's bitmap; nothing before a complete render.
std::optional<PlateMasks> plates_from_readback(gpu::Gpu& gpu, const doc::Doc& doc);

// The RGB bytes of `pixels` RGBA8 pixels (alpha dropped).
std::vector<std::uint8_t> composite(std::span<const std::uint8_t> rgba, std::size_t pixels);

// A composite queued and not waited for, as `PendingPlates`.
class PendingComposite {
 public:
  PendingComposite(std::uint32_t width, std::uint32_t height, std::future<std::vector<std::uint8_t>> rgba)
      : width_(width), height_(height), rgba_(std::move(rgba)) {}
  Composite get();

 private:
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::future<std::vector<std::uint8_t>> rgba_;
};

// Queues the composite of the document's render and its readback without waiting;
// nothing before a complete render.
std::optional<PendingComposite> queue_composite(gpu::Gpu& gpu, const doc::Doc& doc);

// The inks printed on paper at the output size, all plates, no sRGB target; nothing
// before a complete render.
std::optional<Composite> render_composite(gpu::Gpu& gpu, const doc::Doc& doc);

}  // namespace quorvane::engine
