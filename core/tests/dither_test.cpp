#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/dither.h"

namespace quorvane_core::dither {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Tap {
  int dx, dy;
  float w;
};

struct RefKernel {
  std::vector<Tap> taps;
  float div;
};

// The kernels as published, for the reference below.
RefKernel ref_kernel(const std::string& algo) {
  if (algo == "sierralite") return {{{1, 0, 2}, {-1, 1, 1}, {0, 1, 1}}, 4};
  if (algo == "sierra")
    return {{{1, 0, 5}, {2, 0, 3}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 5}, {1, 1, 4}, {2, 1, 2}, {-1, 2, 2}, {0, 2, 3}, {1, 2, 2}},
            32};
  if (algo == "burkes") return {{{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}}, 32};
  if (algo == "stucki")
    return {{{1, 0, 8}, {2, 0, 4}, {-2, 1, 2}, {-1, 1, 4}, {0, 1, 8}, {1, 1, 4}, {2, 1, 2}, {-2, 2, 1}, {-1, 2, 2},
             {0, 2, 4}, {1, 2, 2}, {2, 2, 1}},
            42};
  if (algo == "jjn")
    return {{{1, 0, 7}, {2, 0, 5}, {-2, 1, 3}, {-1, 1, 5}, {0, 1, 7}, {1, 1, 5}, {2, 1, 3}, {-2, 2, 1}, {-1, 2, 3},
             {0, 2, 5}, {1, 2, 3}, {2, 2, 1}},
            48};
  if (algo == "atkinson") return {{{1, 0, 1}, {2, 0, 1}, {-1, 1, 1}, {0, 1, 1}, {1, 1, 1}, {0, 2, 1}}, 8};
  return {{{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}}, 16};
}

// A plain rendering of the diffusion with a whole-image error plane per channel.
Bytes reference(const Bytes& px, int w, int h, int channels, const DitherParams& p, std::uint32_t seed) {
  const RefKernel k = ref_kernel(p.algo);
  Bytes out(static_cast<std::size_t>(4 * w * h), 0);
  std::uint32_t s = seed == 0 ? 1 : seed;
  const int screened = std::min(channels, 4);
  for (int c = 0; c < screened; ++c) {
    std::vector<float> err(static_cast<std::size_t>(w * h), 0.0f);
    for (int y = 0; y < h; ++y) {
      const bool back = p.serpentine && y % 2 == 1;
      for (int i = 0; i < w; ++i) {
        const int x = back ? w - 1 - i : i;
        float v = err[y * w + x] + static_cast<float>(px[4 * (y * w + x) + c]) / 255.0f;
        float tau = 0.5f;
        if (p.strength < 1.0f) {
          s ^= s << 13;
          s ^= s >> 17;
          s ^= s << 5;
          tau = static_cast<float>(static_cast<double>(s) / 4294967296.0 - 0.5) * 0.02f + 0.5f;
        }
        if (v >= tau) {
          out[4 * (y * w + x) + c] = 255;
          v -= 1.0f;
        }
        v *= p.strength;
        for (const Tap& t : k.taps) {
          const int ty = y + t.dy;
          const int tx = back ? x - t.dx : x + t.dx;
          if (ty >= h || tx < 0 || tx >= w) continue;
          err[ty * w + tx] += (v * t.w) / k.div;
        }
      }
    }
  }
  if (screened < 4) {
    for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  }
  return out;
}

// A smooth gradient in every channel, different per channel, with some texture.
Bytes test_image(int w, int h) {
  Bytes px(static_cast<std::size_t>(4 * w * h));
  std::uint32_t s = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      const int noise = static_cast<int>(s >> 28);
      px[4 * (y * w + x) + 0] = static_cast<std::uint8_t>((x * 255) / (w - 1));
      px[4 * (y * w + x) + 1] = static_cast<std::uint8_t>((y * 255) / (h - 1));
      px[4 * (y * w + x) + 2] = static_cast<std::uint8_t>(std::min(255, 40 + noise * 8 + x));
      px[4 * (y * w + x) + 3] = static_cast<std::uint8_t>(((x + y) * 255) / (w + h - 2));
    }
  }
  return px;
}

