// The parameter records: defaults, JSON forms and the debug text of the
// error-diffusion settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json/record.h"
#include "core/params.h"

namespace {

namespace json = quorvane_core::json;
namespace params = quorvane_core::params;
using params::PatParams;

// Turns a parse result into "<ok>" on success or into its error text, so that one EXPECT_EQ can
// check an exact message and a mismatch shows readably either way.
template <class R>
std::string read_error(std::string_view text) {
  const auto r = json::from_text<R>(text);
  return r ? std::string("<ok>") : r.error();
}

// Each default record is written with its keys in field order and every float with a decimal part,
// for example 6.0 for 6. Changing a default value or the order of fields changes these texts.
TEST(GeneratorRecords, DefaultCompactTexts) {
  EXPECT_EQ(json::to_compact(quorvane_core::flow::FlowParams{}),
            R"({"sep":6.0,"smooth":8.0,"blur":2.0,"cross":0.0,"crossRatio":1.0,"maxLen":600.0,"cohPow":1.0})");
  EXPECT_EQ(json::to_compact(quorvane_core::lines::LinesParams{}),
            R"({"preset":"fine","period":6.0,"wavAmp":0.0,"wavScale":40.0,"irregular":0.0,"cross":0.0,)"
            R"("crossDir":"90","crossRatio":1.0})");
  EXPECT_EQ(json::to_compact(quorvane_core::spirals::SpiralParams{}),
            R"({"preset":"pinwheels","arms":3.0,"armsRandom":false,"wrap":8.0,"wrapRandom":false,"dir":"random",)"
            R"("align":false,"spacing":48.0,"radius":30.0})");
  EXPECT_EQ(json::to_compact(quorvane_core::rocker::RockerParams{}),
            R"({"preset":"classic","passes":24.0,"pitch":4.0,"bite":1.0,"width":0.32,"elong":1.6,"jitter":0.25,)"
            R"("depthVar":0.35})");
  EXPECT_EQ(json::to_compact(quorvane_core::am::AmParams{}), R"({"shape":"round","cell":8.0,"aspect":1.6})");
  EXPECT_EQ(json::to_compact(quorvane_core::dither::DitherParams{}),
            R"({"algo":"fs","serpentine":true,"strength":1.0})");
  EXPECT_EQ(json::to_compact(quorvane_core::bluenoise::BlueParams{}), R"({"sigma":1.5})");
  EXPECT_EQ(json::to_compact(quorvane_core::bluenoise::CustomParams{}), R"({"equalize":true})");
}

TEST(GeneratorRecords, ReadingFillsFromDefaultsAndRefusesWrongTypes) {
  using quorvane_core::lines::LinesParams;
  using quorvane_core::spirals::SpiralParams;
  // An empty object gives the defaults, because missing keys keep their default values.
  EXPECT_EQ(json::from_text<LinesParams>("{}").value(), LinesParams{});
  LinesParams eight;
  eight.period = 8.0f;
  // An integer literal is accepted for a float field, and only that one field changes.
  EXPECT_EQ(json::from_text<LinesParams>(R"({"period": 8})").value(), eight);
  // The array form is positional: "wavy" fills preset, 3 fills period and 2 fills wavAmp. The
  // fields after the last element keep their defaults.
  const auto short_array = json::from_text<LinesParams>(R"(["wavy", 3, 2])");
  ASSERT_TRUE(short_array);
  EXPECT_EQ(short_array->preset, "wavy");
  EXPECT_EQ(short_array->wavAmp, 2.0f);
  EXPECT_EQ(short_array->wavScale, 40.0f);
  EXPECT_EQ(short_array->crossRatio, 1.0f);
  // Eight elements fill every field of LinesParams. A ninth is refused as trailing characters
  // rather than ignored.
  EXPECT_TRUE(json::from_text<LinesParams>(R"(["a",1,2,3,4,5,"45",6])"));
  EXPECT_EQ(read_error<LinesParams>(R"(["a",1,2,3,4,5,"45",6,7])"), "trailing characters at line 1 column 23");
  // Integers are accepted for float fields but not for booleans. Errors give the line and column
  // where the value ends.
  EXPECT_EQ(read_error<SpiralParams>(R"({"armsRandom": 1})"),
            "invalid type: integer `1`, expected a boolean at line 1 column 16");
  EXPECT_EQ(json::from_text<SpiralParams>(R"({"arms": 5})")->arms, 5.0f);
  EXPECT_EQ(read_error<LinesParams>(R"({"crossDir": 90})"),
            "invalid type: integer `90`, expected a string at line 1 column 15");
  // A top-level value that is neither an object nor an array is refused, and the message names the
  // expected struct.
  EXPECT_EQ(read_error<LinesParams>("true"), "invalid type: boolean `true`, expected struct LinesParams at line 1 column 4");
}

// seed accepts the full signed 64-bit range, and one past either end fails. w accepts the unsigned
// 32-bit range, and negatives fail. Any literal with a fraction or exponent is refused even when
// its value is whole, such as 1e3 or 256.0.
TEST(PatParamsJson, SeedsAndTileSidesKeepTheirIntegerRanges) {
  PatParams p;
  p.seed = -5;
  const std::string text = json::to_compact(p);
  // The seed is written as a bare integer, with no decimal part as float fields get, followed by
  // more fields.
  EXPECT_NE(text.find(R"("seed":-5,)"), std::string::npos);
  EXPECT_EQ(json::from_text<PatParams>(text)->seed, -5);
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"seed": 9223372036854775807})", true}, {R"({"seed": -9223372036854775808})", true},
      {R"({"seed": 9223372036854775808})", false}, {R"({"seed": -9223372036854775809})", false},
      {R"({"seed": 1.5})", false},                {R"({"seed": 1e3})", false},
      {R"({"w": 4294967295})", true},             {R"({"w": 4294967296})", false},
      {R"({"w": -1})", false},                    {R"({"w": 2.5})", false},
      {R"({"w": 256.0})", false},                 {R"({"dotArea": 0})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(json::from_text<PatParams>(c.text).ok(), c.ok) << c.text;
}

