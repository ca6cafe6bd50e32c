/*
 * Checks the steps that turn a value grid into a threshold tile. These are the mulberry32
 * generator and seed_state, tie_noise, the wrapping blur_t, resample, order and rank, pick_points
 * spacing on a torus, build_threshold and build_tile. Local helpers compute plain references:
 * noise_grid, roll, torus_distance, brute_pick and step_by_step. Most library results are compared
 * with them exactly, so summation order and draw order both matter. Shift tests built with roll
 * require each tile edge to behave like the interior. The last test runs build_tile in TBB arenas
 * of different sizes and requires identical tiles.
 */
#include "core/field.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/build_tile.h"
#include "core/lines.h"
#include "core/params.h"

namespace quorvane_core {
namespace {

using field::Point;

// Values in [0, 1) from a private generator, for grids whose content does not matter.
std::vector<float> noise_grid(std::size_t n, std::uint32_t state) {
  // state is taken by value, so the caller's copy does not advance; each cell takes one draw in
  // index order.
  std::vector<float> v(n);
  for (float& x : v) x = static_cast<float>(mulberry32(state));
  return v;
}

// Rolls a grid cyclically by (sx, sy): out(x + sx, y + sy) = in(x, y).
std::vector<float> roll(const std::vector<float>& in, std::size_t w, std::size_t h, std::size_t sx,
                        std::size_t sy) {
  std::vector<float> out(in.size());
  for (std::size_t y = 0; y < h; ++y) {
    // Cell (x, y) moves to ((x + sx) % w, (y + sy) % h); for example, on width 24, x = 22 with sx
    // = 5 lands at 3.
    for (std::size_t x = 0; x < w; ++x) out[((y + sy) % h) * w + (x + sx) % w] = in[y * w + x];
  }
  return out;
}

// Every threshold (k + 0.5) / n exactly once.
void expect_permutation(std::vector<float> t) {
  // The argument is a copy, so sorting leaves the caller's tile alone. For n = 4 the sorted values
  // must be exactly 0.125, 0.375, 0.625 and 0.875.
  std::sort(t.begin(), t.end());
  const float n = static_cast<float>(t.size());
  for (std::size_t k = 0; k < t.size(); ++k) {
    ASSERT_EQ(t[k], (static_cast<float>(k) + 0.5f) / n) << "rank " << k;
  }
}

float torus_distance(Point a, Point b, std::size_t w, std::size_t h) {
  const float dx = static_cast<float>(std::abs(a.x - b.x));
  const float dy = static_cast<float>(std::abs(a.y - b.y));
  // Each axis takes the shorter way round: on a side of 16, positions 1 and 13 are 12 apart
  // directly and 4 apart across the edge.
  const float tx = std::min(dx, static_cast<float>(w) - dx);
  const float ty = std::min(dy, static_cast<float>(h) - dy);
  return std::sqrt(tx * tx + ty * ty);
}

TEST(Mulberry32, MatchesTheReferenceSequence) {
  // First draws of the reference generator, computed independently.
  struct Case {
    std::uint32_t state;
    double draws[3];
  };
  const Case cases[] = {
      {1, {0.6270739405881613, 0.002735721180215478, 0.5274470399599522}},
      {7, {0.011704753153026104, 0.06195825757458806, 0.97690763277933}},
      {11, {0.5115870486479253, 0.5299464082345366, 0.6081185641232878}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    std::uint32_t s = c.state;
    for (const double d : c.draws) EXPECT_EQ(mulberry32(s), d);
    // Each draw advances the state by 0x6D2B79F5 in unsigned 32-bit arithmetic, so three draws add
    // three times that, wrapping modulo 2^32.
    EXPECT_EQ(s, c.state + 3u * 0x6D2B79F5u);
  }
}

TEST(SeedState, DerivesEachGeneratorsStateFromTheLow32Bits) {
  // Seed 0 gives every generator its offset.
  EXPECT_EQ(seed_state(0, seed_tie_noise), 7u);
  EXPECT_EQ(seed_state(0, seed_lines), 11u);
  EXPECT_EQ(seed_state(0, seed_spirals), 3u);
  EXPECT_EQ(seed_state(0, seed_reaction_diffusion), 13u);
  EXPECT_EQ(seed_state(0, seed_blue_noise), 5u);
  EXPECT_EQ(seed_state(0, seed_rocker), 29u);
  // Only the low 32 bits count, two's complement for negative seeds.
  EXPECT_EQ(seed_state(5, seed_lines), seed_state(5 + (std::int64_t{1} << 40), seed_lines));
  // This matches state = low32(seed) * 31 + 7, the pair step_by_step passes: -31 + 7 = -24 =
  // 0xFFFFFFE8.
  EXPECT_EQ(seed_state(-1, seed_tie_noise), 0xFFFFFFE8u);
  // A state that wraps to 0 would stick the generator: it becomes 1.
  EXPECT_EQ(seed_state(0xCE739CE7, seed_tie_noise), 1u);
  EXPECT_EQ(seed_state(0x8C6318C6, seed_tie_noise), 1u);
}

TEST(TieNoise, ContinuesTheCallersSequenceOneDrawPerCell) {
  std::vector<float> values(200000, 0.25f);  // several parallel chunks
  std::uint32_t state = seed_state(42, seed_tie_noise);
  std::uint32_t expected_state = state;
  field::tie_noise(values, state);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Each cell gets its value plus draw * 0.0001 in index order, whatever the parallel split. The
    // caller's state must end as if all 200000 draws were taken in turn.
    const float expected = 0.25f + static_cast<float>(mulberry32(expected_state)) * 0.0001f;
    ASSERT_EQ(values[i], expected) << "cell " << i;
  }
  EXPECT_EQ(state, expected_state);
}

TEST(BlurT, NonPositiveSigmaCopies) {
  const std::vector<float> g = noise_grid(35, 3);
  // Zero, negative and NaN sigma all return the input unchanged.
  for (const float sigma : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
    EXPECT_EQ(field::blur_t(g, 7, 5, sigma), g);
  }
}

TEST(BlurT, MatchesTheDirectWrappedSum) {
  // Includes grids narrower than the kernel, whose taps see a column several times.
  struct Case {
    std::size_t w, h;
    float sigma;
  };
  for (const Case c : {Case{9, 7, 0.8f}, Case{2, 5, 0.8f}, Case{6, 3, 2.5f}, Case{1, 1, 1.0f}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " sigma " << c.sigma);
    const std::vector<float> in = noise_grid(c.w * c.h, 9);
    // The radius is ceil(3 * sigma): 3 for 0.8 and 1.0, 8 for 2.5. Exact equality needs the same
    // float order: taps from -r to r, the horizontal pass first, then the vertical one.
    const int r = static_cast<int>(std::ceil(3.0f * c.sigma));
    std::vector<float> k;
    float sum = 0.0f;
    for (int i = -r; i <= r; ++i) {
      k.push_back(std::exp(-static_cast<float>(i * i) / (c.sigma * 2.0f * c.sigma)));
      sum += k.back();
    }
    for (float& v : k) v /= sum;
    // Positive modulo: -1 on width 2 gives 1; on width 1 every tap reads the same cell, so the
    // narrow cases count a column several times.
    const auto at = [](std::int64_t v, std::size_t n) { return static_cast<std::size_t>(((v % std::int64_t(n)) + std::int64_t(n)) % std::int64_t(n)); };
    std::vector<float> tmp(in.size()), want(in.size());
    for (std::size_t y = 0; y < c.h; ++y) {
      for (std::size_t x = 0; x < c.w; ++x) {
        float acc = 0.0f;
        for (int i = -r; i <= r; ++i) acc += k[i + r] * in[y * c.w + at(std::int64_t(x) + i, c.w)];
        tmp[y * c.w + x] = acc;
      }
    }
    for (std::size_t y = 0; y < c.h; ++y) {
      for (std::size_t x = 0; x < c.w; ++x) {
        float acc = 0.0f;
        for (int i = -r; i <= r; ++i) acc += k[i + r] * tmp[at(std::int64_t(y) + i, c.h) * c.w + x];
        want[y * c.w + x] = acc;
      }
    }
    EXPECT_EQ(field::blur_t(in, c.w, c.h, c.sigma), want);
  }
}

TEST(BlurT, ImpulseSpreadsAcrossTheEdgesLikeInside) {
  const std::size_t w = 16, h = 12;
  std::vector<float> g(w * h, 0.0f);
  g[0] = 1.0f;
  const std::vector<float> b = field::blur_t(g, w, h, 0.8f);
  // The corner impulse wraps, so the cells across each edge must mirror their inside neighbours
  // exactly.
  EXPECT_EQ(b[w - 1], b[1]);
  EXPECT_EQ(b[(h - 1) * w], b[w]);
  EXPECT_EQ(b[(h - 1) * w + w - 1], b[w + 1]);
  EXPECT_GT(b[w - 3], 0.0f);   // radius 3 reaches three cells across the edge
  // With sigma 0.8 the radius is ceil(2.4) = 3, so w - 3 is three cells from the impulse across
  // the edge and w - 4 is four cells away.
  EXPECT_EQ(b[w - 4], 0.0f);   // and no further
}

TEST(BlurT, ShiftedTileBlursToTheShiftedResult) {
  const std::size_t w = 40, h = 30;
  const std::vector<float> g = noise_grid(w * h, 5);
  EXPECT_EQ(field::blur_t(roll(g, w, h, 13, 29), w, h, 2.0f), roll(field::blur_t(g, w, h, 2.0f), w, h, 13, 29));
}

TEST(Resample, SizesRoundAndNeverGoBelowEight) {
  const std::vector<float> g = noise_grid(100 * 100, 2);
  // 100 * 0.01 = 1 is raised to the minimum side of 8, giving 64 values.
  const grid::Grid tiny = field::resample(g, 100, 100, 0.01f);
  EXPECT_EQ(tiny.w, 8u);
  EXPECT_EQ(tiny.h, 8u);
  EXPECT_EQ(tiny.values.size(), 64u);
  const grid::Grid big = field::resample(std::vector<float>(10 * 4, 0.0f), 10, 4, 2.25f);
  EXPECT_EQ(big.w, 23u);  // 22.5 rounds away from zero
  EXPECT_EQ(big.h, 9u);
  // An empty input gives empty values rather than an 8 x 8 grid.
  EXPECT_TRUE(field::resample({}, 0, 0, 2.0f).values.empty());
}

TEST(Resample, FactorOneReturnsTheInput) {
  const std::vector<float> g = noise_grid(13 * 9, 8);
  const grid::Grid same = field::resample(g, 13, 9, 1.0f);
  EXPECT_EQ(same.values, g);
}

TEST(Resample, ConstantStaysConstant) {
  const std::vector<float> g(20 * 16, 0.7f);
  for (const float s : {0.4f, 1.0f, 2.5f}) {
    SCOPED_TRACE(s);
    // A constant survives shrinking, copying and enlarging within 1e-5, so the resampling weights
    // sum to 1.
    for (const float v : field::resample(g, 20, 16, s).values) EXPECT_NEAR(v, 0.7f, 1e-5f);
  }
}

TEST(Resample, WrapsSeamlessly) {
  // A shifted tile resamples to the shifted result: the seam is no different
  // from any other place. Factors 2 and 0.5 keep the sample positions exact.
  const std::size_t w = 24, h = 16;
  const std::vector<float> g = noise_grid(w * h, 11);
  const grid::Grid up = field::resample(g, w, h, 2.0f);
  // At factor 2 a shift of (5, 3) becomes exactly (10, 6); at factor 0.5 a shift of (4, 2) becomes
  // (2, 1), compared with a tolerance.
  EXPECT_EQ(field::resample(roll(g, w, h, 5, 3), w, h, 2.0f).values, roll(up.values, up.w, up.h, 10, 6));
  const grid::Grid down = field::resample(g, w, h, 0.5f);
  const grid::Grid down_shifted = field::resample(roll(g, w, h, 4, 2), w, h, 0.5f);
  const std::vector<float> want = roll(down.values, down.w, down.h, 2, 1);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(down_shifted.values[i], want[i], 1e-6f);
  // Enlarging by 2.5 moves a 2-cell shift to exactly 5 cells.
  const grid::Grid wide = field::resample(g, w, h, 2.5f);
  const grid::Grid wide_shifted = field::resample(roll(g, w, h, 2, 2), w, h, 2.5f);
  const std::vector<float> want_wide = roll(wide.values, wide.w, wide.h, 5, 5);
  for (std::size_t i = 0; i < want_wide.size(); ++i) EXPECT_NEAR(wide_shifted.values[i], want_wide[i], 1e-5f);
}

TEST(Order, IsStableWithinABucketBothWays) {
  const std::vector<float> v = {0.5f, 1.0f, 0.5f, 0.0f, 1.0f, 0.5f};
  // With maxima true the order is descending: the 1.0 values at indices 1 and 4, then the 0.5
  // values at 0, 2 and 5, then 3. With false it is ascending, and ties still keep index order.
  EXPECT_EQ(field::order(v, true), (std::vector<std::uint32_t>{1, 4, 0, 2, 5, 3}));
  EXPECT_EQ(field::order(v, false), (std::vector<std::uint32_t>{3, 0, 2, 5, 1, 4}));
}

TEST(Rank, GivesEveryThresholdOnceWhateverTheInput) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<float>> inputs = {
      noise_grid(1000, 4), std::vector<float>(50, 3.0f), {nan, 1.0f, inf, -inf, 2.0f, nan}, {}};
  for (const auto& in : inputs) expect_permutation(field::rank(in));
  const std::vector<float> t = field::rank(std::vector<float>{0.2f, 0.9f, 0.1f, 0.5f});
  // The largest value ranks first: 0.9 gets 0.125, 0.5 gets 0.375, 0.2 gets 0.625 and 0.1 gets
  // 0.875.
  EXPECT_EQ(t, (std::vector<float>{0.625f, 0.125f, 0.875f, 0.375f}));
}

// Greedy selection checked against every kept point, not just nearby ones.
std::vector<Point> brute_pick(const std::vector<float>& v, std::size_t w, std::size_t h, bool maxima, float spacing) {
  // Walks the points in order(v, maxima) and keeps a point only if its torus distance to every
  // point kept so far is at least spacing; this costs quadratic time, which is why it is used only
  // in tests.
  std::vector<Point> kept;
  for (const std::uint32_t i : field::order(v, maxima)) {
    const Point p{static_cast<std::int32_t>(i % w), static_cast<std::int32_t>(i / w)};
    bool free = true;
    for (const Point& q : kept) {
      float dx = static_cast<float>(std::abs(q.x - p.x)), dy = static_cast<float>(std::abs(q.y - p.y));
      // Differences over half a side are folded to side - d, the shorter way across the edge.
      if (dx > static_cast<float>(w) / 2.0f) dx = static_cast<float>(w) - dx;
      if (dy > static_cast<float>(h) / 2.0f) dy = static_cast<float>(h) - dy;
      if (dx * dx + dy * dy < spacing * spacing) free = false;
    }
    if (free) kept.push_back(p);
  }
  return kept;
}

TEST(PickPoints, KeepsSpacingOnTheTorusForAnySide) {
  struct Case {
    std::size_t w, h;
    float spacing;
  };
  // Sides that are and are not multiples of the spacing, tiles narrower than it, and a spacing no tile holds.
  const Case cases[] = {{64, 64, 5.0f}, {37, 23, 5.5f}, {16, 9, 5.0f}, {13, 31, 4.0f}, {10, 10, 7.0f}, {3, 50, 2.0f}, {9, 7, 1e30f}};
  for (const Case& c : cases) {
    for (const bool maxima : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " spacing " << c.spacing << " maxima " << maxima);
      const std::vector<float> v = noise_grid(c.w * c.h, static_cast<std::uint32_t>(c.w * 31 + c.h));
      const std::vector<Point> got = field::pick_points(v, c.w, c.h, maxima, c.spacing);
      // The result must equal the brute-force selection, both the points and their order.
      EXPECT_EQ(got, brute_pick(v, c.w, c.h, maxima, c.spacing));
      for (std::size_t a = 0; a < got.size(); ++a) {
        for (std::size_t b = a + 1; b < got.size(); ++b) {
          ASSERT_GE(torus_distance(got[a], got[b], c.w, c.h), c.spacing);
        }
      }
    }
  }
}

