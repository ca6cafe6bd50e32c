/*
 * Tests the rocker field, a sum of elongated Gaussian dots laid by several passes. Each pass is an
 * integer lattice at its own angle, and every dot is jittered and weighted by a hash of its
 * lattice index. The local reference rebuilds the field from the same random draws, in the same
 * order, with plain wrapped sums, and the tests compare it bit for bit. Other tests check
 * thread-count independence, seed handling, clamped settings, the pass budget from rocker_plan,
 * and continuity across the tile edges.
 */
#include "core/rocker.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/field.h"

namespace quorvane_core::rocker {
namespace {

constexpr float kPi = 3.14159265358979323846f;

// The lattice of pass D as the generator derives it, for checking dot counts.
struct Lattice {
  // det = a1 * h2 - a2 * h1. Its absolute value is the number of dots one pass lays in the tile,
  // as the dot-count test relies on.
  std::int64_t a1, h1, a2, h2, det;
};

// The draws are: one for the base angle, then one per pass for the angle jitter, and three more
// for a pass whose lattice is not degenerate. Passes are spread pi / passes apart, with at most
// 0.02 rad of jitter.
std::vector<Lattice> lattices(std::size_t W, std::size_t H, const RockerParams& p, std::int64_t seed, int passes) {
  std::uint32_t st = seed_state(seed, 73, 29);
  const float theta0 = kPi * static_cast<float>(mulberry32(st));
  const float pitch = std::fmax(p.pitch, 1.5f), pb = pitch * std::fmax(p.bite, 0.3f);
  std::vector<Lattice> out;
  for (int D = 0; D < passes; ++D) {
    const float r = static_cast<float>(mulberry32(st));
    const float th = theta0 + static_cast<float>(D) * kPi / static_cast<float>(passes) + 0.04f * (r - 0.5f);
    const double s = std::sin(static_cast<double>(th)), c = std::cos(static_cast<double>(th));
    // Worked example: at angle 0 (sin 0, cos 1) with W 64, H 48 and pitch and pb both 4, a1 = 0,
    // h1 = 12, a2 = 16 and h2 = 0. That gives det = -192, so the pass lays 192 dots.
    Lattice l{std::llround(-double(W) * s / pitch), std::llround(double(H) * c / pitch),
              std::llround(double(W) * c / pb), std::llround(double(H) * s / pb), 0};
    l.det = l.a1 * l.h2 - l.a2 * l.h1;
    out.push_back(l);
    // The three draws are consumed here only so that the next pass's angle draw stays aligned with
    // the generator's sequence.
    if (l.det != 0) mulberry32(st), mulberry32(st), mulberry32(st);
  }
  return out;
}

// The field summed the plain way: every dot weight evaluated where it lands,
// every index wrapped, no kernel tables.
std::vector<float> reference(std::size_t W, std::size_t H, const RockerParams& p, std::int64_t seed) {
  // Passes round to at least 1, pitch has a floor of 1.5, and dot width a floor of 0.3 pixels. The
  // long axis is the width times an elongation of at least 1. The kernel radius R covers three
  // long-axis sigmas.
  const int P = std::max(static_cast<int>(std::lround(p.passes)), 1);
  const float pitch = std::fmax(p.pitch, 1.5f);
  const float sw = std::fmax(pitch * p.width, 0.3f), sl = sw * std::fmax(p.elong, 1.0f);
  const int R = static_cast<int>(std::ceil(3.0f * sl));
  const float jit = std::clamp(p.jitter, 0.0f, 1.0f), dv = std::clamp(p.depthVar, 0.0f, 1.0f), A = pitch * jit;
  std::vector<float> f(W * H, 0.0f);
  const auto lat = lattices(W, H, p, seed, P);
  // Restarting the stream and skipping the base-angle draw, then each pass's angle draw, makes fu,
  // fv and g read the same three draws that lattices() discarded.
  std::uint32_t st = seed_state(seed, 73, 29);
  mulberry32(st);
  const auto iW = static_cast<std::int64_t>(W), iH = static_cast<std::int64_t>(H);
  auto mod = [](std::int64_t a, std::int64_t m) { return ((a % m) + m) % m; };
  for (int D = 0; D < P; ++D) {
    mulberry32(st);
    const Lattice& l = lat[static_cast<std::size_t>(D)];
    if (l.det == 0) continue;
    const double fu = mulberry32(st), fv = mulberry32(st);
    // g is a per-pass gain in (0.8, 1].
    const float g = 1.0f - 0.2f * static_cast<float>(mulberry32(st));
    // The two lattice axes become unit directions in pixel space, with the lengths floored at
    // 1e-12 so a zero axis cannot divide by zero.
    double e1x = double(l.a1) / W, e1y = double(l.h1) / H, e2x = double(l.a2) / W, e2y = double(l.h2) / H;
    const double n1 = std::fmax(std::hypot(e1x, e1y), 1e-12), n2 = std::fmax(std::hypot(e2x, e2y), 1e-12);
    e1x /= n1, e1y /= n1, e2x /= n2, e2y /= n2;
    // These are the ranges of lattice coordinates reached at the four tile corners. J and M run
    // one step beyond them on each side so no dot inside the tile is missed.
    const double jlo = std::min({0.0, double(l.a1), double(l.h1), double(l.a1 + l.h1)});
    const double jhi = std::max({0.0, double(l.a1), double(l.h1), double(l.a1 + l.h1)});
    const double mlo = std::min({0.0, double(l.a2), double(l.h2), double(l.a2 + l.h2)});
    const double mhi = std::max({0.0, double(l.a2), double(l.h2), double(l.a2 + l.h2)});
    for (auto J = std::int64_t(std::floor(jlo - fu)) - 1; J <= std::int64_t(std::ceil(jhi - fu)) + 1; ++J)
      for (auto M = std::int64_t(std::floor(mlo - fv)) - 1; M <= std::int64_t(std::ceil(mhi - fv)) + 1; ++M) {
        const double u = fu + J, v = fv + M;
        // Lattice coordinates map back to pixel positions through the inverse of the lattice.
        // Points outside [0, W) x [0, H) are skipped, so each dot is counted once per period.
        double y = (v * l.a1 - u * l.a2) * H / l.det;
        if (!(y >= 0 && y < H)) continue;
        double x = (u * l.h2 - v * l.h1) * W / l.det;
        if (!(x >= 0 && x < W)) continue;
        const std::int64_t ad = std::abs(l.det);
        // The dot's indices are reduced modulo |det|, so a dot met again in another period hashes
        // the same. The pass number D + 1 enters the hash, so passes differ. Bits 0-9 give the x
        // jitter, bits 10-19 the y jitter, and bits 20-29 the depth.
        std::uint32_t h = std::uint32_t(mod(M * l.a1 - J * l.a2, ad)) * 0x27D4EB2Fu +
                          std::uint32_t(mod(J * l.h2 - M * l.h1, ad)) * 0x165667B1u + std::uint32_t(D + 1) * 0x4BF19F61u;
        h ^= h >> 13;
        h *= 0x4BF19F61u;
        h ^= h >> 16;
        x += ((h & 1023u) / 1023.0 - 0.5) * A;
        y += (((h >> 10) & 1023u) / 1023.0 - 0.5) * A;
        // Depth scales the weight between g * (1 - dv) and g.
        const float a = g * (1.0f - dv * static_cast<float>((h >> 20) & 1023u) / 1023.0f);
        // The sub-pixel position is rounded to the centre of a quarter cell: a fraction of 0.3
        // gives floor(1.2) = 1, and so an offset of 1.5 / 4 = 0.375.
        const double ox = (std::min(std::floor(4 * (x - std::floor(x))), 3.0) + 0.5) / 4;
        const double oy = (std::min(std::floor(4 * (y - std::floor(y))), 3.0) + 0.5) / 4;
        for (int j = -R; j <= R; ++j)
          for (int i = -R; i <= R; ++i) {
            const double c1 = e1x * (i - ox) + e1y * (j - oy), c2 = e2x * (i - ox) + e2y * (j - oy);
            const float q = static_cast<float>(c1 * c1) / (2.0f * (sw * sw)) + static_cast<float>(c2 * c2) / (2.0f * (sl * sl));
            // q above 4.5 is more than three sigmas out, since 3 squared over 2 is 4.5. Those
            // cells are left out.
            if (q > 4.5f) continue;
            // Wrapping both indices makes dots near an edge continue on the opposite edge.
            f[mod(std::int64_t(std::floor(y)) + j, iH) * iW + mod(std::int64_t(std::floor(x)) + i, iW)] += a * std::exp(-q);
          }
      }
  }
  return f;
}

TEST(RockerPreset, NamedRowsOnly) {
  // Preset names are matched exactly: "classic" gives the default parameters, while a change of
  // case or an empty name finds nothing.
  EXPECT_EQ(rocker_preset("classic"), RockerParams{});
  const auto velvet = rocker_preset("velvet");
  ASSERT_TRUE(velvet);
  EXPECT_EQ(*velvet, (RockerParams{"velvet", 48, 3.5f, 0.8f, 0.36f, 1.3f, 0.45f, 0.5f}));
  EXPECT_FALSE(rocker_preset("Classic"));
  EXPECT_FALSE(rocker_preset(""));
}

TEST(RockerField, MatchesThePlainSumOfDots) {
  const struct {
    const char* name;
    std::size_t W, H;
    RockerParams p;
  } cases[] = {
      {"defaults with few passes", 40, 28, {"", 3, 4, 1, 0.32f, 1.6f, 0.25f, 0.35f}},
      {"kernel wider than the tile wraps onto itself", 16, 12, {"", 2, 4, 1, 0.6f, 3, 0.4f, 0.5f}},
      {"no jitter, no depth variation", 33, 21, {"", 4, 3, 0.8f, 0.36f, 1.3f, 0, 0}},
      {"settings below their floors", 24, 24, {"", 0.4f, 1, 0.1f, 0.01f, 0.5f, -1, 3}},
      {"dots crossing several row bands and both edges", 70, 100, {"", 3, 4, 1, 0.32f, 1.6f, 0.25f, 0.35f}},
      {"kernel taller than a band", 50, 90, {"", 2, 12, 1, 0.6f, 3, 1, 0.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RockerField f = rocker_field(c.W, c.H, c.p, 6);
    // The comparison is exact, so the optimised summation must add the same terms in the same
    // order.
    EXPECT_EQ(f.values, reference(c.W, c.H, c.p, 6));
  }
}

TEST(RockerField, IdenticalForEveryThreadCount) {
  RockerParams p;
  p.passes = 6;
  p.width = 0.5f;
  const auto run = [&](int threads) {
    // task_arena limits the number of worker threads, and both the values and the dot count must
    // match the one-thread run.
    tbb::task_arena arena(threads);
    return arena.execute([&] { return rocker_field(120, 200, p, 9); });
  };
  const RockerField one = run(1);
  ASSERT_GT(one.dots, 0u);
  for (const int threads : {2, 3, 8}) {
    SCOPED_TRACE(threads);
    const RockerField many = run(threads);
    EXPECT_EQ(many.values, one.values);
    EXPECT_EQ(many.dots, one.dots);
  }
}

TEST(RockerField, EachPassLaysOnePeriodOfDots) {
  RockerParams p;
  p.passes = 5;
  const std::size_t W = 64, H = 48;
  const RockerField f = rocker_field(W, H, p, 21);
  EXPECT_EQ(f.passes, 5u);
  std::size_t want = 0;
  // The expected count sums |det| over the five passes, using the same draws as the generator.
  for (const Lattice& l : lattices(W, H, p, 21, 5)) want += static_cast<std::size_t>(std::abs(l.det));
  EXPECT_EQ(f.dots, want);
  for (float v : f.values) ASSERT_GE(v, 0.0f);
}

TEST(RockerField, PassCountRoundsAndIsBounded) {
  const struct {
    float passes;
    std::size_t want;
  } cases[] = {{0.4f, 1}, {2.5f, 3}, {-7, 1}, {std::nanf(""), 1}, {1e9f, kMaxPasses}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.passes);
    RockerParams p;
    p.passes = c.passes;
    EXPECT_EQ(rocker_field(16, 16, p, 1).passes, c.want);
  }
}

TEST(RockerField, DotSizeFromFilesIsBounded) {
  RockerParams huge;
  huge.passes = 2;
  huge.width = 1e6f;
  huge.elong = std::numeric_limits<float>::infinity();
  RockerParams bound = huge;
  bound.width = kMaxWidth;
  bound.elong = kMaxElong;
  const RockerField f = rocker_field(20, 16, huge, 3);
  // Width and elongation are clamped to kMaxWidth and kMaxElong, so an infinite elongation gives
  // the same field as the bound itself.
  EXPECT_EQ(f.values, rocker_field(20, 16, bound, 3).values);
  EXPECT_GT(f.dots, 0u);
}

// Every setting of the panels (tile up to 1024, 2 to 64 passes, pitch 2 to
// 16, advance 0.5 to 2, width 0.2 to 0.6, elongation 1 to 3) runs all its
// passes; the corners of that range hold the heaviest.
TEST(RockerPlan, PanelSettingsKeepTheirPasses) {
  // The 16 corner combinations on a 1024 tile all keep 64 passes within kWorkBudget.
  for (const float pitch : {2.0f, 16.0f})
    for (const float bite : {0.5f, 2.0f})
      for (const float width : {0.2f, 0.6f})
        for (const float elong : {1.0f, 3.0f}) {
          SCOPED_TRACE(testing::Message() << "pitch " << pitch << " bite " << bite << " width " << width
                                          << " elong " << elong);
          const RockerParams p{"", 64, pitch, bite, width, elong, 1, 1};
          const RockerPlan plan = rocker_plan(1024, 1024, p);
          EXPECT_EQ(plan.passes, 64u);
          EXPECT_LE(plan.work, kWorkBudget);
        }
  // A small, light setting keeps its two passes.
  EXPECT_EQ(rocker_plan(16, 16, RockerParams{"", 2, 2, 0.5f, 0.2f, 1, 0, 0}).passes, 2u);
}

// The largest values a file may hold: the passes drop until the work fits,
// never below one, and one pass always fits.
TEST(RockerPlan, WorkOfTheLargestValuesStaysWithinTheBudget) {
  const float big = std::numeric_limits<float>::max();
  const struct {
    const char* name;
    RockerParams p;
    bool lowered;
  } cases[] = {
      {"the panels' heaviest on the largest tile", {"", 64, 2, 0.5f, 0.6f, 3, 1, 1}, true},
      {"every product term at its bound", {"", big, 0, 0, big, big, big, big}, true},
      {"widest kernel", {"", big, 100, 0, big, big, big, big}, true},
      {"pitch beyond the tile", {"", big, big, 0, big, big, big, big}, false},
      {"pitch 4, advance 0.3", {"", 256, 4, 0.3f, 1, 8, 0, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RockerPlan plan = rocker_plan(2048, 2048, c.p);
    EXPECT_GE(plan.passes, 1u);
    EXPECT_LE(plan.work, kWorkBudget);
    // A small tile runs every pass asked for.
    EXPECT_EQ(plan.passes < rocker_plan(16, 16, c.p).passes, c.lowered);
    // The most passes that fit: one more would not.
    if (c.lowered) {
      // The work per pass times one more pass exceeds the budget, so the planned count is the
      // largest that fits.
      EXPECT_GT(plan.work / static_cast<double>(plan.passes) * static_cast<double>(plan.passes + 1), kWorkBudget);
    }
  }
}

TEST(RockerField, DeterministicForTheLow32BitsOfTheSeed) {
  const RockerParams p;
  const RockerField a = rocker_field(48, 40, p, 5);
  // Adding 3 << 32 leaves the low 32 bits unchanged, so the field and dot count must not change.
  const RockerField b = rocker_field(48, 40, p, 5 + (std::int64_t{3} << 32));
  EXPECT_EQ(a.values, b.values);
  EXPECT_EQ(a.dots, b.dots);
  EXPECT_NE(a.values, rocker_field(48, 40, p, 6).values);
  // A seed whose state would wrap to 0 behaves as the state 1.
  const std::int64_t zero_seed = 0x5B2D96CB;  // 0x5B2D96CB * 73 + 29 == 0 mod 2^32
  ASSERT_EQ(seed_state(zero_seed, 73, 29), 1u);
  EXPECT_EQ(rocker_field(24, 24, p, zero_seed).values.size(), 576u);
}

TEST(RockerField, EmptyTile) {
  const RockerField f = rocker_field(0, 30, RockerParams{}, 1);
  EXPECT_TRUE(f.values.empty());
  EXPECT_EQ(f.dots, 0u);
  // A zero-width tile lays no dots, but the pass count still follows the parameters: 24 with the
  // defaults.
  EXPECT_EQ(f.passes, 24u);
}

// Dots near an edge continue on the opposite edge: the step across the tile
// edge is no larger than the steps inside.
TEST(RockerField, SeamlessAcrossTheEdges) {
  const std::size_t W = 96, H = 80;
  const RockerField f = rocker_field(W, H, RockerParams{}, 2);
  auto at = [&](std::size_t x, std::size_t y) { return f.values[(y % H) * W + (x % W)]; };
  double inside_x = 0, edge_x = 0, inside_y = 0, edge_y = 0;
  for (std::size_t y = 0; y < H; ++y) {
    for (std::size_t x = 0; x + 1 < W; ++x) inside_x += std::fabs(at(x + 1, y) - at(x, y));
    edge_x += std::fabs(at(0, y) - at(W - 1, y));
  }
  for (std::size_t x = 0; x < W; ++x) {
    for (std::size_t y = 0; y + 1 < H; ++y) inside_y += std::fabs(at(x, y + 1) - at(x, y));
    edge_y += std::fabs(at(x, 0) - at(x, H - 1));
  }
  // The total jump across the seam must stay below 1.5 times the mean step between neighbouring
  // columns inside the tile, and likewise for rows.
  EXPECT_LT(edge_x, 1.5 * inside_x / (W - 1));
  EXPECT_LT(edge_y, 1.5 * inside_y / (H - 1));
}

}  // namespace
}  // namespace quorvane_core::rocker
