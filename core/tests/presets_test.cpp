// Plate presets and factory presets.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/presets.h"

namespace {

namespace json = quorvane_core::json;
namespace params = quorvane_core::params;
namespace presets = quorvane_core::presets;
using params::ImgParams;
using params::PatParams;
using params::State;

// Each plate preset is the default PatParams with a few fields changed, plus the seed passed in
// and _preset set to the id. The table's order must match plate_preset_ids, which the index loop
// relies on.
TEST(PlatePresets, EachIdPatchesTheDefaultPattern) {
  const struct {
    const char* id;
    std::function<void(PatParams&)> change;
  } cases[] = {
      {"am_round", [](PatParams& p) { p.mode = "am"; p.am = {"round", 8.0f, 1.6f}; }},
      {"am_line", [](PatParams& p) { p.mode = "am"; p.am = {"line", 6.0f, 1.6f}; }},
      {"am_ellipse", [](PatParams& p) { p.mode = "am"; p.am = {"ellipse", 8.0f, 1.6f}; }},
      {"rd_worms", [](PatParams& p) { p.preset = "worms"; p.F = 0.046f; p.K = 0.065f; }},
      {"rd_fp", [](PatParams& p) { p.preset = "fingerprints"; p.F = 0.037f; p.K = 0.06f; }},
      {"rd_spots", [](PatParams& p) { p.preset = "spots"; p.F = 0.0367f; p.K = 0.0649f; }},
      {"ln_fine", [](PatParams& p) { p.mode = "ln"; }},
      {"ln_wavy", [](PatParams& p) { p.mode = "ln"; p.ln = {"wavy", 8.0f, 3.0f, 40.0f, 0.1f, 0.0f, "90", 1.0f}; }},
      {"bc", [](PatParams& p) { p.mode = "bc"; }},
      {"bn", [](PatParams& p) { p.mode = "bn"; p.w = p.h = 128; }},
      {"sp_pin", [](PatParams& p) { p.mode = "sp"; }},
  };
  // Checking the counts first keeps the indexed loop inside both lists.
  ASSERT_EQ(presets::plate_preset_ids().size(), std::size(cases));
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    EXPECT_EQ(presets::plate_preset_ids()[k], c.id);
    PatParams want;
    c.change(want);
    want.seed = 7;
    want._preset = c.id;
    const auto got = presets::plate_preset(c.id, 7);
    ASSERT_TRUE(got) << c.id;
    EXPECT_EQ(*got, want) << c.id << "\n" << json::to_compact(*got);
    // The seed argument changes only the seed, and negative seeds are accepted.
    auto other = presets::plate_preset(c.id, -3);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->seed, -3);
    other->seed = 7;
    EXPECT_EQ(*other, *got);
  }
}

// Id lookup is exact, so case, surrounding spaces and an empty id all give nothing. "custom" is
// not a plate preset.
TEST(PlatePresets, UnknownIdsGiveNothing) {
  for (const char* id : {"AM_ROUND", " am_round", "am_round ", "", "custom"})
    EXPECT_FALSE(presets::plate_preset(id, 1)) << '"' << id << '"';
}

TEST(FactoryPresets, BuiltInListReadsInOrder) {
  const auto list = presets::builtin_factory_presets();
  std::vector<std::string> keys;
  for (const auto& p : list) keys.push_back(p.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"textile_worms", "stipple", "mazes", "news_am", "engraving_flow",
                                             "woodcut", "burin", "mezzotint", "riso_2", "riso_3", "cmyk_rosette",
                                             "bluenoise_fm", "atkinson", "galaxies", "dark_tee", "engraving_fine",
                                             "poster_lines", "stripes", "riso_night", "riso_kraft"}));
  // The built-in list and the parsed factory_presets_json text must be equal, so editing one
  // requires editing the other.
  EXPECT_EQ(presets::factory_presets(presets::factory_presets_json()).value(), list);
  // find_factory returns a pointer into the given list, matches keys case-sensitively and returns
  // nullptr when the key is absent.
  EXPECT_EQ(presets::find_factory(list, "mazes"), &list[2]);
  EXPECT_EQ(presets::find_factory(list, "Mazes"), nullptr);
}

