// The image and halftone passes against small CPU references: bitmaps exactly,
// filtered 8-bit results within 1.
#include "app/gpu/passes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string_view>

#include "app/gpu/gpu.h"
#include "app/gpu/tests/gpu_fixture.h"
#include "app/gpu/tests/image_model.h"

namespace quorvane::gpu {
namespace {

using PassTest = GpuFixture;

// Turns an Image back into RGBA8 bytes as an 8-bit target stores them. Each component is clamped
// to 0..1, scaled by 255 and rounded to nearest, with halves going away from zero, so 0.5 gives
// 128. The clamp keeps filter overshoot from wrapping in the cast to uint8_t.
std::vector<std::uint8_t> to_bytes(const Image& im) {
  std::vector<std::uint8_t> out(4 * im.px.size());
  for (std::size_t i = 0; i < im.px.size(); ++i) {
    for (std::size_t k = 0; k < 4; ++k) {
      out[4 * i + k] = static_cast<std::uint8_t>(std::lround(std::clamp(im.px[i][k], 0.0f, 1.0f) * 255.0f));
    }
  }
  return out;
}

// 0 or 255 per component, `ink_percent` of them ink.
std::vector<std::uint8_t> random_bitmap(int w, int h, std::uint32_t seed, std::uint32_t ink_percent) {
  // Each of the four bytes per pixel, alpha included, is drawn on its own, so every channel is an
  // independent bitmap, and the same seed always gives the same bytes.
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(4 * static_cast<std::size_t>(w * h));
  for (auto& b : out) b = rng() % 100 < ink_percent ? 255 : 0;
  return out;
}

// Reports only the largest byte difference and the first index where it occurs, since the strict >
// keeps the first, so one message covers a whole image. A size mismatch ends just this helper
// through ASSERT_EQ.
void expect_within_one(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want) {
  ASSERT_EQ(got.size(), want.size());
  int worst = 0;
  std::size_t where = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const int d = std::abs(int(got[i]) - int(want[i]));
    if (d > worst) {
      worst = d;
      where = i;
    }
  }
  EXPECT_LE(worst, 1) << "byte " << where << ": " << int(got[where]) << " against " << int(want[where]);
}

// Box-filters the source over each output pixel's footprint with an n by n grid of bilinear reads,
// and samples below 1 count as 1. For 16 to 4 with n = 4, pixel 0 reads u = 1/32, 3/32, 5/32 and
// 7/32. Bilinear maps these to x = 0, 1, 2 and 3 exactly, so each row averages four whole texels.
Image resample_ref(const Image& src, int w, int h, int samples, bool gray) {
  Image out = blank(w, h);
  const int n = std::max(samples, 1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::array<float, 4> acc{};
      for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
          const float u = float(x) / float(w) + (float(i) + 0.5f) / (float(w) * float(n));
          const float v = float(y) / float(h) + (float(j) + 0.5f) / (float(h) * float(n));
          const auto s = bilinear(src, u, v);
          for (std::size_t k = 0; k < 3; ++k) acc[k] += s[k];
        }
      }
      auto& o = out.at(x, y);
      for (std::size_t k = 0; k < 3; ++k) o[k] = acc[k] / float(n * n);
      // Grey is taken after averaging, with the weights 0.2126, 0.7152 and 0.0722. The whole right
      // side is computed before any of the three components is overwritten.
      if (gray) o[0] = o[1] = o[2] = 0.2126f * o[0] + 0.7152f * o[1] + 0.0722f * o[2];
      // Only RGB is filtered, and alpha is always written as opaque.
      o[3] = 1.0f;
    }
  }
  return out;
}

// A one-dimensional Gaussian along (dx, dy) with 2r + 1 taps. Dividing by the weight sum keeps a
// flat image flat, and clamped reads repeat the edge pixel however far the radius reaches. r = 0
// leaves one tap of weight 1, which is a copy. All four channels, alpha included, are blurred, and
// with thresh a value of exactly 0.5 becomes 1.
Image blur_ref(const Image& src, int dx, int dy, float sigma, int r, bool thresh) {
  Image out = blank(src.w, src.h);
  for (int y = 0; y < src.h; ++y) {
    for (int x = 0; x < src.w; ++x) {
      std::array<float, 4> acc{};
      float ws = 0.0f;
      for (int i = -r; i <= r; ++i) {
        const float wgt = std::exp(-float(i * i) / (2.0f * sigma * sigma));
        const auto& s = src.clamped(x + i * dx, y + i * dy);
        for (std::size_t k = 0; k < 4; ++k) acc[k] += wgt * s[k];
        ws += wgt;
      }
      for (std::size_t k = 0; k < 4; ++k) {
        const float v = acc[k] / ws;
        out.at(x, y)[k] = thresh ? (v >= 0.5f ? 1.0f : 0.0f) : v;
      }
    }
  }
  return out;
}

// For each channel, counts the pixels of the (2n + 1) square window that hold exactly its value,
// the pixel itself included and edge pixels repeated by the clamp. The pixel flips when fewer than
// n + 1 match. For n = 1 a lone pixel counts 1 and flips, while one of a pair counts 2 and stays.
// Reading only from src keeps one flip from feeding another.
Image clean_ref(const Image& src, int n) {
  Image out = src;
  for (int y = 0; y < src.h; ++y) {
    for (int x = 0; x < src.w; ++x) {
      for (std::size_t k = 0; k < 4; ++k) {
        const float c = src.at(x, y)[k];
        int same = 0;
        for (int oy = -n; oy <= n; ++oy) {
          for (int ox = -n; ox <= n; ++ox) same += src.clamped(x + ox, y + oy)[k] == c ? 1 : 0;
        }
        if (same < n + 1) out.at(x, y)[k] = 1.0f - c;
      }
    }
  }
  return out;
}

