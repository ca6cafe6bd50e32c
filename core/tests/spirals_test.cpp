#include "core/spirals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/field.h"

namespace quorvane_core::spirals {
namespace {

float torus_d2(const Spiral& a, float x, float y, float W, float H) {
  float dx = std::fabs(a.x - x), dy = std::fabs(a.y - y);
  if (dx > W / 2) dx = W - dx;
  if (dy > H / 2) dy = H - dy;
  return dx * dx + dy * dy;
}

TEST(SpiralPreset, NamedRowsOnly) {
  const auto vinyl = spiral_preset("vinyl");
  ASSERT_TRUE(vinyl);
  EXPECT_EQ(vinyl->preset, "vinyl");
  EXPECT_EQ(vinyl->arms, 1.0f);
  EXPECT_EQ(vinyl->wrap, 50.0f);
  EXPECT_EQ(vinyl->dir, "cw");
  EXPECT_TRUE(vinyl->align);
  EXPECT_EQ(vinyl->spacing, 300.0f);
  const auto turbulence = spiral_preset("turbulence");
  ASSERT_TRUE(turbulence);
  EXPECT_TRUE(turbulence->armsRandom);
  EXPECT_TRUE(turbulence->wrapRandom);
  EXPECT_EQ(spiral_preset("pinwheels"), SpiralParams{});
  EXPECT_FALSE(spiral_preset("Stars"));
  EXPECT_FALSE(spiral_preset(""));
}

TEST(PlaceSpirals, FirstSpiralTakesItsDrawsInOrder) {
  SpiralParams p;
  p.armsRandom = true;
  p.wrapRandom = true;
  p.arms = 5.0f;
  p.wrap = 20.0f;
  const auto s = place_spirals(64, 40, p, 9);
  ASSERT_FALSE(s.empty());
  std::uint32_t st = seed_state(9, 101, 3);
  const float x = 64.0f * static_cast<float>(mulberry32(st));
  const float y = 40.0f * static_cast<float>(mulberry32(st));
  const float dir = mulberry32(st) < 0.5 ? 1.0f : -1.0f;
  const float phase = static_cast<float>(mulberry32(st)) * 6.2831855f;
  const float arms = std::floor(5.0f * static_cast<float>(mulberry32(st))) + 1.0f;
  const float wrap = 20.0f * static_cast<float>(mulberry32(st));
  EXPECT_EQ(s[0], (Spiral{x, y, dir, phase, arms, wrap}));

  // "cw" with aligned phases and fixed arms and winding: two draws per spiral.
  p = SpiralParams{};
  p.dir = "cw";
  p.align = true;
  const auto fixed = place_spirals(64, 40, p, 9);
  st = seed_state(9, 101, 3);
  ASSERT_GE(fixed.size(), 1u);
  EXPECT_EQ(fixed[0], (Spiral{64.0f * static_cast<float>(mulberry32(st)), 40.0f * static_cast<float>(mulberry32(st)), 1.0f, 0.0f, 3.0f, 8.0f}));
  // "CW" is not "cw": directions are drawn.
  p.dir = "CW";
  EXPECT_NE(place_spirals(64, 40, p, 9), fixed);
}

// Dart throwing written out plainly: every try checks every placed centre on
// the torus, with T = ceil(W * H / c^2 * 40) + 50 tries.
std::vector<Spiral> plain_placement(std::size_t W, std::size_t H, const SpiralParams& p, std::int64_t seed) {
  const float c = std::fmax(p.spacing, 4.0f), fw = static_cast<float>(W), fh = static_cast<float>(H);
  const auto tries = static_cast<std::size_t>(std::ceil(static_cast<float>(W * H) / (c * c) * 40.0f)) + 50;
  std::uint32_t st = seed_state(seed, 101, 3);
  std::vector<Spiral> out;
  for (std::size_t t = 0; t < tries; ++t) {
    Spiral s;
    s.x = fw * static_cast<float>(mulberry32(st));
    s.y = fh * static_cast<float>(mulberry32(st));
    bool crowded = false;
    for (const Spiral& o : out) crowded = crowded || torus_d2(o, s.x, s.y, fw, fh) < 0.6f * (c * c);
    if (crowded) continue;
    s.dir = p.dir == "cw" ? 1.0f : p.dir == "ccw" ? -1.0f : mulberry32(st) < 0.5 ? 1.0f : -1.0f;
    s.phase = p.align ? 0.0f : static_cast<float>(mulberry32(st)) * 6.2831855f;
    s.arms = p.armsRandom ? std::floor(p.arms * static_cast<float>(mulberry32(st))) + 1.0f : p.arms;
    s.wrap = p.wrapRandom ? p.wrap * static_cast<float>(mulberry32(st)) : p.wrap;
    out.push_back(s);
  }
  return out;
}

TEST(PlaceSpirals, MatchesPlainDartThrowing) {
  SpiralParams fine;
  fine.spacing = 2.0f;  // counts as 4: 64 x 40 takes 6450 tries
  SpiralParams random = *spiral_preset("turbulence");
  random.spacing = 30.0f;
  SpiralParams ccw;
  ccw.dir = "ccw";
  ccw.align = true;
  ccw.spacing = 24.0f;
  const struct {
    std::size_t W, H;
    SpiralParams p;
    std::int64_t seed;
  } cases[] = {{64, 40, fine, 5}, {100, 70, random, -2}, {96, 96, ccw, 0}, {50, 200, SpiralParams{}, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << " x " << c.H << " spacing " << c.p.spacing);
    EXPECT_EQ(place_spirals(c.W, c.H, c.p, c.seed), plain_placement(c.W, c.H, c.p, c.seed));
  }
}

// Spacing is honoured on the torus, also between centres on opposite edges,
// for tiles that are and are not a whole number of spacings wide.
TEST(PlaceSpirals, CentresKeepTheirDistanceAcrossTheEdge) {
  const struct {
    std::size_t W, H;
    float spacing;
  } cases[] = {{256, 256, 48}, {200, 150, 30}, {64, 64, 2}, {256, 256, 300}, {50, 200, 60}};
  for (const auto& c : cases)
    for (std::int64_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(testing::Message() << c.W << " x " << c.H << " spacing " << c.spacing << " seed " << seed);
      SpiralParams p;
      p.spacing = c.spacing;
      const auto s = place_spirals(c.W, c.H, p, seed);
      ASSERT_FALSE(s.empty());
      const float sp = std::fmax(c.spacing, 4.0f);
      for (std::size_t i = 0; i < s.size(); ++i)
        for (std::size_t j = i + 1; j < s.size(); ++j)
          ASSERT_GE(torus_d2(s[i], s[j].x, s[j].y, c.W, c.H), 0.6f * (sp * sp)) << i << " " << j;
    }
}

TEST(SpiralSpacing, ThrowsStayWithinTheBudget) {
  const float inf = std::numeric_limits<float>::infinity();
  SpiralParams p;
  // Up to a 1024 tile the spacing is only floored at 4: the panels' heaviest
  // (spacing 8) and anything a file may ask for keep their placement.
  const struct {
    std::size_t W, H;
    float spacing, want;
  } kept[] = {{1024, 1024, 8, 8}, {1024, 1024, 0, 4}, {1024, 1024, -inf, 4}, {2048, 512, 2, 4}, {300, 2048, 5, 5}};
  for (const auto& c : kept) {
    SCOPED_TRACE(testing::Message() << c.W << " x " << c.H << " spacing " << c.spacing);
    p.spacing = c.spacing;
    EXPECT_EQ(spiral_spacing(c.W, c.H, p), c.want);
    EXPECT_LE(spiral_throws(c.W, c.H, c.want), kMaxThrows);
  }
  EXPECT_EQ(spiral_throws(1024, 1024, 4.0f), kMaxThrows);

  // The largest tile a file may hold at the least spacing: raised just enough.
  for (const float spacing : {0.0f, 4.0f, 7.0f, std::nanf("")}) {
    SCOPED_TRACE(spacing);
    p.spacing = spacing;
    const float c = spiral_spacing(2048, 2048, p);
    EXPECT_LE(spiral_throws(2048, 2048, c), kMaxThrows);
    EXPECT_GT(spiral_throws(2048, 2048, std::nextafter(c, 0.0f)), kMaxThrows);
    EXPECT_EQ(c, 8.0f);
  }
  p.spacing = 20.0f;
  EXPECT_EQ(spiral_spacing(2048, 2048, p), 20.0f);
}

TEST(SpiralsField, EveryPixelFollowsItsNearestCentreOnTheTorus) {
  // A tile that is not a whole number of spacings wide: the bucket cells must
  // still reach every near centre across the edge, or the field shows a seam.
  const std::size_t W = 200, H = 150;
  SpiralParams p;
  p.spacing = 30.0f;
  p.radius = 12.0f;
  const auto s = place_spirals(W, H, p, 11);
  const auto f = spirals_field(W, H, p, 11);
  ASSERT_EQ(f.count, s.size());
  ASSERT_EQ(f.values.size(), W * H);
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      std::size_t best = 0;
      for (std::size_t i = 1; i < s.size(); ++i)
        if (torus_d2(s[i], fx, fy, W, H) < torus_d2(s[best], fx, fy, W, H)) best = i;
      float kx = fx - s[best].x, ky = fy - s[best].y;
      if (kx > W / 2.0f) kx -= W;
      if (kx < -(W / 2.0f)) kx += W;
      if (ky > H / 2.0f) ky -= H;
      if (ky < -(H / 2.0f)) ky += H;
      const float d = std::sqrt(kx * kx + ky * ky), R = 12.0f;
      const float fall = d < R ? 1.0f : std::exp(-(d - R) / (0.25f * R + 1.0f));
      const float want = std::cos(s[best].arms * (std::atan2(ky, kx) + s[best].phase) + d / R * (s[best].dir * s[best].wrap)) * fall;
      ASSERT_NEAR(f.values[y * W + x], want, 1e-5f) << x << ", " << y;
    }
}

TEST(SpiralsField, DeterministicAndPlacementIndependentOfRadius) {
  SpiralParams p;
  const auto a = spirals_field(96, 80, p, 3);
  EXPECT_EQ(a.values, spirals_field(96, 80, p, 3 + (std::int64_t{1} << 32)).values);
  p.radius = 5.0f;
  const auto b = spirals_field(96, 80, p, 3);
  EXPECT_EQ(a.count, b.count);
  EXPECT_NE(a.values, b.values);
  p.armsRandom = true;
  EXPECT_NE(place_spirals(96, 80, p, 3)[1].x, place_spirals(96, 80, SpiralParams{}, 3)[1].x);
  for (float v : a.values) {
    EXPECT_GE(v, -1.0f);
    EXPECT_LE(v, 1.0f);
  }
}

TEST(SpiralsField, VinylHoldsFewSpirals) {
  const auto f = spirals_field(256, 256, *spiral_preset("vinyl"), 1);
  // Every point of a 256 x 256 torus is within 182 pixels of the first
  // centre, closer than sqrt(0.6) * 300: later tries are all rejected.
  EXPECT_EQ(f.count, 1u);
}

}  // namespace
}  // namespace quorvane_core::spirals