TEST(PickPoints, SpacingHoldsAcrossTheEdgeWhenTheSideIsNotAMultipleOfTheSpacing) {
  // 16 cells at spacing 5: x = 13 lies 4 cells from x = 1 across the edge.
  std::vector<float> v(16, 0.0f);
  v[1] = 1.0f;
  v[13] = 0.9f;
  const std::vector<Point> got = field::pick_points(v, 16, 1, true, 5.0f);
  ASSERT_FALSE(got.empty());
  // x = 1 holds the largest value and is picked first; x = 13 is 16 - 12 = 4 away across the edge,
  // under 5, so it must be absent.
  EXPECT_EQ(got[0], (Point{1, 0}));
  EXPECT_EQ(std::find(got.begin(), got.end(), Point{13, 0}), got.end());
  // 256 wide at spacing 5: x = 1 and x = 254 are 3 apart.
  std::vector<float> row(256, 0.0f);
  row[1] = 1.0f;
  row[254] = 0.9f;
  const std::vector<Point> wide = field::pick_points(row, 256, 1, true, 5.0f);
  // 256 - 253 = 3 cells across the edge, so x = 254 is rejected as well.
  EXPECT_EQ(std::find(wide.begin(), wide.end(), Point{254, 0}), wide.end());
}

// Area 1 and strength 0 turn off both the dot footprint and the push, so no seeds or voids are
// picked and the tile ranks only the tie-broken field.
field::ThresholdOptions plain_options() {
  field::ThresholdOptions o;
  o.area = 1;
  o.strength = 0.0f;
  return o;
}

