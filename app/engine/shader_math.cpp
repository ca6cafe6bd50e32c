#include "app/engine/shader_math.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quorvane::engine::shader {
namespace {

// The renderer compiles its multiply-adds to fused instructions when the processor has
// them, and to a product and a sum otherwise.
const bool fused = __builtin_cpu_supports("fma");

inline float mad(float a, float b, float c) { return fused ? std::fma(a, b, c) : a * b + c; }

// The renderer's sine (or cosine): |x| reduced by multiples of pi/4 split in three
// parts, then one of two polynomials, the sign restored and the result clamped.
float sin_or_cos(float a, bool cosine) {
  if (!std::isfinite(a)) return std::nanf("");
  const std::uint32_t ai = std::bit_cast<std::uint32_t>(a);
  const float x = std::bit_cast<float>(ai & 0x7fffffffu);
  // truncation as the processor's conversion does it: out of range gives INT32_MIN
  const float scaled = x * 1.27323954473516f;
  const std::int32_t j = scaled < 2147483648.0f ? static_cast<std::int32_t>(scaled) : INT32_MIN;
  const std::uint32_t j1 = static_cast<std::uint32_t>(j) + 1u;
  const std::uint32_t even = j1 & ~1u;
  const float y = static_cast<float>(static_cast<std::int32_t>(even));
  const std::uint32_t sel = cosine ? even - 2u : even;
  const std::uint32_t sign = cosine ? ((~sel) & 4u) << 29 : (ai ^ (j1 << 29)) & 0x80000000u;
  const float r1 = mad(y, -0.78515625f, x);
  const float r2 = mad(y, -2.4187564849853515625e-4f, r1);
  const float r = mad(y, -3.77489497744594108e-8f, r2);
  const float z = r * r;
  const float cp = mad(mad(z, 2.443315711809948e-5f, -1.388731625493765e-3f), z, 4.166664568298827e-2f);
  const float c = ((cp * z) * z - z * 0.5f) + 1.0f;
  const float sp = mad(mad(z, -1.9515295891e-4f, 8.3321608736e-3f), z, -1.6666654611e-1f);
  const float s = mad(sp * z, r, r);
  const float v = std::bit_cast<float>(std::bit_cast<std::uint32_t>((sel & 2u) == 0 ? s : c) ^ sign);
  return std::clamp(v, -1.0f, 1.0f);
}

}  // namespace

float sin(float x) { return sin_or_cos(x, false); }
float cos(float x) { return sin_or_cos(x, true); }

float fract(float x) { return x - std::floor(x); }

float hash1(float n) { return fract(sin(n * 127.1f + 311.7f) * 43758.5453f); }

float hash2(float x, float y) { return fract(sin(x * 127.1f + y * 311.7f) * 43758.5453f); }

std::uint8_t bilinear8(const std::uint8_t* texels, std::uint32_t w, std::uint32_t h, std::uint32_t texel_bytes,
                       std::uint32_t c, float s, float t) {
  // positions in 1/256 of a texel from the first texel's centre, rounded to nearest even
  const std::int32_t xs = static_cast<std::int32_t>(std::nearbyint(s * static_cast<float>(w) * 256.0f - 128.0f));
  const std::int32_t ys = static_cast<std::int32_t>(std::nearbyint(t * static_cast<float>(h) * 256.0f - 128.0f));
  const std::int32_t x0 = xs >> 8;
  const std::int32_t y0 = ys >> 8;
  const std::int32_t wx = xs & 255;
  const std::int32_t wy = ys & 255;
  const std::int32_t last_x = static_cast<std::int32_t>(w) - 1;
  const std::int32_t last_y = static_cast<std::int32_t>(h) - 1;
  const std::size_t xa = static_cast<std::size_t>(std::clamp(x0, 0, last_x));
  const std::size_t xb = static_cast<std::size_t>(std::clamp(x0 + 1, 0, last_x));
  const std::size_t ya = static_cast<std::size_t>(std::clamp(y0, 0, last_y));
  const std::size_t yb = static_cast<std::size_t>(std::clamp(y0 + 1, 0, last_y));
  const auto at = [&](std::size_t x, std::size_t y) {
    return static_cast<std::int32_t>(texels[(y * w + x) * texel_bytes + c]);
  };
  const auto lerp = [](std::int32_t a, std::int32_t b, std::int32_t wgt) { return (a * 256 + (b - a) * wgt + 128) >> 8; };
  const std::int32_t top = lerp(at(xa, ya), at(xb, ya), wx);
  const std::int32_t bottom = lerp(at(xa, yb), at(xb, yb), wx);
  return static_cast<std::uint8_t>(lerp(top, bottom, wy));
}

bool fused_multiply_add() { return fused; }

}  // namespace quorvane::engine::shader
