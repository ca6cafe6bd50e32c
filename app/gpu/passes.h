#pragma once
// Uniform records of the image passes (Resample, Blur, Clean, Morph) and of the
// halftone pass (Half): each mirrors its program's std140 block byte for byte, so a
// record is handed to `Gpu::run_pass` as it is.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane::gpu {

// Source image to output size: a box of samples x samples bilinear reads per pixel.
struct ResampleUniform {
  std::array<float, 2> size{};  // output width and height
  std::array<float, 2> src{};   // source size (informative; the program does not read it)
  std::int32_t gray = 0;        // 1: write Rec. 709 luminance in every colour channel
  std::int32_t samples = 1;     // clamp(ceil(source width / output width), 1, 8)
  std::int32_t p0 = 0;
  std::int32_t p1 = 0;
};
static_assert(sizeof(ResampleUniform) == 32);
static_assert(offsetof(ResampleUniform, gray) == 16 && offsetof(ResampleUniform, samples) == 20);

// One direction of a normalised Gaussian over taps -r .. r.
struct BlurUniform {
  std::array<float, 2> size{};
  std::array<float, 2> dir{1.0f, 0.0f};  // (1, 0) horizontal, (0, 1) vertical
  float sigma = 1.0f;                    // in pixels
  std::int32_t r = 0;                    // radius in pixels
  std::int32_t thresh = 0;               // 1: every component becomes 0 or 1 (>= 0.5)
  std::int32_t p0 = 0;
};
static_assert(sizeof(BlurUniform) == 32);
static_assert(offsetof(BlurUniform, sigma) == 16 && offsetof(BlurUniform, thresh) == 24);

// Flips each bitmap component that fewer than n + 1 pixels of its (2n + 1) square share.
struct CleanUniform {
  std::array<float, 2> size{};
  std::int32_t n = 0;
  std::int32_t p0 = 0;
};
static_assert(sizeof(CleanUniform) == 16 && offsetof(CleanUniform, n) == 8);

// Per channel, dilation (r > 0) or erosion (r < 0) of the bitmap on a disc of radius |r|.
struct MorphUniform {
  std::array<float, 2> size{};
  std::array<float, 2> p0{};
  std::array<std::int32_t, 4> r{};
};
static_assert(sizeof(MorphUniform) == 32 && offsetof(MorphUniform, r) == 16);

// Screening of the four density channels against their threshold tiles, with an
// optional second pattern B switched in by zones.
struct HalfUniform {
  std::array<float, 2> size{};  // render width and height
  std::array<float, 2> sz0{1.0f, 1.0f};  // tile sizes of channels 0 to 3, in texels
  std::array<float, 2> sz1{1.0f, 1.0f};
  std::array<float, 2> sz2{1.0f, 1.0f};
  std::array<float, 2> sz3{1.0f, 1.0f};
  std::int32_t plates = 4;  // 1: one channel in total, written as (bit, 0, 0, 1)
  std::int32_t p0 = 0;
  std::array<float, 4> scale{1.0f, 1.0f, 1.0f, 1.0f};  // output pixels per tile texel
  std::array<float, 4> ang{};                          // radians
  std::array<float, 4> offx{};                         // tile texels
  std::array<float, 4> offy{};
  std::array<std::int32_t, 4> interp{};  // 1: linear tile sampling
  std::array<float, 2> szb{1.0f, 1.0f};  // pattern B's tile size
  std::int32_t zone_mode = 0;            // `half_zone_code`; 0: no zones
  std::int32_t z = 0;
  std::array<float, 4> zone{};   // ratio, soft, seed, max(size, 1)
  std::array<float, 4> zone2{};  // centre x, centre y, pattern B's scale, 1 for linear B
  std::array<std::int32_t, 4> zflags{};  // vertical, inverted, 0, 0
  std::array<float, 4> zone3{};          // wave width, 0, 0, 0
};
static_assert(sizeof(HalfUniform) == 208);
static_assert(offsetof(HalfUniform, plates) == 40 && offsetof(HalfUniform, scale) == 48);
static_assert(offsetof(HalfUniform, interp) == 112 && offsetof(HalfUniform, szb) == 128);
static_assert(offsetof(HalfUniform, zone_mode) == 136 && offsetof(HalfUniform, zone) == 144);
static_assert(offsetof(HalfUniform, zone2) == 160 && offsetof(HalfUniform, zflags) == 176);
static_assert(offsetof(HalfUniform, zone3) == 192);

// Samples per axis for resampling `source_w` pixels to `output_w`: clamp(ceil(source_w /
// output_w), 1, 8); one when enlarging, at most 64 reads per pixel.
std::int32_t resample_samples(std::uint32_t source_w, std::uint32_t output_w);

// Blur radius for `sigma` pixels: min(ceil(3 sigma), max_r), at least 0.
std::int32_t blur_radius(float sigma, std::int32_t max_r);

// Zone code of a zone mode text: "slices" 1, "bands" 2, "tones" 3, "split" 4,
// "radial" 5, "wave" 6, anything else 0.
std::int32_t half_zone_code(std::string_view zone_mode);

}  // namespace quorvane::gpu