// Per channel, a positive radius takes the maximum and a negative one the minimum over the disc
// ox² + oy² <= r², and a radius of 0 copies. Radius 2 covers 1 + 3 + 5 + 3 + 1 = 13 offsets.
Image morph_ref(const Image& src, std::array<int, 4> r) {
  Image out = src;
  for (int y = 0; y < src.h; ++y) {
    for (int x = 0; x < src.w; ++x) {
      for (std::size_t k = 0; k < 4; ++k) {
        if (r[k] == 0) continue;
        const int rr = std::abs(r[k]);
        float v = src.at(x, y)[k];
        for (int oy = -rr; oy <= rr; ++oy) {
          for (int ox = -rr; ox <= rr; ++ox) {
            if (ox * ox + oy * oy > rr * rr) continue;
            const float s = src.clamped(x + ox, y + oy)[k];
            v = r[k] > 0 ? std::max(v, s) : std::min(v, s);
          }
        }
        out.at(x, y)[k] = v;
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Resample

TEST_F(PassTest, ResampleAveragesTheFootprintOrInterpolates) {
  struct Case {
    const char* name;
    int sw, sh, w, h, samples;
    bool gray;
  };
  // When samples equals the reduction factor (16 / 4 = 4, 24 / 3 = 8), each sample lands on a
  // texel centre, so the pass must average exactly. One sample on an enlargement is plain bilinear
  // interpolation.
  const Case cases[] = {
      {"reduction by 4 with 4 x 4 samples", 16, 12, 4, 3, 4, false},
      {"reduction by 8 with 8 x 8 samples", 24, 16, 3, 2, 8, false},
      {"enlargement with one sample", 3, 2, 7, 5, 1, false},
      {"grey in ink mode k", 10, 6, 5, 3, 2, true},
  };
  // The seed advances per case, so each case gets its own source.
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = random_rgba(c.sw, c.sh, seed++);
    const GpuTexture src = gpu().upload_rgba(std::uint32_t(c.sw), std::uint32_t(c.sh), bytes);
    const GpuTexture out = gpu().create_target(std::uint32_t(c.w), std::uint32_t(c.h), TextureFormat::Rgba8Unorm);
    // Target size comes first, then source size, then the grey flag and the sample count.
    const ResampleUniform u{{float(c.w), float(c.h)}, {float(c.sw), float(c.sh)}, c.gray ? 1 : 0, c.samples, 0, 0};
    gpu().run_pass<PassKind::Resample>(u, std::array{src}, std::array{Sampler::LinearClamp}, out);
    const Image want = resample_ref(from_bytes(c.sw, c.sh, bytes), c.w, c.h, c.samples, c.gray);
    // One step of slack covers rounding differences between the GPU filter and the float
    // reference.
    expect_within_one(gpu().readback(out), to_bytes(want));
  }
}

// A variant leaves out exactly the parts whose test in the program fails for the
// record; a NaN keeps a part in.
TEST(Variants, LeaveOutWhatTheRecordMakesInert) {
  // These are the nine low bits, 511. Each feature below clears exactly one of them, and the mode
  // adds one bit, from 1 << 9 for mode 0 to 1 << 12 for mode 3.
  constexpr std::uint32_t all_tone = (1u << 9) - 1;  // every NO_ define
  struct Case {
    const char* name;
    void (*set)(ToneUniform&);
    std::uint32_t want;
  };
  // Mirror clears bit 0, polar bit 1, cells bit 2, and slice zoom or amplitude both clear bit 3.
  // Flow clears bit 4, echo bit 5, sharpening bit 6, curve bit 7 and underbase bit 8. A mirror
  // code of 0.4 clears nothing.
  const Case cases[] = {
      {"neutral", [](ToneUniform&) {}, all_tone | 1u << 9},
      {"mirror", [](ToneUniform& u) { u.geom[0] = 1.0f; }, (all_tone & ~1u) | 1u << 9},
      {"mirror code below one half", [](ToneUniform& u) { u.geom[0] = 0.4f; }, all_tone | 1u << 9},
      {"polar", [](ToneUniform& u) { u.geom[3] = 2.0f; }, (all_tone & ~2u) | 1u << 9},
      {"cells", [](ToneUniform& u) { u.cell[0] = 1.0f; }, (all_tone & ~4u) | 1u << 9},
      {"slice zoom", [](ToneUniform& u) { u.slice2[3] = 1.5f; }, (all_tone & ~8u) | 1u << 9},
      {"slice amplitude", [](ToneUniform& u) { u.slice[0] = 0.1f; }, (all_tone & ~8u) | 1u << 9},
      {"flow", [](ToneUniform& u) { u.flow[0] = 0.01f; }, (all_tone & ~16u) | 1u << 9},
      {"flow NaN", [](ToneUniform& u) { u.flow[0] = std::nanf(""); }, (all_tone & ~16u) | 1u << 9},
      {"echo pass", [](ToneUniform& u) { u.echo[0] = 1.0f; }, (all_tone & ~32u) | 1u << 9},
      {"sharpening", [](ToneUniform& u) { u.sharp = 0.5f; }, (all_tone & ~64u) | 1u << 9},
      {"curve", [](ToneUniform& u) { u.curve_on = 1; }, (all_tone & ~128u) | 1u << 9},
      {"underbase", [](ToneUniform& u) { u.under_ch = 1; }, (all_tone & ~256u) | 1u << 9},
      {"four colours", [](ToneUniform& u) { u.mode = 1; }, all_tone | 1u << 10},
      {"separation table", [](ToneUniform& u) { u.mode = 2; }, all_tone | 1u << 11},
      {"tone bands", [](ToneUniform& u) { u.mode = 3; }, all_tone | 1u << 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a default-built ToneUniform and changes one field.
    ToneUniform u;
    c.set(u);
    EXPECT_EQ(tone_variant(u), c.want);
    // pass_variant must decode the same uniform from its raw bytes and agree with tone_variant.
    EXPECT_EQ(pass_variant(PassKind::Tone, std::as_bytes(std::span(&u, 1))), c.want);
  }
  HalfUniform h;
  EXPECT_EQ(half_variant(h), 3u);  // no zones, nearest only
  // Linear sampling on channel 3 clears the value-2 bit, leaving 1.
  h.interp[3] = 1;
  EXPECT_EQ(half_variant(h), 1u);
  h.plates = 1;  // one channel: only channel 0's sampling counts
  // With one plate, channel 3's linear flag no longer clears the value-2 bit, and the value-4 bit
  // is added: 1 + 2 + 4 = 7.
  EXPECT_EQ(half_variant(h), 7u);
  // A zone mode clears the value-1 bit.
  h.zone_mode = 2;
  h.zone2[3] = 1.0f;  // pattern B read linearly
  // Linear pattern B then clears the value-2 bit, leaving only 4.
  EXPECT_EQ(half_variant(h), 4u);
  // The Blur pass has the single variant 0, even for empty uniform bytes.
  EXPECT_EQ(pass_variant(PassKind::Blur, {}), 0u);
}

// These pin the count as the size ratio rounded up and capped at 8. 4000 / 1000 gives 4, 4001 /
// 1000 = 4.001 gives 5, and 4000 / 100 = 40 gives the cap. A target no smaller than the source
// gives 1, and a target size of 0 gives 8.
TEST(ResampleSamples, GrowWithTheReductionUpToEight) {
  EXPECT_EQ(resample_samples(4000, 1000), 4);
  EXPECT_EQ(resample_samples(4000, 500), 8);
  EXPECT_EQ(resample_samples(4000, 100), 8);
  EXPECT_EQ(resample_samples(4001, 1000), 5);
  EXPECT_EQ(resample_samples(1000, 1000), 1);
  EXPECT_EQ(resample_samples(500, 1000), 1);
  EXPECT_EQ(resample_samples(500, 0), 8);
}

// The radius is ceil(3 sigma) clamped to the cap. 0.3 gives 0.9 and so 1, 2.0 gives exactly 6, and
// 2.1 gives 6.3 and so 7. 12 gives 36 and so the cap, and a NaN sigma gives 0.
TEST(BlurRadius, IsThreeSigmaRoundedUpWithinItsCap) {
  EXPECT_EQ(blur_radius(0.3f, 30), 1);
  EXPECT_EQ(blur_radius(2.0f, 30), 6);
  EXPECT_EQ(blur_radius(2.1f, 30), 7);
  EXPECT_EQ(blur_radius(12.0f, 30), 30);
  EXPECT_EQ(blur_radius(12.0f, 24), 24);
  EXPECT_EQ(blur_radius(std::nanf(""), 24), 0);
}

// A 4 to 2 reduction with 2 samples per axis. The R8 target keeps only the first component, so the
// reference is the RGBA result with every fourth byte taken.
TEST_F(PassTest, ResampleIntoOneChannelKeepsRed) {
  const auto bytes = random_rgba(4, 4, 9);
  const GpuTexture src = gpu().upload_rgba(4, 4, bytes);
  const GpuTexture out = gpu().create_target(2, 2, TextureFormat::R8Unorm);
  const ResampleUniform u{{2.0f, 2.0f}, {4.0f, 4.0f}, 0, 2, 0, 0};
  gpu().run_pass<PassKind::Resample>(u, std::array{src}, std::array{Sampler::LinearClamp}, out);
  const auto want = to_bytes(resample_ref(from_bytes(4, 4, bytes), 2, 2, 2, false));
  std::vector<std::uint8_t> red;
  for (std::size_t i = 0; i < want.size(); i += 4) red.push_back(want[i]);
  expect_within_one(gpu().readback(out), red);
}

// ---------------------------------------------------------------------------
// Blur

TEST_F(PassTest, BlurIsANormalisedGaussianWithEdgesRepeated) {
  struct Case {
    const char* name;
    int dx, dy;
    float sigma;
    int r;
  };
  // A radius of 12 on a 9-pixel row reaches past both edges on most taps, which tests the clamp.
  // Radius 0 must copy.
  const Case cases[] = {
      {"horizontal", 1, 0, 1.5f, 5},
      {"vertical", 0, 1, 0.8f, 3},
      {"radius wider than the image", 1, 0, 4.0f, 12},
      {"radius 0 copies", 0, 1, 1.0f, 0},
  };
  const int w = 9;
  const int h = 7;
  const auto bytes = random_rgba(w, h, 4);
  // One source serves all cases, and each case gets a fresh target.
  const GpuTexture src = gpu().upload_rgba(w, h, bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GpuTexture out = gpu().create_target(w, h, TextureFormat::Rgba8Unorm);
    // The fifth field is 0 here. The thresholded test below sets it to 1 for its second pass.
    const BlurUniform u{{float(w), float(h)}, {float(c.dx), float(c.dy)}, c.sigma, c.r, 0, 0};
    // Nearest clamped reads match the reference's src.clamped texel reads.
    gpu().run_pass<PassKind::Blur>(u, std::array{src}, std::array{Sampler::NearestClamp}, out);
    const Image want = blur_ref(from_bytes(w, h, bytes), c.dx, c.dy, c.sigma, c.r, false);
    expect_within_one(gpu().readback(out), to_bytes(want));
  }
}

// A plain horizontal blur into an 8-bit middle texture, then a thresholded vertical one, must give
// only 0 or 255.
TEST_F(PassTest, ThresholdedBlurPairKeepsABitmap) {
  const int w = 13;
  const int h = 11;
  // 40 percent of the components are ink.
  const auto bytes = random_bitmap(w, h, 5, 40);
  const GpuTexture src = gpu().upload_rgba(w, h, bytes);
  const GpuTexture mid = gpu().create_target(w, h, TextureFormat::Rgba8Unorm);
  const GpuTexture out = gpu().create_target(w, h, TextureFormat::Rgba8Unorm);
  const float sigma = 1.2f;
  const int r = 4;
  gpu().run_pass<PassKind::Blur>(BlurUniform{{float(w), float(h)}, {1.0f, 0.0f}, sigma, r, 0, 0}, std::array{src},
                 std::array{Sampler::NearestClamp}, mid);
  gpu().run_pass<PassKind::Blur>(BlurUniform{{float(w), float(h)}, {0.0f, 1.0f}, sigma, r, 1, 0}, std::array{mid},
                 std::array{Sampler::NearestClamp}, out);
  const auto got = gpu().readback(out);
  // the reference goes through the same 8-bit middle texture
  const Image half_way = from_bytes(w, h, to_bytes(blur_ref(from_bytes(w, h, bytes), 1, 0, sigma, r, false)));
  // The second reference pass is left unthresholded, so each value's distance from 0.5 is known
  // before comparing.
  const Image smooth = blur_ref(half_way, 0, 1, sigma, r, false);
  int compared = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // ASSERT stops the test at the first byte that is not a bit.
    ASSERT_TRUE(got[i] == 0 || got[i] == 255) << "byte " << i << " is " << int(got[i]);
    // Byte i is component i % 4 of pixel i / 4.
    const float v = smooth.px[i / 4][i % 4];
    // values within a rounding step of the threshold may fall either way
    if (std::abs(v - 0.5f) < 2.0f / 255.0f) continue;
    EXPECT_EQ(got[i], v >= 0.5f ? 255 : 0) << "byte " << i;
    ++compared;
  }
  // The skip must leave most bytes checked. 13 × 11 × 4 = 572 bytes, so more than 514 must have
  // been compared.
  EXPECT_GT(compared, int(got.size()) * 9 / 10);
}

// ---------------------------------------------------------------------------
// Clean

TEST_F(PassTest, CleanFlipsLonePixelsAndHoles) {
  // 9 x 7, red channel: a lone ink pixel at (1, 1), a pair at (5, 1)-(6, 1), and a
  // paper hole at (3, 5) inside an ink band on rows 4 to 6.
  const int w = 9;
  const int h = 7;
  Image im = blank(w, h);
  // blank set every component to 0, so green, blue and alpha are uniform and stay unchanged. Only
  // red carries the pattern.
  im.at(1, 1)[0] = 1.0f;
  im.at(5, 1)[0] = im.at(6, 1)[0] = 1.0f;
  for (int y = 4; y < h; ++y) {
    // Rows 4 to 6 are ink except (3, 5). The hole's window matches only itself, a count of 1,
    // which is below n + 1 = 2.
    for (int x = 0; x < w; ++x) im.at(x, y)[0] = x == 3 && y == 5 ? 0.0f : 1.0f;
  }
  const GpuTexture src = gpu().upload_rgba(w, h, to_bytes(im));
  const GpuTexture out = gpu().create_target(w, h, TextureFormat::Rgba8Unorm);
  // With n = 1 the window is 3 × 3, and a pixel flips below 2 matches.
  gpu().run_pass<PassKind::Clean>(CleanUniform{{float(w), float(h)}, 1, 0}, std::array{src},
                 std::array{Sampler::NearestClamp}, out);
  // 0 and 255 read back as exactly 0.0 and 1.0, so exact float comparison works here.
  const Image got = from_bytes(w, h, gpu().readback(out));
  EXPECT_EQ(got.at(1, 1)[0], 0.0f) << "lone ink pixel";
  EXPECT_EQ(got.at(3, 5)[0], 1.0f) << "paper hole";
  // Each of the pair counts itself and its partner, 2, which is not below 2.
  EXPECT_EQ(got.at(5, 1)[0], 1.0f) << "pixel with one like neighbour";
  EXPECT_EQ(got.at(6, 1)[0], 1.0f) << "pixel with one like neighbour";

  // With n = 0 the window is the pixel alone, so it has 1 match against a limit of 1 and no pixel
  // flips.
  const GpuTexture same = gpu().create_target(w, h, TextureFormat::Rgba8Unorm);
  gpu().run_pass<PassKind::Clean>(CleanUniform{{float(w), float(h)}, 0, 0}, std::array{src},
                 std::array{Sampler::NearestClamp}, same);
  EXPECT_EQ(gpu().readback(same), to_bytes(im)) << "n = 0 changes nothing";
}

// Bitmap values compare exactly, so the GPU result must equal the reference byte for byte for
// windows of 3, 5 and 7.
TEST_F(PassTest, CleanMatchesTheReferenceOnRandomBitmaps) {
  const int w = 17;
  const int h = 11;
  for (const int n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    // Half the components are ink, and each n gets its own seed, from 21 to 23.
    const auto bytes = random_bitmap(w, h, std::uint32_t(20 + n), 50);
    const GpuTexture src = gpu().upload_rgba(w, h, bytes);
    const GpuTexture out = gpu().create_target(w, h, TextureFormat::Rgba8Unorm);
    gpu().run_pass<PassKind::Clean>(CleanUniform{{float(w), float(h)}, n, 0}, std::array{src},
                   std::array{Sampler::NearestClamp}, out);
    EXPECT_EQ(gpu().readback(out), to_bytes(clean_ref(from_bytes(w, h, bytes), n)));
  }
}

// ---------------------------------------------------------------------------
// Morph

TEST_F(PassTest, MorphGrowsADotByADisc) {
  const int w = 9;
  const int h = 9;
  Image im = blank(w, h);
  // Red and green hold one dot at the centre, and blue and alpha are 0.
  im.at(4, 4) = {1.0f, 1.0f, 0.0f, 0.0f};
  const GpuTexture src = gpu().upload_rgba(w, h, to_bytes(im));
  const GpuTexture out = gpu().create_target(w, h, TextureFormat::Rgba8Unorm);
  // Red dilates by radius 2, green erodes by 2, and blue and alpha copy.
  gpu().run_pass<PassKind::Morph>(MorphUniform{{float(w), float(h)}, {}, {2, -2, 0, 0}}, std::array{src},
                 std::array{Sampler::NearestClamp}, out);
  const Image got = from_bytes(w, h, gpu().readback(out));
  // The radius-2 disc at (4, 4) stays inside the 9 × 9 image, so no clamped edge adds or hides
  // pixels.
  int red = 0;
  int green = 0;
  for (const auto& p : got.px) {
    red += p[0] == 1.0f ? 1 : 0;
    green += p[1] == 1.0f ? 1 : 0;
  }
  EXPECT_EQ(red, 13) << "offsets with x² + y² <= 4";
  EXPECT_EQ(green, 0) << "a lone dot erodes away";
}

TEST_F(PassTest, MorphMatchesTheReferencePerChannel) {
  const int w = 15;
  const int h = 10;
  // The sets cover all channels dilating, green eroding alone, mixed signs with a radius of 3, and
  // red eroding while alpha dilates.
  const std::array<std::array<int, 4>, 4> radii = {{{2, 2, 2, 2}, {0, -2, 0, 0}, {1, -1, 3, 0}, {-3, 0, 0, 1}}};
  std::uint32_t seed = 30;
  for (const auto& r : radii) {
    SCOPED_TRACE(::testing::Message() << r[0] << " " << r[1] << " " << r[2] << " " << r[3]);
    // Each radius set gets its own seed, counting up from 30.
    const auto bytes = random_bitmap(w, h, seed++, 30);
    const GpuTexture src = gpu().upload_rgba(w, h, bytes);
    const GpuTexture out = gpu().create_target(w, h, TextureFormat::Rgba8Unorm);
    gpu().run_pass<PassKind::Morph>(MorphUniform{{float(w), float(h)}, {}, r}, std::array{src},
                   std::array{Sampler::NearestClamp}, out);
    EXPECT_EQ(gpu().readback(out), to_bytes(morph_ref(from_bytes(w, h, bytes), r)));
  }
}

// ---------------------------------------------------------------------------
// Half

// A threshold tile with its values kept as the GPU holds them (half floats).
struct Tile {
  int w = 1;
  int h = 1;
  std::vector<float> v;

  // Takes coordinates in tile repeats, as tile_texel returns them, and wraps like a repeat
  // sampler. The double modulo maps negative texels back into range: x = -0.3 on a width of 4
  // gives floor -1, then -1 % 4 = -1, then 3.
  float nearest(float u, float t) const {
    const float x = u * float(w);
    const float y = t * float(h);
    const int ix = ((int(std::floor(x)) % w) + w) % w;
    const int iy = ((int(std::floor(y)) % h) + h) % h;
    return v[static_cast<std::size_t>(iy * w + ix)];
  }
};

// Rounds a value through half_from_float and decodes the half again, so the reference compares
// against half-precision values. A zero exponent field means a subnormal, man × 2^-24; otherwise
// the value is (1024 + man) × 2^(exp - 25). For example, 0.5 gives exponent 14 and mantissa 0, and
// 1024 × 2^-11 = 0.5. The sign bit is not read, so only the non-negative inputs rank_tile gives
// decode here.
float half_rounded(float v) {
  const std::uint16_t h = half_from_float(v);
  const int exp = (h >> 10) & 0x1f;
  const int man = h & 0x3ff;
  return exp == 0 ? std::ldexp(float(man), -24) : std::ldexp(float(man + 1024), exp - 25);
}

// Ranks (k + 0.5) / n in a scrambled order, as threshold tiles hold them.
Tile rank_tile(int w, int h, std::uint32_t seed) {
  // A 4 × 4 tile holds 1/32, 3/32, ..., 31/32, each once. The seeded shuffle fixes the order per
  // seed, and the reference and the upload both use this same vector.
  Tile t{w, h, {}};
  const int n = w * h;
  for (int k = 0; k < n; ++k) t.v.push_back(half_rounded((float(k) + 0.5f) / float(n)));
  std::shuffle(t.v.begin(), t.v.end(), std::mt19937(seed));
  return t;
}

// Tile coordinate of channel i at pixel centre (x, y), in tile texels; as the program
// computes it. The fixture must keep every coordinate clear of texel edges.
std::array<float, 2> tile_texel(const HalfUniform& u, std::size_t i, float px, float py, float scale,
                                 std::array<float, 2> size) {
  // Rotates the centred pixel position by the channel's angle, divides by its scale and adds its
  // offsets in texels, then divides by the tile size. With angle 0, px = -11.5, scale 2 and offset
  // 0.1, this gives -5.65 texels. That is -1.883 repeats on a width of 3, which nearest wraps to
  // texel 0.
  const float a = u.ang[i];
  const float c = std::cos(a);
  const float s = std::sin(a);
  const float qx = (c * px - s * py) / scale + u.offx[i];
  const float qy = (s * px + c * py) / scale + u.offy[i];
  return {qx / size[0], qy / size[1]};
}

// Back in texels, a coordinate within 0.001 of a whole number sits on a texel boundary, where the
// GPU and the CPU may pick neighbouring texels.
bool clear_of_edges(std::array<float, 2> uv, std::array<float, 2> size) {
  for (std::size_t k = 0; k < 2; ++k) {
    const float t = uv[k] * size[k];
    if (std::abs(t - std::round(t)) < 1.0e-3f) return false;
  }
  return true;
}

// Gives the share of pattern B at a pixel centre, in 0..1. The distance runs down the rows unless
// zflags[0] is 1, and then it runs across the columns. soft has a floor of 0.001, so a softness of
// 0 still gives a step of width 0.002.
float zone_share(const HalfUniform& u, float x, float y, const std::array<float, 4>& d) {
  const float uvx = x / u.size[0];
  const float uvy = y / u.size[1];
  float along = uvy;
  float len = u.size[1];
  if (u.zflags[0] == 1) {
    along = uvx;
    len = u.size[0];
  }
  const float ratio = u.zone[0];
  const float soft = std::max(u.zone[1], 0.001f);
  auto smooth = [](float e0, float e1, float v) {
    const float t = std::clamp((v - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
  };
  float m = 0.0f;
  switch (u.zone_mode) {
    case 2: {
      // Bands alternate every zone[3] pixels. With zone[3] = 3 and ratio 0.5 the period is 6: rows
      // 0 to 2 have a fraction of at most 0.417 and take B, while rows 3 to 5 take A.
      const float q = along * len / (2.0f * u.zone[3]);
      m = q - std::floor(q) <= ratio ? 1.0f : 0.0f;
      break;
    }
    // Tones compare the largest of the four densities with the ratio. At 0.5, a byte of 127
    // (0.498) gives 0 and a byte of 128 (0.502) gives 1.
    case 3: m = smooth(ratio - soft, ratio + soft, std::max({d[0], d[1], d[2], d[3]})); break;
    // A split at 0.5 on 16 rows: row 7 at 0.469 gives 0, and row 8 at 0.531 gives 1.
    case 4: m = smooth(ratio - soft, ratio + soft, along); break;
    case 5: {
      // The radial distance is measured from the centre in zone2, with x scaled by the aspect w /
      // h so the circle is round in pixels. The max keeps a zero height from dividing by 0.
      const float dx = (uvx - u.zone2[0]) * (u.size[0] / std::max(u.size[1], 1.0f));
      const float dy = uvy - u.zone2[1];
      m = smooth(ratio - soft, ratio + soft, std::sqrt(dx * dx + dy * dy));
      break;
    }
    case 6: {
      // A band of width zone3[0], at least 0.01, is centred on the ratio. With 0.3 the half width
      // is 0.15, so rows 6 to 9 of 16 take B, while rows 5 and 10, at 0.156 away, do not.
      const float half_w = std::max(u.zone3[0], 0.01f) / 2.0f;
      m = 1.0f - smooth(half_w - soft, half_w + soft, std::abs(along - ratio));
      break;
    }
    // Other modes, mode 1 included, leave the share at 0 unless it is inverted.
    default: break;
  }
  // zflags[1] inverts the share.
  if (u.zflags[1] == 1) m = 1.0f - m;
  return m;
}

// Bitmap bytes the Half pass must give with nearest tile sampling. Fails the test when
// the fixture puts a coordinate on a texel edge or a zone share strictly between A and
// B (where the outcome hangs on float details or on the per-pixel noise).
std::vector<std::uint8_t> half_ref(const HalfUniform& u, const Image& tone, const std::array<const Tile*, 4>& tiles,
                                   const Tile& b) {
  // Pixel centres are taken relative to the image centre with y pointing up. The EXPECTs record a
  // bad fixture but still let the bytes be returned.
  std::vector<std::uint8_t> out;
  const std::array<std::array<float, 2>, 4> sizes = {u.sz0, u.sz1, u.sz2, u.sz3};
  for (int y = 0; y < tone.h; ++y) {
    for (int x = 0; x < tone.w; ++x) {
      const float fx = float(x) + 0.5f;
      const float fy = float(y) + 0.5f;
      const float px = fx - u.size[0] / 2.0f;
      const float py = u.size[1] / 2.0f - fy;
      const auto& d = tone.at(x, y);
      bool use_b = false;
      // Zones are looked at only for a nonzero mode, and a pixel takes B only on a share of
      // exactly 1.
      if (u.zone_mode > 0) {
        const float m = zone_share(u, fx, fy, d);
        EXPECT_TRUE(m == 0.0f || m == 1.0f) << "fixture: zone share " << m << " at " << x << ", " << y;
        use_b = m == 1.0f;
      }
      std::array<std::uint8_t, 4> bits{};
      for (std::size_t i = 0; i < 4; ++i) {
        // Pattern B keeps each channel's angle and offsets but uses its own scale zone2[2] and
        // size szb.
        const float scale = use_b ? u.zone2[2] : u.scale[i];
        const auto size = use_b ? u.szb : sizes[i];
        const auto uv = tile_texel(u, i, px, py, scale, size);
        EXPECT_TRUE(clear_of_edges(uv, size)) << "fixture: channel " << i << " on a texel edge at " << x << ", " << y;
        const float th = use_b ? b.nearest(uv[0], uv[1]) : tiles[i]->nearest(uv[0], uv[1]);
        // The comparison is strictly greater, so a density equal to the threshold leaves paper.
        bits[i] = d[i] > th ? 255 : 0;
      }
      // With one plate only channel 0 counts, written as the bit, 0, 0, then opaque alpha.
      if (u.plates == 1) bits = {bits[0], 0, 0, 255};
      out.insert(out.end(), bits.begin(), bits.end());
    }
  }
  return out;
}

class HalfTest : public PassTest {
 protected:
  static constexpr int w = 24;
  static constexpr int h = 16;

  void SetUp() override {
    PassTest::SetUp();
    // Nothing is uploaded after the base setup has skipped the test or failed fatally.
    if (IsSkipped() || HasFatalFailure()) return;
    // tiles of different shapes, so swapped axes or channels show
    tiles_ = {rank_tile(4, 4, 1), rank_tile(3, 5, 2), rank_tile(8, 2, 3), rank_tile(5, 5, 4)};
    tile_b_ = rank_tile(6, 3, 5);
    for (const Tile& t : tiles_) textures_.push_back(upload(t));
    texture_b_ = upload(tile_b_);
    tone_bytes_ = random_rgba(w, h, 77);
    tone_ = gpu().upload_rgba(w, h, tone_bytes_);

    u_.size = {float(w), float(h)};
    // Each sz pair must equal the matching tile's width and height, because tile_texel divides by
    // it while Tile::nearest wraps by the tile's own size.
    u_.sz0 = {4.0f, 4.0f};
    u_.sz1 = {3.0f, 5.0f};
    u_.sz2 = {8.0f, 2.0f};
    u_.sz3 = {5.0f, 5.0f};
    u_.scale = {1.0f, 2.0f, 3.0f, 1.0f};
    // These offsets, together with the scales, keep every coordinate off texel edges. half_ref
    // checks this at every pixel and fails the test otherwise.
    u_.offx = {0.15f, 0.1f, -1.3f, 10.0f};
    u_.offy = {0.2f, 0.3f, 0.2f, -0.35f};
    u_.szb = {6.0f, 3.0f};
    // Pattern B uses scale 1 and a centre of (0.5, 0.5) for radial zones. The last component, 0,
    // leaves B read with nearest, as the reference assumes.
    u_.zone2 = {0.5f, 0.5f, 1.0f, 0.0f};
  }

  GpuTexture upload(const Tile& t) {
    // The values are already half-rounded, so the reference and the texture agree.
    return gpu().upload_tile(std::uint32_t(t.w), std::uint32_t(t.h), t.v);
  }

  std::vector<std::uint8_t> run(const HalfUniform& u, TextureFormat format = TextureFormat::Rgba8Unorm) {
    const GpuTexture out = gpu().create_target(w, h, format);
    // The binding order is the tone, tiles 0 to 3, then pattern B.
    const std::array views = {tone_, textures_[0], textures_[1], textures_[2], textures_[3], texture_b_};
    gpu().run_pass<PassKind::Half>(u, views,
                   std::array{Sampler::NearestRepeat, Sampler::LinearRepeat, Sampler::NearestClamp}, out);
    return gpu().readback(out);
  }

  std::vector<std::uint8_t> reference(const HalfUniform& u) {
    return half_ref(u, from_bytes(w, h, tone_bytes_), {&tiles_[0], &tiles_[1], &tiles_[2], &tiles_[3]}, tile_b_);
  }

  std::vector<Tile> tiles_;
  Tile tile_b_;
  std::vector<GpuTexture> textures_;
  GpuTexture texture_b_;
  std::vector<std::uint8_t> tone_bytes_;
  GpuTexture tone_;
  HalfUniform u_;
};

TEST_F(HalfTest, ScreensEachChannelWithItsOwnTilePlacement) {
  // No angles or zones are set here, and each channel uses its own tile, size, scale and offsets.
  EXPECT_EQ(run(u_), reference(u_));
}

TEST_F(HalfTest, AnglesTurnTheTileCoordinate) {
  HalfUniform u = u_;
  u.ang = {-std::numbers::pi_v<float> / 2.0f, std::numbers::pi_v<float>, 0.0f, std::numbers::pi_v<float> / 2.0f};
  EXPECT_EQ(run(u), reference(u));
  // The angles must change the bitmap, or the first check would also pass with the angles ignored.
  EXPECT_NE(reference(u), reference(u_));
}

TEST_F(HalfTest, OneChannelWritesBitZeroZeroOne) {
  HalfUniform u = u_;
  u.plates = 1;
  const auto got = run(u);
  EXPECT_EQ(got, reference(u));
  const auto r8 = run(u, TextureFormat::R8Unorm);
  // The R8 target must hold just the first byte of each RGBA pixel, and ASSERT stops at the first
  // mismatch.
  for (std::size_t i = 0; i < r8.size(); ++i) ASSERT_EQ(r8[i], got[4 * i]) << "pixel " << i;
}

TEST_F(HalfTest, ZonesSwitchToPatternB) {
  struct Case {
    const char* name;
    const char* mode;
    std::array<float, 4> zone;
    std::array<std::int32_t, 4> flags;
    float width;
  };
  // zone[0] is the ratio and zone[3] the band half period. flags[0] picks columns and flags[1]
  // inverts. The width goes to zone3[0] for the wave band.
  const Case cases[] = {
      {"split: B below the middle", "split", {0.5f, 0.0f, 0.0f, 1.0f}, {0, 0, 0, 0}, 0.0f},
      {"split inverted", "split", {0.5f, 0.0f, 0.0f, 1.0f}, {0, 1, 0, 0}, 0.0f},
      {"split across, vertical", "split", {0.3f, 0.0f, 0.0f, 1.0f}, {1, 0, 0, 0}, 0.0f},
      {"bands of 3 pixels", "bands", {0.5f, 0.0f, 0.0f, 3.0f}, {0, 0, 0, 0}, 0.0f},
      {"tones: dense pixels take B", "tones", {0.5f, 0.0f, 0.0f, 1.0f}, {0, 0, 0, 0}, 0.0f},
      {"wave: a middle band", "wave", {0.5f, 0.0f, 0.0f, 1.0f}, {0, 0, 0, 0}, 0.3f},
      {"radial: B outside a circle about the centre", "radial", {0.32f, 0.0f, 0.0f, 1.0f}, {0, 0, 0, 0}, 0.0f},
  };
  // The zone-free reference is computed once, to show that each case uses B somewhere.
  const auto plain = reference(u_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HalfUniform u = u_;
    u.zone_mode = half_zone_code(c.mode);
    u.zone = c.zone;
    u.zflags = c.flags;
    u.zone3 = {c.width, 0.0f, 0.0f, 0.0f};
    u.zone2[2] = 2.0f;  // pattern B at its own scale
    EXPECT_EQ(run(u), reference(u));
    EXPECT_NE(reference(u), plain) << "pattern B must show somewhere";
  }
}

// Names map case-sensitively to the mode numbers zone_share switches on. Anything else, the empty
// name included, gives 0.
TEST(HalfZoneCode, NamesTheSixZoneModes) {
  EXPECT_EQ(half_zone_code("slices"), 1);
  EXPECT_EQ(half_zone_code("bands"), 2);
  EXPECT_EQ(half_zone_code("tones"), 3);
  EXPECT_EQ(half_zone_code("split"), 4);
  EXPECT_EQ(half_zone_code("radial"), 5);
  EXPECT_EQ(half_zone_code("wave"), 6);
  EXPECT_EQ(half_zone_code("Wave"), 0);
  EXPECT_EQ(half_zone_code(""), 0);
}

// Density equal to the tile value does not ink; 0 never inks; above inks.
TEST_F(PassTest, HalfComparesStrictly) {
  // 0.50048828125 is 0.5 + 2^-11, the next half float above 0.5, so the third tone sits one step
  // above its tile value.
  const GpuTexture tone = gpu().upload_tile(4, 1, std::vector<float>{0.0f, 0.5f, 0.50048828125f, 1.0f});
  const GpuTexture tile = gpu().upload_tile(4, 1, std::vector<float>{0.0f, 0.5f, 0.5f, 1.0f});
  HalfUniform u;
  u.size = {4.0f, 1.0f};
  u.sz0 = u.sz1 = u.sz2 = u.sz3 = u.szb = {4.0f, 1.0f};
  // pixel x reads tile texel x: centred x is x - 1.5, plus 2 lands on texel centres
  u.offx = {2.0f, 2.0f, 2.0f, 2.0f};
  // With a height of 1 the centred y is 0, so 0.5 lands on the texel centre of row 0.
  u.offy = {0.5f, 0.5f, 0.5f, 0.5f};
  u.plates = 1;
  // The R8 target holds one byte per pixel, which is channel 0 with one plate.
  const GpuTexture out = gpu().create_target(4, 1, TextureFormat::R8Unorm);
  gpu().run_pass<PassKind::Half>(u, std::array{tone, tile, tile, tile, tile, tile},
                 std::array{Sampler::NearestRepeat, Sampler::LinearRepeat, Sampler::NearestClamp}, out);
  // 0 against 0 and 0.5 against 0.5 give paper, the step above 0.5 inks, and 1 against 1 gives
  // paper.
  EXPECT_EQ(gpu().readback(out), (std::vector<std::uint8_t>{0, 0, 255, 0}));
}

TEST_F(PassTest, HalfInterpolatesTilesWhenAsked) {
  // a 2 x 1 tile 0 | 1 read at quarter texels: linear gives 0.25 or 0.75 where nearest
  // gives 0 or 1, and a density of 0.8 tells 0.75 from 1
  const float d = 204.0f / 255.0f;
  // Every byte is 204, so every channel sees a density of 204 / 255, about 0.8, computed the same
  // way as d.
  const GpuTexture tone = gpu().upload_rgba(4, 1, std::vector<std::uint8_t>(16, 204));
  const GpuTexture tile = gpu().upload_tile(2, 1, std::vector<float>{0.0f, 1.0f});
  HalfUniform u;
  u.size = {4.0f, 1.0f};
  u.sz0 = u.sz1 = u.sz2 = u.sz3 = u.szb = {2.0f, 1.0f};
  // Scale 2 halves the centred positions into quarter texels.
  u.scale = {2.0f, 2.0f, 2.0f, 2.0f};
  u.offy = {0.5f, 0.5f, 0.5f, 0.5f};
  // centred x of pixels 0..3 is -1.5, -0.5, 0.5, 1.5; halved: -0.75, -0.25, 0.25, 0.75
  u.interp = {1, 0, 1, 0};
  const GpuTexture out = gpu().create_target(4, 1, TextureFormat::Rgba8Unorm);
  gpu().run_pass<PassKind::Half>(u, std::array{tone, tile, tile, tile, tile, tile},
                 std::array{Sampler::NearestRepeat, Sampler::LinearRepeat, Sampler::NearestClamp}, out);
  const auto got = gpu().readback(out);
  auto linear_at = [](float x) {
    // texel centres at 0.5 (value 0) and 1.5 (value 1), repeating every 2
    const float t = x - 0.5f;
    const float f = t - std::floor(t);
    const int i0 = ((int(std::floor(t)) % 2) + 2) % 2;
    const float v0 = i0 == 0 ? 0.0f : 1.0f;
    const float v1 = i0 == 0 ? 1.0f : 0.0f;
    return v0 * (1 - f) + v1 * f;
  };
  // Nearest repeat takes the texel index of floor(x), wrapped to 0 or 1.
  auto nearest_at = [](float x) { return ((int(std::floor(x)) % 2) + 2) % 2 == 0 ? 0.0f : 1.0f; };
  const std::array<float, 4> q = {-0.75f, -0.25f, 0.25f, 0.75f};
  for (std::size_t px = 0; px < 4; ++px) {
    SCOPED_TRACE(px);
    // Channel 0 is the linear one.
    EXPECT_EQ(got[4 * px + 0], d > linear_at(q[px]) ? 255 : 0) << "linear";
    // Channel 1 is the nearest one.
    EXPECT_EQ(got[4 * px + 1], d > nearest_at(q[px]) ? 255 : 0) << "nearest";
  }
  // the two samplings differ somewhere, or the case proves nothing
  bool differ = false;
  for (std::size_t px = 0; px < 4; ++px) differ = differ || got[4 * px] != got[4 * px + 1];
  EXPECT_TRUE(differ);
}

}  // namespace
}  // namespace quorvane::gpu
