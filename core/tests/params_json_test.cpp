// The parameter records: defaults, JSON forms, merging and patching, and the
// debug text of the error-diffusion settings.
#include "core/params_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

namespace json = quorvane_core::json;
namespace params = quorvane_core::params;
using params::ImgParams;
using params::PatParams;
using quorvane_core::json::Value;

// Expected compact text of a default ImgParams, with keys in a fixed order and float fields always
// written with a decimal point. plateView is written as the bare integer -1, while an unset
// zonePat and each of the four default platePat slots appear as null.
const char* const kDefaultImgCompact =
    R"({"mode":"k","angle":0.0,"lpi":10.0,"dpi":300.0,"scale":100.0,"bright":0.0,"contrast":0.0,"gamma":1.0)"
    R"(,"sharpen":0.0,"sharpR":1.5,"clean":0.0,"round":0.0,"shadows":0.0,"highlights":0.0,"invert":false,"a)"
    R"(utoTone":false,"sep":"auto","warpOrder":["mirror","polar","cells","slices","flow"],"mirrorMode":"off)"
    R"(","kaleidoN":6.0,"geomAngle":0.0,"geomCx":0.5,"geomCy":0.5,"polarMode":"off","polarTwist":0.0,"polar)"
    R"(Zoom":1.0,"flowOn":false,"flowAmp":4.0,"flowScale":120.0,"flowSeed":1.0,"flowPhase":0.0,"flowSwirl":)"
    R"(0.0,"echoOn":false,"echoN":8.0,"echoZoom":0.9,"echoRot":4.0,"echoDx":0.0,"echoDy":0.0,"echoDecay":0.)"
    R"(85,"echoMode":"nest","slitOn":false,"slitSpan":24.0,"slitDir":"v","slitInvert":false,"cells":false,")"
    R"(cellCols":1.0,"cellRows":12.0,"cellContent":"tile","cellShiftX":0.0,"cellShiftY":0.0,"cellShare":0.5)"
    R"(,"cellJitter":0.0,"cellZoom":1.0,"cellSqueeze":1.0,"cellSkew":0.0,"cellSeed":1.0,"cellEdge":"stretch)"
    R"(","slices":false,"sliceZoom":1.0,"sliceAmp":12.0,"sliceSize":24.0,"slicePos":0.5,"sliceWidth":0.4,"s)"
    R"(liceSeed":1.0,"sliceDir":"h","sliceLaw":"random","pressOn":true,"misreg":0.0,"grain":0.0,"pressSeed")"
    R"(:1.0,"zoneMode":"off","zonePat":null,"zoneRatio":0.5,"zoneSoft":0.08,"zoneSeed":1.0,"zoneDir":"h","z)"
    R"(oneSize":40.0,"zoneCx":0.5,"zoneCy":0.5,"zoneInvert":false,"zoneWidth":0.3,"zoneZoom":1.0,"gcr":100.)"
    R"(0,"angles":[15.0,75.0,0.0,45.0],"plateView":-1,"offX":0.0,"offY":0.0,"svgEps":0.6,"svgSmooth":true,")"
    R"(svgOut":"files","maxMpx":48.0,"scaleMode":"abs","refW":1200.0,"batchOut":"plates","platePat":[null,n)"
    R"(ull,null,null],"marks":false,"press":"custom","paper":"#FFFFFF","inkK":"#000000","choke":0.0,"under")"
    R"(:false,"underChoke":2.0,"underAngle":22.5,"underLo":0.1,"underHi":0.95,"curve":[[0.0,0.0],[1.0,1.0]])"
    R"(,"curveOn":false,"inks":[{"name":"Fluorescent Pink","hex":"#FF48B0","angle":45.0},{"name":"Blue","he)"
    R"(x":"#0078BF","angle":75.0}]})";

// Parses and unwraps in one step. It is only given literals that are valid JSON, so value() is
// never reached on a failed parse.
json::Value tree(std::string_view text) { return json::parse(text).value(); }

// Turns a read into a comparable string. A read that unexpectedly succeeds yields "<ok>", so the
// EXPECT_EQ fails with a readable mismatch instead of calling error() on a success.
template <class R>
std::string read_error(std::string_view text) {
  const auto r = json::from_text<R>(text);
  return r ? std::string("<ok>") : r.error();
}

// Pins the default compact text of each generator record. Every field here is a float, bool or
// string, so numbers always carry ".0" even when they are whole.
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

