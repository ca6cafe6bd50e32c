// The software renderer's built-ins as the CPU screen computes them: close to the
// exact functions where they should be, and the 8-bit bilinear read on a small
// asymmetric image.
#include "app/engine/shader_math.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvane::engine::shader {
namespace {

TEST(ShaderMath, SineAndCosineAreCloseToTheExactOnes) {
  for (float x = -20.0f; x <= 20.0f; x += 0.0137f) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(sin(x), std::sin(x), 3e-7f);
    EXPECT_NEAR(cos(x), std::cos(x), 3e-7f);
  }
  EXPECT_EQ(sin(0.0f), 0.0f);
  EXPECT_EQ(cos(0.0f), 1.0f);
  EXPECT_TRUE(std::isnan(sin(std::numeric_limits<float>::infinity())));
  EXPECT_TRUE(std::isnan(cos(std::numeric_limits<float>::quiet_NaN())));
}

TEST(ShaderMath, HashesAreFractionsOfTheirSine) {
  for (float n = -300.0f; n < 300.0f; n += 1.7f) {
    SCOPED_TRACE(n);
    const float h = hash1(n);
    EXPECT_GE(h, 0.0f);
    EXPECT_LT(h, 1.0f);
    const float v = sin(n * 127.1f + 311.7f) * 43758.5453f;
    EXPECT_EQ(h, v - std::floor(v));
    EXPECT_EQ(hash2(n, 2.0f), fract(sin(n * 127.1f + 2.0f * 311.7f) * 43758.5453f));
  }
}

TEST(ShaderMath, BilinearReadOfAnEightBitImage) {
  // 3 x 2 texels of 2 bytes; channel 1 marks the top left corner
  const std::array<std::uint8_t, 12> texels = {0, 200, 100, 0, 255, 0,  //
                                               50, 0, 150, 0, 10, 0};
  struct Case {
    const char* name;
    float s, t;
    std::uint32_t c;
    std::uint8_t want;
  };
  const Case cases[] = {
      {"a texel's centre is the texel", 1.5f / 3.0f, 0.25f, 0, 100},
      {"the marked corner", 0.5f / 3.0f, 0.25f, 1, 200},
      {"halfway across, rounded", 1.0f / 3.0f, 0.25f, 0, 50},
      {"halfway down", 0.5f / 3.0f, 0.5f, 0, 25},
      {"the middle of four texels", 1.0f / 3.0f, 0.5f, 0, 75},
      {"left of the image: the edge texel", -0.2f, 0.75f, 0, 50},
      {"past the bottom right: the corner texel", 1.4f, 1.3f, 0, 10},
      {"a quarter texel: weight 64 of 256", 0.75f / 3.0f, 0.25f, 0, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bilinear8(texels.data(), 3, 2, 2, c.c, c.s, c.t), c.want);
  }
}

}  // namespace
}  // namespace quorvane::engine::shader
