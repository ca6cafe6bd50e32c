/*
 * Checks the ink model from text to lookup table. Hex text becomes sRGB, and sRGB becomes linear
 * light. solve finds per-ink coverages that reproduce a target colour on a paper colour. build_lut
 * tabulates those solves over an n by n by n RGB grid with four bytes per texel, and tone_bands
 * gives each ink a tone range by luminance. One build_lut test replays solve in the table's own
 * order, cold at the start of each row and then warm-started, so the tests fix that order of calls
 * as well as the results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/inks.h"

namespace quorvane_core::inks {
namespace {

constexpr Rgb kBlack = {0.0f, 0.0f, 0.0f};
constexpr Rgb kWhite = {1.0f, 1.0f, 1.0f};

// Maps byte values 0–255 to the 0–1 floats that hex_rgb returns, so 128 reads as 128/255.
Rgb bytes(int r, int g, int b) {
  return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f};
}

TEST(HexRgb, ParsesTheWrittenForms) {
  struct Case {
    const char* text;
    Rgb rgb;
  };
  // Three digits double each digit ("f80" is FF8800). Spaces, tabs and non-ASCII spaces are
  // trimmed. Any number of '#' or one '+' may lead. Other lengths read as a number, so "#12" is
  // blue 0x12 and four digits are not doubled. Eight digits keep the low three bytes, but a value
  // that needs more than 32 bits, as "#1FFFFFFFF" does, fails.
  const std::vector<Case> cases = {
      {"#FF8000", bytes(255, 128, 0)},
      {"ff8000", bytes(255, 128, 0)},
      {"f80", bytes(255, 136, 0)},
      {"  ##abc\t", bytes(0xAA, 0xBB, 0xCC)},
      {"\u00A0#abc\u3000", bytes(0xAA, 0xBB, 0xCC)},
      {"#12", bytes(0, 0, 0x12)},
      {"+ABC", bytes(0, 0x0A, 0xBC)},
      {"#12345678", bytes(0x34, 0x56, 0x78)},
      {"#00000000FFFFFF", bytes(255, 255, 255)},
      // Failures read as black.
      {"", kBlack},
      {"#", kBlack},
      {"+", kBlack},
      {"xyz", kBlack},
      {"-ABC", kBlack},
      {"#12 34", kBlack},
      {"#1FFFFFFFF", kBlack},
      {"#éé", kBlack},
      {"0x123456", kBlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Every failure returns black rather than an error, so black here covers both a parse of
    // "#000000" and any rejected text.
    EXPECT_EQ(hex_rgb(c.text), c.rgb);
  }
}

TEST(HexRgb, DoubleCharsDoublesWholeCharacters) {
  EXPECT_EQ(double_chars("abc"), "aabbcc");
  // Doubling works on whole UTF-8 characters, so the two-byte é is repeated whole rather than
  // split into broken bytes.
  EXPECT_EQ(double_chars("é1"), "éé11");
  EXPECT_EQ(double_chars(""), "");
}

TEST(SrgbToLinear, FollowsTheTransferFunction) {
  EXPECT_EQ(srgb_to_linear(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(srgb_to_linear(1.0f), 1.0f);
  // 0.04 lies on the linear toe of the sRGB curve and is divided by 12.92, while 0.5 lies on the
  // power segment and comes out near 0.214.
  EXPECT_FLOAT_EQ(srgb_to_linear(0.04f), 0.04f / 12.92f);
  EXPECT_NEAR(srgb_to_linear(0.5f), 0.21404f, 1e-5f);
}

TEST(LinearInks, TakesTheFirstFourInks) {
  const std::vector<std::string> hexes = {"#FFFFFF", "#000000", "#808080", "#FF0000", "#00FF00"};
  // Five hexes give four colours because the fifth is dropped.
  const std::vector<Rgb> lin = linear_inks(hexes);
  ASSERT_EQ(lin.size(), 4u);
  EXPECT_EQ(lin[0], kWhite);
  EXPECT_EQ(lin[1], kBlack);
  // #808080 is 128/255 in each channel before linearising.
  EXPECT_NEAR(lin[2][1], srgb_to_linear(128.0f / 255.0f), 1e-7f);
  EXPECT_EQ(lin[3], (Rgb{1.0f, 0.0f, 0.0f}));
}

TEST(SortByLuminance, BrightestFirstAndStableOnTies) {
  const std::vector<Rgb> colors = {{0.1f, 0.1f, 0.1f}, {0.0f, 1.0f, 0.0f}, {0.1f, 0.1f, 0.1f}, kWhite, kBlack};
  // Indices come back brightest first: white (3), then green (1), then the two equal greys in
  // their given order 0 and 2, then black (4).
  EXPECT_EQ(sort_by_luminance(colors), (std::vector<std::size_t>{3, 1, 0, 2, 4}));
  EXPECT_TRUE(sort_by_luminance({}).empty());
}

TEST(Solve, BlackInkOnWhiteCoversOneMinusTheGrey) {
  const std::vector<Rgb> inks = {kBlack};
  for (const float t : {0.0f, 0.05f, 0.2f, 0.5f, 0.9f}) {
    SCOPED_TRACE(t);
    // With black ink on white paper, grey t is reached by covering 1 - t, so t = 0.2 needs 0.8.
    // The tolerance of 3e-4 accepts a coverage near the exact root, not only the exact value.
    const std::vector<float> u = solve(inks, kWhite, {t, t, t});
    ASSERT_EQ(u.size(), 1u);
    EXPECT_NEAR(u[0], 1.0f - t, 3e-4f);
  }
  EXPECT_NEAR(solve(inks, kWhite, kWhite).at(0), 0.0f, 1e-6f);
}

TEST(Solve, TwoFilterInksSeparateIndependentChannels) {
  // A cyan-like ink absorbs only red, a magenta-like one only green: their
  // coverages are 1 - target red and 1 - target green.
  const std::vector<Rgb> inks = {{0.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}};
  // Each ink darkens one channel: target red 0.25 gives ink 0 a coverage of 1 - 0.25 = 0.75, and
  // target green 0.6 gives ink 1 a coverage of 0.4. Blue at 1.0 needs neither ink.
  const std::vector<float> u = solve(inks, kWhite, {0.25f, 0.6f, 1.0f});
  ASSERT_EQ(u.size(), 2u);
  EXPECT_NEAR(u[0], 0.75f, 3e-4f);
  EXPECT_NEAR(u[1], 0.4f, 3e-4f);
}

TEST(Solve, WarmStartIsUsedAndEmptyInksGiveNothing) {
  const std::vector<Rgb> inks = {kBlack};
  // Already at the answer: no step is taken.
  const std::vector<float> start = {0.5f};
  // A start that already solves the target must come back bit for bit equal.
  EXPECT_EQ(solve(inks, kWhite, {0.5f, 0.5f, 0.5f}, std::span<const float>(start)), start);
  EXPECT_TRUE(solve({}, kWhite, {0.5f, 0.5f, 0.5f}).empty());
}

TEST(Solve, UnreachableTargetsStayWithinRange) {
  // Target darker than full coverage can print, and a red target for a grey ink.
  const std::vector<Rgb> inks = {{0.5f, 0.5f, 0.5f}, {0.2f, 0.9f, 0.4f}};
  // Black is darker than full coverage of these inks allows, pure red cannot be matched, and 2.0
  // is brighter than the paper. Every coverage must still stay in [0, 1].
  for (const Rgb& target : {kBlack, Rgb{1.0f, 0.0f, 0.0f}, Rgb{2.0f, 2.0f, 2.0f}}) {
    for (const float v : solve(inks, kWhite, target)) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
  }
}

std::uint8_t texel(const InkLut& lut, std::uint32_t r, std::uint32_t g, std::uint32_t b, int ink) {
  // The table is n * n texels wide and n high. Row g holds n blocks, one for each b, and each
  // block holds n texels, one for each r, with four bytes per texel, one per ink. For n = 6, r =
  // 2, g = 1 and b = 3, the texel is 2 + 18 + 36 = 56, at bytes 224–227.
  return lut.data[4 * (r + lut.n * b + lut.n * lut.n * g) + ink];
}

// Rounds to the nearest byte, so coverage 0.5 gives 127.5, which rounds to 128.
int expected_byte(float coverage) { return static_cast<int>(std::round(coverage * 255.0f)); }

TEST(BuildLut, MatchesHandSolvedCoveragesAtItsGridPoints) {
  // Cyan-like and magenta-like filter inks on white: ink 0 follows red, ink 1 green.
  const std::vector<std::string> hexes = {"#00FFFF", "#FF00FF"};
  const std::uint32_t n = 6;
  const InkLut lut = build_lut(hexes, "#FFFFFF", n);
  EXPECT_EQ(lut.n, n);
  EXPECT_EQ(lut.width, n * n);
  EXPECT_EQ(lut.height, n);
  ASSERT_EQ(lut.data.size(), std::size_t{n} * n * n * 4);
  // Grid index i samples sRGB i / (n - 1) and then linearises it, so n = 6 samples 0, 0.2 and so
  // on up to 1.
  const auto lin = [n](std::uint32_t i) { return srgb_to_linear(static_cast<float>(i) / static_cast<float>(n - 1)); };
  for (std::uint32_t b : {0u, 5u}) {
    for (std::uint32_t g = 0; g < n; ++g) {
      for (std::uint32_t r = 0; r < n; ++r) {
        SCOPED_TRACE(testing::Message() << "r " << r << " g " << g << " b " << b);
        // One byte of slack lets the exact coverage and the table's own solve round to
        // neighbouring bytes.
        EXPECT_NEAR(texel(lut, r, g, b, 0), expected_byte(1.0f - lin(r)), 1);
        EXPECT_NEAR(texel(lut, r, g, b, 1), expected_byte(1.0f - lin(g)), 1);
        // With only two inks given, the bytes for inks 2 and 3 stay zero.
        EXPECT_EQ(texel(lut, r, g, b, 2), 0);
        EXPECT_EQ(texel(lut, r, g, b, 3), 0);
      }
    }
  }
  // White paper needs no ink.
  EXPECT_EQ(texel(lut, n - 1, n - 1, n - 1, 0), 0);
  EXPECT_EQ(texel(lut, n - 1, n - 1, n - 1, 1), 0);
}

TEST(BuildLut, EachRowStartsColdThenWarmStartsAlongRed) {
  // The table holds exactly the chain of solves: cold at r = 0, then from the
  // previous red step, restarted for every (b, g). Starting every solve cold,
  // or carrying the start across rows, changes some bytes.
  const std::vector<std::string> hexes = {"#00A0E9", "#E4007F", "#FFF100", "#1A1A1A"};
  const std::uint32_t n = 7;
  const InkLut lut = build_lut(hexes, "#F4EFE4", n);
  const std::vector<Rgb> inks = linear_inks(hexes);
  const Rgb paper_srgb = hex_rgb("#F4EFE4");
  // The paper, like the targets, is compared in linear light, so its sRGB channels are linearised
  // before solving.
  const Rgb paper = {srgb_to_linear(paper_srgb[0]), srgb_to_linear(paper_srgb[1]), srgb_to_linear(paper_srgb[2])};
  const auto lin = [n](std::uint32_t i) { return srgb_to_linear(static_cast<float>(i) / static_cast<float>(n - 1)); };
  for (std::uint32_t b = 0; b < n; ++b) {
    for (std::uint32_t g = 0; g < n; ++g) {
      std::vector<float> u;
      for (std::uint32_t r = 0; r < n; ++r) {
        const Rgb target = {lin(r), lin(g), lin(b)};
        // r = 0 is solved cold, and each later r starts from the previous r's coverages. u is a
        // fresh vector for each (b, g), so no start carries from one row to the next. Bytes must
        // match exactly.
        u = r == 0 ? solve(inks, paper, target) : solve(inks, paper, target, std::span<const float>(u));
        for (int i = 0; i < 4; ++i) {
          SCOPED_TRACE(testing::Message() << "r " << r << " g " << g << " b " << b << " ink " << i);
          EXPECT_EQ(texel(lut, r, g, b, i), expected_byte(u[static_cast<std::size_t>(i)]));
        }
      }
    }
  }
}

TEST(BuildLut, WhiteNeedsNoInkOnWhitePaper) {
  // Four inks darker than the paper in some channel; the fifth takes no part.
  const std::vector<std::string> hexes = {"#FFE800", "#FF48B0", "#0078BF", "#1A1A1A", "#00FF00"};
  const std::uint32_t n = 5;
  const InkLut lut = build_lut(hexes, "#FFFFFF", n);
  ASSERT_EQ(lut.data.size(), std::size_t{n} * n * n * 4);
  // Only the first four inks get bytes, and none of them is needed at white on white paper.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(texel(lut, n - 1, n - 1, n - 1, i), 0);
  // Black needs ink: the black ink is fully down.
  EXPECT_EQ(texel(lut, 0, 0, 0, 3), 255);
}

TEST(BuildLut, NoInksGiveZerosAndTinyGridsStayDefined) {
  const InkLut empty = build_lut({}, "#FFFFFF", 4);
  // With no inks, every one of the 4^3 texels still has four zero bytes.
  EXPECT_EQ(empty.data, std::vector<std::uint8_t>(4 * 4 * 4 * 4, 0));
  const std::vector<std::string> black = {"#000000"};
  const InkLut one = build_lut(black, "#FFFFFF", 1);
  // n = 1 gives a single texel, in which the black ink reaches 255.
  EXPECT_EQ(one.data, (std::vector<std::uint8_t>{255, 0, 0, 0}));
  // n = 0 gives an empty table.
  EXPECT_TRUE(build_lut(black, "#FFFFFF", 0).data.empty());
}

TEST(ToneBands, SpreadInksFromLightToDeepTones) {
  EXPECT_TRUE(tone_bands({}).empty());
  const std::vector<std::string> one = {"#FF0000"};
  // A single ink spans the whole range from 0 to 1.
  EXPECT_EQ(tone_bands(one), (std::vector<ToneBand>{{0.0f, 1.0f}}));

  // Given in the order black, white, red, yellow: luminance order white, yellow, red, black.
  const std::vector<std::string> four = {"#000000", "#FFFFFF", "#FF0000", "#FFFF00", "#808080"};
  const std::vector<ToneBand> bands = tone_bands(four);
  ASSERT_EQ(bands.size(), 4u);
  // Bands come back in input order but are placed by luminance rank k out of 4. lo runs 0.02 +
  // 0.43 * k / 3 and hi runs 0.55 + 0.42 * k / 3. So white (rank 0) gets 0.02–0.55 and black (rank
  // 3) gets 0.45–0.97.
  const std::vector<ToneBand> expected = {{0.45f, 0.97f}, {0.02f, 0.55f}, {0.02f + 0.43f * 2 / 3, 0.55f + 0.42f * 2 / 3},
                                          {0.02f + 0.43f / 3, 0.55f + 0.42f / 3}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(bands[i].lo, expected[i].lo, 1e-6f);
    EXPECT_NEAR(bands[i].hi, expected[i].hi, 1e-6f);
  }
  // Yellow has rank 1, so its lo is 0.02 + 0.43 / 3 ≈ 0.163.
  EXPECT_NEAR(bands[3].lo, 0.163f, 1e-3f);
  // Red has rank 2, so its hi is 0.55 + 0.42 * 2 / 3 = 0.83.
  EXPECT_NEAR(bands[2].hi, 0.83f, 1e-6f);
}

}  // namespace
}  // namespace quorvane_core::inks
