#pragma once
// The shader built-ins the screening programs use, computed on the CPU as Mesa's
// software renderer computes them, so that the CPU screen makes the same choices
// where a tiny difference would be magnified: the noise hashes multiply a sine by
// some 43758, so only the renderer's own sine (a Cephes polynomial after a three-part
// reduction, with fused multiply-adds where the processor has them) gives the same
// pattern. Also the renderer's bilinear read of 8-bit textures: coordinates in 1/256
// of a texel, rounded, and 8-bit weights.
#include <cstdint>

namespace quorvane::engine::shader {

// sin and cos of x as the renderer computes them (NaN and infinities give NaN).
float sin(float x);
float cos(float x);

// x - floor(x).
float fract(float x);

// The programs' hashes: fract(sin(n * 127.1 + 311.7) * 43758.5453) and
// fract(sin(x * 127.1 + y * 311.7) * 43758.5453).
float hash1(float n);
float hash2(float x, float y);

// A bilinear read with clamped edges of channel `c` of a texture of w x h texels of
// `texel_bytes` bytes at normalised (s, t), as the renderer filters 8-bit textures:
// the result is a whole byte. w and h at least 1; s and t finite and within -1..2.
std::uint8_t bilinear8(const std::uint8_t* texels, std::uint32_t w, std::uint32_t h, std::uint32_t texel_bytes,
                       std::uint32_t c, float s, float t);

// Whether the renderer's multiply-adds are fused on this processor.
bool fused_multiply_add();

}  // namespace quorvane::engine::shader
