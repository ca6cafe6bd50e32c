/*
 * Tests the self-test's helpers: counting coloured pixels, ink coverage per plate with its
 * rounding and list format, the plausible coverage band, and the video round trip. The round-trip
 * tests pass small shell scripts as the ffmpeg path. They capture the report in an in-memory
 * stream and check that a failing or silent encoder counts as one failed check, while a missing
 * encoder or probe ends with an error.
 */
#include "app/shell/selftest.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/io/image.h"
#include "app/tests/temp_dir.h"

namespace quorvane::shell::selftest {
namespace {

namespace fs = std::filesystem;

TEST(ColourPixels, CountsRedGreenOrGreenBlueDifferencesAboveForty) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> rgba;
    std::size_t want;
  };
  // A pixel counts when |r - g| > 40 or |g - b| > 40. Input is read in 4-byte steps, and r - b is
  // never compared.
  const Case cases[] = {
      {"empty", {}, 0},
      {"grey", {128, 128, 128, 255}, 0},
      {"red-green 41", {141, 100, 100, 255}, 1},
      {"red-green 40 is not enough", {140, 100, 100, 255}, 0},
      {"green-blue 41, either sign", {100, 100, 59, 255, 100, 100, 141, 0}, 2},
      {"red-blue alone is not looked at", {200, 170, 140, 255}, 0},
      {"alpha is not looked at", {0, 0, 0, 0, 0, 255, 0, 0}, 1},
      {"a trailing partial pixel is ignored", {0, 255, 0, 255, 0, 255}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(count_colour_pixels(c.rgba), c.want);
  }
}

TEST(Coverage, PercentPerPlateInWholeNumbersOrTenths) {
  // 8 pixels: 1, 3 and 8 of them ink; 3 pixels: 1 and 2 of them ink
  const std::vector<std::vector<std::uint8_t>> eighths = {
      {0, 255, 255, 255, 255, 255, 255, 255}, {0, 0, 0, 1, 127, 255, 255, 255}, std::vector<std::uint8_t>(8, 0)};
  // Only 0 is ink here, since the value 1 is not: 1/8 = 12.5 % rounds to 13 and 3/8 = 37.5 %
  // rounds to 38.
  EXPECT_EQ(plate_coverage_percent(eighths, 4, 2), (std::vector<double>{13.0, 38.0, 100.0}));  // halves away from 0
  EXPECT_EQ(plate_coverage_tenths(eighths, 4, 2), (std::vector<double>{12.5, 37.5, 100.0}));
  const std::vector<std::vector<std::uint8_t>> thirds = {{0, 9, 9}, {0, 0, 9}};
  // 1/3 and 2/3 rounded to tenths give 33.3 and 66.7.
  EXPECT_EQ(plate_coverage_tenths(thirds, 3, 1), (std::vector<double>{33.3, 66.7}));
  EXPECT_EQ(percent_list(plate_coverage_tenths(thirds, 3, 1)), "[33.3, 66.7]");
  // No pixels gives a share of 0 instead of dividing by zero.
  EXPECT_DOUBLE_EQ(ink_share({}, 0), 0.0);
}

TEST(Coverage, ListsKeepOneDecimalAtLeast) {
  // Whole values still print one decimal, and entries are joined by ", " inside brackets.
  EXPECT_EQ(percent_list(std::vector<double>{23.0, 41.0, 67.0}), "[23.0, 41.0, 67.0]");
  EXPECT_EQ(percent_list(std::vector<double>{37.5, 12.0}), "[37.5, 12.0]");
  EXPECT_EQ(percent_list(std::vector<double>{0.0, 100.0}), "[0.0, 100.0]");
  EXPECT_EQ(percent_list(std::vector<double>{}), "[]");
}

TEST(Coverage, PlausibleOnlyStrictlyInsideFifteenToEightyFivePercent) {
  // 15 and 85 % as the shares the self-test computes: ink pixels over all pixels
  EXPECT_FALSE(coverage_plausible(15.0 / 100.0));
  EXPECT_FALSE(coverage_plausible(85.0 / 100.0));
  EXPECT_TRUE(coverage_plausible(151.0 / 1000.0));
  EXPECT_TRUE(coverage_plausible(849.0 / 1000.0));
  EXPECT_FALSE(coverage_plausible(0.0));
  EXPECT_FALSE(coverage_plausible(1.0));
}

// The clip round trip with stand-ins for the encoder.
class VideoRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    // open_memstream writes to a growing memory buffer, and text_ and size_ are updated on each
    // flush or close.
    report_ = open_memstream(&text_, &size_);
    ASSERT_NE(report_, nullptr);
  }
  void TearDown() override {
    if (report_ != nullptr) std::fclose(report_);
    // The buffer belongs to the caller even after fclose; free does nothing if it stayed null.
    std::free(text_);
  }
  fs::path script(const std::string& name, const std::string& body) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    // owner_all makes the script executable so it can be run as the encoder.
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  quorvane_core::Result<int> run(const fs::path& ffmpeg) {
    return video_round_trip(dir_, 2, 1, pixels_, ffmpeg, std::nullopt, 16384, report_);
  }
  std::string report() {
    std::fflush(report_);
    return std::string(text_, size_);
  }

  const test::TempDir temp_{"selftest-test"};
  const fs::path dir_ = temp_.path();
  std::FILE* report_ = nullptr;
  char* text_ = nullptr;
  std::size_t size_ = 0;
  // Two opaque pixels, red then blue, for a 2 x 1 picture.
  const std::vector<std::uint8_t> pixels_ = {255, 0, 0, 255, 0, 0, 255, 255};
};

TEST_F(VideoRoundTrip, AnEncoderThatFailsIsOneFailedCheck) {
  const auto failed = run(script("ffmpeg", "exit 1"));
  ASSERT_TRUE(failed.ok()) << failed.error();
  // A failing encoder gives an ok result holding one failed check, not an error.
  EXPECT_EQ(*failed, 1);
  EXPECT_EQ(report(), "  vid\u00e9o: ffmpeg n'a pas produit le clip (ignor\u00e9)\n");
  // the picture it was given is a 2 x 1 RGB PNG
  const auto still = image::load_image_rgba(dir_ / "demo_src.png");
  ASSERT_TRUE(still.ok()) << still.error();
  EXPECT_EQ(still->pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
}

TEST_F(VideoRoundTrip, AnEncoderThatWritesNoClipFailsEvenWithAnOldClipThere) {
  // A clip.mp4 left from before, with an encoder that exits 0 and writes nothing, is still a
  // failure: an existing file is not taken as the new clip.
  std::ofstream(dir_ / "clip.mp4") << "left by an earlier run";
  const auto failed = run(script("ffmpeg", "exit 0"));
  ASSERT_TRUE(failed.ok()) << failed.error();
  EXPECT_EQ(*failed, 1);
  EXPECT_EQ(report(), "  vid\u00e9o: ffmpeg n'a pas produit le clip (ignor\u00e9)\n");
}

TEST_F(VideoRoundTrip, EndsWhenTheEncoderCannotStartOrTheProbeFails) {
  // An encoder that cannot start ends the round trip with an error instead of a count.
  EXPECT_FALSE(run(dir_ / "no-such-ffmpeg").ok());
  // the encoder writes a clip, but there is no ffprobe to read it
  const auto unprobed = run(script("ffmpeg", "for a; do last=$a; done; echo x > \"$last\""));
  ASSERT_FALSE(unprobed.ok());
  EXPECT_EQ(unprobed.error(), "ffprobe introuvable");
}

}  // namespace
}  // namespace quorvane::shell::selftest
