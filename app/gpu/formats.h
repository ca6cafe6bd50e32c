#pragma once
// Texture formats of the passes and the encodings transfers use: the bytes each texel
// takes, half floats for threshold tiles, and the second channel of a two-channel
// float readback.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace quorvane::gpu {

enum class TextureFormat : std::uint8_t { R8Unorm, R16Float, Rgba8Unorm, Rgba8UnormSrgb, Rg32Float };

// "R8Unorm", "R16Float", ...: the name used in pipeline labels.
std::string_view format_name(TextureFormat format);

// Bytes per texel that uploads, writes and readbacks assume: 1, 2, 4, 4, 8.
std::uint32_t bytes_per_texel(TextureFormat format);

// The half float nearest to `v` (ties to even), with NaN as the quiet NaN 0x7E00 or
// 0xFE00 and values beyond the range as signed infinity.
std::uint16_t half_from_float(float v);

// Words 2i + 1 for i = 0 .. n - 1 of `words` (little-endian 32-bit floats): the second
// channel of every texel of an Rg32Float readback. Texels past the end of `words` give 0.
std::vector<float> readback_odd_words(std::span<const std::uint8_t> words, std::size_t n);

}  // namespace quorvane::gpu
