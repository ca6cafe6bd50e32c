#include "core/bluenoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/field.h"

namespace quorvane_core::bluenoise {
namespace {

// Void-and-cluster with a full scan of the grid for every extreme: the plain
// form of the method, to check the row bookkeeping of the real one against.
std::vector<float> reference(std::size_t w, std::size_t h, std::int64_t seed, float sigma) {
  const std::size_t n = w * h;
  const grid::Gaussian k = energy_kernel(sigma);
  std::vector<unsigned char> pat(n, 0);
  std::vector<float> e(n, 0.0f);
  auto tightest = [&] {
    std::size_t best = n;
    for (std::size_t i = 0; i < n; ++i)
      if (pat[i] && (best == n || e[i] > e[best])) best = i;
    return best;
  };
  auto largest_void = [&] {
    std::size_t best = n;
    for (std::size_t i = 0; i < n; ++i)
      if (!pat[i] && (best == n || e[i] < e[best])) best = i;
    return best;
  };
  auto set = [&](std::size_t i, bool on) {
    pat[i] = on;
    splat_energy(e, w, h, k, i, on ? 1.0f : -1.0f);
  };
  const std::size_t m = std::max<std::size_t>(static_cast<std::size_t>(std::floor(static_cast<float>(n) * 0.1f)), 1);
  std::vector<std::size_t> cells(n);
  std::iota(cells.begin(), cells.end(), std::size_t{0});
  std::uint32_t st = seed_state(seed, 17, 5);
  for (std::size_t g = n; g >= 2; --g) std::swap(cells[g - 1], cells[static_cast<std::size_t>(std::floor(mulberry32(st) * g))]);
  for (std::size_t i = 0; i < m; ++i) set(cells[i], true);
  for (std::size_t r = 0; r < n; ++r) {
    const std::size_t t = tightest();
    set(t, false);
    const std::size_t v = largest_void();
    set(v, true);
    if (v == t) break;
  }
  const auto pat0 = pat;
  const auto e0 = e;
  std::vector<std::size_t> rank(n);
  for (std::size_t r = m; r-- > 0;) {
    const std::size_t t = tightest();
    set(t, false);
    rank[t] = r;
  }
  pat = pat0;
  e = e0;
  for (std::size_t r = m; r < n; ++r) {
    const std::size_t v = largest_void();
    set(v, true);
    rank[v] = r;
  }
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = (static_cast<float>(rank[i]) + 0.5f) / static_cast<float>(n);
  return out;
}

TEST(EnergyKernel, RadiusFollowsSigma) {
  const grid::Gaussian k15 = energy_kernel(1.5f);
  EXPECT_EQ(k15.radius, 5);
  ASSERT_EQ(k15.weights.size(), 121u);
  EXPECT_EQ(k15.weights[60], 1.0f);
  EXPECT_FLOAT_EQ(k15.weights[61], std::exp(-1.0f / 4.5f));
  EXPECT_EQ(energy_kernel(0.5f).radius, 2);
  EXPECT_EQ(energy_kernel(0.1f).radius, 2);           // floored at 0.5
  EXPECT_EQ(energy_kernel(std::nanf("")).radius, 2);
  EXPECT_EQ(energy_kernel(1e9f).radius, 48);          // capped at kMaxSigma
}

TEST(BoundedSigma, WorkStaysWithinTheBudget) {
  // Every setting of the panels (sides 8 to 160, sigma 1 to 2.5) keeps its sigma.
  for (const std::size_t w : {8u, 160u})
    for (const std::size_t h : {8u, 160u})
      for (const float sigma : {1.0f, 2.5f}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h << " sigma " << sigma);
        EXPECT_EQ(bounded_sigma(w, h, sigma), sigma);
      }
  EXPECT_LE(work(160, 160, 2.5f), kWorkBudget / 1.9);

