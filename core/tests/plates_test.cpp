/*
 * Tests how ImgParams turns into plates. The ink mode ("k", "cmyk", "spot", with any other text
 * counted as spot), the spot ink list and the underbase flag together set the plate count, the
 * plate names, the ink colours and the four screen angles. Two small builders, with_inks and mode,
 * make the inputs, and table-driven cases check each derived function against the same
 * expectations. The last test covers warp_order_clean, which turns a stored stage list into one
 * holding each warp stage exactly once.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/inks.h"
#include "core/plates.h"

namespace quorvane_core::params {
namespace {

using Names = std::vector<std::string>;
using Angles = std::array<float, 4>;

// Spot-mode params holding the given inks and underbase flag, with every other field at its
// default.
ImgParams with_inks(std::vector<Ink> inks, bool under = false) {
  ImgParams p;
  p.mode = "spot";
  p.inks = std::move(inks);
  p.under = under;
  return p;
}

// colors lists one entry per ink plate only, so the underbase plate never adds a colour, for
// example two plates but one colour in "k with underbase". angles always has four slots, and
// unused ones are 0.
struct PlateCase {
  const char* name;
  ImgParams params;
  unsigned count;
  Names names;
  std::vector<std::string> colors;  // hex texts of the expected ink colours
  Angles angles;
};

// The angle of 12 shows up as the first plate angle in "k" mode, and "cmyk" ignores it in favour
// of fixed angles.
ImgParams mode(const char* m, bool under) {
  ImgParams p;
  p.mode = m;
  p.under = under;
  p.angle = 12.0f;
  return p;
}

// A spot ink's third field becomes its plate angle, and the underbase plate always gets 22.5. Spot
// inks are cut to four plates, and the underbase is added only while fewer than four ink plates
// exist. "cmyk" has fixed names, colours and angles and never takes an underbase.
TEST(Plates, DeriveCountNamesColoursAndAnglesFromTheInkMode) {
  const Ink a{"A", "#112233", 10.0f};
  const Ink b{"B", "#445566", 20.0f};
  const Ink c{"C", "#778899", 30.0f};
  const Ink d{"D", "#AABBCC", 40.0f};
  const Ink e{"E", "#DDEEFF", 50.0f};
  const std::vector<PlateCase> cases = {
      {"default", ImgParams{}, 1, {"trame"}, {"#000000"}, {0, 0, 0, 0}},
      {"k with underbase", mode("k", true), 2, {"trame", "Blanc"}, {"#000000"}, {12, 22.5f, 0, 0}},
      {"cmyk ignores underbase",
       mode("cmyk", true),
       4,
       {"C", "M", "Y", "K"},
       {"#00A0E9", "#E4007F", "#FFF100", "#1A1A1A"},
       {15, 75, 0, 45}},
      {"default spot inks",
       mode("spot", false),
       2,
       {"Fluorescent_Pink", "Blue"},
       {"#FF48B0", "#0078BF"},
       {45, 75, 0, 0}},
      {"default spot inks with underbase",
       mode("spot", true),
       3,
       {"Fluorescent_Pink", "Blue", "Blanc"},
       {"#FF48B0", "#0078BF"},
       {45, 75, 22.5f, 0}},
      {"five inks make four plates, no underbase",
       with_inks({a, b, c, d, e}, true),
       4,
       {"A", "B", "C", "D"},
       {"#112233", "#445566", "#778899", "#AABBCC"},
       {10, 20, 30, 40}},
      {"four inks leave no room for the underbase",
       with_inks({a, b, c, d}, true),
       4,
       {"A", "B", "C", "D"},
       {"#112233", "#445566", "#778899", "#AABBCC"},
       {10, 20, 30, 40}},
      {"one ink, underbase is plate 1", with_inks({a}, true), 2, {"A", "Blanc"}, {"#112233"}, {10, 22.5f, 0, 0}},
      {"unknown mode counts as spot", [&] {
         // A lambda builds params whose mode text matches no known mode, to show it is handled as
         // spot.
         ImgParams p = with_inks({a, b});
         p.mode = "duo";
         return p;
       }(),
       2, {"A", "B"}, {"#112233", "#445566"}, {10, 20, 0, 0}},
  };
  for (const PlateCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(n_plates_total(c.params), c.count);
    EXPECT_EQ(plate_names(c.params), c.names);
    std::vector<std::array<float, 3>> colors;
    for (const std::string& hex : c.colors) colors.push_back(inks::hex_rgb(hex));
    EXPECT_EQ(ink_colors(c.params), colors);
    EXPECT_EQ(plate_angles(c.params), c.angles);
  }
}

// In every case with an underbase, its index equals the ink plate count, so it always comes right
// after the ink plates. It is absent for "cmyk" and whenever four ink plates are already used.
// Spot mode with no inks still counts one ink plate.
TEST(Plates, InkPlatesAndTheUnderbaseAfterThem) {
  struct Case {
    const char* mode;
    std::size_t inks;
    bool under;
    unsigned ink_plates;
    std::optional<unsigned> underbase;
  };
  const Case cases[] = {
      {"cmyk", 0, false, 4, std::nullopt}, {"cmyk", 2, true, 4, std::nullopt}, {"k", 0, false, 1, std::nullopt},
      {"k", 5, true, 1, 1u},               {"spot", 0, false, 1, std::nullopt}, {"spot", 0, true, 1, 1u},
      {"spot", 1, true, 1, 1u},            {"spot", 3, true, 3, 3u},            {"spot", 4, true, 4, std::nullopt},
      {"spot", 6, true, 4, std::nullopt},  {"spot", 6, false, 4, std::nullopt}, {"duo", 2, true, 2, 2u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mode << ", " << c.inks << " inks" << (c.under ? ", underbase" : ""));
    ImgParams p;
    p.mode = c.mode;
    // Default-constructed inks are enough here, because only their number affects the counts.
    p.inks.resize(c.inks);
    p.under = c.under;
    EXPECT_EQ(ink_plate_count(p), c.ink_plates);
    EXPECT_EQ(underbase_index(p), c.underbase);
    EXPECT_EQ(n_plates_total(p), c.ink_plates + (c.underbase ? 1u : 0u));
    if (c.underbase) {
      EXPECT_EQ(plate_names(p).at(*c.underbase), "Blanc");
    }
  }
}

// Default params are in "k" mode. The single colour comes from inkK as RGB fractions, so "#FF8000"
// gives 1, 128/255 and 0.
TEST(Plates, KModeColourIsInkK) {
  ImgParams p;
  p.inkK = "#FF8000";
  EXPECT_EQ(ink_colors(p), (std::vector<std::array<float, 3>>{{1.0f, 128.0f / 255.0f, 0.0f}}));
}

// Each character that is not a letter, a number or "-" is replaced by "_" one for one: "Riso #1"
// gives "Riso__1", and a blank name of two spaces stays two underscores. Only an empty name falls
// back to "encre" plus the 1-based plate number.
TEST(Plates, SpotNamesAreNumberedWhenEmptyAndSafeForFileNames) {
  const ImgParams p = with_inks({{"Riso #1", "#000000", 0.0f},
                                 {"  ", "#000000", 0.0f},
                                 {"", "#000000", 0.0f},
                                 {"Crème-Brûlée/2", "#000000", 0.0f}});
  EXPECT_EQ(plate_names(p), (Names{"Riso__1", "__", "encre3", "Crème-Brûlée_2"}));
}

// The four-byte emoji becomes a single "_", so replacement works per code point rather than per
// byte.
TEST(Plates, NamesKeepNonLatinLettersAndNumbers) {
  // Greek, CJK and Arabic-Indic digits are letters or numbers; the emoji is not.
  const ImgParams p = with_inks({{"Ωμέγα 墨 ٣", "#000000", 0.0f}, {"x\xF0\x9F\x8E\xA8y", "#000000", 0.0f}});
  EXPECT_EQ(plate_names(p), (Names{"Ωμέγα_墨_٣", "x_y"}));
}

// Without inks, spot mode still makes one plate named "plaque1", with no colours and all angles 0.
// The underbase then becomes plate 1, named "Blanc", at 22.5.
TEST(Plates, SpotWithoutInksStillNamesEveryPlate) {
  ImgParams p = with_inks({});
  EXPECT_EQ(n_plates_total(p), 1u);
  EXPECT_EQ(plate_names(p), (Names{"plaque1"}));
  EXPECT_TRUE(ink_colors(p).empty());
  EXPECT_EQ(plate_angles(p), (Angles{0, 0, 0, 0}));

  p.under = true;
  EXPECT_EQ(n_plates_total(p), 2u);
  EXPECT_EQ(plate_names(p), (Names{"plaque1", "Blanc"}));
  EXPECT_EQ(plate_angles(p), (Angles{0, 22.5f, 0, 0}));
}

// For every mode, 0 to 5 inks and both underbase settings, the name list is as long as the plate
// count, which never exceeds four.
TEST(Plates, NameListAlwaysMatchesThePlateCount) {
  for (const char* m : {"k", "cmyk", "spot", "other"}) {
    for (std::size_t n = 0; n <= 5; ++n) {
      for (const bool under : {false, true}) {
        ImgParams p = with_inks(std::vector<Ink>(n), under);
        p.mode = m;
        SCOPED_TRACE(std::string(m) + " inks " + std::to_string(n) + (under ? " under" : ""));
        EXPECT_EQ(plate_names(p).size(), n_plates_total(p));
        EXPECT_LE(n_plates_total(p), 4u);
      }
    }
  }
}

// Stored names are matched without regard to case and written in lower case. Repeats after the
// first are dropped, and so are unknown or empty entries. Missing stages are then appended in the
// default order mirror, polar, cells, slices, flow.
TEST(WarpOrder, HoldsEachStageOnceInStoredOrder) {
  struct Case {
    const char* name;
    Names stored;
    Names clean;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {"mirror", "polar", "cells", "slices", "flow"}},
      {"partial", {"flow", "mirror"}, {"flow", "mirror", "polar", "cells", "slices"}},
      {"repeat and wrong case", {"polar", "polar", "Mirror"}, {"polar", "mirror", "cells", "slices", "flow"}},
      {"repeat after another stage",
       {"cells", "flow", "cells", "slices", "polar", "mirror"},
       {"cells", "flow", "slices", "polar", "mirror"}},
      {"unknown entries dropped", {"blur", "slices", "", "echo"}, {"slices", "mirror", "polar", "cells", "flow"}},
      {"full reversed", {"flow", "slices", "cells", "polar", "mirror"}, {"flow", "slices", "cells", "polar", "mirror"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImgParams p;
    p.warpOrder = c.stored;
    EXPECT_EQ(warp_order_clean(p), c.clean);
  }
}

}  // namespace
}  // namespace quorvane_core::params
