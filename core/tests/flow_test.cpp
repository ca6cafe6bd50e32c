#include "core/flow.h"

#include "core/build_tile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

namespace quorvane_core::flow {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

std::vector<float> constant(std::size_t w, std::size_t h, float v = 0.5f) { return std::vector<float>(w * h, v); }

// Rings around (cx, cy): the contours are circles.
std::vector<float> rings(std::size_t w, std::size_t h, float cx, float cy, float period) {
  std::vector<float> v(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      v[y * w + x] = 0.5f + 0.5f * std::cos(std::hypot(x + 0.5f - cx, y + 0.5f - cy) * 2.0f * kPi / period);
  return v;
}

// Dark left of column `edge`, light from it on: one vertical contour.
std::vector<float> edge_image(std::size_t w, std::size_t h, std::size_t edge) {
  std::vector<float> v(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) v[y * w + x] = x < edge ? 0.1f : 0.9f;
  return v;
}

// Luminance rising from left to right.
std::vector<float> ramp(std::size_t w, std::size_t h) {
  std::vector<float> v(w * h);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) v[y * w + x] = static_cast<float>(x) / static_cast<float>(w);
  return v;
}

// The blur written out tap by tap, clamping every tap: the reference for the
// folded kernel used when the kernel is wider than the image.
std::vector<float> reference_blur(const std::vector<float>& src, int w, int h, float sigma) {
  const int R = static_cast<int>(std::ceil(3.0f * sigma));
  std::vector<float> g;
  float sum = 0.0f;
  for (int i = -R; i <= R; ++i) {
    g.push_back(std::exp(-static_cast<float>(i * i) / (2.0f * sigma * sigma)));
    sum += g.back();
  }
  for (float& v : g) v /= sum;
  std::vector<float> t(src.size());
  std::vector<float> out(src.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float a = 0.0f;
      for (int i = -R; i <= R; ++i) a += g[i + R] * src[y * w + std::clamp(x + i, 0, w - 1)];
      t[y * w + x] = a;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float a = 0.0f;
      for (int i = -R; i <= R; ++i) a += g[i + R] * t[std::clamp(y + i, 0, h - 1) * w + x];
      out[y * w + x] = a;
    }
  return out;
}

// Smallest distance between samples of two different lines.
float closest_between_lines(const std::vector<Polyline>& lines) {
  float best = std::numeric_limits<float>::infinity();
  for (std::size_t a = 0; a < lines.size(); ++a)
    for (std::size_t b = a + 1; b < lines.size(); ++b)
      for (std::size_t i = 0; i + 1 < lines[a].size(); i += 2)
        for (std::size_t j = 0; j + 1 < lines[b].size(); j += 2)
          best = std::min(best, std::hypot(lines[a][i] - lines[b][j], lines[a][i + 1] - lines[b][j + 1]));
  return best;
}

TEST(FlowReduction, KeepsTheGridBelow1152Cells) {
  struct Case { std::size_t w, h, k; };
  for (const Case c : {Case{1151, 10, 1}, Case{10, 1152, 2}, Case{1919, 1919, 2}, Case{1920, 5, 3},
                       Case{0, 0, 1}, Case{383, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    EXPECT_EQ(reduction(c.w, c.h), c.k);
  }
}

TEST(FlowDownsample, AveragesWholeBlocksAndIgnoresTheRest) {
  std::vector<float> src(10 * 7);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>(i);
  EXPECT_EQ(downsample(src, 10, 7, 1), (grid::Grid{src, 10, 7}));

  const grid::Grid g = downsample(src, 10, 7, 3);
  ASSERT_EQ(g.w, 3u);
  ASSERT_EQ(g.h, 2u);
  for (std::size_t y = 0; y < 2; ++y)
    for (std::size_t x = 0; x < 3; ++x) {
      // The mean of a 3 x 3 block of consecutive values is its centre value.
      const float centre = src[(3 * y + 1) * 10 + 3 * x + 1];
      EXPECT_NEAR(g.values[y * 3 + x], centre, 1e-4f);
    }

  EXPECT_EQ(downsample(src, 10, 7, 8), grid::Grid{});  // lower than one block
  EXPECT_EQ(downsample(src, 10, 6, 1), grid::Grid{});  // wrong size
}

TEST(FlowBlur, SmallSigmaCopiesAndConstantsStayConstant) {
  const std::vector<float> img = ramp(9, 5);
  EXPECT_EQ(blur_clamp(img, 9, 5, 0.01f), img);
  EXPECT_EQ(blur_clamp(img, 9, 5, std::nanf("")), img);

  // A sigma far beyond the image (capped, folded into edge weights) sums many
  // thousands of taps, hence its looser bound.
  struct Case { float sigma, tol; };
  for (const Case c : {Case{1.0f, 1e-7f}, Case{5.0f, 1e-7f}, Case{1e9f, 1e-5f}}) {
    SCOPED_TRACE(c.sigma);
    for (const float v : blur_clamp(constant(12, 7, 0.37f), 12, 7, c.sigma)) EXPECT_NEAR(v, 0.37f, c.tol);
  }
}

TEST(FlowBlur, SigmaOneUsesSevenTaps) {
  std::vector<float> img(21 * 21, 0.0f);
  img[10 * 21 + 10] = 1.0f;
  const std::vector<float> out = blur_clamp(img, 21, 21, 1.0f);
  float sum = 0.0f;
  for (int i = -3; i <= 3; ++i) sum += std::exp(-static_cast<float>(i * i) / 2.0f);
  const float g0 = 1.0f / sum;
  const float g3 = std::exp(-4.5f) / sum;
  EXPECT_NEAR(out[10 * 21 + 10], g0 * g0, 1e-7f);
  EXPECT_NEAR(out[10 * 21 + 13], g3 * g0, 1e-9f);
  EXPECT_EQ(out[10 * 21 + 14], 0.0f);
  EXPECT_EQ(out[14 * 21 + 10], 0.0f);
}

TEST(FlowBlur, MatchesTapByTapClampingWhateverTheKernelWidth) {
  std::vector<float> img(6 * 4);
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<float>((i * 7) % 5);
  for (const float sigma : {0.7f, 1.5f, 3.0f, 11.0f}) {
    SCOPED_TRACE(sigma);
    const std::vector<float> out = blur_clamp(img, 6, 4, sigma);
    const std::vector<float> ref = reference_blur(img, 6, 4, sigma);
    for (std::size_t i = 0; i < img.size(); ++i) EXPECT_NEAR(out[i], ref[i], 2e-6f) << i;
  }
}

TEST(FlowOrientation, FlatImageIsHorizontalWithoutCoherence) {
  const Orientation o = orientation(constant(8, 6), 8, 6, 1.0f, 2.0f);
  ASSERT_EQ(o.c2.size(), 48u);
  for (std::size_t i = 0; i < 48; ++i) {
    EXPECT_EQ(o.c2[i], 1.0f);
    EXPECT_EQ(o.s2[i], 0.0f);
    EXPECT_EQ(o.coherence[i], 0.0f);
  }
  const float a = 0.6f;
  const Dir d = sample_orientation(make_sampler(o, 1.0f, 1.0f, a), 3.0f, 2.0f);
  EXPECT_NEAR(std::abs(d.x * std::cos(a) + d.y * std::sin(a)), 1.0f, 1e-5f);
  EXPECT_EQ(sample_orientation(make_sampler(o, 1.0f, 0.0f, a), 3.0f, 2.0f), (Dir{1.0f, 0.0f}));
}

TEST(FlowOrientation, RampGivesVerticalContoursWhateverTheFallback) {
  const Orientation o = orientation(ramp(12, 9), 12, 9, 0.0f, 2.0f);
  for (std::size_t i = 0; i < o.c2.size(); ++i) {
    EXPECT_NEAR(o.c2[i], -1.0f, 1e-6f);
    EXPECT_NEAR(o.s2[i], 0.0f, 1e-6f);
    EXPECT_NEAR(o.coherence[i], 1.0f, 1e-6f);
  }
  for (const float a : {0.0f, 0.4f, 1.5f}) {
    // Positions off the grid clamp to its edge.
    for (const float x : {-5.0f, 0.0f, 6.3f, 40.0f}) {
      const Dir d = sample_orientation(make_sampler(o, 1.0f, 1.0f, a), x, 4.0f);
      EXPECT_NEAR(d.x, 0.0f, 1e-3f);
      EXPECT_NEAR(std::abs(d.y), 1.0f, 1e-6f);
    }
  }
}

TEST(FlowOrientation, RingsGiveTangentialDirections) {
  const std::size_t n = 96;
  const Orientation o = orientation(rings(n, n, 48.0f, 48.0f, 12.0f), n, n, 1.0f, 3.0f);
  const OrientationSampler s = make_sampler(o, 1.0f, 1.0f, 0.0f);
  int checked = 0;
  for (float y = 4.0f; y < 92.0f; y += 3.0f)
    for (float x = 4.0f; x < 92.0f; x += 3.0f) {
      const float rx = x - 48.0f;
      const float ry = y - 48.0f;
      const float r = std::hypot(rx, ry);
      if (r < 10.0f || r > 40.0f) continue;
      const Dir d = sample_orientation(s, x, y);
      // Along a ring the direction is perpendicular to the radius.
      EXPECT_LT(std::abs(d.x * rx + d.y * ry) / r, std::sin(8.0f * kPi / 180.0f)) << x << ", " << y;
      ++checked;
    }
  EXPECT_GT(checked, 200);
}

TEST(FlowSampler, InterpolatesBetweenCellCentres) {
  // A horizontal cell (2θ = 0) beside a diagonal one (2θ = 90°).
  const Orientation o{{1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, 2, 1};
  const OrientationSampler s = make_sampler(o, 1.0f, 1.0f, 0.0f);
  const auto angle_deg = [&](float x) {
    const Dir d = sample_orientation(s, x, 0.5f);
    return std::atan2(d.y, d.x) * 180.0f / kPi;
  };
  EXPECT_NEAR(angle_deg(0.5f), 0.0f, 1e-4f);   // first cell centre
  EXPECT_NEAR(angle_deg(1.0f), 22.5f, 1e-3f);  // halfway: (0.5, 0.5) in doubled angles
  EXPECT_NEAR(angle_deg(1.5f), 45.0f, 0.05f);  // u clamps at w - 1.001
  EXPECT_NEAR(angle_deg(-3.0f), 0.0f, 1e-4f);
  // With k = 2 the same cells cover twice the pixels.
  const Dir d = sample_orientation(make_sampler(o, 2.0f, 1.0f, 0.0f), 2.0f, 1.0f);
  EXPECT_NEAR(std::atan2(d.y, d.x) * 180.0f / kPi, 22.5f, 1e-3f);
}

TEST(FlowSampler, DegenerateGridsAndSettingsStayDefined) {
  const float a = 0.3f;
  // An empty grid follows the fallback direction.
  const Orientation empty;
  const Dir e = sample_orientation(make_sampler(empty, 1.0f, 1.0f, a), 5.0f, 5.0f);
  EXPECT_NEAR(e.x, std::cos(a), 1e-6f);
  EXPECT_NEAR(e.y, std::sin(a), 1e-6f);

  // A grid one cell wide is read along its length.
  const Orientation column{{1.0f, -1.0f, -1.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 1, 3};
  const OrientationSampler s = make_sampler(column, 1.0f, 1.0f, a);
  EXPECT_NEAR(std::abs(sample_orientation(s, 0.2f, 0.5f).x), 1.0f, 1e-6f);
  EXPECT_NEAR(std::abs(sample_orientation(s, 7.0f, 2.5f).y), 1.0f, 1e-3f);

  // A negative exponent follows the image as exponent 0 does, also where the
  // coherence is 0; NaN angle and k give finite directions.
  const Orientation flat = orientation(constant(4, 4), 4, 4, 0.0f, 0.0f);
  EXPECT_EQ(sample_orientation(make_sampler(flat, 1.0f, -2.0f, a), 1.0f, 1.0f),
            sample_orientation(make_sampler(flat, 1.0f, 0.0f, a), 1.0f, 1.0f));
  const float nan = std::nanf("");
  const Dir n = sample_orientation(make_sampler(flat, nan, nan, nan), 1.0f, 1.0f);
  EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y));
}

TEST(FlowStreamlines, FlatImageGivesFullWidthRowsOneSpacingApart) {
  const std::size_t W = 64, H = 48;
  const Orientation o = orientation(constant(W, H), W, H, 0.0f, 0.0f);
  const float d = 7.0f;
  const std::vector<Polyline> lines = streamlines(o, W, H, StreamlineParams{d, 1.0f, 600.0f, 0.0f, 1.0f}, 1.0f);
  ASSERT_FALSE(lines.empty());
  // The first line runs through the centre.
  const Polyline& first = lines.front();
  EXPECT_NEAR(first[1], H / 2.0f, 1e-5f);
  std::set<float> rows;
  for (const Polyline& l : lines) {
    float lo = l[0], hi = l[0];
    for (std::size_t i = 0; i + 1 < l.size(); i += 2) {
      EXPECT_NEAR(l[i + 1], l[1], 1e-4f);
      lo = std::min(lo, l[i]);
      hi = std::max(hi, l[i]);
    }
    EXPECT_LT(lo, 1.0f);
    EXPECT_GE(hi, W - 1.0f);
    rows.insert(l[1]);
  }
  EXPECT_EQ(rows.size(), lines.size());
  for (const float y : rows) {
    const float k = (y - H / 2.0f) / d;
    EXPECT_NEAR(k, std::round(k), 1e-4f) << y;
  }
  // Every row that fits is there: 24 +- 7k inside [0, 48).
  EXPECT_EQ(rows.size(), 7u);
}

TEST(FlowStreamlines, LinesFollowRingsAndKeepTheirSpacing) {
  const std::size_t n = 120;
  const Orientation o = orientation(rings(n, n, 60.0f, 60.0f, 16.0f), n, n, 1.0f, 3.0f);
  const float d = 5.0f;
  const std::vector<Polyline> lines = streamlines(o, n, n, StreamlineParams{d, 1.0f, 600.0f, 0.0f, 1.0f}, 1.0f);
  ASSERT_GT(lines.size(), 5u);
  EXPECT_GE(closest_between_lines(lines), d / 2.0f);

  // Each step is tangent to its ring away from the centre.
  int off = 0, steps = 0;
  for (const Polyline& l : lines)
    for (std::size_t i = 0; i + 3 < l.size(); i += 2) {
      const float mx = (l[i] + l[i + 2]) / 2.0f - 60.0f;
      const float my = (l[i + 1] + l[i + 3]) / 2.0f - 60.0f;
      const float r = std::hypot(mx, my);
      if (r < 12.0f) continue;
      const float dx = l[i + 2] - l[i];
      const float dy = l[i + 3] - l[i + 1];
      ++steps;
      if (std::abs(dx * mx + dy * my) / (r * std::hypot(dx, dy)) > std::sin(10.0f * kPi / 180.0f)) ++off;
    }
  ASSERT_GT(steps, 2000);
  EXPECT_LT(off, steps / 50) << off << " of " << steps;

  // Evenly spaced: no pixel lies far from a line.
  const std::vector<float> dist = distance_field(lines, n, n, 100.0f);
  EXPECT_LT(*std::max_element(dist.begin(), dist.end()), d);
}

TEST(FlowStreamlines, ShortLengthDropsEveryLine) {
  const Orientation o = orientation(constant(20, 20), 20, 20, 0.0f, 0.0f);
  EXPECT_TRUE(streamlines(o, 20, 20, StreamlineParams{4.0f, 1.0f, 0.4f, 0.0f, 1.0f}, 1.0f).empty());
  EXPECT_TRUE(streamlines(o, 0, 20, StreamlineParams{}, 1.0f).empty());
}

TEST(FlowDistance, MeasuresToTheNearestSampleUpToTheCap) {
  EXPECT_EQ(distance_field({}, 4, 3, 2.5f), std::vector<float>(12, 2.5f));
  const std::vector<float> d = distance_field({Polyline{10.5f, 10.5f}}, 24, 16, 3.0f);
  EXPECT_EQ(d[10 * 24 + 10], 0.0f);
  EXPECT_EQ(d[10 * 24 + 11], 1.0f);
  EXPECT_FLOAT_EQ(d[11 * 24 + 11], std::sqrt(2.0f));
  EXPECT_EQ(d[10 * 24 + 13], 3.0f);  // exactly the cap
  EXPECT_EQ(d[10 * 24 + 20], 3.0f);
  // The nearer of two samples wins; a sample at the image corner clips its square.
  const std::vector<float> two = distance_field({Polyline{0.5f, 0.5f, 4.5f, 0.5f}}, 6, 2, 10.0f);
  EXPECT_EQ(two[2], 2.0f);
  EXPECT_EQ(two[5], 1.0f);
  EXPECT_FLOAT_EQ(two[6 + 1], std::sqrt(2.0f));
}

TEST(FlowStreamlines, StraightEdgeSteersTheLinesAlongIt) {
  // The orientation stage of the field with default settings, a fallback
  // across the edge: near the edge the lines still run along it, also when
  // the analysis grid is reduced (k = 2 for a 1160 pixel wide image).
  struct Case { std::size_t W, H; };
  for (const Case c : {Case{96, 64}, Case{1160, 48}}) {
    SCOPED_TRACE(c.W);
    const std::size_t k = reduction(c.W, c.H);
    const float kf = static_cast<float>(k);
    const float edge = static_cast<float>(c.W / 2);
    const grid::Grid g = downsample(edge_image(c.W, c.H, c.W / 2), c.W, c.H, k);
    const Orientation o = orientation(g.values, g.w, g.h, 2.0f / kf, 8.0f / kf);
    const std::vector<Polyline> lines =
        streamlines(o, c.W, c.H, StreamlineParams{6.0f, 1.0f, 600.0f, 0.0f, 1.0f}, kf);
    int near = 0;
    for (const Polyline& l : lines)
      for (std::size_t i = 0; i + 3 < l.size(); i += 2) {
        if (std::abs((l[i] + l[i + 2]) / 2.0f - edge) > 3.0f) continue;
        ++near;
        EXPECT_GT(std::abs(l[i + 3] - l[i + 1]), std::cos(10.0f * kPi / 180.0f));
      }
    EXPECT_GT(near, 30);
  }
}

TEST(FlowField, FieldIsOneOnLinesAndDeterministic) {
  const std::size_t W = 80, H = 60;
  const std::vector<float> img = rings(W, H, 30.0f, 25.0f, 14.0f);
  const FlowResult a = field(img, W, H, FlowParams{}, 1.0f, 0.3f);
  const FlowResult b = field(img, W, H, FlowParams{}, 1.0f, 0.3f);
  EXPECT_EQ(a, b);
  ASSERT_EQ(a.values.size(), W * H);
  float lo = 2.0f, hi = -2.0f;
  for (const float v : a.values) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_EQ(lo, -1.0f);
  EXPECT_GT(hi, 0.7f);  // pixel centres sit within half a pixel of a sample
  EXPECT_LE(hi, 1.0f);

  const Field f = to_field(a, W, H);
  EXPECT_EQ(f.status, std::to_string(a.lines) + " lignes");
  EXPECT_EQ(f.w, W);
  EXPECT_EQ(f.h, H);
  EXPECT_EQ(f.scale, 1.0f);
  EXPECT_EQ(f.data, a.values);
}

TEST(FlowField, CrossHatchFillsOnlyTheGaps) {
  const std::size_t W = 80, H = 60;
  const std::vector<float> img = rings(W, H, 30.0f, 25.0f, 14.0f);
  FlowParams p;
  const FlowResult one = field(img, W, H, p, 1.0f, 0.0f);
  p.cross = 0.6f;
  p.crossRatio = 0.0f;  // counts as 1
  const FlowResult two = field(img, W, H, p, 1.0f, 0.0f);
  p.crossRatio = 1.0f;
  EXPECT_EQ(field(img, W, H, p, 1.0f, 0.0f), two);
  ASSERT_GT(two.lines, one.lines);

  int gained = 0;
  for (std::size_t i = 0; i < one.values.size(); ++i) {
    if (one.values[i] >= 0.3f) {
      EXPECT_EQ(two.values[i], one.values[i]) << i;
    }
    if (one.values[i] <= -0.3f && two.values[i] > one.values[i]) ++gained;
    // Fully between first-pass lines the field moves by at most 0.5 and 1.5 cross.
    EXPECT_LE(two.values[i], one.values[i] + 0.5f * p.cross + 1e-5f);
    EXPECT_GE(two.values[i], one.values[i] - 1.5f * p.cross - 1e-5f);
  }
  EXPECT_GT(gained, 0);
}

// The field's stages one after the other through the public steps: the scale
// applies to every length, the second pass runs across the first (turned
// directions, fallback turned by 90 degrees) at the ratio's spacing, and acts
// only between the first pass's lines.
TEST(FlowField, ComposesBothPassesFromTheScaledSettings) {
  struct Case {
    std::size_t w, h;
    float scale, angle;
  };
  FlowParams p;
  p.sep = 4.0f;
  p.smooth = 5.0f;
  p.blur = 1.5f;
  p.cross = 0.7f;
  p.crossRatio = 1.6f;
  p.maxLen = 30.0f;
  p.cohPow = 2.0f;
  // The second image is reduced by 2 for its analysis.
  for (const Case c : {Case{90, 70, 1.3f, 0.4f}, Case{1160, 40, 0.8f, -1.1f}}) {
    SCOPED_TRACE(c.w);
    const std::vector<float> img = rings(c.w, c.h, 0.3f * c.w, 0.4f * c.h, 11.0f);
    const std::size_t k = reduction(c.w, c.h);
    const float kf = static_cast<float>(k);
    const grid::Grid g = downsample(img, c.w, c.h, k);
    const Orientation o = orientation(g.values, g.w, g.h, c.scale * p.blur / kf, c.scale * p.smooth / kf);
    const float d = std::max(c.scale * p.sep, 2.0f);
    const float len = c.scale * p.maxLen;
    const std::vector<Polyline> first = streamlines(o, c.w, c.h, {d, 1.0f, len, c.angle, p.cohPow}, kf);
    const std::vector<float> d1 = distance_field(first, c.w, c.h, d / 2.0f);
    Orientation turned = o;
    for (float& v : turned.c2) v = -v;
    for (float& v : turned.s2) v = -v;
    const float d2 = d * p.crossRatio;
    const std::vector<Polyline> second =
        streamlines(turned, c.w, c.h, {d2, 1.0f, len, c.angle + kPi / 2.0f, p.cohPow}, kf);
    const std::vector<float> dist2 = distance_field(second, c.w, c.h, d2 / 2.0f);
    std::vector<float> want(c.w * c.h);
    for (std::size_t i = 0; i < want.size(); ++i) {
      const float v = 1.0f - 2.0f * d1[i] / (d / 2.0f);
      const float t = 1.0f - 2.0f * dist2[i] / (d2 / 2.0f);
      const float m = std::clamp((0.3f - v) / 0.6f, 0.0f, 1.0f);
      want[i] = v + p.cross * m * t - 0.5f * p.cross * m;
    }
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(field(img, c.w, c.h, p, c.scale, c.angle), (FlowResult{want, first.size() + second.size()}));
  }
}

TEST(FlowField, DegenerateInputsGiveFiniteFields) {
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::size_t w, h;
    std::vector<float> luma;
    FlowParams params;
    float scale;
  };
  FlowParams neg;
  neg.cohPow = -2.0f;
  FlowParams wild{inf, inf, nan, inf, inf, inf, nan};
  FlowParams tiny{nan, -1.0f, -1.0f, 1.0f, 1e-40f, 30.0f, 1.0f};
  std::vector<float> with_nan = rings(30, 20, 10.0f, 10.0f, 8.0f);
  with_nan[55] = nan;
  with_nan[56] = inf;
  const std::vector<Case> cases = {
      {"1 x 1", 1, 1, {0.5f}, {}, 1.0f},
      {"1 x 9", 1, 9, ramp(1, 9), {}, 1.0f},
      {"9 x 1", 9, 1, ramp(9, 1), {}, 1.0f},
      {"2 x 2", 2, 2, {0.0f, 1.0f, 1.0f, 0.0f}, {}, 1.0f},
      {"narrower than a block", 1, 2000, constant(1, 2000), {}, 1.0f},
      {"NaN and infinite pixels", 30, 20, with_nan, {}, 1.0f},
      {"negative power", 30, 20, rings(30, 20, 10.0f, 10.0f, 8.0f), neg, 1.0f},
      {"infinite settings", 30, 20, rings(30, 20, 10.0f, 10.0f, 8.0f), wild, 1.0f},
      {"NaN and tiny settings", 30, 20, rings(30, 20, 10.0f, 10.0f, 8.0f), tiny, 1.0f},
      {"NaN scale", 30, 20, rings(30, 20, 10.0f, 10.0f, 8.0f), {}, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FlowResult r = field(c.luma, c.w, c.h, c.params, c.scale, 0.2f);
    ASSERT_EQ(r.values.size(), c.w * c.h);
    for (const float v : r.values) ASSERT_TRUE(std::isfinite(v));
  }

  // A negative power follows the image as power 0 does.
  FlowParams zero;
  zero.cohPow = 0.0f;
  const std::vector<float> img = rings(30, 20, 10.0f, 10.0f, 8.0f);
  EXPECT_EQ(field(img, 30, 20, neg, 1.0f, 0.2f), field(img, 30, 20, zero, 1.0f, 0.2f));

  // A luminance of the wrong size gives no lines; an empty image an empty field.
  EXPECT_EQ(field(constant(5, 5), 6, 5, {}, 1.0f, 0.0f), (FlowResult{std::vector<float>(30, -1.0f), 0}));
  EXPECT_EQ(field({}, 0, 0, {}, 1.0f, 0.0f), FlowResult{});
}

TEST(FlowExtents, WorkPerPixelStaysWithinTheBudget) {
  // The panels' heaviest settings at the scale of 1 are used as they are.
  FlowParams panel{40.0f, 40.0f, 8.0f, 1.0f, 3.0f, 2000.0f, 1.0f};
  const Extents heaviest = extents(1151, 1151, panel, 1.0f);
  EXPECT_EQ(heaviest, (Extents{1, 8.0f, 40.0f, 40.0f, 120.0f, true}));
  EXPECT_LE(work_per_pixel(1151, 1151, heaviest), kWorkPerPixelBudget / 4.0);
  panel.sep = 2.0f;
  EXPECT_EQ(extents(1151, 1151, panel, 1.0f), (Extents{1, 8.0f, 40.0f, 2.0f, 6.0f, true}));

  // The largest values a file may hold, with any scale, on images analysed at
  // full size, just reduced, far reduced, and too small for the bounds.
  const float big = std::numeric_limits<float>::max();
  const FlowParams largest{big, big, big, big, big, big, big};
  const struct {
    std::size_t w, h;
  } sizes[] = {{1151, 1151}, {1152, 1152}, {4000, 3000}, {100, 60}, {20, 3000}};
  for (const auto& size : sizes) {
    for (const float scale : {1.0f, 1e6f, big}) {
      SCOPED_TRACE(testing::Message() << size.w << " x " << size.h << " scale " << scale);
      const Extents e = extents(size.w, size.h, largest, scale);
      EXPECT_LE(e.sigma_pre, kMaxBlur);
      EXPECT_LE(e.sigma_tensor, kMaxBlur);
      EXPECT_LE(e.sep2, kMaxSpacing);
      EXPECT_LE(work_per_pixel(size.w, size.h, e), kWorkPerPixelBudget);
    }
  }
  // A NaN blur stays NaN, which blurs nothing.
  FlowParams nan_blur;
  nan_blur.blur = std::nanf("");
  EXPECT_TRUE(std::isnan(extents(90, 70, nan_blur, 1.0f).sigma_pre));
}

TEST(FlowField, LargestSettingsAreBuiltAtTheBounds) {
  // Wide enough for a single line to be spaced kMaxSpacing apart from nothing.
  const std::size_t w = 100, h = 60;
  const std::vector<float> img = rings(w, h, 30.0f, 20.0f, 9.0f);
  const float big = std::numeric_limits<float>::max();
  const FlowParams largest{big, big, big, 0.5f, big, 40.0f, 1.0f};
  const FlowParams bound{kMaxSpacing, kMaxBlur, kMaxBlur, 0.5f, 1.0f, 40.0f, 1.0f};
  EXPECT_EQ(field(img, w, h, largest, 1.0f, 0.3f), field(img, w, h, bound, 1.0f, 0.3f));
}

// The flow field is built into a tile at its own size, like any other pattern field.
TEST(FlowTile, FieldBecomesASeamlessThresholdTileAtItsOwnSize) {
  const std::size_t w = 96, h = 64;
  params::PatParams pat;
  pat.mode = "fl";
  const Field f = to_field(field(rings(w, h, 40.0f, 30.0f, 12.0f), w, h, pat.fl, 1.0f, 0.0f), w, h);
  ASSERT_EQ(f.status.substr(f.status.size() - 7), " lignes");
  const Tile t = build_tile(f, pat, true, "fl", 1.0f);
  ASSERT_EQ(t.w, w);
  ASSERT_EQ(t.h, h);
  std::vector<float> sorted = t.data;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t k = 0; k < sorted.size(); ++k) ASSERT_EQ(sorted[k], (k + 0.5f) / static_cast<float>(w * h));
  EXPECT_EQ(t, build_tile(f, pat, true, "fl", 1.0f));
}

}  // namespace
}  // namespace quorvane_core::flow
