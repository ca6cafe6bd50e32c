#pragma once
// CPU models of what the passes read, for tests: an RGBA image of floats in 0..1 and the
// bilinear read of the linear_clamp sampler.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace quorvane::gpu {

// An RGBA image of floats in 0..1, row 0 first (memory order).
struct Image {
  int w = 0;
  int h = 0;
  std::vector<std::array<float, 4>> px;

  std::array<float, 4>& at(int x, int y) { return px[static_cast<std::size_t>(y * w + x)]; }
  const std::array<float, 4>& at(int x, int y) const { return px[static_cast<std::size_t>(y * w + x)]; }
  const std::array<float, 4>& clamped(int x, int y) const {
    return at(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1));
  }
};

inline Image blank(int w, int h) {
  return Image{w, h, std::vector<std::array<float, 4>>(static_cast<std::size_t>(w * h))};
}

// RGBA8 bytes, 4 per pixel, as the texture reads them.
inline Image from_bytes(int w, int h, const std::vector<std::uint8_t>& b) {
  Image im = blank(w, h);
  for (std::size_t i = 0; i < im.px.size(); ++i) {
    for (std::size_t k = 0; k < 4; ++k) im.px[i][k] = static_cast<float>(b[4 * i + k]) / 255.0f;
  }
  return im;
}

inline std::vector<std::uint8_t> random_rgba(int w, int h, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(4 * static_cast<std::size_t>(w * h));
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() & 0xffu);
  return out;
}

// Bilinear read with clamp to edge at normalised uv, as the linear_clamp sampler does.
inline std::array<float, 4> bilinear(const Image& im, float u, float v) {
  const float x = u * float(im.w) - 0.5f;
  const float y = v * float(im.h) - 0.5f;
  const float fx = std::floor(x);
  const float fy = std::floor(y);
  const float ax = x - fx;
  const float ay = y - fy;
  const int x0 = int(fx);
  const int y0 = int(fy);
  std::array<float, 4> out{};
  for (std::size_t k = 0; k < 4; ++k) {
    const float top = im.clamped(x0, y0)[k] * (1 - ax) + im.clamped(x0 + 1, y0)[k] * ax;
    const float bottom = im.clamped(x0, y0 + 1)[k] * (1 - ax) + im.clamped(x0 + 1, y0 + 1)[k] * ax;
    out[k] = top * (1 - ay) + bottom * ay;
  }
  return out;
}

}  // namespace quorvane::gpu