// A missing key takes its default, and an integer literal is accepted for a float field. An array
// is read positionally, in the same field order the compact text uses.
TEST(GeneratorRecords, ReadingFillsFromDefaultsAndRefusesWrongTypes) {
  using quorvane_core::lines::LinesParams;
  using quorvane_core::spirals::SpiralParams;
  EXPECT_EQ(json::from_text<LinesParams>("{}").value(), LinesParams{});
  LinesParams eight;
  eight.period = 8.0f;
  EXPECT_EQ(json::from_text<LinesParams>(R"({"period": 8})").value(), eight);
  // Three elements fill preset, period and wavAmp, so wavAmp becomes 2. Every later field, such as
  // wavScale at 40 and crossRatio at 1, keeps its default.
  const auto short_array = json::from_text<LinesParams>(R"(["wavy", 3, 2])");
  ASSERT_TRUE(short_array);
  EXPECT_EQ(short_array->preset, "wavy");
  EXPECT_EQ(short_array->wavAmp, 2.0f);
  EXPECT_EQ(short_array->wavScale, 40.0f);
  EXPECT_EQ(short_array->crossRatio, 1.0f);
  // Eight elements cover every LinesParams field. In the ninth-element case, column 23 is the
  // position of the extra 7.
  EXPECT_TRUE(json::from_text<LinesParams>(R"(["a",1,2,3,4,5,"45",6])"));
  EXPECT_EQ(read_error<LinesParams>(R"(["a",1,2,3,4,5,"45",6,7])"), "trailing characters at line 1 column 23");
  // Booleans are strict, so 1 is not taken as true. Column 16 is the last character of the
  // offending token, as with column 15 for 90 and column 4 for true below.
  EXPECT_EQ(read_error<SpiralParams>(R"({"armsRandom": 1})"),
            "invalid type: integer `1`, expected a boolean at line 1 column 16");
  EXPECT_EQ(json::from_text<SpiralParams>(R"({"arms": 5})")->arms, 5.0f);
  // crossDir is a string field even though its values are digits, so a bare number is refused.
  EXPECT_EQ(read_error<LinesParams>(R"({"crossDir": 90})"),
            "invalid type: integer `90`, expected a string at line 1 column 15");
  EXPECT_EQ(read_error<LinesParams>("true"), "invalid type: boolean `true`, expected struct LinesParams at line 1 column 4");
}

// seed is a signed 64-bit integer and is written without a decimal point, so -5 appears as
// "seed":-5.
TEST(PatParamsJson, SeedsAndTileSidesKeepTheirIntegerRanges) {
  PatParams p;
  p.seed = -5;
  const std::string text = json::to_compact(p);
  EXPECT_NE(text.find(R"("seed":-5,)"), std::string::npos);
  EXPECT_EQ(json::from_text<PatParams>(text)->seed, -5);
  // seed accepts exactly the i64 range and refuses one past either end. It also refuses 1.5 and
  // 1e3, because a fractional or exponent literal is not an integer. w accepts 0 to 4294967295 and
  // refuses -1, 2.5 and even 256.0. dotArea accepts an integer literal 0.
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
  // Streaming c.text into the assertion names the failing case when several run in one loop.
  for (const auto& c : cases) EXPECT_EQ(json::from_text<PatParams>(c.text).ok(), c.ok) << c.text;
}

// Reading one key yields a record equal to the defaults except for that key.
TEST(PatParamsJson, OneKeyChangesOneFieldAndModesKeepOtherSettings) {
  const auto ln = json::from_text<PatParams>(R"({"mode": "ln"})");
  ASSERT_TRUE(ln);
  PatParams want;
  want.mode = "ln";
  EXPECT_EQ(*ln, want);

  PatParams p;
  p.sp.arms = 7.0f;
  p.F = 0.03f;
  // Switching mode from "sp" to "rd" leaves the spiral and other mode settings in place. The round
  // trip below therefore keeps sp.arms and F whichever mode is current.
  p.mode = "sp";
  p.mode = "rd";
  const auto back = json::from_text<PatParams>(json::to_compact(p));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sp.arms, 7.0f);
  EXPECT_EQ(back->F, 0.03f);
}

