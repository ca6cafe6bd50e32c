/*
 * Checks that cpu_field builds a field only for the modes "sp", "bc", "ln", "am" and "rd", and
 * that each result carries the same values, size, scale and status text as a direct call to that
 * mode's generator. The pattern helper sets the mode and tile sides and leaves every other setting
 * at its default, so the direct calls can reuse those defaults. The reaction-diffusion test checks
 * the grid side and scale chosen from the tile and size settings. It also checks the step count
 * derived from time, which the second argument can lower.
 */
#include "core/cpu_field.h"

#include <gtest/gtest.h>

#include "core/am.h"
#include "core/lines.h"
#include "core/rd.h"
#include "core/rocker.h"
#include "core/spirals.h"

namespace quorvane_core {
namespace {

using params::PatParams;

// Only mode, w and h are set; the rest keep the PatParams defaults, such as sp, ln and seed, which
// the expected values below read back.
PatParams pattern(const char* mode, std::uint32_t w = 32, std::uint32_t h = 32) {
  PatParams p;
  p.mode = mode;
  p.w = w;
  p.h = h;
  return p;
}

TEST(CpuField, GivesNothingForOtherModes) {
  // Near misses such as "rdx", "RD" and "r" must give nothing, so mode matching is exact and case
  // sensitive; modes like "cu", "fl", "bn" and "ed" also produce no field here.
  for (const char* mode : {"", "r", "rdx", "xx", "RD", "fl", "bn", "cu", "ed"}) {
    SCOPED_TRACE(mode);
    EXPECT_FALSE(cpu_field(pattern(mode)));
  }
}

TEST(CpuField, SpiralsAndRockerAtTheRaisedTileSize) {
  // A requested width of 4 comes back as 8 while the height of 300 is kept, so the expected data
  // is built at 8 x 300.
  const PatParams sp = pattern("sp", 4, 300);
  const auto f = cpu_field(sp);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->w, 8u);
  EXPECT_EQ(f->h, 300u);
  EXPECT_EQ(f->scale, 1.0f);
  const auto direct = spirals::spirals_field(8, 300, sp.sp, sp.seed);
  EXPECT_EQ(f->data, direct.values);
  EXPECT_EQ(f->status, std::to_string(direct.count) + " spirales");

  // The expected rocker data comes from a direct call with default RockerParams; the status "24
  // passages" here uses the tile height of 24.
  const auto bc = cpu_field(pattern("bc", 40, 24));
  ASSERT_TRUE(bc);
  EXPECT_EQ(bc->status, "24 passages");
  EXPECT_EQ(bc->data, rocker::rocker_field(40, 24, rocker::RockerParams{}, 1).values);
  EXPECT_EQ(bc->w, 40u);
  EXPECT_EQ(bc->h, 24u);
}

TEST(CpuField, LineScreensCountTheirLines) {
  const PatParams p = pattern("ln", 256, 256);
  const auto f = cpu_field(p);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->status, "43 lignes");
  EXPECT_EQ(f->w, 256u);
  EXPECT_EQ(f->h, 256u);
  EXPECT_EQ(f->scale, 1.0f);
  EXPECT_EQ(f->data, lines::lines_field(256, 256, p.ln, p.seed).values);
}

// A width of 100000 is cut to kMaxTileSide, and the data holds exactly kMaxTileSide * 8 values.
TEST(CpuField, TileSidesAreBounded) {
  const auto f = cpu_field(pattern("sp", 100000, 8));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->w, kMaxTileSide);
  EXPECT_EQ(f->data.size(), kMaxTileSide * 8);
}

TEST(CpuField, AmKeepsItsOwnSizeAndShowsTheShape) {
  PatParams p = pattern("am", 500, 20);
  p.am.shape = "diamond";
  const auto f = cpu_field(p);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->status, "diamond");
  // The requested 500 x 20 is ignored: the am field is always 64 x 64 here, and its status is the
  // shape name as given.
  EXPECT_EQ(f->w, 64u);
  EXPECT_EQ(f->h, 64u);
  EXPECT_EQ(f->data, am::am_field(p.am).values);
  p.am.shape = "bayer8";
  EXPECT_EQ(cpu_field(p)->status, "bayer8");
}

TEST(CpuField, ReactionDiffusionGridScaleAndSteps) {
  const struct {
    std::uint32_t tile;
    float size;
    std::size_t grid;
    float scale;
  } cases[] = {{256, 0.1f, 1024, 0.25f}, {256, 2.0f, 128, 2.0f}, {20, 2.0f, 16, 1.25f}, {256, 0.5f, 512, 0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tile << " size " << c.size);
    PatParams p = pattern("rd", c.tile, c.tile);
    p.size = c.size;
    const auto f = cpu_field(p, 0);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->w, c.grid);
    EXPECT_EQ(f->h, c.grid);
    EXPECT_EQ(f->scale, c.scale);
    EXPECT_TRUE(f->status.empty());
  }

  // time 0.05 runs the minimum of 100 steps; a cap of 50 lowers it.
  PatParams p = pattern("rd", 16, 16);
  p.size = 1.0f;
  p.time = 0.05f;
  // Size 1 on a 16 tile keeps the simulation grid at 16 x 16, so the field must equal simulate_cpu
  // run for exactly the expected step count.
  EXPECT_EQ(cpu_field(p)->data, rd::simulate_cpu(16, 16, p.seed, 100, p.seeds, p.noise, p.F, p.K, p.Dv));
  EXPECT_EQ(cpu_field(p, 50)->data, rd::simulate_cpu(16, 16, p.seed, 50, p.seeds, p.noise, p.F, p.K, p.Dv));
}

}  // namespace
}  // namespace quorvane_core
