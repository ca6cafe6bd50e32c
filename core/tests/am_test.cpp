#include "core/am.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quorvane_core::am {
namespace {

using Matrix = std::vector<std::vector<std::uint32_t>>;

TEST(Bayer, FirstOrdersExactly) {
  EXPECT_EQ(bayer(0), (Matrix{{0}}));
  EXPECT_EQ(bayer(1), (Matrix{{0}}));
  EXPECT_EQ(bayer(2), (Matrix{{0, 2}, {3, 1}}));
  const Matrix four{{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  EXPECT_EQ(bayer(3), four);
  EXPECT_EQ(bayer(4), four);
}

TEST(Bayer, HoldsEveryEntryOnce) {
  for (std::size_t n : {8u, 16u, 33u}) {
    SCOPED_TRACE(n);
    const Matrix m = bayer(n);
    const std::size_t side = n == 33 ? 64 : n;
    ASSERT_EQ(m.size(), side);
    std::vector<std::uint32_t> all;
    for (const auto& row : m) {
      ASSERT_EQ(row.size(), side);
      all.insert(all.end(), row.begin(), row.end());
    }
    std::sort(all.begin(), all.end());
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i);
  }
  EXPECT_EQ(bayer(1u << 20).size(), kMaxBayerOrder);
}

TEST(AmField, SpotTileHoldsWholeCells) {
  const struct {
    float cell;
    std::size_t side;
  } cases[] = {{8, 64}, {10, 60}, {7.5f, 68}, {1, 64}, {100, 100}, {std::nanf(""), 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    AmParams p;
    p.cell = c.cell;
    const AmField f = am_field(p);
    EXPECT_EQ(f.w, c.side);
    EXPECT_EQ(f.h, c.side);
    EXPECT_EQ(f.values.size(), c.side * c.side);
  }
  // Cell 10: six cells of exactly 10 pixels, so the pattern repeats every 10.
  AmParams p;
  p.cell = 10.0f;
  const AmField f = am_field(p);
  for (std::size_t y = 0; y < 60; ++y)
    for (std::size_t x = 0; x + 10 < 60; ++x) ASSERT_EQ(f.values[y * 60 + x], f.values[y * 60 + x + 10]);
}

TEST(AmField, ShapesAtOnePixel) {
  // Pixel (3, 5) of the default 8-pixel cell: u = 3.5 / 8 * 2 - 1, v = 5.5 / 8 * 2 - 1.
  const float u = -0.125f, v = 0.375f;
  const struct {
    const char* shape;
    float want;
  } cases[] = {
      {"round", 1 - (u * u + v * v)},
      {"Round", 1 - (u * u + v * v)},
      {"zigzag", 1 - (u * u + v * v)},
      {"line", 1 - 0.375f},
      {"cross", std::max(0.875f, 0.625f) - 0.25f * 0.125f},
      {"invround", u * u + v * v - 1},
      {"ellipse", 1 - (v * v / 1.6f + 1.6f * u * u) / 1.3f},
      {"diamond", 1 - 0.7071f * 0.5f},
      {"square", 1 - 0.375f},
      {"euclid", 1 - (u * u + v * v)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    AmParams p;
    p.shape = c.shape;
    EXPECT_FLOAT_EQ(am_field(p).values[5 * 64 + 3], c.want);
  }
  // Outside the diamond |u| + |v| <= 1, "euclid" turns into the inverted square dot.
  AmParams p;
  p.shape = "euclid";
  const float cu = 0.5f / 8 * 2 - 1;  // pixel (0, 0)
  EXPECT_FLOAT_EQ(am_field(p).values[0], 2 * (std::fabs(cu) - 1) * (std::fabs(cu) - 1) - 1);
  // "ellipse" with an aspect of 0 uses 1.6.
  p.shape = "ellipse";
  p.aspect = 0.0f;
  AmParams q;
  q.shape = "ellipse";
  EXPECT_EQ(am_field(p).values, am_field(q).values);
}

TEST(AmField, BayerOrderFromTheShape) {
  const auto matrix_tile = [](const char* shape, float cell) {
    AmParams p;
    p.shape = shape;
    p.cell = cell;
    return am_field(p);
  };
  const auto negated = [](const Matrix& m, std::size_t n) {
    std::vector<float> v;
    for (std::size_t r = 0; r < n; ++r)
      for (std::size_t c = 0; c < n; ++c) v.push_back(-static_cast<float>(m[r][c]));
    return v;
  };
  const struct {
    const char* shape;
    std::size_t order;
  } cases[] = {{"bayer", 8}, {"bayer8", 8}, {"bayer1", 2}, {"bayer0", 2}, {"bayer6", 6},
               {"bayerx", 8}, {"bayer-4", 8}, {"bayer+4", 4}, {"bayer4 ", 8},
               {"bayer99999999999999999999999", 8}, {"bayer16", 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const AmField f = matrix_tile(c.shape, static_cast<float>(c.order));
    EXPECT_EQ(f.w, c.order);
    EXPECT_EQ(f.values, negated(bayer(c.order), c.order));
  }
  // With twice the cell each entry covers 2 x 2 pixels.
  const AmField big = matrix_tile("bayer8", 16.0f);
  ASSERT_EQ(big.w, 16u);
  const Matrix m = bayer(8);
  for (std::size_t y = 0; y < 16; ++y)
    for (std::size_t x = 0; x < 16; ++x) ASSERT_EQ(big.values[y * 16 + x], -static_cast<float>(m[y / 2][x / 2]));
  // A huge order is capped: the entries stay below kMaxBayerOrder squared.
  const AmField capped = matrix_tile("bayer100000", 64.0f);
  EXPECT_GE(*std::min_element(capped.values.begin(), capped.values.end()),
            -static_cast<float>(kMaxBayerOrder * kMaxBayerOrder));
}

// The tile's cells are the work of this generator and of the tile built from
// it: a cell from a file is taken at most kMaxCell wide (the bound comes
// before the shape is looked at; a Bayer matrix is the quickest to check).
TEST(AmField, CellsFromFilesStayBounded) {
  const auto side = static_cast<std::size_t>(kMaxCell);
  AmParams p;
  p.shape = "bayer2";
  p.cell = std::numeric_limits<float>::max();
  const AmField f = am_field(p);
  EXPECT_EQ(f.w, side);
  EXPECT_EQ(f.h, side);
  EXPECT_EQ(f.values.size(), side * side);
}

}  // namespace
}  // namespace quorvane_core::am
