#include "core/lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/field.h"

namespace quorvane_core::lines {
namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

TEST(LinesField, LineCountIsWholePerTile) {
  struct Case {
    float period;
    std::size_t h;
    std::size_t count;
  };
  // period 1 counts as 2; 256 / 6 = 42.67 rounds to 43; 64 / 3 = 21.33; huge periods still give one line.
  for (const Case c : {Case{6.0f, 256, 43}, Case{1.0f, 256, 128}, Case{3.0f, 64, 21}, Case{1000.0f, 64, 1}}) {
    SCOPED_TRACE(c.period);
    LinesParams p;
    p.period = c.period;
    EXPECT_EQ(lines_field(32, c.h, p, 1).count, c.count);
  }
  EXPECT_EQ(lines_status(43), "43 lignes");
}

TEST(LinesField, PlainLinesAreCosinesDownTheTile) {
  const LinesField f = lines_field(20, 256, LinesParams{}, 1);
  ASSERT_EQ(f.values.size(), 20u * 256u);
  for (std::size_t y = 0; y < 256; ++y) {
    const float want = std::cos(two_pi * 43.0f * static_cast<float>(y) / 256.0f);
    for (std::size_t x = 0; x < 20; ++x) ASSERT_EQ(f.values[y * 20 + x], want) << x << "," << y;
  }
}

TEST(LinesField, CrossingLinesOnlyInTheTroughs) {
  LinesParams p;
  p.period = 8.0f;  // 8 lines on 64 rows: row 0 is a crest, row 4 a trough
  p.cross = 0.6f;
  const LinesField f = lines_field(64, 64, p, 1);
  // Crest: the base line alone.
  EXPECT_FLOAT_EQ(f.values[0 * 64 + 3], 1.0f);
  // Trough: vertical crossing lines, 64 / 8 = 8 across.
  EXPECT_NEAR(f.values[4 * 64 + 0], -1.0f + 0.6f - 0.3f, 1e-5f);
  EXPECT_NEAR(f.values[4 * 64 + 4], -1.0f - 0.6f - 0.3f, 1e-5f);

  LinesParams none = p;
  none.crossDir = "none";
  LinesParams off = p;
  off.cross = 0.0f;
  EXPECT_EQ(lines_field(64, 64, none, 1), lines_field(64, 64, off, 1));

  // A ratio of 0 or below counts as 1.
  for (const float r : {0.0f, -2.0f}) {
    LinesParams q = p;
    q.crossRatio = r;
    EXPECT_EQ(lines_field(64, 64, q, 1), f);
  }
  // Every direction other than "90", "45" and "none" is the third one.
  LinesParams d135 = p, other = p, d45 = p;
  d135.crossDir = "135";
  other.crossDir = "sideways";
  d45.crossDir = "45";
  EXPECT_EQ(lines_field(64, 64, d135, 1), lines_field(64, 64, other, 1));
  EXPECT_NE(lines_field(64, 64, d135, 1), lines_field(64, 64, d45, 1));
  EXPECT_NE(lines_field(64, 64, d45, 1), f);
}

TEST(LinesField, RoughnessDrawsFirstWhenTheWavesAreOff) {
  LinesParams plain;
  LinesParams rough = plain;
  rough.irregular = 0.5f;
  const std::size_t w = 48, h = 40;
  const LinesField a = lines_field(w, h, plain, 9);
  const LinesField b = lines_field(w, h, rough, 9);
  std::uint32_t state = seed_state(9, seed_lines);
  // wavScale 40: a noise grid of max(48 / 80, 1) x max(40 / 80, 1) cells.
  const std::vector<float> noise = toroidal_noise(w, h, state, 1.0f, 1.0f);
  for (std::size_t i = 0; i < noise.size(); ++i) ASSERT_EQ(b.values[i], a.values[i] + 0.5f * noise[i]);

  // Switching the waves on moves the roughness further down the sequence.
  LinesParams waved = rough;
  waved.wavAmp = 2.0f;
  LinesParams waved_plain = waved;
  waved_plain.irregular = 0.0f;
  const LinesField c = lines_field(w, h, waved, 9);
  const LinesField d = lines_field(w, h, waved_plain, 9);
  bool differs = false;
  for (std::size_t i = 0; i < noise.size(); ++i) {
    differs |= std::fabs((c.values[i] - d.values[i]) - 0.5f * noise[i]) > 1e-4f;
  }
  EXPECT_TRUE(differs);
}

TEST(LinesField, SeedsRepeatAndDifferByTheLow32Bits) {
  const LinesParams p = *lines_preset("burin");
  const LinesField a = lines_field(40, 32, p, 5);
  EXPECT_EQ(lines_field(40, 32, p, 5), a);
  EXPECT_EQ(lines_field(40, 32, p, 5 + (std::int64_t{3} << 32)), a);
  EXPECT_NE(lines_field(40, 32, p, 6), a);
}

TEST(ToroidalNoise, DrawsOneValuePerGridCellAndWrapsSeamlessly) {
  const std::size_t w = 60, h = 45;
  std::uint32_t state = 1234;
  // 2.5 rounds half away from zero: a 3 x 2 grid.
  const std::vector<float> n = toroidal_noise(w, h, state, 2.5f, 1.6f);
  EXPECT_EQ(state, 1234u + 6u * 0x6D2B79F5u);
  ASSERT_EQ(n.size(), w * h);
  // Cell corners hold the grid values: 2 r - 1 of the draws in row order.
  std::uint32_t s = 1234;
  const float g00 = 2.0f * static_cast<float>(mulberry32(s)) - 1.0f;
  const float g10 = 2.0f * static_cast<float>(mulberry32(s)) - 1.0f;
  EXPECT_EQ(n[0], g00);
  EXPECT_EQ(n[20], g10);  // x = 20 is the second grid column of three
  // The last column runs into the first as smoothly as any column into the next.
  float step_inside = 0.0f, step_seam = 0.0f;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x + 1 < w; ++x) {
      step_inside = std::max(step_inside, std::fabs(n[y * w + x + 1] - n[y * w + x]));
    }
    step_seam = std::max(step_seam, std::fabs(n[y * w] - n[y * w + w - 1]));
  }
  EXPECT_LE(step_seam, step_inside);
  for (const float v : n) {
    EXPECT_GE(v, -1.0f);
    EXPECT_LE(v, 1.0f);
  }
}

TEST(LinesPreset, NamesAreExact) {
  const std::optional<LinesParams> burin = lines_preset("burin");
  ASSERT_TRUE(burin);
  EXPECT_EQ(*burin, (LinesParams{"burin", 5.0f, 2.0f, 30.0f, 0.15f, 0.4f, "135", 1.4f}));
  EXPECT_EQ(*lines_preset("fine"), LinesParams{});
  for (const char* name : {"wavy", "hatch", "woodcut", "diagonal"}) {
    ASSERT_TRUE(lines_preset(name)) << name;
    EXPECT_EQ(lines_preset(name)->preset, name);
  }
  EXPECT_EQ(lines_preset("diagonal")->crossDir, "45");
  EXPECT_FALSE(lines_preset("Fine"));
  EXPECT_FALSE(lines_preset(""));
}

}  // namespace
}  // namespace quorvane_core::lines