// Every built-in preset applies to a default State without error. Each turns autoTone on and
// leaves batch at its defaults. Applying the same preset again changes nothing, and
// apply_builtin_factory returns the same State directly, without a result wrapper.
TEST(FactoryPresets, EveryPresetAppliesToTheDefaultState) {
  const struct {
    const char* key;
    const char* pat_mode;
    const char* img_mode;
    float dpi;
    float lpi;
    std::size_t inks;  // spot inks, 2 when the default list is kept
  } cases[] = {
      {"textile_worms", "rd", "k", 300, 16.6f, 2},  {"stipple", "rd", "k", 300, 15.0f, 2},
      {"mazes", "rd", "k", 300, 12.5f, 2},          {"news_am", "am", "k", 300, 21.0f, 2},
      {"engraving_flow", "fl", "k", 300, 20.9f, 2}, {"woodcut", "ln", "k", 300, 16.6f, 2},
      {"burin", "ln", "k", 300, 15.0f, 2},          {"mezzotint", "bc", "k", 300, 20.9f, 2},
      {"riso_2", "rd", "spot", 300, 16.6f, 2},      {"riso_3", "am", "spot", 300, 18.0f, 3},
      {"cmyk_rosette", "am", "cmyk", 300, 21.0f, 2}, {"bluenoise_fm", "bn", "k", 300, 18.0f, 2},
      {"atkinson", "ed", "k", 72, 10.0f, 2},        {"galaxies", "sp", "k", 300, 30.0f, 2},
      {"dark_tee", "rd", "spot", 300, 16.6f, 2},    {"engraving_fine", "ln", "k", 300, 27.5f, 2},
      {"poster_lines", "am", "k", 300, 12.0f, 2},   {"stripes", "rd", "k", 300, 14.0f, 2},
      {"riso_night", "bc", "spot", 300, 20.9f, 2},  {"riso_kraft", "am", "spot", 300, 18.0f, 2},
  };
  const auto list = presets::builtin_factory_presets();
  ASSERT_EQ(list.size(), std::size(cases));
  for (std::size_t k = 0; k < list.size(); ++k) {
    const auto& c = cases[k];
    ASSERT_EQ(list[k].key, c.key);
    // With the third argument false, both the pattern and the image settings are applied.
    const auto s = presets::apply_factory(State{}, list[k], false);
    ASSERT_TRUE(s) << c.key << ": " << s.error();
    EXPECT_EQ(s->pat.mode, c.pat_mode) << c.key;
    EXPECT_EQ(s->img.mode, c.img_mode) << c.key;
    EXPECT_EQ(s->img.dpi, c.dpi) << c.key;
    EXPECT_EQ(s->img.lpi, c.lpi) << c.key;
    EXPECT_EQ(s->img.inks.size(), c.inks) << c.key;
    EXPECT_TRUE(s->img.autoTone) << c.key;
    EXPECT_EQ(s->batch, params::BatchParams{}) << c.key;
    // Applying twice is applying once.
    EXPECT_EQ(presets::apply_factory(*s, list[k], false).value(), *s) << c.key;
    EXPECT_EQ(presets::apply_builtin_factory(State{}, list[k], false), *s) << c.key;
  }
}

