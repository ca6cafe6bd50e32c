/*
 * Tests of the inks card's tables and text helpers: the paper and spot-ink colour tables, the ink
 * added by default, the parsing of a typed colour, the plate view choices and their parsing, and
 * when the underbase option shows. Each helper is called directly with values built in the test,
 * without any GUI.
 */
#include "app/ui/inks_card.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quorvane::panels {
namespace {

TEST(InkTables, ColoursAreUpperCaseHexWithDistinctNames) {
  // A colour passes when typed_ink_hex returns it unchanged, which needs whole, upper-case hex. A
  // repeated name fails the set insertion.
  const auto check = [](std::span<const NamedColour> colours) {
    std::set<std::string_view> names;
    for (const NamedColour& c : colours) {
      SCOPED_TRACE(std::string(c.name));
      EXPECT_EQ(typed_ink_hex(c.hex), std::optional<std::string>(std::string(c.hex)));
      EXPECT_TRUE(names.insert(c.name).second);
    }
  };
  check(paper_swatches);
  check(spot_ink_palette);
  // These checks pin the order of both tables, since other code picks entries by index.
  EXPECT_EQ(paper_swatches[3].hex, "#C8A878");
  EXPECT_EQ(paper_swatches[3].name, "Kraft");
  EXPECT_EQ(spot_ink_palette.front().name, "Black");
  EXPECT_EQ(spot_ink_palette.back().name, "Yellow (process)");
  // colour_options keeps the table's nine entries in order, with the hex as each option's value.
  const std::vector<widgets::ComboOption> options = colour_options(paper_swatches);
  ASSERT_EQ(options.size(), 9u);
  EXPECT_EQ(options[8].value, "#141414");
  EXPECT_EQ(options[8].label, "Noir");
}

TEST(InkTables, TheAddedInkIsBlackAt15Degrees) {
  // The whole Ink is compared, so the name, the hex and the 15 degree angle must all match.
  EXPECT_EQ(added_spot_ink(), (quorvane_core::params::Ink{"Black", "#000000", 15.0f}));
}

// Only seven characters with six hex digits after the first are taken; lower case comes out upper
// case.
TEST(InkText, OnlyAWholeColourIsTakenAndInUpperCase) {
  const struct {
    std::string text;
    std::optional<std::string> stored;
  } cases[] = {
      {"#c8a878", "#C8A878"},
      {"#C8A878", "#C8A878"},
      {"#ab", std::nullopt},
      {"#abc", std::nullopt},
      {"#12345", std::nullopt},
      {"#1234567", std::nullopt},
      {"#00gg00", std::nullopt},
      {"", std::nullopt},
      {"x00ff00", "X00FF00"},  // the first character is not checked
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(typed_ink_hex(c.text), c.stored);
  }
}

// -1 stands for the composite. Empty text, trailing junk and values beyond 32 bits all fall back
// to it.
TEST(PlateView, ChoicesReadAsSignedIntegersAndAnythingElseAsComposite) {
  const struct {
    std::string text;
    std::int32_t value;
  } cases[] = {{"-1", -1}, {"0", 0}, {"3", 3}, {"", -1}, {"x", -1}, {"2x", -1}, {"99999999999", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(plate_view_value(c.text), c.value);
  }
}

// The composite comes first as -1, then one entry per plate numbered from 0.
TEST(PlateView, EntriesAreTheCompositeThenEveryPlate) {
  const shell::I18n texts(shell::Lang::En);
  ImgParams cmyk;
  cmyk.mode = "cmyk";
  const auto labels = [](const std::vector<widgets::ComboOption>& options) {
    std::vector<std::string> out;
    for (const auto& o : options) out.push_back(o.value + "=" + o.label);
    return out;
  };
  EXPECT_EQ(labels(plate_view_options(texts, cmyk)),
            (std::vector<std::string>{"-1=Composite", "0=C", "1=M", "2=Y", "3=K"}));
  ImgParams spot;
  spot.mode = "spot";
  spot.under = true;
  // A default ImgParams carries two spot inks, and the underbase adds a plate after them.
  const auto spot_labels = labels(plate_view_options(texts, spot));
  ASSERT_EQ(spot_labels.size(), 4u);  // two inks and the underbase
  EXPECT_EQ(spot_labels[1], "0=Fluorescent_Pink");  // the plates' file-safe names
  EXPECT_EQ(spot_labels[2], "1=Blue");
}

// "k" and "cmyk" never show the underbase. The other modes show it with zero to three inks and
// hide it from four inks on.
TEST(Underbase, ShowsOutsideTheOneInkAndProcessModesWithFewerThanFourInks) {
  const struct {
    std::string mode;
    std::size_t inks;
    bool shown;
  } cases[] = {{"k", 1, false},    {"cmyk", 1, false}, {"spot", 0, true}, {"spot", 3, true},
               {"spot", 4, false}, {"spot", 5, false}, {"duo", 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + " with " + std::to_string(c.inks));
    ImgParams img;
    img.mode = c.mode;
    // Every ink is a copy of the added one, because only the count matters here.
    img.inks.assign(c.inks, added_spot_ink());
    EXPECT_EQ(underbase_shown(img), c.shown);
  }
}

}  // namespace
}  // namespace quorvane::panels
