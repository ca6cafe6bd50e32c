#pragma once
// Ink colours and the tone tables built from them: the colour parser of the
// whole program, the ink-separation table that maps an image colour to up to
// four ink coverages, and the tone bands of separation by tones.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_core::inks {

// Red, green, blue in 0..1, either as written (sRGB) or linearised.
using Rgb = std::array<float, 3>;

// The separation table: n^3 texels of 4 bytes, the coverages of inks 0..3 as
// round(u * 255) (0 for inks that do not exist). The texel of grid colour
// (r, g, b), each index standing for sRGB index / (n - 1), lies at byte
// 4 * (r + n * b + n * n * g): a texture of width n * n and height n.
struct InkLut {
  std::vector<std::uint8_t> data;
  std::uint32_t n = 0;
  std::uint32_t width = 0;   // n * n
  std::uint32_t height = 0;  // n
  bool operator==(const InkLut&) const = default;
};

// The density range over which one ink goes from no coverage to full coverage.
struct ToneBand {
  float lo = 0.0f;
  float hi = 1.0f;
  bool operator==(const ToneBand&) const = default;
};

// Parses "#RRGGBB", "#RGB" or plain hex digits (surrounding white space and any
// number of leading '#' allowed) into sRGB 0..1; text that does not parse is black.
Rgb hex_rgb(std::string_view text);

// `text` with every character (code point) written twice.
std::string double_chars(std::string_view text);

// The sRGB transfer function, from an encoded value to a linear one.
float srgb_to_linear(float v);

// The linearised colours of the first four inks of `hexes`.
std::vector<Rgb> linear_inks(std::span<const std::string> hexes);

// Ink indices ordered by decreasing luminance of the linear colours; ties keep their order.
std::vector<std::size_t> sort_by_luminance(std::span<const Rgb> linear_colors);

// Coverages (one per ink, 0..1) whose print over `paper` best matches `target`,
// all colours linear; starts from `start` when given (same length as `inks`), else 0.3.
std::vector<float> solve(std::span<const Rgb> inks, const Rgb& paper, const Rgb& target,
                         std::optional<std::span<const float>> start = std::nullopt);

// The separation table of the first four inks of `hexes` over the paper colour, n points per axis.
InkLut build_lut(std::span<const std::string> hexes, std::string_view paper_hex, std::uint32_t n);

// One band per ink for the first four inks, in ink order: the brightest ink
// covers the light tones, the darkest the deep ones.
std::vector<ToneBand> tone_bands(std::span<const std::string> hexes);

}  // namespace quorvane_core::inks