// Debug text prints the record name and fields in order. Strings are quoted, with quote,
// backslash, tab and newline escaped. Floats use the shortest digits that read back to the same
// float.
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
      // Large integral values keep the shortest digits, padded with zeros.
      {"x", true, 123456789.0f, R"(DitherParams { algo: "x", serpentine: true, strength: 123456790.0 })"},
      {"x", true, 1e15f, R"(DitherParams { algo: "x", serpentine: true, strength: 1000000000000000.0 })"},
      {"x", true, 9.999999e15f, R"(DitherParams { algo: "x", serpentine: true, strength: 9999999000000000.0 })"},
      {"x", true, 0.00012345f, R"(DitherParams { algo: "x", serpentine: true, strength: 0.00012345 })"},
      {"x", true, 9.999999e-5f, R"(DitherParams { algo: "x", serpentine: true, strength: 9.999999e-5 })"},
      {"x", true, 0.0001f, R"(DitherParams { algo: "x", serpentine: true, strength: 0.0001 })"},
      {"x", true, -0.0f, R"(DitherParams { algo: "x", serpentine: true, strength: -0.0 })"},
      {"x", true, std::nanf(""), R"(DitherParams { algo: "x", serpentine: true, strength: NaN })"},
      {"x", true, -std::numeric_limits<float>::infinity(),
       R"(DitherParams { algo: "x", serpentine: true, strength: -inf })"},
  };
  for (const auto& c : cases) {
    // Brace order is algo, serpentine, strength, matching the case columns.
    const quorvane_core::dither::DitherParams d{c.algo, c.serpentine, c.strength};
    EXPECT_EQ(params::debug_text(d), c.text);
  }
}

// The default must match the constant exactly and have 108 top-level keys. It must read back from
// compact and pretty text alike. An empty object and an empty array both read as all defaults.
TEST(ImgParamsJson, DefaultTextHas108KeysAndReadsBack) {
  const ImgParams d;
  const std::string text = json::to_compact(d);
  EXPECT_EQ(text, kDefaultImgCompact);
  EXPECT_EQ(tree(text).as_object().size(), 108u);
  EXPECT_EQ(json::from_text<ImgParams>(text).value(), d);
  EXPECT_EQ(json::from_text<ImgParams>(json::to_pretty(d)).value(), d);
  EXPECT_EQ(json::from_text<ImgParams>("{}").value(), d);
  EXPECT_EQ(json::from_text<ImgParams>("[]").value(), d);
}