// Applying keeps seed, scale, maxMpx and batch from the current State. Everything else in pat and
// img is rebuilt from defaults plus the preset, so dotArea 9, mode "ln", the cleared ink list,
// platePat and echoOn are not carried over.
TEST(FactoryPresets, ApplyKeepsSeedScaleSizeLimitAndBatch) {
  const auto list = presets::builtin_factory_presets();
  State s;
  s.pat.seed = 99;
  s.pat.mode = "ln";
  s.pat.dotArea = 9;
  s.img.scale = 50.0f;
  s.img.maxMpx = 20.0f;
  s.img.mode = "cmyk";
  s.img.inks.clear();
  s.img.platePat[0] = PatParams{};
  s.img.echoOn = true;
  s.batch.fps = 5.0f;

  const auto bn = presets::apply_factory(s, *presets::find_factory(list, "bluenoise_fm"), false);
  ASSERT_TRUE(bn) << bn.error();
  PatParams want_pat;
  want_pat.mode = "bn";
  want_pat.w = want_pat.h = 128;
  want_pat.seed = 99;
  EXPECT_EQ(bn->pat, want_pat);
  ImgParams want_img;
  want_img.mode = "k";
  want_img.lpi = 18.0f;
  want_img.autoTone = true;
  want_img.contrast = 8.0f;
  want_img.sharpen = 80.0f;
  want_img.sharpR = 1.5f;
  want_img.scale = 50.0f;
  want_img.maxMpx = 20.0f;
  EXPECT_EQ(bn->img, want_img);
  EXPECT_EQ(bn->batch, s.batch);

  // With the third argument true, img stays exactly as it was and only the pattern is applied,
  // still keeping the old seed.
  const auto galaxies = presets::apply_factory(s, *presets::find_factory(list, "galaxies"), true);
  ASSERT_TRUE(galaxies);
  EXPECT_EQ(galaxies->img, s.img);
  EXPECT_EQ(galaxies->pat.mode, "sp");
  EXPECT_EQ(galaxies->pat.sp.wrapRandom, true);
  EXPECT_EQ(galaxies->pat.sp.radius, 32.0f);
  EXPECT_EQ(galaxies->pat.seed, 99);

  // riso_3 replaces the ink list with three named spot inks, each with its colour and angle.
  const auto riso3 = presets::apply_factory(State{}, *presets::find_factory(list, "riso_3"), false);
  EXPECT_EQ(riso3->img.inks, (std::vector<params::Ink>{{"Yellow", "#FFE800", 15.0f},
                                                      {"Fluorescent Pink", "#FF48B0", 45.0f},
                                                      {"Blue", "#0078BF", 75.0f}}));
  // dark_tee turns on the underbase with its thresholds, sets a dark paper colour and uses tone
  // separation.
  const auto tee = presets::apply_factory(State{}, *presets::find_factory(list, "dark_tee"), false);
  EXPECT_TRUE(tee->img.under);
  EXPECT_EQ(tee->img.underLo, 0.05f);
  EXPECT_EQ(tee->img.underHi, 0.8f);
  EXPECT_EQ(tee->img.paper, "#141414");
  EXPECT_EQ(tee->img.sep, "tone");
}

// External lists accept objects, where unknown keys such as "comment" are ignored and an img of
// null is kept, or arrays in the order key, pat, img. pat and img are kept as raw JSON values,
// written back as given, and checked only when a preset is applied.
TEST(FactoryPresets, ListTextsFromOutside) {
  const auto forms = presets::factory_presets(
      R"([{"key": "a", "comment": "ignored", "pat": {"mode": "bn"}, "img": null},)"
      "\n"
      R"(["b", {"w": 64}, {"dpi": 72}]])");
  ASSERT_TRUE(forms) << forms.error();
  ASSERT_EQ(forms->size(), 2u);
  EXPECT_EQ((*forms)[0].key, "a");
  EXPECT_TRUE((*forms)[0].img.is_null());
  EXPECT_EQ(json::to_compact((*forms)[1].img), R"({"dpi":72})");

  // In object form all three fields are required and a repeated key is refused. The array form
  // needs exactly three elements, the top level must be a sequence, trailing text is refused and
  // key must be a string.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"([{"key": "a", "pat": {}}])", "missing field `img` at line 1 column 24"},
      {R"([{"key": "a", "key": "b", "pat": {}, "img": {}}])", "duplicate field `key` at line 1 column 19"},
      {R"([["a", {}]])", "invalid length 2, expected struct FactoryPreset with 3 elements at line 1 column 10"},
      {R"({"key": "a"})", "invalid type: map, expected a sequence at line 1 column 0"},
      {R"([] [])", "trailing characters at line 1 column 4"},
      {R"([{"key": 1, "pat": {}, "img": {}}])", "invalid type: integer `1`, expected a string at line 1 column 10"},
  };
  for (const auto& c : cases) {
    const auto r = presets::factory_presets(c.text);
    EXPECT_EQ(r ? std::string("<ok>") : r.error(), c.error) << c.text;
  }

  // A wrongly typed pat field passes listing and fails only on apply, with a message that carries
  // no position.
  const auto bad = presets::factory_presets(R"([{"key": "x", "pat": {"w": "big"}, "img": {}}])");
  ASSERT_TRUE(bad);
  EXPECT_EQ(presets::apply_factory(State{}, (*bad)[0], false).error(),
            "invalid type: string \"big\", expected u32");
  const auto bad_img = presets::factory_presets(R"([{"key": "x", "pat": {}, "img": {"angles": [1]}}])");
  EXPECT_EQ(presets::apply_factory(State{}, (*bad_img)[0], false).error(),
            "invalid length 1, expected an array of length 4");
  // With the third argument true the img part is not applied, so its bad angles array causes no
  // error.
  EXPECT_TRUE(presets::apply_factory(State{}, (*bad_img)[0], true));
}

}  // namespace