Bytes flat(int w, int h, std::uint8_t v) { return Bytes(static_cast<std::size_t>(4 * w * h), v); }

double coverage(const Bytes& out, int c) {
  std::size_t on = 0;
  for (std::size_t i = static_cast<std::size_t>(c); i < out.size(); i += 4) on += out[i] == 255;
  return static_cast<double>(on) / static_cast<double>(out.size() / 4);
}

const std::vector<std::string> kAlgos = {"fs", "sierralite", "sierra", "burkes", "stucki", "jjn", "atkinson"};

TEST(Diffuse, EveryKernelMatchesTheReference) {
  const int w = 23, h = 9;
  const Bytes px = test_image(w, h);
  for (const std::string& algo : kAlgos) {
    for (const bool serp : {false, true}) {
      for (const float strength : {1.0f, 0.8f, 0.0f, 1.25f}) {
        // Every channel count: the side-by-side channels must match screening them one after another.
        for (const int channels : {1, 2, 3, 4}) {
          SCOPED_TRACE(algo + (serp ? " serpentine" : "") + " strength " + std::to_string(strength) + " channels " +
                       std::to_string(channels));
          const DitherParams p{algo, serp, strength};
          EXPECT_EQ(diffuse(px, w, h, static_cast<std::uint32_t>(channels), p, 7), reference(px, w, h, channels, p, 7));
        }
      }
    }
  }
}

TEST(Diffuse, FloydSteinbergByHand) {
  // 3 x 2, one channel; row 0 is white, row 1 holds 100, 140, 200.
  Bytes px = flat(3, 2, 0);
  for (int x = 0; x < 3; ++x) px[4 * x] = 255;
  px[4 * 3] = 100;
  px[4 * 4] = 140;
  px[4 * 5] = 200;
  // Left to right: 0.392 stays off and passes 7/16 of it on, so 140 (0.549 + 0.172) prints;
  // its error of -0.28 keeps 200 (0.784 - 0.122) on as well.
  const Bytes forward = diffuse(px, 3, 2, 1, {"fs", false, 1.0f}, 1);
  EXPECT_EQ(forward, (Bytes{255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,  //
                            0, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}));
  // Serpentine: row 1 starts at its last pixel; 200 prints and pushes 7/16 of its
  // error (-0.216) to the left, so 140 (0.549 - 0.094) stays off and 100 then prints.
  const Bytes serp = diffuse(px, 3, 2, 1, {"fs", true, 1.0f}, 1);
  EXPECT_EQ(serp, (Bytes{255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,  //
                         255, 0, 0, 255, 0, 0, 0, 255, 255, 0, 0, 255}));
}

TEST(Diffuse, FlatGreyGivesItsCoverage) {
  const int w = 64, h = 64;
  const auto cover = [&](const std::string& algo, int grey) {
    return coverage(diffuse(flat(w, h, static_cast<std::uint8_t>(grey)), w, h, 3, {algo, true, 1.0f}, 1), 0);
  };
  for (const std::string& algo : kAlgos) {
    if (algo == "atkinson") continue;
    for (const int grey : {32, 128, 200}) {
      SCOPED_TRACE(algo + " grey " + std::to_string(grey));
      // Error pushed off the sides of a small image is lost, hence the margin.
      EXPECT_NEAR(cover(algo, grey), grey / 255.0, 0.015);
    }
  }
  // Atkinson drops a quarter of the error: midtones hold, light tones lose ink, dark ones gain it.
  EXPECT_NEAR(cover("atkinson", 128), 0.5, 0.02);
  EXPECT_LT(cover("atkinson", 32), 32 / 255.0 - 0.05);
  EXPECT_GT(cover("atkinson", 200), 200 / 255.0 + 0.03);
  const Bytes mid = diffuse(flat(8, 8, 128), 8, 8, 1, {"fs", false, 1.0f}, 1);
  EXPECT_EQ(mid[0], 255);  // 0.502 reaches the threshold
  EXPECT_NEAR(coverage(mid, 0), 0.5, 0.02);
}

