/*
 * Checks that sat_cast truncates toward zero when a value fits the integer target and otherwise
 * clamps to the target's bounds, with NaN giving zero. It also checks that sat_float narrows a
 * double to float and clamps out-of-range values and infinities to the largest finite float, with
 * NaN giving zero.
 */
#include "core/saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace quorvane_core {
namespace {

TEST(SatCast, TruncatesInRangeAndClampsTheRest) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(sat_cast<int>(2.9f), 2);
  EXPECT_EQ(sat_cast<int>(-2.9f), -2);
  EXPECT_EQ(sat_cast<int>(std::nanf("")), 0);
  EXPECT_EQ(sat_cast<int>(inf), std::numeric_limits<int>::max());
  EXPECT_EQ(sat_cast<int>(-inf), std::numeric_limits<int>::min());
  EXPECT_EQ(sat_cast<std::uint8_t>(300.0f), 255);
  EXPECT_EQ(sat_cast<std::uint8_t>(-1.0f), 0);
  // 4294967296 is one past the uint32 maximum, so it must clamp to 4294967295 rather than wrap to
  // zero.
  EXPECT_EQ(sat_cast<std::uint32_t>(4294967296.0), 4294967295u);
  EXPECT_EQ(sat_cast<std::int64_t>(1e30), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(sat_cast<std::uint64_t>(-5.0), 0u);
}

TEST(SatFloat, KeepsFloatsAndClampsTheRestToTheFiniteRange) {
  constexpr float top = std::numeric_limits<float>::max();
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(sat_float(1.5), 1.5f);
  EXPECT_EQ(sat_float(-3e38), -3e38f);
  EXPECT_EQ(sat_float(double{top}), top);
  EXPECT_EQ(sat_float(6e38), top);
  EXPECT_EQ(sat_float(-6e38), -top);
  EXPECT_EQ(sat_float(inf), top);
  EXPECT_EQ(sat_float(-inf), -top);
  EXPECT_EQ(sat_float(std::nan("")), 0.0f);
}

}  // namespace
}  // namespace quorvane_core
