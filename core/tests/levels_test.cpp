#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/levels.h"

namespace quorvane_core::levels {
namespace {

std::vector<std::uint8_t> grey_image(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
  std::vector<std::uint8_t> px(std::size_t{4} * w * h, v);
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 0;  // alpha is ignored
  return px;
}

TEST(AutoLevels, EmptyOrShortImagesAreNeutral) {
  const AutoLevels neutral{0.0f, 1.0f, 1.0f};
  EXPECT_EQ(auto_levels({}, 0, 0), neutral);
  EXPECT_EQ(auto_levels({}, 10, 0), neutral);
  const std::vector<std::uint8_t> px = grey_image(4, 4, 10);
  EXPECT_EQ(auto_levels(std::span(px).first(px.size() - 1), 4, 4), neutral);
}

TEST(AutoLevels, UniformGreyGetsAQuarterSpanAroundIt) {
  const std::vector<std::uint8_t> px = grey_image(16, 8, 128);
  const AutoLevels l = auto_levels(px, 16, 8);
  EXPECT_NEAR(l.lo, 128.0f / 255.0f - 0.125f, 1e-6f);
  EXPECT_NEAR(l.scale, 4.0f, 1e-4f);
  EXPECT_NEAR(l.gamma, 1.0f, 1e-5f);
}

TEST(AutoLevels, SpanIsPushedInsideTheRange) {
  const AutoLevels black = auto_levels(grey_image(8, 8, 0), 8, 8);
  EXPECT_EQ(black.lo, 0.0f);
  EXPECT_EQ(black.scale, 4.0f);
  const AutoLevels white = auto_levels(grey_image(8, 8, 255), 8, 8);
  EXPECT_EQ(white.lo, 0.75f);
  EXPECT_EQ(white.scale, 4.0f);
}

TEST(AutoLevels, BlackAndWhitePointsAndMidtoneGamma) {
  // A ramp of 250 levels from 5 to 254 over 1000 pixels, plus a dark majority.
  std::vector<std::uint8_t> px;
  const auto add = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) { px.insert(px.end(), {r, g, b, 255}); };
  for (int i = 0; i < 1000; ++i) {
    const auto v = static_cast<std::uint8_t>(5 + i / 4);
    add(v, v, v);
  }
  const AutoLevels ramp = auto_levels(px, 1000, 1);
  // 0.4 % of 1000 is 4: the first level with more than 4 samples at or below is 6.
  EXPECT_FLOAT_EQ(ramp.lo, 6.0f / 255.0f);
  EXPECT_FLOAT_EQ(ramp.scale, 1.0f / (254.0f / 255.0f - 6.0f / 255.0f));
  EXPECT_NEAR(ramp.gamma, 1.0f, 0.01f);

  for (int i = 0; i < 3000; ++i) add(20, 20, 20);
  const AutoLevels dark = auto_levels(px, 4000, 1);
  EXPECT_FLOAT_EQ(dark.gamma, 1.7f);  // a dark median brightens the midtones, up to the limit
}

TEST(AutoLevels, LumaWeightsTheChannels) {
  // Green weighs most: red alone reads 54, red and green 237.
  std::vector<std::uint8_t> px;
  for (const std::uint8_t g : {0, 255}) {
    for (int i = 0; i < 100; ++i) px.insert(px.end(), {255, g, 0, 255});
  }
  // Half the samples at luma 54 (red), half at 237 (yellow): black point 54, white point 237.
  const AutoLevels l = auto_levels(px, 200, 1);
  EXPECT_FLOAT_EQ(l.lo, 54.0f / 255.0f);
  EXPECT_FLOAT_EQ(l.scale, 1.0f / (237.0f / 255.0f - 54.0f / 255.0f));
}

TEST(AutoLevels, LargeImagesAreSampled) {
  // 1000 x 1000 reads every 4th pixel: marking all others white changes nothing.
  const std::uint32_t w = 1000;
  std::vector<std::uint8_t> px = grey_image(w, w, 255);
  for (std::size_t i = 0; i < std::size_t{w} * w; i += 4) {
    const auto v = static_cast<std::uint8_t>(i % 200);
    px[4 * i] = px[4 * i + 1] = px[4 * i + 2] = v;
  }
  const AutoLevels l = auto_levels(px, w, w);
  EXPECT_LT(l.lo, 2.0f / 255.0f);
  EXPECT_GT(l.scale, 1.2f);  // white point near 199, not 255
  // 700 x 700 reads every pixel: the white ones count.
  std::vector<std::uint8_t> small = grey_image(700, 700, 255);
  for (std::size_t i = 0; i < 700 * 700; i += 4) small[4 * i] = small[4 * i + 1] = small[4 * i + 2] = 0;
  EXPECT_NEAR(auto_levels(small, 700, 700).scale, 1.0f, 1e-6f);
}

}  // namespace
}  // namespace quorvane_core::levels
