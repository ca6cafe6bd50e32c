#include "core/rd.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/field.h"

namespace quorvane_core::rd {
namespace {

// The start state written out plainly, one draw at a time, as a reference for
// the draw order: discs (centre x, centre y, radius, one draw per covered
// cell), then the noise pass.
std::vector<float> reference_init(std::size_t w, std::size_t h, std::int64_t seed, float seeds, float noise) {
  const std::size_t n = w * h;
  std::vector<float> s(2 * n);
  for (std::size_t i = 0; i < n; ++i) s[2 * i] = 1.0f;
  std::uint32_t st = seed_state(seed, 7919, 13);
  const long discs = std::max(std::lround(seeds * (static_cast<float>(n) / 1500.0f)), 1L);
  const long iw = static_cast<long>(w), ih = static_cast<long>(h);
  for (long d = 0; d < discs; ++d) {
    const long cx = static_cast<long>(std::floor(mulberry32(st) * iw));
    const long cy = static_cast<long>(std::floor(mulberry32(st) * ih));
    const long R = static_cast<long>(std::floor(mulberry32(st) * 3)) + 1;
    for (long dy = -R; dy <= R; ++dy)
      for (long dx = -R; dx <= R; ++dx)
        if (dx * dx + dy * dy <= R * R) {
          const long i = (((cy + dy) % ih + ih) % ih) * iw + (((cx + dx) % iw + iw) % iw);
          s[2 * i] = 0.5f;
          s[2 * i + 1] = 0.25f + 0.25f * static_cast<float>(mulberry32(st));
        }
  }
  if (noise > 0.0f)
    for (std::size_t i = 0; i < n; ++i)
      if (noise * 0.1f > static_cast<float>(mulberry32(st))) {
        s[2 * i] = 0.5f;
        s[2 * i + 1] = 0.25f + 0.25f * static_cast<float>(mulberry32(st));
      }
  return s;
}

// The update on the interleaved state, cell by cell with double buffering.
std::vector<float> reference_simulate(std::size_t w, std::size_t h, std::int64_t seed, int steps,
                                      float seeds, float noise, Rates k) {
  std::vector<float> a = reference_init(w, h, seed, seeds, noise), b(a.size());
  auto at = [&](const std::vector<float>& s, std::size_t x, std::size_t y, int c) {
    return s[2 * ((y % h) * w + (x % w)) + c];
  };
  for (int step = 0; step < steps; ++step) {
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        float lap[2];
        for (int c = 0; c < 2; ++c) {
          const std::size_t l = x + w - 1, r = x + 1, up = y + h - 1, dn = y + 1;
          lap[c] = 0.2f * (at(a, l, y, c) + at(a, r, y, c) + at(a, x, up, c) + at(a, x, dn, c)) +
                   0.05f * (at(a, l, up, c) + at(a, r, up, c) + at(a, l, dn, c) + at(a, r, dn, c)) -
                   at(a, x, y, c);
        }
        const float u = at(a, x, y, 0), v = at(a, x, y, 1);
        const float react = u * (v * v);
        const float u2 = u + 1.0f * lap[0] - react + k.F * (1.0f - u);
        const float v2 = v + k.Dv * lap[1] + react - (k.F + k.K) * v;
        b[2 * (y * w + x)] = std::fmin(std::fmax(u2, 0.0f), 1.0f);
        b[2 * (y * w + x) + 1] = std::fmin(std::fmax(v2, 0.0f), 1.0f);
      }
    a.swap(b);
  }
  std::vector<float> v(w * h);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = a[2 * i + 1];
  return v;
}

TEST(RdPreset, LooksUpTheTableExactly) {
  EXPECT_EQ(rd_preset("worms"), (Rates{0.046f, 0.065f, 0.5f}));
  EXPECT_EQ(rd_preset("thinworms"), (Rates{0.046f, 0.065f, 0.35f}));
  EXPECT_EQ(rd_preset("spots"), (Rates{0.0367f, 0.0649f, 0.5f}));
  EXPECT_EQ(rd_preset("amoebas"), (Rates{0.014f, 0.054f, 0.5f}));
  EXPECT_FALSE(rd_preset("Worms"));
  EXPECT_FALSE(rd_preset(""));
}

TEST(InitRd, DrawsDiscsThenNoiseInOrder) {
  struct Case {
    const char* name;
    std::size_t w, h;
    std::int64_t seed;
    float seeds, noise;
  };
  const Case cases[] = {
      {"one disc wrapping on a tiny grid", 5, 4, 3, 1.0f, 0.0f},
      {"seeds 0 still places a disc", 40, 40, 9, 0.0f, 0.0f},
      {"44 discs on 256 x 256, then noise on every cell", 256, 256, 1, 1.0f, 10.0f},
      {"sparse noise", 30, 20, -77, 2.0f, 0.5f},
      {"seed 0", 17, 9, 0, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(init_rd(c.w, c.h, c.seed, c.seeds, c.noise), reference_init(c.w, c.h, c.seed, c.seeds, c.noise));
  }
}

TEST(InitRd, HandCheckedSingleDisc) {
  // 40 x 40 cells with seeds 1: round(1600 / 1500) = 1 disc, whose draws come first.
  std::uint32_t st = seed_state(5, 7919, 13);
  const auto cx = static_cast<std::size_t>(std::floor(mulberry32(st) * 40));
  const auto cy = static_cast<std::size_t>(std::floor(mulberry32(st) * 40));
  const int R = static_cast<int>(std::floor(mulberry32(st) * 3)) + 1;
  const std::vector<float> s = init_rd(40, 40, 5, 1.0f, 0.0f);
  int covered = 0;
  for (std::size_t i = 0; i < 1600; ++i) {
    if (s[2 * i] == 0.5f) {
      ++covered;
      EXPECT_GE(s[2 * i + 1], 0.25f);
      EXPECT_LT(s[2 * i + 1], 0.5f);
    } else {
      EXPECT_EQ(s[2 * i], 1.0f);
      EXPECT_EQ(s[2 * i + 1], 0.0f);
    }
  }
  EXPECT_EQ(covered, R == 1 ? 5 : R == 2 ? 13 : 29);
  // The top-left cell of the disc's bounding box is outside the circle; the
  // first covered cell is (cx, cy - R) and takes the first value draw.
  const std::size_t first = ((cy + 40 - R) % 40) * 40 + cx;
  EXPECT_EQ(s[2 * first + 1], 0.25f + 0.25f * static_cast<float>(mulberry32(st)));
  EXPECT_TRUE(init_rd(0, 7, 1, 1.0f, 1.0f).empty());
}

TEST(StepRows, HandCheckedNeighbourhood) {
  // 4 x 4 grid at rest (u 1, v 0) with one cell at (0.5, 0.25).
  const std::size_t w = 4, h = 4;
  std::vector<float> u(16, 1.0f), v(16, 0.0f), u2(16), v2(16);
  u[5] = 0.5f;
  v[5] = 0.25f;
  const Rates k{0.04f, 0.06f, 0.5f};
  step_rows(w, h, u, v, u2, v2, 0, h, k);
  // Centre: lap_u = 0.2*4 + 0.05*4 - 0.5 = 0.5, lap_v = -0.25, react = 0.5 * 0.0625.
  EXPECT_FLOAT_EQ(u2[5], 0.5f + 0.5f - 0.03125f + 0.04f * 0.5f);
  EXPECT_FLOAT_EQ(v2[5], 0.25f + 0.5f * -0.25f + 0.03125f - 0.1f * 0.25f);
  // Edge neighbour: lap_u = 0.2 * (3 + 0.5) + 0.05 * 4 - 1 = -0.1, lap_v = 0.05.
  EXPECT_FLOAT_EQ(u2[6], 1.0f - 0.1f);
  EXPECT_FLOAT_EQ(v2[6], 0.5f * 0.05f);
  // Corner neighbour: lap_v = 0.05 * 0.25.
  EXPECT_FLOAT_EQ(v2[0], 0.5f * 0.05f * 0.25f);
  // (3, 3) is two cells away on the torus and does not move.
  EXPECT_EQ(v2[15], 0.0f);
  EXPECT_EQ(u2[15], 1.0f);
  // A uniform rest state is a fixed point.
  std::vector<float> ur(16, 1.0f), vr(16, 0.0f);
  step_rows(w, h, ur, vr, u2, v2, 0, h, k);
  EXPECT_EQ(u2, ur);
  EXPECT_EQ(v2, vr);
}

TEST(StepRows, NeighboursWrapAroundTheTorus) {
  // The marked cell sits in the corner; its neighbours are on the far edges.
  const std::size_t w = 5, h = 3;
  std::vector<float> u(15, 1.0f), v(15, 0.0f), u2(15), v2(15);
  v[0] = 0.4f;
  step_rows(w, h, u, v, u2, v2, 0, h, Rates{});
  const float edge = 0.5f * 0.2f * 0.4f, corner = 0.5f * 0.05f * 0.4f;
  EXPECT_FLOAT_EQ(v2[4], edge);        // (4, 0): left of (0, 0)
  EXPECT_FLOAT_EQ(v2[10], edge);       // (0, 2): above (0, 0)
  EXPECT_FLOAT_EQ(v2[14], corner);     // (4, 2): up-left
  EXPECT_EQ(v2[7], 0.0f);              // (2, 1) is not a neighbour
}

TEST(SimulateCpu, MatchesThePlainUpdateBitForBit) {
  struct Case {
    const char* name;
    std::size_t w, h;
    int steps;
    Rates k;
  };
  const Case cases[] = {
      {"wide rows use full vectors and a remainder", 37, 11, 25, {0.046f, 0.065f, 0.5f}},
      {"one column", 1, 7, 10, {0.03f, 0.06f, 0.5f}},
      {"two columns", 2, 5, 10, {0.03f, 0.06f, 0.5f}},
      {"exactly one vector inside", 10, 3, 12, {0.0545f, 0.062f, 0.5f}},
      {"unstable rates stay clamped", 16, 16, 8, {0.9f, 0.0f, 4.0f}},
      {"no steps gives the start v", 9, 9, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = simulate_cpu(c.w, c.h, 4, static_cast<std::size_t>(c.steps), 3.0f, 2.0f, c.k.F, c.k.K, c.k.Dv);
    EXPECT_EQ(got, reference_simulate(c.w, c.h, 4, c.steps, 3.0f, 2.0f, c.k));
  }
}

TEST(SimulateCpu, SameResultForAnyThreadCountAndBanding) {
  const auto run = [] { return simulate_cpu(256, 96, 7, 12, 2.0f, 1.0f, 0.037f, 0.06f, 0.5f); };
  const auto parallel = run();
  std::vector<float> serial;
  {
    const tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    serial = run();
  }
  EXPECT_EQ(parallel, serial);

  // Any split of the rows into bands, computed in any order, gives the same step.
  const std::size_t w = 33, h = 9;
  std::vector<float> u(w * h), v(w * h);
  const auto start = init_rd(w, h, 2, 5.0f, 3.0f);
  for (std::size_t i = 0; i < w * h; ++i) u[i] = start[2 * i], v[i] = start[2 * i + 1];
  std::vector<float> u_all(w * h), v_all(w * h), u_band(w * h), v_band(w * h);
  step_rows(w, h, u, v, u_all, v_all, 0, h, Rates{});
  for (std::size_t y = h; y-- > 0;) step_rows(w, h, u, v, u_band, v_band, y, y + 1, Rates{});
  EXPECT_EQ(u_all, u_band);
  EXPECT_EQ(v_all, v_band);
}

TEST(Advance, BatchesOfStepsEndWhereOneRunEnds) {
  // A run cut into batches (as a cancellable job runs it) ends in the same state.
  const Rates rates{0.037f, 0.06f, 0.5f};
  Planes batched = start_planes(21, 13, 9, 4.0f, 1.0f);
  for (const std::size_t n : {7u, 0u, 1u, 17u}) advance(batched, n, rates);
  EXPECT_EQ(batched.v, simulate_cpu(21, 13, 9, 25, 4.0f, 1.0f, rates.F, rates.K, rates.Dv));
  const auto start = init_rd(21, 13, 9, 4.0f, 1.0f);
  Planes fresh = start_planes(21, 13, 9, 4.0f, 1.0f);
  for (std::size_t i = 0; i < 21 * 13; ++i) {
    ASSERT_EQ(fresh.u[i], start[2 * i]);
    ASSERT_EQ(fresh.v[i], start[2 * i + 1]);
  }
}

TEST(SimulateCpu, GrowsAPatternFromTheDefaultWorms) {
  const auto v = simulate_cpu(48, 48, 1, 400, 1.0f, 0.0f, 0.046f, 0.065f, 0.5f);
  float lo = 1.0f, hi = 0.0f;
  for (float x : v) lo = std::fmin(lo, x), hi = std::fmax(hi, x);
  EXPECT_GE(lo, 0.0f);
  EXPECT_LE(hi, 1.0f);
  EXPECT_GT(hi - lo, 0.1f);
}

TEST(GridAndSteps, FollowTheTileAndTime) {
  EXPECT_EQ(grid_side(256, 0.5f), 512u);
  EXPECT_EQ(grid_side(256, 0.1f), 1024u);  // size floored at 0.25
  EXPECT_EQ(grid_side(256, 4.0f), 128u);   // size capped at 2
  EXPECT_EQ(grid_side(20, 2.0f), 16u);
  EXPECT_EQ(grid_side(4000, 0.5f), kMaxGridSide);
  EXPECT_EQ(grid_side(256, std::nanf("")), 1024u);
  EXPECT_EQ(sim_steps(8.0f), 8000u);
  EXPECT_EQ(sim_steps(0.05f), 100u);
  EXPECT_EQ(sim_steps(0.25f), 250u);
  EXPECT_EQ(sim_steps(-3.0f), 100u);
  EXPECT_EQ(sim_steps(std::nanf("")), 100u);
  EXPECT_EQ(sim_steps(1e9f), kMaxSteps);
}

TEST(GridAndSteps, CellsTimesStepsStayWithinTheBudget) {
  // The panels' heaviest setting runs whole: a 1024 tile at feature size
  // 0.25 to 1 simulates the largest grid for 30000 steps.
  const std::size_t g = grid_side(1024, 0.25f);
  ASSERT_EQ(g, kMaxGridSide);
  EXPECT_EQ(sim_steps(30.0f), 30000u);
  // The largest values a file may hold: the largest grid, the most steps.
  const float big = std::numeric_limits<float>::max();
  const std::size_t side = grid_side(std::numeric_limits<std::uint32_t>::max(), 0.0f);
  EXPECT_LE(static_cast<double>(side * side) * static_cast<double>(sim_steps(big)), kCellStepBudget);
}

}  // namespace
}  // namespace quorvane_core::rd
