#include "app/gpu/formats.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quorvane::gpu {

std::string_view format_name(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm: return "R8Unorm";
    case TextureFormat::R16Float: return "R16Float";
    case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
    case TextureFormat::Rg32Float: return "Rg32Float";
  }
  return "?";
}

std::uint32_t bytes_per_texel(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm: return 1;
    case TextureFormat::R16Float: return 2;
    case TextureFormat::Rg32Float: return 8;
    default: return 4;
  }
}

std::uint16_t half_from_float(float v) {
  const std::uint32_t x = std::bit_cast<std::uint32_t>(v);
  const std::uint32_t sign = (x >> 16) & 0x8000u;
  const std::uint32_t exp = (x >> 23) & 0xffu;
  const std::uint32_t man = x & 0x7fffffu;
  if (exp == 255) return static_cast<std::uint16_t>(sign | (man != 0 ? 0x7e00u : 0x7c00u));
  if (exp > 142) return static_cast<std::uint16_t>(sign | 0x7c00u);
  std::uint32_t h = 0;
  std::uint32_t rest = 0;
  std::uint32_t halfway = 0;
  if (exp >= 113) {
    h = ((exp - 112) << 10) | (man >> 13);
    rest = man & 0x1fffu;
    halfway = 0x1000u;
  } else if (exp >= 102) {
    // subnormal: units of 2^-24, the implicit bit made explicit
    const std::uint32_t m = man | 0x800000u;
    const std::uint32_t shift = 126 - exp;
    h = m >> shift;
    rest = m & ((1u << shift) - 1);
    halfway = 1u << (shift - 1);
  } else {
    return static_cast<std::uint16_t>(sign);
  }
  // a carry out of the mantissa lands in the exponent, up to infinity: still correct
  if (rest > halfway || (rest == halfway && (h & 1u) != 0)) ++h;
  return static_cast<std::uint16_t>(sign | h);
}

std::vector<float> readback_odd_words(std::span<const std::uint8_t> words, std::size_t n) {
  std::vector<float> out(n, 0.0f);
  // a readback shorter than n texels leaves the rest 0 rather than reading past its end
  const std::size_t have = std::min(n, words.size() / 8);
  for (std::size_t i = 0; i < have; ++i) std::memcpy(&out[i], words.data() + 8 * i + 4, 4);
  return out;
}

}  // namespace quorvane::gpu