// Reading one key yields the defaults with only that field changed.
TEST(PatParamsJson, OneKeyChangesOneFieldAndModesKeepOtherSettings) {
  const auto ln = json::from_text<PatParams>(R"({"mode": "ln"})");
  ASSERT_TRUE(ln);
  PatParams want;
  want.mode = "ln";
  EXPECT_EQ(*ln, want);

  // Switching mode from "sp" to "rd" leaves the spiral settings alone, and writing and reading
  // keep sp.arms and F even when mode is "rd". The whole record is written whatever the mode.
  PatParams p;
  p.sp.arms = 7.0f;
  p.F = 0.03f;
  p.mode = "sp";
  p.mode = "rd";
  const auto back = json::from_text<PatParams>(json::to_compact(p));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sp.arms, 7.0f);
  EXPECT_EQ(back->F, 0.03f);
}

// Strings are quoted with \", \\, \t and \n escaped. Floats use the shortest text that reads back,
// with ".0" added to whole values. Very small or large values use exponents (1e-5, 1e16), while
// 123456.0 and 0.0001 stay plain. The sign of -0.0 is kept, and NaN and -inf are spelled out.
TEST(DitherParams, DebugText) {
  const struct {
    const char* algo;
    bool serpentine;
    float strength;
    const char* text;
  } cases[] = {
      {"fs", true, 1.0f, R"(DitherParams { algo: "fs", serpentine: true, strength: 1.0 })"},
      {"atkinson", false, 0.85f, R"(DitherParams { algo: "atkinson", serpentine: false, strength: 0.85 })"},
      {"a\"b\\c\td\n", true, 1e-5f, R"(DitherParams { algo: "a\"b\\c\td\n", serpentine: true, strength: 1e-5 })"},
      {"", true, 1e16f, R"(DitherParams { algo: "", serpentine: true, strength: 1e16 })"},
      {"x", true, 1.5e17f, R"(DitherParams { algo: "x", serpentine: true, strength: 1.5e17 })"},
      {"x", true, 123456.0f, R"(DitherParams { algo: "x", serpentine: true, strength: 123456.0 })"},
      {"x", true, 0.0001f, R"(DitherParams { algo: "x", serpentine: true, strength: 0.0001 })"},
      {"x", true, -0.0f, R"(DitherParams { algo: "x", serpentine: true, strength: -0.0 })"},
      {"x", true, std::nanf(""), R"(DitherParams { algo: "x", serpentine: true, strength: NaN })"},
      {"x", true, -std::numeric_limits<float>::infinity(),
       R"(DitherParams { algo: "x", serpentine: true, strength: -inf })"},
  };
  for (const auto& c : cases) {
    const quorvane_core::dither::DitherParams d{c.algo, c.serpentine, c.strength};
    EXPECT_EQ(params::debug_text(d), c.text);
  }
}

}  // namespace