TEST(BuildThreshold, ConstantFieldIsRankedByTheSeedAlone) {
  // A constant field normalises to all zeros, so the ranking comes only from the tie noise drawn
  // from the seed.
  const std::vector<float> flat(30 * 20, 0.5f);
  field::ThresholdOptions o = plain_options();
  const field::Threshold a = field::build_threshold(flat, 30, 20, o);
  expect_permutation(a.thresholds);
  EXPECT_EQ(field::build_threshold(flat, 30, 20, o), a);
  // Other values of a constant field rank the same way.
  EXPECT_EQ(field::build_threshold(std::vector<float>(30 * 20, -4.0f), 30, 20, o), a);
  o.seed = 2;
  EXPECT_NE(field::build_threshold(flat, 30, 20, o).thresholds, a.thresholds);
  // This seed has the same low 32 bits as 1, and the expected tile is the one built with the
  // default options.
  o.seed = 1 + (std::int64_t{7} << 32);
  EXPECT_EQ(field::build_threshold(flat, 30, 20, o), a);
}

TEST(BuildThreshold, DotStructureSettingsDecideWhatIsPicked) {
  const std::size_t w = 48, h = 40;
  const std::vector<float> v = noise_grid(w * h, 21);
  struct Case {
    const char* name;
    std::uint32_t area;
    float strength;
    bool seeds_on, voids_on;
    bool picks;
  };
  // Each case gives area, strength, seeds_on, voids_on and whether picks happen. Areas 4, 5, 9 and
  // 12 have a footprint shape and 1, 6 and 7 do not; a negative strength counts as zero, so area 7
  // with -1 picks nothing.
  const Case cases[] = {
      {"no footprint, no push", 1, 0.0f, true, true, false},
      {"footprint only", 4, 0.0f, true, true, true},
      {"push only, area without footprint", 6, 0.5f, true, true, true},
      {"neither seeds nor voids", 4, 0.5f, false, false, false},
      {"negative strength counts as none", 7, -1.0f, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    field::ThresholdOptions o;
    o.area = c.area;
    o.strength = c.strength;
    o.seeds_on = c.seeds_on;
    o.voids_on = c.voids_on;
    const field::Threshold t = field::build_threshold(v, w, h, o);
    expect_permutation(t.thresholds);
    EXPECT_EQ(t.seeds > 0, c.picks);
    EXPECT_EQ(t.voids > 0, c.picks);
  }
  // The counts are those of the spaced picks on the blurred field.
  field::ThresholdOptions o;
  const field::Threshold t = field::build_threshold(v, w, h, o);
  std::vector<float> norm(v);
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  // The builder normalises to [0, 1] by min and max first, so the expected counts use the same
  // normalised grid.
  for (float& x : norm) x = (x - *lo) / (*hi - *lo);
  EXPECT_EQ(t.seeds, field::pick_points(field::blur_t(norm, w, h, 0.8f), w, h, true, 5.0f).size());
  EXPECT_EQ(t.voids, field::pick_points(field::blur_t(norm, w, h, 2.5f), w, h, false, 5.0f).size());
}

TEST(BuildThreshold, FootprintWrapsAcrossTheCorner) {
  // One peak in the last cell: its 2 x 2 minimum dot takes the three cells
  // across the right and bottom edges, and the four ink before anything else.
  const std::size_t w = 32, h = 32;
  std::vector<float> v(w * h, 0.0f);
  // The peak is at (31, 31); the 2 x 2 offsets (1,0), (0,1) and (1,1) wrap to (0,31), (31,0) and
  // (0,0), which are indices (h-1)*w, w-1 and 0.
  v[w * h - 1] = 1.0f;
  field::ThresholdOptions o;
  o.strength = 0.0f;
  o.area = 4;
  o.voids_on = false;
  // The largest torus distance on 32 x 32 is sqrt(16^2 + 16^2) = 22.6, so a spacing of 24 fits
  // only one point.
  o.spacing = 24.0f;  // wider than any torus distance on 32 x 32: one point only
  const field::Threshold t = field::build_threshold(v, w, h, o);
  EXPECT_EQ(t.seeds, 1u);
  const float n = static_cast<float>(w * h);
  // The peak takes the first threshold, 0.5 / n, and its three footprint cells take the next three
  // in some order, which is why the test sorts them.
  EXPECT_EQ(t.thresholds[w * h - 1], 0.5f / n);
  std::vector<float> dot = {t.thresholds[(h - 1) * w], t.thresholds[w - 1], t.thresholds[0]};
  std::sort(dot.begin(), dot.end());
  EXPECT_EQ(dot, (std::vector<float>{1.5f / n, 2.5f / n, 3.5f / n}));

  // Inverted, the same cell is a void: its hole closes last, with its footprint just before it.
  o.invert = true;
  o.seeds_on = false;
  o.voids_on = true;
  const field::Threshold holes = field::build_threshold(v, w, h, o);
  EXPECT_EQ(holes.voids, 1u);
  EXPECT_EQ(holes.thresholds[w * h - 1], (n - 0.5f) / n);
  std::vector<float> hole = {holes.thresholds[(h - 1) * w], holes.thresholds[w - 1], holes.thresholds[0]};
  std::sort(hole.begin(), hole.end());
  EXPECT_EQ(hole, (std::vector<float>{(n - 3.5f) / n, (n - 2.5f) / n, (n - 1.5f) / n}));
}

TEST(BuildThreshold, SettingsFromFilesStayBounded) {
  // A spacing far beyond the settings' range is built as the largest spacing
  // honoured, so blur and splat work stay bounded; NaN counts as the minimum.
  const std::size_t w = 48, h = 40;
  const std::vector<float> v = noise_grid(w * h, 17);
  field::ThresholdOptions huge;
  huge.spacing = 1e30f;
  field::ThresholdOptions largest;
  // max_dot_spacing is the largest spacing honoured; a spacing of 1e30 is cut down to it, and on
  // 48 x 40 that leaves a single seed.
  largest.spacing = field::max_dot_spacing;
  const field::Threshold t = field::build_threshold(v, w, h, huge);
  expect_permutation(t.thresholds);
  EXPECT_EQ(t.seeds, 1u);
  EXPECT_EQ(t, field::build_threshold(v, w, h, largest));
  field::ThresholdOptions nan_spacing;
  nan_spacing.spacing = std::numeric_limits<float>::quiet_NaN();
  field::ThresholdOptions two;
  two.spacing = 2.0f;
  // A NaN spacing builds the same tile as spacing 2.
  EXPECT_EQ(field::build_threshold(v, w, h, nan_spacing), field::build_threshold(v, w, h, two));
}

// The builder's steps one after the other, written plainly: every seed's and
// void's Gaussian square summed cell by cell in pick order, then the minimum
// dot and hole shapes stamped seeds first.
field::Threshold step_by_step(const std::vector<float>& v, std::size_t w, std::size_t h,
                              const field::ThresholdOptions& o) {
  const auto at = [](std::int64_t c, std::size_t n) {
    // Positive modulo so that negative offsets wrap to the far side.
    return static_cast<std::size_t>(((c % std::int64_t(n)) + std::int64_t(n)) % std::int64_t(n));
  };
  // The same multiplier and offset as the tie-noise generator, so these draws repeat
  // field::tie_noise.
  std::uint32_t state = seed_state(o.seed, 31, 7);
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  // When the field is constant the range becomes 1, which avoids dividing by zero and makes every
  // normalised value 0.
  const float range = *hi > *lo ? *hi - *lo : 1.0f;
  std::vector<float> norm(v.size());
  std::vector<float> tie(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const float x = (v[i] - *lo) / range;
    norm[i] = o.invert ? 1.0f - x : x;
    tie[i] = norm[i] + static_cast<float>(mulberry32(state)) * 0.0001f;
  }
  const float strength = std::max(o.strength, 0.0f);
  // Footprints for areas 4, 5, 9 and 12, each starting with offset (0, 0); any other area leaves
  // shape empty and stamps nothing.
  const std::vector<std::vector<std::pair<int, int>>> shapes = {
      {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
      {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}},
      {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}},
      {{0, 0}, {1, 0}, {-1, 0}, {2, 0}, {0, 1}, {1, 1}, {-1, 1}, {2, 1}, {0, -1}, {1, -1}, {0, 2}, {1, 2}}};
  std::vector<std::pair<int, int>> shape;
  for (const auto& s : shapes) {
    if (s.size() == o.area) shape = s;
  }
  // With no footprint and no push, or with neither seeds nor voids enabled, the tile is just the
  // rank of the tie-broken values, with zero counts.
  if ((shape.empty() && strength <= 0.0f) || (!o.seeds_on && !o.voids_on)) return {field::rank(tie), 0, 0};
  // Spacing is at least 2, which is why a NaN spacing in the library matches spacing 2.
  const float spacing = std::max(o.spacing, 2.0f);
  std::vector<Point> seeds;
  std::vector<Point> voids;
  if (o.seeds_on) seeds = field::pick_points(field::blur_t(norm, w, h, 0.8f), w, h, true, spacing);
  if (o.voids_on) voids = field::pick_points(field::blur_t(norm, w, h, std::max(spacing * 0.5f, 1.0f)), w, h, false, spacing);
  if (strength > 0.0f) {
    std::vector<float> energy(v.size(), 0.0f);
    // For spacing 5, sigma = 2.25 and r = ceil(6.75) = 7, so each splat covers a 15 x 15 square.
    // The summation order (seeds then voids, in pick order, dy then dx) and the grouping sigma *
    // (2 * sigma) are kept to match bit for bit.
    const float sigma = 0.45f * spacing;
    const int r = static_cast<int>(std::ceil(3.0f * sigma));
    const auto splat = [&](Point p, float sign) {
      for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
          energy[at(p.y + dy, h) * w + at(p.x + dx, w)] +=
              sign * std::exp(-static_cast<float>(dx * dx + dy * dy) / (sigma * (2.0f * sigma)));
        }
      }
    };
    for (const Point& p : seeds) splat(p, 1.0f);
    for (const Point& p : voids) splat(p, -1.0f);
    // Since rank puts higher values first, adding seed energy pulls cells near seeds earlier, and
    // void energy pushes cells near voids later.
    for (std::size_t i = 0; i < v.size(); ++i) tie[i] += strength * energy[i];
  }
  // Footprint cell k gets the centre value plus k * step. The negative step for seeds ranks the
  // cells just after their centre; the positive step for voids ranks them just before it, so the
  // hole closes last.
  const auto stamp = [&](const std::vector<Point>& points, float step) {
    for (const Point& p : points) {
      const float f = tie[static_cast<std::size_t>(p.y) * w + static_cast<std::size_t>(p.x)];
      for (std::size_t k = 1; k < shape.size(); ++k) {
        tie[at(p.y + shape[k].second, h) * w + at(p.x + shape[k].first, w)] = f + static_cast<float>(k) * step;
      }
    }
  };
  // Seeds are stamped before voids, so where footprints overlap the void value is the one kept.
  stamp(seeds, -0.000001f);
  stamp(voids, 0.000001f);
  return {field::rank(tie), seeds.size(), voids.size()};
}

