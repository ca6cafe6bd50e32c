/*
 * Checks the grid helpers that treat a flat cell buffer as a torus. wrap folds any signed
 * coordinate into [0, n), holds checks a cell count against width times height, and Torus reads
 * and writes cells through wrapped coordinates. The Gaussian builders make one- and
 * two-dimensional blur weights from a sigma, including zero, negative, NaN and very large sigmas.
 */
#include "core/grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace quorvane_core::grid {
namespace {

TEST(Wrap, GivesTheNonNegativeRemainder) {
  struct Case {
    std::int64_t v;
    std::size_t n;
    std::size_t want;
  };
  // The last case is the int64 minimum, whose negation does not fit in int64: 2^63 mod 3 is 2, so
  // the non-negative remainder of -2^63 is 3 - 2 = 1.
  for (const Case c : {Case{0, 5, 0}, Case{4, 5, 4}, Case{5, 5, 0}, Case{-1, 5, 4}, Case{-5, 5, 0}, Case{-6, 5, 4},
                       Case{13, 1, 0}, Case{-13, 1, 0}, Case{std::numeric_limits<std::int64_t>::min(), 3, 1}}) {
    SCOPED_TRACE(testing::Message() << c.v << " mod " << c.n);
    EXPECT_EQ(wrap(c.v, c.n), c.want);
  }
}

TEST(Holds, NeedsBothSidesAndExactlyTheirCells) {
  EXPECT_TRUE(holds(12, 4, 3));
  EXPECT_TRUE(holds(1, 1, 1));
  // A zero side fails even when the count matches the zero product.
  EXPECT_FALSE(holds(0, 0, 0));
  EXPECT_FALSE(holds(0, 0, 5));
  EXPECT_FALSE(holds(11, 4, 3));
  EXPECT_FALSE(holds(13, 4, 3));
  // w * h overflows to 12: the count must not pass for it.
  const std::size_t half = std::size_t{1} << 63;
  // With a 64-bit size_t, (2^63 + 6) * 2 is 2^64 + 12 and wraps to 12, so holds must reject this
  // even though a wrapped product equals the count.
  EXPECT_FALSE(holds(12, half + 6, 2));
}

TEST(Torus, ReadsAndWritesAcrossEveryEdge) {
  // 3 x 2 cells holding their own index.
  std::vector<int> cells(6);
  std::iota(cells.begin(), cells.end(), 0);
  // Cells are row-major with index y * 3 + x. The Torus is const, yet the write below still
  // reaches the vector, so it shares the cells rather than owning a copy.
  const Torus<int> t{cells, 3, 2};
  EXPECT_EQ(t.at(0, 0), 0);
  EXPECT_EQ(t.at(-1, 0), 2);
  EXPECT_EQ(t.at(3, 1), 3);
  EXPECT_EQ(t.at(-1, -1), 5);
  // 7 wraps to 1 and -3 wraps to 1, giving 1 * 3 + 1 = 4.
  EXPECT_EQ(t.at(7, -3), 4);
  EXPECT_EQ(t.row(-1), cells.data() + 3);
  // -4 wraps to 2 and 2 wraps to 0, so the write lands in cells[2].
  t.at(-4, 2) = 42;
  EXPECT_EQ(cells[2], 42);
}

TEST(Gaussian, AxisWeightsFollowSigma) {
  const Gaussian g = gaussian_axis(0.8f, false);
  ASSERT_EQ(g.radius, 3);
  ASSERT_EQ(g.weights.size(), 7u);
  EXPECT_EQ(g.weights[3], 1.0f);
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g.weights[3 + i], g.weights[3 - i]);
    // 2 * sigma^2 = 2 * 0.64 = 1.28, so the unnormalised weight at offset i is exp(-i^2 / 1.28),
    // and the centre weight is 1.
    const float want = std::exp(-static_cast<float>(i * i) / 1.28f);
    EXPECT_NEAR(g.weights[3 + i], want, 1e-6f * want);
  }
  const Gaussian n = gaussian_axis(0.8f, true);
  EXPECT_NEAR(std::accumulate(n.weights.begin(), n.weights.end(), 0.0f), 1.0f, 1e-6f);
  // Normalising divides every weight by the same sum, so neighbouring weights keep the same ratio
  // as in the unnormalised kernel.
  EXPECT_FLOAT_EQ(n.weights[4] / n.weights[3], g.weights[4]);
}

TEST(Gaussian, SquareRowsAndColumnsThroughTheCentreAreTheAxis) {
  const Gaussian axis = gaussian_axis(1.5f, false);
  const Gaussian square = gaussian_square(1.5f);
  ASSERT_EQ(square.radius, axis.radius);
  const auto side = static_cast<std::size_t>(2 * square.radius + 1);
  ASSERT_EQ(square.weights.size(), side * side);
  const std::size_t centre = static_cast<std::size_t>(square.radius);
  for (std::size_t i = 0; i < side; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(square.weights[centre * side + i], axis.weights[i]);
    EXPECT_EQ(square.weights[i * side + centre], axis.weights[i]);
  }
}

TEST(Gaussian, DegenerateAndHugeSigmas) {
  for (const float sigma : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(sigma);
    // Zero, negative and NaN sigmas all give one weight of 1 at radius 0, which leaves a blurred
    // grid unchanged.
    EXPECT_EQ(gaussian_axis(sigma, true), (Gaussian{0, {1.0f}}));
    EXPECT_EQ(gaussian_square(sigma), (Gaussian{0, {1.0f}}));
  }
  // Sigma is taken at most max_gaussian_sigma, infinity included.
  for (const float sigma : {1e9f, std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(sigma);
    // Sigmas past the cap, 1e9 and infinity, must give exactly the kernel at the cap, so the
    // kernel size stays bounded.
    EXPECT_EQ(gaussian_axis(sigma, false), gaussian_axis(max_gaussian_sigma, false));
  }
  EXPECT_EQ(gaussian_axis(max_gaussian_sigma, false).radius, 12288);
}

}  // namespace
}  // namespace quorvane_core::grid
