#pragma once
// Image input: files and in-memory images decoded to RGBA8, the resolution an
// image file states, and the built-in demonstration picture; and RGBA8 pictures
// written to a file in the format its name asks for. Every call is
// safe on any thread; the interface thread is the usual caller.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "app/io/files.h"
#include "core/result.h"

namespace quorvane::image {

// A decoded picture: rows top to bottom, 4 bytes per pixel (R, G, B, A), alpha
// as decoded and 255 where the format has none.
struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
  bool operator==(const Rgba&) const = default;
};

// The largest picture a decoder accepts. Checked against the size a header
// declares before any pixel memory is taken, so a small file stating a huge
// size cannot exhaust memory.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

// The longest image file read: the largest picture accepted in the heaviest form a
// decoder takes (16-bit RGBA, 8 bytes a pixel, uncompressed), and room for what a file
// holds besides its pixels.
inline constexpr std::uint64_t kMaxFileBytes = kMaxPixels * 8 + (std::uint64_t{64} << 20);

// The most scans a JPEG may hold. Each scan of a progressive file runs over the whole
// picture, so a file of many small scans would ask for work out of all proportion to
// its rows; encoders write some ten, and the format's own layouts stay far below this.
inline constexpr int kMaxJpegScans = 100;

// The resolution a file states; `dpi` is meaningful only when `found`.
struct Resolution {
  bool found = false;
  float dpi = 0.0f;
  bool operator==(const Resolution&) const = default;
};

// An image file's picture and the resolution it states.
struct LoadedImage {
  Rgba image;
  Resolution stated;
};

// The image file at `path`, read once, its decoder chosen by the extension (png, jpg,
// jpeg, webp, gif, bmp, tif, tiff; any letter case). A file longer than kMaxFileBytes,
// or whose first bytes start no format read here, is refused before the rest is read.
// Fails with "{path} : {reason}" for the file, with the decoder's message for its
// content, and with "{path} : {reason}" of kind NoMemory when memory runs out. A file
// named or found to be no picture read here fails with an error of kind BadContent, and
// only such a one: what kept the file from being read (no such file, a lease, no
// memory) is not its content's fault. A GIF gives its first frame. A lease
// another program holds on the file is waited for as `lease` says (`files::read_file`).
// A decoder reads the file up to the picture's last row and no further, so the work
// follows the rows whatever data comes after them; a picture whose data ends before
// its last row is refused ("{format} file ends too soon"), in every format.
quorvane_core::Result<LoadedImage> load_image(const std::filesystem::path& path,
                                              files::LeaseWait lease = files::LeaseWait::Brief);
// Its picture alone.
quorvane_core::Result<Rgba> load_image_rgba(const std::filesystem::path& path);

// The same for an image in memory, the format recognised from its first bytes.
quorvane_core::Result<Rgba> decode_image_rgba(std::span<const std::uint8_t> bytes);
// The same for a picture whose header must state `width` x `height` (each at least 1):
// one of another size is refused from its header, before any pixel is decoded.
quorvane_core::Result<Rgba> decode_image_rgba(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                              std::uint32_t height);

// The resolution stated by the content of a PNG (pHYs before the image data) or a JPEG
// (JFIF density, or Exif XResolution, which decides at once). Not found for other
// formats and malformed structures; never fails.
Resolution source_dpi_of(std::span<const std::uint8_t> bytes);

// Writes `image` to `path` in the format its extension names (png, in any letter
// case), replacing the file atomically. Fails, writing nothing, for a name with
// another or no extension, a picture without pixels or whose pixels are fewer than
// width x height x 4 bytes, and with the file system's error.
quorvane_core::Result<void> save_image_rgba(const std::filesystem::path& path, const Rgba& image);

// The 1200 x 800 demonstration picture, opaque everywhere.
Rgba demo_image();

// The size of a `width` x `height` picture scaled down to fit within `side` x `side`:
// factor f = min(side / max(width, height), 1) in 32-bit floats, each side truncated
// after scaling and at least 1. A picture that fits keeps its size.
std::array<std::uint32_t, 2> fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t side);

// `src` resampled to `width` x `height` (each at least 1) with a separable triangle
// filter whose support widens with the reduction, so every source pixel counts when
// shrinking; weights are normalised per output pixel and each channel (alpha too) is
// filtered on its own, rounding to the nearest byte. Needs no more memory than the
// output and one row of the source.
Rgba resize_triangle(const Rgba& src, std::uint32_t width, std::uint32_t height);

}  // namespace quorvane::image