TEST(Diffuse, SolidChannelsStaySolid) {
  for (const std::string& algo : kAlgos) {
    SCOPED_TRACE(algo);
    EXPECT_EQ(coverage(diffuse(flat(16, 16, 0), 16, 16, 4, {algo, true, 0.7f}, 3), 0), 0.0);
    EXPECT_EQ(coverage(diffuse(flat(16, 16, 255), 16, 16, 4, {algo, true, 0.7f}, 3), 2), 1.0);
  }
}

TEST(Diffuse, UnknownNamesUseFloydSteinberg) {
  const Bytes px = test_image(17, 11);
  const Bytes fs = diffuse(px, 17, 11, 3, {"fs", true, 1.0f}, 1);
  ASSERT_NE(fs, diffuse(px, 17, 11, 3, {"jjn", true, 1.0f}, 1));
  for (const char* name : {"FS", "", "floyd", "atkinson "}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(diffuse(px, 17, 11, 3, {name, true, 1.0f}, 1), fs);
  }
}

TEST(Diffuse, SeedMattersOnlyBelowFullStrength) {
  const Bytes px = test_image(32, 16);
  EXPECT_EQ(diffuse(px, 32, 16, 4, {"fs", true, 1.0f}, 1), diffuse(px, 32, 16, 4, {"fs", true, 1.0f}, 99));
  const DitherParams weak{"fs", true, 0.8f};
  EXPECT_NE(diffuse(px, 32, 16, 4, weak, 1), diffuse(px, 32, 16, 4, weak, 2));
  EXPECT_EQ(diffuse(px, 32, 16, 4, weak, 5), diffuse(px, 32, 16, 4, weak, 5));
  EXPECT_EQ(diffuse(px, 32, 16, 4, weak, 0), diffuse(px, 32, 16, 4, weak, 1));
}

TEST(Diffuse, FourthChannelIsAPlateWhenScreened) {
  const int w = 16, h = 8;
  Bytes px = flat(w, h, 0);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i + 3] = 64;  // a light fourth plate
  const Bytes four = diffuse(px, w, h, 4, {}, 1);
  EXPECT_NEAR(coverage(four, 3), 0.25, 0.03);
  // An empty fourth plate stays empty: it does not turn into solid ink.
  EXPECT_EQ(coverage(diffuse(flat(w, h, 0), w, h, 4, {}, 1), 3), 0.0);
  EXPECT_EQ(coverage(diffuse(flat(w, h, 0), w, h, 9, {}, 1), 3), 0.0);

  // Fewer channels: the rest are 0 and alpha is opaque.
  const Bytes one = diffuse(flat(w, h, 200), w, h, 1, {}, 1);
  EXPECT_GT(coverage(one, 0), 0.7);
  EXPECT_EQ(coverage(one, 1), 0.0);
  EXPECT_EQ(coverage(one, 2), 0.0);
  EXPECT_EQ(coverage(one, 3), 1.0);
  const Bytes none = diffuse(flat(w, h, 200), w, h, 0, {}, 1);
  for (std::size_t i = 0; i < none.size(); ++i) EXPECT_EQ(none[i], i % 4 == 3 ? 255 : 0);
}

TEST(Diffuse, EmptyAndShortInputs) {
  EXPECT_TRUE(diffuse({}, 0, 5, 4, {}, 1).empty());
  EXPECT_TRUE(diffuse({}, 5, 0, 4, {}, 1).empty());
  // A short buffer reads as zeros past its end.
  const Bytes px = test_image(9, 5);
  const Bytes half(px.begin(), px.begin() + static_cast<std::ptrdiff_t>(px.size() / 2));
  Bytes padded = half;
  padded.resize(px.size(), 0);
  EXPECT_EQ(diffuse(half, 9, 5, 4, {"stucki", true, 0.9f}, 3), diffuse(padded, 9, 5, 4, {"stucki", true, 0.9f}, 3));
  // One-pixel-wide and one-row images keep every tap inside the bounds.
  for (const std::string& algo : kAlgos) {
    SCOPED_TRACE(algo);
    const Bytes col = test_image(2, 7);
    EXPECT_EQ(diffuse(Bytes(col.begin(), col.begin() + 28), 1, 7, 4, {algo, true, 1.0f}, 1),
              reference(Bytes(col.begin(), col.begin() + 28), 1, 7, 4, {algo, true, 1.0f}, 1));
  }
}

}  // namespace
}  // namespace quorvane_core::dither
