/*
 * Checks `half_from_float` in two ways: against a table of rounding, overflow, subnormal,
 * signed-zero and NaN cases, and against every finite half decoded by a separate decoder written
 * here. It also checks that `readback_odd_words` keeps the second float of each two-float texel
 * and pads with zeros when the bytes run short.
 */
#include "app/gpu/formats.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

namespace quorvane::gpu {
namespace {

// Little-endian bytes of floats.
std::vector<std::uint8_t> float_bytes(const std::vector<float>& v) {
  std::vector<std::uint8_t> out(4 * v.size());
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

// The value of a half float, decoded independently of the conversion under test.
float half_value(std::uint16_t h) {
  // Decodes by the half layout (1 sign, 5 exponent and 10 mantissa bits), so the round trip does
  // not test the conversion against itself.
  const int sign = (h & 0x8000) != 0 ? -1 : 1;
  const int exp = (h >> 10) & 0x1f;
  const int man = h & 0x3ff;
  if (exp == 31) return man != 0 ? std::numeric_limits<float>::quiet_NaN() : sign * INFINITY;
  // Subnormals are man times 2^-24; for example, 0x0001 is 2^-24, the smallest subnormal in the
  // table.
  if (exp == 0) return sign * std::ldexp(static_cast<float>(man), -24);
  // The implicit leading 1 adds 1024 to the mantissa; for example, 0x3C00 has exp 15 and man 0,
  // giving 1024 * 2^-10 = 1.
  return sign * std::ldexp(static_cast<float>(man + 1024), exp - 25);
}

TEST(HalfFloat, MatchesTheTableOfEdgeValues) {
  struct Case {
    const char* name;
    float v;
    std::uint16_t half;
  };
  const Case cases[] = {
      {"one", 1.0f, 0x3C00},
      {"half", 0.5f, 0x3800},
      {"largest finite", 65504.0f, 0x7BFF},
      {"rounds up to infinity", 65520.0f, 0x7C00},
      {"just below the overflow tie", 65519.99f, 0x7BFF},
      {"beyond the range", 1.0e6f, 0x7C00},
      {"negative beyond the range", -1.0e6f, 0xFC00},
      {"negative zero", -0.0f, 0x8000},
      {"smallest subnormal", std::ldexp(1.0f, -24), 0x0001},
      {"tie below the smallest subnormal goes to even zero", std::ldexp(1.0f, -25), 0x0000},
      {"just above that tie", std::ldexp(1.0f, -25) * 1.0001f, 0x0001},
      {"three halves of the smallest subnormal: tie to even", std::ldexp(3.0f, -25), 0x0002},
      {"far below the subnormals", 1.0e-10f, 0x0000},
      {"negative tiny keeps its sign", -1.0e-10f, 0x8000},
      {"smallest normal", std::ldexp(1.0f, -14), 0x0400},
      {"largest subnormal", std::ldexp(1023.0f, -24), 0x03FF},
      {"tie between 1 and its successor goes to even", 1.0f + std::ldexp(1.0f, -11), 0x3C00},
      {"tie above an odd mantissa rounds up", 1.0f + std::ldexp(3.0f, -11), 0x3C02},
      {"infinity", INFINITY, 0x7C00},
      {"negative infinity", -INFINITY, 0xFC00},
      {"NaN", std::numeric_limits<float>::quiet_NaN(), 0x7E00},
      {"negative NaN with a payload", std::bit_cast<float>(0xFFC12345u), 0xFE00},
      {"signalling NaN", std::bit_cast<float>(0x7F800001u), 0x7E00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(half_from_float(c.v), c.half);
  }
}

TEST(HalfFloat, EveryHalfRoundTripsAndMidpointsRoundToEven) {
  // Covers every non-negative finite half, stopping below 0x7C00, which is infinity; the negative
  // ones are checked by setting the sign bit.
  for (std::uint32_t h = 0; h < 0x7C00; ++h) {
    const float v = half_value(static_cast<std::uint16_t>(h));
    ASSERT_EQ(half_from_float(v), h) << "half " << h;
    ASSERT_EQ(half_from_float(-v), h | 0x8000u) << "half " << h;
    // The largest finite half, 0x7BFF, has no finite successor, so its midpoint is not checked.
    if (h + 1 < 0x7C00) {
      const float mid = (v + half_value(static_cast<std::uint16_t>(h + 1))) / 2.0f;
      // A value halfway between two halves must round to the one with an even mantissa.
      ASSERT_EQ(half_from_float(mid), (h & 1u) == 0 ? h : h + 1) << "midpoint above " << h;
    }
  }
}

TEST(ReadbackOddWords, TakesTheSecondChannelOfEveryTexel) {
  const auto bytes = float_bytes({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f});
  EXPECT_EQ(readback_odd_words(bytes, 3), (std::vector<float>{2.0f, 4.0f, 6.0f}));
  EXPECT_TRUE(readback_odd_words(bytes, 0).empty());
  // a short readback is not read past its end
  EXPECT_EQ(readback_odd_words(std::span(bytes).first(20), 3), (std::vector<float>{2.0f, 4.0f, 0.0f}));
  // Asking for four texels from six floats reads three and leaves the fourth as 0.
  EXPECT_EQ(readback_odd_words(bytes, 4), (std::vector<float>{2.0f, 4.0f, 6.0f, 0.0f}));
}

}  // namespace
}  // namespace quorvane::gpu