  // The widest sigma a file may hold, on the job's largest tile: the widest
  // kernel that fits, no narrower.
  const float fit = bounded_sigma(160, 160, 1e9f);
  EXPECT_EQ(fit, 5.0f);
  EXPECT_EQ(energy_kernel(fit).radius, 15);
  EXPECT_LE(work(160, 160, fit), kWorkBudget);
  EXPECT_GT(work(160, 160, 5.01f), kWorkBudget);
  // A smaller tile affords the widest kernel; NaN is the narrowest.
  EXPECT_EQ(bounded_sigma(40, 40, 1e9f), kMaxSigma);
  EXPECT_EQ(bounded_sigma(160, 160, std::nanf("")), 0.5f);
}

TEST(SplatEnergy, WrapsAroundTheTileAndUndoes) {
  const grid::Gaussian k = energy_kernel(0.5f);  // R = 2, wider than half of a 3-wide grid
  std::vector<float> e(6 * 3, 0.0f);
  splat_energy(e, 6, 3, k, 0, 1.0f);
  // Cell (5, 2) is the up-left neighbour of (0, 0) across both edges; on a
  // grid 3 high, dy = -1 and dy = 2 both land on row 2.
  EXPECT_FLOAT_EQ(e[2 * 6 + 5], std::exp(-2.0f / 0.5f) + std::exp(-5.0f / 0.5f));
  const float total = std::accumulate(e.begin(), e.end(), 0.0f);
  EXPECT_NEAR(total, std::accumulate(k.weights.begin(), k.weights.end(), 0.0f), 1e-5f);
  splat_energy(e, 6, 3, k, 0, -1.0f);
  for (float v : e) EXPECT_NEAR(v, 0.0f, 1e-6f);
}

TEST(VoidAndCluster, GivesEveryRankOnce) {
  const struct {
    std::size_t w, h;
    float sigma;
  } cases[] = {{8, 8, 1.5f}, {13, 7, 1.5f}, {1, 1, 1.5f}, {3, 40, 0.5f}, {20, 20, 2.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    std::vector<float> t = void_and_cluster(c.w, c.h, 1, c.sigma);
    const std::size_t n = c.w * c.h;
    ASSERT_EQ(t.size(), n);
    std::sort(t.begin(), t.end());
    for (std::size_t k = 0; k < n; ++k) EXPECT_EQ(t[k], (static_cast<float>(k) + 0.5f) / static_cast<float>(n));
  }
  EXPECT_TRUE(void_and_cluster(0, 5, 1, 1.5f).empty());
}

TEST(VoidAndCluster, MatchesThePlainFullScanMethod) {
  const struct {
    std::size_t w, h;
    std::int64_t seed;
    float sigma;
  } cases[] = {{12, 10, 1, 1.5f}, {9, 9, 0, 0.5f}, {30, 5, 42, 1.5f}, {17, 23, -3, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " seed " << c.seed);
    EXPECT_EQ(void_and_cluster(c.w, c.h, c.seed, c.sigma), reference(c.w, c.h, c.seed, c.sigma));
  }
}

TEST(VoidAndCluster, DeterministicForTheLow32BitsOfTheSeed) {
  const auto a = void_and_cluster(16, 16, 7, 1.5f);
  EXPECT_EQ(a, void_and_cluster(16, 16, 7, 1.5f));
  EXPECT_EQ(a, void_and_cluster(16, 16, 7 + (std::int64_t{1} << 32), 1.5f));
  EXPECT_NE(a, void_and_cluster(16, 16, 8, 1.5f));
}

// The first dots to ink in the highlights, and the last holes to close in the
// shadows, are isolated: no two of them touch, even across the tile edge.
TEST(VoidAndCluster, MinorityPixelsOfTheFirstLevelsNeverTouch) {
  const std::size_t w = 48, h = 48, n = w * h, few = n / 20;
  const auto t = void_and_cluster(w, h, 3, 1.5f);
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return t[a] < t[b]; });
  auto touching = [&](std::size_t begin, std::size_t end) {
    std::vector<unsigned char> on(n, 0);
    for (std::size_t k = begin; k < end; ++k) on[order[k]] = 1;
    for (std::size_t i = 0; i < n; ++i) {
      if (!on[i]) continue;
      const std::size_t x = i % w, y = i / w;
      for (std::size_t dy = 0; dy < 3; ++dy)
        for (std::size_t dx = 0; dx < 3; ++dx) {
          const std::size_t j = ((y + h + dy - 1) % h) * w + (x + w + dx - 1) % w;
          if (j != i && on[j]) return true;
        }
    }
    return false;
  };
  EXPECT_FALSE(touching(0, few));
  EXPECT_FALSE(touching(n - few, n));
}

}  // namespace
}  // namespace quorvane_core::bluenoise