TEST(ImgParamsJson, PartialAndOddFilesRead) {
  ImgParams cmyk;
  cmyk.mode = "cmyk";
  EXPECT_EQ(json::from_text<ImgParams>(R"({"mode": "cmyk"})").value(), cmyk);
  // Key matching is case-sensitive, so "Mode" is ignored like any unknown key, even one holding
  // nested values.
  EXPECT_EQ(json::from_text<ImgParams>(R"({"Mode": "cmyk", "later": {"x": [1]}})").value(), ImgParams{});
  EXPECT_EQ(json::from_text<ImgParams>(R"({"zonePat": null})")->zonePat, std::nullopt);
  // platePat has no fixed length: an empty array gives an empty vector and six entries give six
  // slots. A null slot stays empty and {} becomes a default PatParams.
  EXPECT_TRUE(json::from_text<ImgParams>(R"({"platePat": []})")->platePat.empty());
  const auto six = json::from_text<ImgParams>(R"({"platePat": [null, {"mode": "bn"}, null, null, null, {}]})");
  ASSERT_TRUE(six) << six.error();
  ASSERT_EQ(six->platePat.size(), 6u);
  EXPECT_EQ(six->platePat[1]->mode, "bn");
  EXPECT_EQ(six->platePat[5], PatParams{});
  EXPECT_EQ(json::from_text<ImgParams>(R"({"plateView": -1})")->plateView, -1);
  EXPECT_EQ(json::from_text<ImgParams>(R"({"maxMpx": 500})")->maxMpx, 500.0f);
  EXPECT_EQ(json::from_text<ImgParams>(R"({"lpi": 10})")->lpi, 10.0f);
  // A default Ink is Black, #000000, 45. An object fills only the keys it names. The array
  // ["Blue"] fills name and leaves hex and angle at their defaults.
  const auto inks = json::from_text<ImgParams>(R"({"inks": [{"hex": "#FF0000"}, ["Blue"], {}]})");
  ASSERT_TRUE(inks) << inks.error();
  EXPECT_EQ(inks->inks, (std::vector<params::Ink>{{"Black", "#FF0000", 45.0f}, {"Blue", "#000000", 45.0f}, {}}));

  // angles must have exactly four entries. Three fails at the closing bracket (column 20), and
  // five fails at the fifth element (column 25). curve points need two numbers each, and the array
  // form of an ink takes at most three. warpOrder must be an array, and a repeated key is refused.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"angles": [1, 2, 3]})", "invalid length 3, expected an array of length 4 at line 1 column 20"},
      {R"({"angles": [1, 2, 3, 4, 5]})", "trailing characters at line 1 column 25"},
      {R"({"plateView": 0.5})", "invalid type: floating point `0.5`, expected i32 at line 1 column 17"},
      {R"({"curve": [[0, 0], [1]]})", "invalid length 1, expected an array of length 2 at line 1 column 22"},
      {R"({"inks": [["a", "#000", 1, 2]]})", "trailing characters at line 1 column 28"},
      {R"({"warpOrder": "mirror"})", "invalid type: string \"mirror\", expected a sequence at line 1 column 22"},
      {R"({"zonePat": 3})", "invalid type: integer `3`, expected struct PatParams at line 1 column 13"},
      {R"({"mode": "k", "mode": "k"})", "duplicate field `mode` at line 1 column 20"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error<ImgParams>(c.text), c.error) << c.text;
}

// maxFrames is an integer field and prints as 300 without ".0". animTracks starts empty.
TEST(BatchStateJson, DefaultsPartialReadsAndTypes) {
  EXPECT_EQ(json::to_compact(params::BatchParams{}),
            R"({"inc":0.0,"angles":"","fps":12.0,"start":0.0,"end":0.0,"maxFrames":300,"animTarget":"wave",)"
            R"("animDur":3.0,"animFps":24.0,"animPingpong":true,"animFrom":0.0,"animTo":1.0,"animEase":"inout",)"
            R"("animHold":0.15,"animStagger":0.0,"animOrder":"center","animTracks":[]})");
  EXPECT_EQ(json::to_compact(params::AnimTrack{}), R"({"key":"","label":"","from":0.0,"to":0.0})");
  EXPECT_EQ(json::from_text<params::State>("{}").value(), params::State{});
  EXPECT_EQ(json::from_text<params::BatchParams>(json::to_pretty(params::BatchParams{})).value(),
            params::BatchParams{});

  // Unknown top-level keys such as "future" are ignored. Nested records are read partially, each
  // missing field taking its default.
  const auto s = json::from_text<params::State>(
      R"({"batch": {"fps": 30, "animTracks": [{"key": "grain"}]}, "future": 1, "pat": {"w": 64}})");
  ASSERT_TRUE(s) << s.error();
  params::State want;
  want.pat.w = 64;
  want.batch.fps = 30.0f;
  // AnimTrack brace order is key, label, from, to.
  want.batch.animTracks = {params::AnimTrack{"grain", "", 0.0f, 0.0f}};
  EXPECT_EQ(*s, want);
  // Adding an ink, a zone pattern and an angles string checks that a fully populated State
  // survives the pretty round trip.
  params::State full = want;
  full.img.inks.push_back({"Mint", "#82D8D5", 75.0f});
  full.img.zonePat = PatParams{};
  full.batch.angles = "15, 45";
  EXPECT_EQ(json::from_text<params::State>(json::to_pretty(full)).value(), full);

  // A negative integer for a u32 field is an "invalid value", because the type fits but the range
  // does not. 2.5 is an "invalid type".
  EXPECT_EQ(read_error<params::BatchParams>(R"({"maxFrames": -1})"),
            "invalid value: integer `-1`, expected u32 at line 1 column 16");
  EXPECT_EQ(read_error<params::BatchParams>(R"({"maxFrames": 2.5})"),
            "invalid type: floating point `2.5`, expected u32 at line 1 column 17");
  EXPECT_EQ(read_error<params::BatchParams>(R"({"animPingpong": "yes"})"),
            "invalid type: string \"yes\", expected a boolean at line 1 column 22");
  EXPECT_EQ(read_error<params::State>(R"({"batch": 5})"),
            "invalid type: integer `5`, expected struct BatchParams at line 1 column 11");
  EXPECT_EQ(read_error<params::State>(R"({"img": {"inks": [7]}})"),
            "invalid type: integer `7`, expected struct Ink at line 1 column 19");
}

// An object patch merges into an object target key by key, recursing into nested objects. Existing
// keys keep their place and new keys are appended.
TEST(MergeJson, ObjectsMergeEverythingElseReplaces) {
  const struct {
    const char* target;
    const char* patch;
    const char* result;
  } cases[] = {
      {R"({"a": 1, "o": {"x": 1, "y": 2}})", R"({"o": {"x": 5}})", R"({"a":1,"o":{"x":5,"y":2}})"},
      {R"({"a": 1})", R"({"a": null})", R"({"a":null})"},
      {R"({"a": [1, 2], "b": {"c": 1}})", R"({"a": [3], "b": [4]})", R"({"a":[3],"b":[4]})"},
      {R"({"ln": 5})", R"({"ln": {"period": 7}})", R"({"ln":{"period":7}})"},
      {R"({"a": 1})", R"({"n": {"m": {}}})", R"({"a":1,"n":{"m":{}}})"},
      {R"({"a": 1})", "{}", R"({"a":1})"},
      {R"({"a": 1})", "[1]", "[1]"},
      {R"([1, 2])", R"({"a": 1})", R"({"a":1})"},
      {R"({"a": 1})", "null", "null"},
  };
  for (const auto& c : cases) {
    Value t = tree(c.target);
    params::merge_json(t, tree(c.patch));
    EXPECT_EQ(json::to_compact(t), c.result) << c.target << " + " << c.patch;
  }
}

// patched applies a JSON patch to a record and reads the result back. Only the named keys change
// and unknown keys are ignored.
TEST(Patched, ChangesExactlyWhatThePatchNames) {
  const PatParams d;
  PatParams am = d;
  am.am.cell = 6.0f;
  EXPECT_EQ(params::patched(d, tree(R"({"am": {"cell": 6}})")).value(), am);
  EXPECT_EQ(params::patched(d, tree("{}")).value(), d);
  EXPECT_EQ(params::patched(d, tree(R"({"colour": 1})")).value(), d);
  PatParams bn = d;
  bn.mode = "bn";
  bn.w = bn.h = 128;
  EXPECT_EQ(params::patched(d, tree(R"({"mode": "bn", "w": 128, "h": 128})")).value(), bn);
  EXPECT_EQ(params::patched(d, tree(R"({"F": 0})"))->F, 0.0f);
  // _preset is optional: naming it sets it, and a later null clears it back to the default.
  const auto preset = params::patched(d, tree(R"({"_preset": "am_line"})"));
  EXPECT_EQ(preset->_preset, std::optional<std::string>("am_line"));
  EXPECT_EQ(params::patched(*preset, tree(R"({"_preset": null})")).value(), d);
  // patched refuses a patch that gives a sub-record the wrong type. merge_json only edits the
  // tree, so 5 is stored and then replaced by the later object, which reads back as period 7.
  const auto ln = params::patched(d, tree(R"({"ln": 5})"));
  EXPECT_EQ(ln.error(), "invalid type: integer `5`, expected struct LinesParams");
  quorvane_core::lines::LinesParams period7;
  period7.period = 7.0f;
  Value merged = json::to_value(d);
  params::merge_json(merged, tree(R"({"ln": 5})"));
  params::merge_json(merged, tree(R"({"ln": {"period": 7}})"));
  EXPECT_EQ(json::from_value<PatParams>(merged)->ln, period7);

  // Errors from patched carry no line and column, unlike errors from reading text.
  const struct {
    const char* patch;
    const char* error;
  } failures[] = {
      {R"({"w": "big"})", "invalid type: string \"big\", expected u32"},
      {R"({"w": 12.5})", "invalid type: floating point `12.5`, expected u32"},
      {R"({"F": null})", "invalid type: null, expected f32"},
      {R"({"ln": null})", "invalid type: null, expected struct LinesParams"},
      {R"({"seed": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"("x")", "invalid type: string \"x\", expected struct PatParams"},
  };
  for (const auto& f : failures) EXPECT_EQ(params::patched(d, tree(f.patch)).error(), f.error) << f.patch;
  // A NaN field makes even an empty patch fail. The error shows that the NaN appears as null in
  // the tree and is then refused as f32.
  PatParams nan = d;
  nan.F = std::nanf("");
  EXPECT_EQ(params::patched(nan, tree("{}")).error(), "invalid type: null, expected f32");

  // Arrays are replaced whole. Four nulls therefore clear the mixed slots and give exactly the
  // default platePat, which is four empty slots.
  ImgParams img;
  img.platePat = {PatParams{}, std::nullopt, PatParams{}, std::nullopt};
  const auto cleared = params::patched(img, tree(R"({"platePat": [null, null, null, null]})"));
  EXPECT_EQ(cleared->platePat, ImgParams{}.platePat);
  // inks must be an array, so a number is refused.
  EXPECT_EQ(params::patched(ImgParams{}, tree(R"({"inks": 3})")).error(), "invalid type: integer `3`, expected a sequence");
}

}  // namespace