TEST(BuildThreshold, MatchesTheStepByStepConstruction) {
  struct Case {
    const char* name;
    std::size_t w, h;
    field::ThresholdOptions o;
  };
  // Options are listed as seed, spacing, strength, area, seeds_on, voids_on, invert, following the
  // member-wise settings in the other tests.
  const Case cases[] = {
      {"defaults", 40, 32, {}},
      {"sides not multiples of the spacing", 29, 23, {7, 7.5f, 0.8f, 5, true, true, false}},
      {"area 9 inverted", 36, 30, {-3, 4.0f, 0.3f, 9, true, true, true}},
      {"area 12, footprint only", 33, 27, {2, 6.0f, 0.0f, 12, true, true, false}},
      {"push only", 30, 30, {5, 5.0f, 1.5f, 6, true, true, false}},
      {"seeds only, wide push", 24, 20, {9, 11.0f, 0.5f, 4, true, false, false}},
      {"voids only", 24, 20, {9, 3.0f, 0.5f, 4, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> v = noise_grid(c.w * c.h, static_cast<std::uint32_t>(c.w * 17 + c.h));
    const field::Threshold want = step_by_step(v, c.w, c.h, c.o);
    EXPECT_EQ(field::build_threshold(v, c.w, c.h, c.o), want);
    // Every case must pick something, so the splat and stamp paths run rather than the early exit.
    EXPECT_GT(want.seeds + want.voids, 0u);
  }
}

TEST(BuildThreshold, MalformedGridGivesNothing) {
  // 10 values cannot fill a 4 x 4 grid; the result must be a default Threshold.
  EXPECT_EQ(field::build_threshold(std::vector<float>(10, 0.0f), 4, 4, {}), field::Threshold{});
  EXPECT_EQ(field::build_threshold({}, 0, 0, {}), field::Threshold{});
}

// A line field from the "burin" preset at seed 3, with its own status text and scale 1, used as
// build_tile input.
Field line_field(std::size_t w, std::size_t h) {
  const lines::LinesField lf = lines::lines_field(w, h, *lines::lines_preset("burin"), 3);
  return Field{lf.values, lines::lines_status(lf.count), w, h, 1.0f};
}

TEST(BuildTile, ScaleDecidesTheSizeAndStretch) {
  const Field f = line_field(100, 60);
  params::PatParams pat;
  struct Case {
    const char* name;
    bool keep_size;
    float scale;
    std::size_t w, h;
    float stretch, tile_scale;
  };
  // Stretch equals the requested scale over the scale applied: 0.05 is floored to 0.1, so 0.05 /
  // 0.1 = 0.5 and the grid is 100 * 0.1 = 10 by max(6, 8) = 8. Keep size ignores the scale
  // entirely, reporting stretch and scale 1.
  const Case cases[] = {
      {"keep size", true, 3.0f, 100, 60, 1.0f, 1.0f},
      {"near one is not resampled", false, 1.0005f, 100, 60, 1.0f, 1.0005f},
      {"floor at 0.1", false, 0.05f, 10, 8, 0.5f, 0.05f},
      {"enlarged", false, 2.0f, 200, 120, 1.0f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tile t = build_tile(f, pat, c.keep_size, "ln", c.scale);
    EXPECT_EQ(t.w, c.w);
    EXPECT_EQ(t.h, c.h);
    EXPECT_FLOAT_EQ(t.stretch, c.stretch);
    EXPECT_FLOAT_EQ(t.scale, c.tile_scale);
    expect_permutation(t.data);
  }
  // Keep size and a scale within the near-one band both skip resampling, so their thresholds are
  // identical.
  EXPECT_EQ(build_tile(f, pat, true, "ln", 3.0f).data, build_tile(f, pat, false, "ln", 1.0005f).data);
}

TEST(BuildTile, LargeRequestsAreCappedNearThreeMillionCells) {
  // The unequalised custom tile skips ranking, which keeps this quick.
  const Field f{std::vector<float>(2000 * 2000, 0.25f), "", 2000, 2000, 1.0f};
  params::PatParams pat;
  pat.cu.equalize = false;
  const Tile t = build_tile(f, pat, false, "cu", 1.0f);
  EXPECT_EQ(t.w, 1732u);
  EXPECT_EQ(t.h, 1732u);
  EXPECT_NEAR(t.stretch, 1.1547f, 1e-4f);
  EXPECT_EQ(t.scale, 1.0f);
  // Unequalised custom tiles hold 1 - value, so 0.25 becomes 0.75.
  EXPECT_NEAR(t.data[12345], 0.75f, 1e-6f);
  EXPECT_TRUE(t.status.empty());
}

TEST(BuildTile, NaNScaleFallsToTheFloor) {
  const Field f = line_field(100, 60);
  // A NaN scale takes the 0.1 floor: 100 x 60 becomes 10 x 6, and the height is raised to 8.
  const Tile t = build_tile(f, params::PatParams{}, false, "ln", std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(t.w, 10u);
  EXPECT_EQ(t.h, 8u);
  expect_permutation(t.data);
}

TEST(BuildTile, ModesAndStatus) {
  const Field f = line_field(64, 48);
  params::PatParams pat;
  const Tile ln = build_tile(f, pat, true, "ln", 1.0f);
  field::ThresholdOptions o;
  const field::Threshold th = field::build_threshold(f.data, 64, 48, o);
  ASSERT_GT(th.seeds, 0u);
  // The "ln" status reports the seed and void counts of the default threshold options. The "am"
  // tile uses the plain options and shows no status.
  EXPECT_EQ(ln.status, std::to_string(th.seeds) + " ● / " + std::to_string(th.voids) + " ○");
  EXPECT_EQ(ln.data, th.thresholds);

  const Tile am = build_tile(f, pat, true, "am", 1.0f);
  EXPECT_TRUE(am.status.empty());
  EXPECT_EQ(am.data, field::build_threshold(f.data, 64, 48, plain_options()).thresholds);

  pat.cu.equalize = false;
  const Tile cu = build_tile(f, pat, true, "cu", 1.0f);
  EXPECT_TRUE(cu.status.empty());
  ASSERT_EQ(cu.data.size(), f.data.size());
  for (std::size_t i = 0; i < f.data.size(); ++i) EXPECT_EQ(cu.data[i], 1.0f - f.data[i]);
  pat.cu.equalize = true;
  // With equalize on, the custom tile is built like "ln" and must match that tile exactly, status
  // included.
  EXPECT_EQ(build_tile(f, pat, true, "cu", 1.0f), ln);

  // No footprint and no push mean no picks, which leaves the status empty.
  pat.dotArea = 1;
  pat.dotStrength = 0.0f;
  EXPECT_TRUE(build_tile(f, pat, true, "ln", 1.0f).status.empty());
}

TEST(BuildTile, EmptyOrMalformedFieldGivesAnEmptyTile) {
  params::PatParams pat;
  // An empty field and a 4 x 4 field with only 5 values both give an empty tile.
  for (const Field& f : {Field{}, Field{std::vector<float>(5, 0.0f), "", 4, 4, 1.0f}}) {
    const Tile t = build_tile(f, pat, false, "ln", 2.0f);
    EXPECT_TRUE(t.data.empty());
    EXPECT_EQ(t.w * t.h, 0u);
    EXPECT_TRUE(t.status.empty());
  }
}

TEST(BuildTile, SameSeedSameTileOtherSeedOtherTile) {
  const Field f = line_field(64, 64);
  params::PatParams pat;
  const Tile a = build_tile(f, pat, false, "ln", 1.5f);
  EXPECT_EQ(build_tile(f, pat, false, "ln", 1.5f), a);
  // 1 - 2^33 has the same low 32 bits as 1, so it must build the same tile as the default seed.
  pat.seed = 1 - (std::int64_t{1} << 33);  // same low 32 bits
  EXPECT_EQ(build_tile(f, pat, false, "ln", 1.5f), a);
  pat.seed = 2;
  EXPECT_NE(build_tile(f, pat, false, "ln", 1.5f).data, a.data);
}

TEST(BuildTile, IdenticalForEveryThreadCount) {
  // Big enough for two chunks of 64k cells in every parallel step.
  const Field f = line_field(120, 120);
  params::PatParams pat;
  const auto build = [&](int threads) {
    tbb::task_arena arena(threads);
    return arena.execute([&] { return build_tile(f, pat, false, "ln", 2.5f); });
  };
  const Tile one = build(1);
  // 120 * 2.5 = 300 per side, 90000 cells, which is more than one 64k-cell chunk.
  ASSERT_EQ(one.w, 300u);
  expect_permutation(one.data);
  EXPECT_FALSE(one.status.empty());
  for (const int threads : {2, 8}) {
    SCOPED_TRACE(threads);
    // Arenas of 2 and 8 threads must give a tile equal to the single-thread one, data and status
    // included.
    EXPECT_EQ(build(threads), one);
  }
}

}  // namespace
}  // namespace quorvane_core
