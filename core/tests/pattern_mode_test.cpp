/*
 * Tests the two-way mapping between the two-letter mode texts and PatternMode values, and which
 * modes screen from the image. A table covers every known text, and a second test covers texts
 * that must map to Unknown. pattern_mode is checked both on a bare string and on a PatParams,
 * where it reads the mode field.
 */
#include "core/pattern_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane_core::params {
namespace {

// All nine texts round-trip through pattern_mode and pattern_mode_text. Of them, only "fl" and
// "ed" report screens_from_image as true.
TEST(PatternMode, EveryTextOfTheFilesAndBack) {
  struct Case {
    const char* text;
    PatternMode mode;
    bool from_image;
  };
  const Case cases[] = {
      {"rd", PatternMode::ReactionDiffusion, false}, {"ln", PatternMode::Lines, false},
      {"sp", PatternMode::Spirals, false},           {"bc", PatternMode::Rocker, false},
      {"fl", PatternMode::Flow, true},               {"am", PatternMode::Am, false},
      {"ed", PatternMode::ErrorDiffusion, true},     {"bn", PatternMode::BlueNoise, false},
      {"cu", PatternMode::Custom, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(pattern_mode(c.text), c.mode);
    EXPECT_EQ(pattern_mode_text(c.mode), c.text);
    EXPECT_EQ(screens_from_image(c.mode), c.from_image);
    PatParams pat;
    pat.mode = c.text;
    EXPECT_EQ(pattern_mode(pat), c.mode);
  }
  // The default pattern is reaction-diffusion.
  EXPECT_EQ(pattern_mode(PatParams{}), PatternMode::ReactionDiffusion);
}

// Matching is exact. Another case, surrounding spaces, a prefix, an extension and an embedded NUL
// byte all give Unknown, and Unknown maps back to an empty text.
TEST(PatternMode, OtherTextsAreUnknownAndTileBuilt) {
  // The three-byte string is built with an explicit length so that the NUL stays inside the text
  // instead of ending it.
  for (const std::string& text : std::vector<std::string>{"", "RD", "Fl", "rd ", " ed", "cus", "r", std::string("e\0d", 3)}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(pattern_mode(text), PatternMode::Unknown);
  }
  EXPECT_EQ(pattern_mode_text(PatternMode::Unknown), "");
  EXPECT_FALSE(screens_from_image(PatternMode::Unknown));
}

}  // namespace
}  // namespace quorvane_core::params
