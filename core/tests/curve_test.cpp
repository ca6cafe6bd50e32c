/*
 * Checks curve_lut, which turns a set of (x, y) control points into a table of n bytes sampled
 * evenly over x from 0 to 1. The tests cover these cases: fewer than two points or the diagonal
 * give the identity ramp; the table stays flat beyond the outermost points; point order does not
 * matter; monotone data stays monotone; and an extremum gets a flat tangent. Values outside [0, 1]
 * are clamped entry by entry, and duplicate or NaN points still give a full-size table.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "core/curve.h"

namespace quorvane_core::curve {
namespace {

using Points = std::vector<std::array<float, 2>>;

// Entry i is round(i / (n - 1) * 255); for n = 128, entry 1 is round(2.008) = 2 and entry 127 is
// 255. Only called with n >= 2.
std::vector<std::uint8_t> identity(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<std::uint8_t>(std::round(static_cast<float>(i) / static_cast<float>(n - 1) * 255.0f));
  }
  return out;
}

TEST(CurveLut, FewPointsOrTheDiagonalGiveTheIdentity) {
  std::vector<std::uint8_t> ramp(256);
  for (int i = 0; i < 256; ++i) ramp[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(curve_lut(Points{}, 256), ramp);
  EXPECT_EQ(curve_lut(Points{{0.3f, 0.9f}}, 256), ramp);
  EXPECT_EQ(curve_lut(Points{{0.0f, 0.0f}, {1.0f, 1.0f}}, 256), ramp);
  EXPECT_EQ(curve_lut(Points{{0.0f, 0.0f}, {1.0f, 1.0f}}, 128), identity(128));
  // A one-entry table is just {0}, and a zero-entry table is empty even for the diagonal.
  EXPECT_EQ(curve_lut(Points{}, 1), std::vector<std::uint8_t>{0});
  EXPECT_TRUE(curve_lut(Points{{0.0f, 0.0f}, {1.0f, 1.0f}}, 0).empty());
}

TEST(CurveLut, FlatOutsideThePoints) {
  // Outside the points the table repeats the end values: 0.2 * 255 = 51 and 0.6 * 255 = 153.
  const std::vector<std::uint8_t> lut = curve_lut(Points{{0.25f, 0.2f}, {0.75f, 0.6f}}, 256);
  for (int i = 0; i < 256; ++i) {
    const float u = static_cast<float>(i) / 255.0f;
    if (u <= 0.25f) {
      EXPECT_EQ(lut[i], 51) << i;
    }
    if (u >= 0.75f) {
      EXPECT_EQ(lut[i], 153) << i;
    }
  }
  // Two points make a straight line between them: tangents equal the secant.
  EXPECT_EQ(lut[128], static_cast<std::uint8_t>(std::round((0.2f + (128.0f / 255.0f - 0.25f) * 0.8f) * 255.0f)));
}

TEST(CurveLut, OrderOfPointsDoesNotMatter) {
  const Points sorted = {{0.0f, 0.1f}, {0.2f, 0.5f}, {0.5f, 0.45f}, {0.8f, 0.9f}, {1.0f, 0.95f}};
  const Points shuffled = {sorted[3], sorted[0], sorted[4], sorted[2], sorted[1]};
  // Same five points in a scrambled order; the tables must match byte for byte, so points are
  // sorted by x before fitting.
  EXPECT_EQ(curve_lut(shuffled, 256), curve_lut(sorted, 256));
}

TEST(CurveLut, MonotonePointsGiveAMonotoneTable) {
  // Steep then flat data overshoots with plain cubic tangents; the limiter prevents it.
  const Points pts = {{0.0f, 0.0f}, {0.1f, 0.8f}, {0.2f, 0.82f}, {0.6f, 0.85f}, {1.0f, 1.0f}};
  const std::vector<std::uint8_t> lut = curve_lut(pts, 256);
  for (int i = 1; i < 256; ++i) EXPECT_GE(lut[i], lut[i - 1]) << i;
  EXPECT_EQ(lut[0], 0);
  EXPECT_EQ(lut[255], 255);
}

TEST(CurveLut, ExtremumGetsAFlatTangentAndPointsHitExactly) {
  const Points pts = {{0.0f, 0.0f}, {0.5f, 1.0f}, {1.0f, 0.0f}};
  // With 257 entries, index 128 falls exactly on x = 0.5, so the peak point must be hit at 255.
  const std::vector<std::uint8_t> lut = curve_lut(pts, 257);
  EXPECT_EQ(lut[128], 255);
  EXPECT_EQ(lut[0], 0);
  EXPECT_EQ(lut[256], 0);
  for (int i = 1; i <= 128; ++i) EXPECT_GE(lut[i], lut[i - 1]) << i;
  for (int i = 129; i <= 256; ++i) EXPECT_LE(lut[i], lut[i - 1]) << i;
}

TEST(CurveLut, ValuesOutsideTheRangeAreClampedInTheTableOnly) {
  // The curve itself runs through 1.5 and -0.5; the table clamps each entry.
  const std::vector<std::uint8_t> lut = curve_lut(Points{{0.0f, 0.5f}, {0.5f, 1.5f}, {1.0f, -0.5f}}, 256);
  // The first point's 0.5 gives 127.5, which rounds to 128.
  EXPECT_EQ(lut[0], 128);
  EXPECT_EQ(lut[128], 255);
  EXPECT_EQ(lut[255], 0);
  // Between 0 and 0.25 the curve still rises from 0.5 as it would without clamping.
  EXPECT_GT(lut[32], 128);
  EXPECT_LT(lut[32], 255);
}

TEST(CurveLut, DuplicateAndNanPointsStayDefined) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Two points share x = 0.5; only the size and the end values are pinned down, not which of the
  // two y values wins.
  const Points dup = {{0.5f, 0.2f}, {0.5f, 0.8f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
  const std::vector<std::uint8_t> a = curve_lut(dup, 256);
  EXPECT_EQ(a.size(), 256u);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[255], 255);
  const std::vector<std::uint8_t> b = curve_lut(Points{{nan, 0.5f}, {0.0f, 0.0f}, {1.0f, nan}}, 64);
  EXPECT_EQ(b.size(), 64u);
}

}  // namespace
}  // namespace quorvane_core::curve
