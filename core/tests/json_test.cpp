// The JSON layer: value tree, text reader and writers, and the generic record
// mapping, exercised on PatParams and on small records declared here.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/json/record.h"
#include "core/json/value.h"
#include "core/params_json.h"

namespace {

using quorvane_core::json::Value;
using quorvane_core::params::PatParams;
namespace json = quorvane_core::json;

// A record without a default, like the built-in preset entries.
struct Entry {
  std::string key;
  // Holds any JSON value as a raw tree, so the key "pat" is read whatever the shape of its value.
  Value pat;
  // An optional field may be absent even in a record without a default: reading succeeds and
  // leaves it nullopt.
  std::optional<std::string> note;
  // Defaulted equality lets the tests compare whole records after a round trip.
  bool operator==(const Entry&) const = default;
};

// A record with every other field type the layer supports.
struct Kitchen {
  std::int32_t view = -1;
  std::array<float, 4> angles = {15.0f, 75.0f, 0.0f, 45.0f};
  // A list of fixed-size pairs: each inner array must have exactly two elements.
  std::vector<std::array<float, 2>> curve = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  std::vector<std::string> order = {"a", "b"};
  std::optional<PatParams> zone;
  // The default holds two empty optionals, which write as [null,null] and count toward this
  // record's default heap cost.
  std::vector<std::optional<PatParams>> plates = std::vector<std::optional<PatParams>>(2);
  std::vector<Entry> entries;
  std::optional<std::string> tag;
  // Member-wise equality, so a round trip must restore every field, including optionals and nested
  // lists.
  bool operator==(const Kitchen&) const = default;
};

// Written and read by name through the Enum<Shade> mapping below.
enum class Shade { Dark, Light };

// A record whose default is computed when it is read.
struct Look {
  Shade shade = Shade::Dark;
  // Has no initialiser of its own. The value a missing "who" gets comes from
  // Record<Look>::make_default.
  std::string who;
  bool operator==(const Look&) const = default;
};

}  // namespace

template <>
struct quorvane_core::json::Enum<Shade> {
  // Each enumerator is paired with the name written for it and matched on read. Matching is exact,
  // so "light" fails.
  static constexpr std::array<std::pair<Shade, std::string_view>, 2> values{
      {{Shade::Dark, "Dark"}, {Shade::Light, "Light"}}};
};

template <>
struct quorvane_core::json::Record<Look> {
  // The name appears in type errors, as in "expected struct Look".
  static constexpr std::string_view name = "Look";
  static constexpr bool has_default = true;
  // With has_default true, fields missing from the text take make_default's values, so "{}" gives
  // who = "computed" rather than an empty string.
  static Look make_default() { return Look{Shade::Dark, "computed"}; }
  // Tuple order sets the order keys are written in and the positions used by the array form.
  static constexpr auto fields = std::tuple{field("shade", &Look::shade), field("who", &Look::who)};
};

template <>
struct quorvane_core::json::Record<Entry> {
  static constexpr std::string_view name = "Entry";
  // Without a default, every non-optional field must be present in object form. The array form
  // must have exactly three elements.
  static constexpr bool has_default = false;
  static constexpr auto fields =
      std::tuple{field("key", &Entry::key), field("pat", &Entry::pat), field("note", &Entry::note)};
};

template <>
struct quorvane_core::json::Record<Kitchen> {
  static constexpr std::string_view name = "Kitchen";
  static constexpr bool has_default = true;
  static constexpr auto fields = std::tuple{
      field("view", &Kitchen::view),       field("angles", &Kitchen::angles), field("curve", &Kitchen::curve),
      field("order", &Kitchen::order),     field("zone", &Kitchen::zone),     field("plates", &Kitchen::plates),
      field("entries", &Kitchen::entries), field("tag", &Kitchen::tag, omit_absent)};
};

namespace {

// Keys follow PatParams field order, not byte order, and every float keeps at least one fraction
// digit. _preset is nullopt by default and so does not appear.
const char* const kDefaultPatCompact =
    R"({"mode":"rd","w":256,"h":256,"seed":1,"preset":"worms","F":0.046,"K":0.065,"Dv":0.5,"size":0.5,)"
    R"("time":8.0,"seeds":1.0,"noise":0.0,"sp":{"preset":"pinwheels","arms":3.0,"armsRandom":false,"wrap":8.0,)"
    R"("wrapRandom":false,"dir":"random","align":false,"spacing":48.0,"radius":30.0},"ln":{"preset":"fine",)"
    R"("period":6.0,"wavAmp":0.0,"wavScale":40.0,"irregular":0.0,"cross":0.0,"crossDir":"90","crossRatio":1.0},)"
    R"("bc":{"preset":"classic","passes":24.0,"pitch":4.0,"bite":1.0,"width":0.32,"elong":1.6,"jitter":0.25,)"
    R"("depthVar":0.35},"fl":{"sep":6.0,"smooth":8.0,"blur":2.0,"cross":0.0,"crossRatio":1.0,"maxLen":600.0,)"
    R"("cohPow":1.0},"am":{"shape":"round","cell":8.0,"aspect":1.6},"ed":{"algo":"fs","serpentine":true,)"
    R"("strength":1.0},"bn":{"sigma":1.5},"cu":{"equalize":true},"linkWH":true,"dotSpacing":5.0,)"
    R"("dotStrength":0.5,"dotArea":4,"seedsOn":true,"voidsOn":true,"invertPat":false,"interp":"nearest"})";

std::string error_of(std::string_view text) {
  const auto r = json::from_text<PatParams>(text);
  // Maps success to the marker "<ok>" so that passing and failing texts compare as one string.
  return r ? std::string("<ok>") : r.error();
}

TEST(JsonValue, ParsesKindsAndWritesObjectsInByteOrder) {
  const auto v = json::parse(R"( {"b": [1, -2, 2.5, 1e2, -0], "a": null, "B": true, "é": "x", "a": "last"} )");
  ASSERT_TRUE(v) << v.error();
  // Keys come out in byte order: "B" (0x42) before "a" and "b", and the two-byte "é" last. Of the
  // two "a" keys, the later value is kept.
  EXPECT_EQ(json::to_compact(*v), R"({"B":true,"a":"last","b":[1,-2,2.5,100.0,0],"é":"x"})");
  const Value& b = *v->find("b");
  EXPECT_EQ(b.as_array()[0].kind(), Value::Kind::UInt);
  EXPECT_EQ(b.as_array()[1].kind(), Value::Kind::Int);
  EXPECT_EQ(b.as_array()[2].kind(), Value::Kind::Float);
  EXPECT_EQ(b.as_array()[3].kind(), Value::Kind::Float);
  // "-0" reads as an unsigned 0 and writes as 0. 1e2 reads as Float because of its exponent and
  // writes as 100.0.
  EXPECT_EQ(b.as_array()[4].kind(), Value::Kind::UInt);
  EXPECT_EQ(json::to_pretty(*v),
            "{\n  \"B\": true,\n  \"a\": \"last\",\n  \"b\": [\n    1,\n    -2,\n    2.5,\n    100.0,\n    0\n  ],\n"
            "  \"é\": \"x\"\n}");
  // Empty containers print on one line, with no blank inner line.
  EXPECT_EQ(json::to_pretty(Value(json::Object{{"e", Value(json::Array{})}, {"o", Value(json::Object{})}})),
            "{\n  \"e\": [],\n  \"o\": {}\n}");
}

TEST(JsonValue, IntegerExtremesAndStringEscapes) {
  const auto v = json::parse(R"([18446744073709551615, -9223372036854775808, 18446744073709551616, -9223372036854775809])");
  ASSERT_TRUE(v) << v.error();
  const auto& a = v->as_array();
  EXPECT_EQ(a[0].as_uint(), UINT64_MAX);
  EXPECT_EQ(a[1].as_int(), INT64_MIN);
  // One past each 64-bit limit becomes a Float in the tree rather than a parse error.
  EXPECT_EQ(a[2].kind(), Value::Kind::Float);
  EXPECT_EQ(a[3].kind(), Value::Kind::Float);

  const std::string raw = std::string("q\" b\\ /\b\f\n\r\t\x01\x1f\x7f é ") + '\0' + "😀";
  const std::string text = json::to_compact(Value(raw));
  EXPECT_EQ(text, "\"q\\\" b\\\\ /\\b\\f\\n\\r\\t\\u0001\\u001f\x7f é \\u0000😀\"");
  const auto back = json::parse(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->as_string(), raw);
  const auto escaped = json::parse(R"("\u00e9\ud83d\ude00\/")");
  ASSERT_TRUE(escaped) << escaped.error();
  // A high and low surrogate escape combine into one four-byte character, and "\/" reads as '/'.
  EXPECT_EQ(escaped->as_string(), "é😀/");
}

TEST(JsonNumbers, ShortestF32Text) {
  const struct {
    float f;
    const char* text;
  } cases[] = {
      {8.0f, "8.0"},         {0.046f, "0.046"},      {0.0f, "0.0"},
      {-0.0f, "-0.0"},       {-5.5f, "-5.5"},        {0.1f, "0.1"},
      {600.0f, "600.0"},     {16777216.0f, "16777216.0"}, {1e-7f, "1e-7"},
      {1.5e-6f, "0.0000015"}, {1e20f, "1e20"},       {1.25e15f, "1.25e15"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::nanf(""), "null"}, {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    // The text is the shortest one that reads back to the same float. NaN and infinities write
    // null, so only finite cases are read back.
    EXPECT_EQ(json::format_f32(c.f), c.text);
    if (std::isfinite(c.f)) {
      const auto back = json::from_text<float>(c.text);
      ASSERT_TRUE(back) << c.text;
      // The sign is checked on its own because -0.0 == 0.0 would hide a lost sign.
      EXPECT_EQ(std::signbit(*back), std::signbit(c.f));
      EXPECT_EQ(*back, c.f) << c.text;
    }
  }
}

TEST(JsonNumbers, FloatsBeyondF32RangeBecomeTheLargestFinite) {
  const float max = std::numeric_limits<float>::max();
  const auto p = json::from_text<PatParams>(R"({"F": 1e39, "K": -3.5e38, "Dv": 1e-60})");
  ASSERT_TRUE(p) << p.error();
  // 1e39 lies beyond the f32 range and clamps to the largest finite value, and -3.5e38 clamps to
  // its negative. 1e-60 underflows to 0.
  EXPECT_EQ(p->F, max);
  EXPECT_EQ(p->K, -max);
  EXPECT_EQ(p->Dv, 0.0f);
  const auto v = json::parse(R"({"F": 18446744073709551615})");
  // A double of 1e300 in a tree clamps the same way as a number in text.
  const auto q = json::from_value<PatParams>(Value(json::Object{{"F", Value(1e300)}}));
  ASSERT_TRUE(q);
  EXPECT_EQ(q->F, max);
  // The clamped value writes as a number, so the record still loads.
  EXPECT_EQ(json::from_text<PatParams>(json::to_compact(*p)).value(), *p);
}

TEST(JsonRecord, DefaultPatParamsTexts) {
  const PatParams p;
  EXPECT_EQ(json::to_compact(p), kDefaultPatCompact);
  const std::string pretty = json::to_pretty(p);
  // 41 is the length of the expected prefix, which runs through the "h" entry.
  EXPECT_EQ(pretty.substr(0, 41), "{\n  \"mode\": \"rd\",\n  \"w\": 256,\n  \"h\": 256,");
  EXPECT_NE(pretty.find("\n  \"sp\": {\n    \"preset\": \"pinwheels\",\n    \"arms\": 3.0,"), std::string::npos);
  EXPECT_NE(pretty.find("\n    \"radius\": 30.0\n  },\n  \"ln\": {"), std::string::npos);
  EXPECT_EQ(pretty.substr(pretty.size() - 23), "  \"interp\": \"nearest\"\n}");
  // Compact text with whitespace removed outside strings equals the pretty text's content.
  std::string squeezed;
  bool in_string = false;
  for (std::size_t k = 0; k < pretty.size(); ++k) {
    // pretty[k - 1] is read only when pretty[k] is a quote, which never happens at k = 0 because
    // the text starts with '{'. The default text holds no escapes, so a backslash-quote never
    // occurs.
    if (pretty[k] == '"' && pretty[k - 1] != '\\') in_string = !in_string;
    if (in_string || (pretty[k] != ' ' && pretty[k] != '\n')) squeezed += pretty[k];
  }
  EXPECT_EQ(squeezed, kDefaultPatCompact);
}

TEST(JsonRecord, ReaderFailuresCarryTheirPositions) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"w":256.0})", "invalid type: floating point `256.0`, expected u32 at line 1 column 10"},
      {R"({"w":1e3})", "invalid type: floating point `1000.0`, expected u32 at line 1 column 8"},
      {R"({"w": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 8"},
      {R"({"w":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
      {R"({"seed":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 27"},
      {R"({"seed":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 11"},
      {R"({"F":null})", "invalid type: null, expected f32 at line 1 column 9"},
      {R"({"F":"1"})", "invalid type: string \"1\", expected f32 at line 1 column 8"},
      {R"({"mode":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"linkWH":1})", "invalid type: integer `1`, expected a boolean at line 1 column 11"},
      {R"({"linkWH":[]})", "invalid type: sequence, expected a boolean at line 1 column 10"},
      {R"({"ln":"x"})", "invalid type: string \"x\", expected struct LinesParams at line 1 column 9"},
      {R"({"ln":{"period":true}})", "invalid type: boolean `true`, expected f32 at line 1 column 20"},
      {R"({"_preset":{}})", "invalid type: map, expected a string at line 1 column 11"},
      {R"("abc")", "invalid type: string \"abc\", expected struct PatParams at line 1 column 5"},
      {"7", "invalid type: integer `7`, expected struct PatParams at line 1 column 1"},
      {R"({"w":1,"w":1})", "duplicate field `w` at line 1 column 10"},
      {R"({"w":1,"w":"not read"})", "duplicate field `w` at line 1 column 10"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {R"({"mode":"rd",})", "trailing comma at line 1 column 14"},
      {R"({"mode" "rd"})", "expected `:` at line 1 column 9"},
      {R"({"mode":"rd" "w":1})", "expected `,` or `}` at line 1 column 14"},
      {"{mode:1}", "key must be a string at line 1 column 2"},
      {R"({"mode":"rd")", "EOF while parsing an object at line 1 column 12"},
      {R"({"mode":"r)", "EOF while parsing a string at line 1 column 10"},
      {R"({"mode":)", "EOF while parsing a value at line 1 column 8"},
      {R"({"x":[1,2})", "expected `,` or `]` at line 1 column 10"},
      {R"({"x":[1,2)", "EOF while parsing a list at line 1 column 9"},
      {R"({"x":{"a" 1}})", "expected `:` at line 1 column 11"},
      {R"({"x":tru})", "expected ident at line 1 column 9"},
      {R"({"x":01})", "invalid number at line 1 column 7"},
      {R"({"x":-})", "invalid number at line 1 column 7"},
      {R"({"x":1.})", "invalid number at line 1 column 8"},
      {R"({"F":1.})", "invalid number at line 1 column 8"},
      {R"({"F":-)", "EOF while parsing a value at line 1 column 6"},
      {R"({"F":1e400})", "number out of range at line 1 column 10"},
      {R"({"x":1e400})", "<ok>"},
      {R"({"mode":"\q"})", "invalid escape at line 1 column 11"},
      {R"({"mode":"\ud800x"})", "unexpected end of hex escape at line 1 column 16"},
      {R"({"mode":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 15"},
      {"{\"mode\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {"{\"mode\":\"\xff\"}", "invalid unicode code point at line 1 column 11"},
      {"{\n  \"w\": 2.5\n}", "invalid type: floating point `2.5`, expected u32 at line 2 column 10"},
      {"{\"x\": [1,\n\n ]}", "expected value at line 3 column 2"},
      {"[\"rd\",1,2,3,\"p\",0,0,0,0,0,0,0,{},{},{},{},{},{},{},{},true,0,0,0,true,true,false,\"nearest\",null,5]",
       "trailing characters at line 1 column 97"},
      {"[\"rd\",1,]", "trailing comma at line 1 column 9"},
  };
  // Each text error ends "at line L column C", where C is the 1-based column of the last character
  // read, or 0 if none was read: in {"w":256.0} that is the final 0 at column 10. Integer fields
  // reject any float text, 1e3 included, and the value under an unknown key "x" is skipped without
  // the range check that fails "F".
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(JsonRecord, KeysMatchExactlyAndUnknownKeysAreSkipped) {
  const auto p = json::from_text<PatParams>(
      R"({"Mode":"ln","mode ":"sp","x":{"deep":[1,{"y":null}]},"x":2,"seed":-5,"ln":{"period":8}})");
  // "Mode" and "mode " do not match "mode". The unknown key "x" appears twice without a
  // duplicate-field error, and both its values are skipped.
  ASSERT_TRUE(p) << p.error();
  PatParams want;
  want.seed = -5;
  want.ln.period = 8.0f;
  EXPECT_EQ(*p, want);
  EXPECT_EQ(json::from_text<PatParams>("{}").value(), PatParams{});
  // An empty array takes the array form with no elements, leaving every field at its default.
  EXPECT_EQ(json::from_text<PatParams>(" [ ] ").value(), PatParams{});
  EXPECT_EQ(json::from_text<PatParams>(R"({"w":4294967295})")->w, 4294967295u);
  // Integer text is accepted for an f32 field.
  EXPECT_EQ(json::from_text<PatParams>(R"({"F":1})")->F, 1.0f);
  EXPECT_EQ(json::from_text<PatParams>(R"({"_preset":null})")->_preset, std::nullopt);
}

TEST(JsonRecord, ArrayFormFromTextAndFromTree) {
  // Elements fill PatParams fields in declaration order. Nested records may be partial objects
  // such as {"arms":5} or short arrays such as ["wavy",9], and their missing fields keep their
  // defaults, so wavScale stays 40.
  const std::string array29 =
      R"(["ln",128,64,-3,"spots",0.1,0.2,0.3,0.4,5,2,0.5,{"arms":5},["wavy",9],{},{},{},{},{},{},)"
      R"(false,3,0.25,2,false,false,true,"linear","bn"])";
  const auto p = json::from_text<PatParams>(array29);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->mode, "ln");
  EXPECT_EQ(p->w, 128u);
  EXPECT_EQ(p->h, 64u);
  EXPECT_EQ(p->seed, -3);
  EXPECT_EQ(p->time, 5.0f);
  EXPECT_EQ(p->sp.arms, 5.0f);
  EXPECT_EQ(p->ln.preset, "wavy");
  EXPECT_EQ(p->ln.period, 9.0f);
  EXPECT_EQ(p->ln.wavScale, 40.0f);
  EXPECT_EQ(p->dotArea, 2u);
  EXPECT_EQ(p->interp, "linear");
  EXPECT_EQ(p->_preset, std::optional<std::string>("bn"));

  const auto tree = json::parse(array29);
  ASSERT_TRUE(tree);
  EXPECT_EQ(json::from_value<PatParams>(*tree).value(), *p);

  std::string array30 = array29;
  // Inserting before the closing ']' makes a 30th element, one more than PatParams has fields.
  array30.insert(array30.size() - 1, ",1");
  // From text, the extra element is reported where it starts: column size - 1 is the inserted '1'.
  EXPECT_EQ(error_of(array30), "trailing characters at line 1 column " + std::to_string(array30.size() - 1));
  const auto tree30 = json::parse(array30);
  ASSERT_TRUE(tree30);
  // Errors from a value tree carry no line or column.
  EXPECT_EQ(json::from_value<PatParams>(*tree30).error(), "invalid length 30, expected fewer elements in array");
}

TEST(JsonRecord, RecordsWithoutDefaultRequireEveryField) {
  const auto e = json::from_text<Entry>(R"({"pat":{"a":[1]},"key":"k","extra":0})");
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->key, "k");
  EXPECT_EQ(json::to_compact(e->pat), R"({"a":[1]})");
  EXPECT_EQ(e->note, std::nullopt);
  // A missing field is reported at the closing brace: column 2 in "{}" and column 11 in
  // {"key":"k"}.
  EXPECT_EQ(json::from_text<Entry>("{}").error(), "missing field `key` at line 1 column 2");
  EXPECT_EQ(json::from_text<Entry>(R"({"key":"k"})").error(), "missing field `pat` at line 1 column 11");
  // The array form of a record without a default needs all three elements, even the optional note,
  // which may be null.
  EXPECT_EQ(json::from_text<Entry>(R"(["k",{}])").error(),
            "invalid length 2, expected struct Entry with 3 elements at line 1 column 8");
  EXPECT_EQ(json::from_text<Entry>(R"(["k",{},null])")->key, "k");
  EXPECT_EQ(json::from_value<Entry>(json::parse(R"(["k"])").value()).error(),
            "invalid length 1, expected struct Entry with 3 elements");
  EXPECT_EQ(json::from_value<Entry>(json::parse(R"({"key":"k"})").value()).error(), "missing field `pat`");
  EXPECT_EQ(json::from_value<Entry>(Value("s")).error(), "invalid type: string \"s\", expected struct Entry");
}

TEST(JsonRecord, EveryFieldTypeRoundTripsAndFailsWithItsTexts) {
  Kitchen k;
  k.view = -7;
  k.curve.push_back({0.5f, 0.25f});
  k.order.clear();
  k.zone = PatParams{};
  k.zone->_preset = "am_line";
  k.plates = {std::nullopt, PatParams{}, std::nullopt};
  k.entries = {Entry{"e", Value(json::Object{{"x", Value(-1)}}), "n"}};
  k.tag = "t";
  // Compact and pretty text must both read back to an equal record.
  for (const std::string& text : {json::to_compact(k), json::to_pretty(k)}) {
    const auto back = json::from_text<Kitchen>(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, k);
  }
  EXPECT_EQ(json::from_value<Kitchen>(json::to_value(k)).value(), k);
  // zone is written as null while tag is left out entirely, as omit_absent requires.
  EXPECT_EQ(json::to_compact(Kitchen{}),
            R"({"view":-1,"angles":[15.0,75.0,0.0,45.0],"curve":[[0.0,0.0],[1.0,1.0]],"order":["a","b"],)"
            R"("zone":null,"plates":[null,null],"entries":[]})");
  EXPECT_NE(json::to_pretty(Kitchen{}).find("\n  \"entries\": []\n}"), std::string::npos);

  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"view":0.5})", "invalid type: floating point `0.5`, expected i32 at line 1 column 11"},
      {R"({"view":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 18"},
      {R"({"view":-2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 19"},
      {R"({"angles":[1,2,3]})", "invalid length 3, expected an array of length 4 at line 1 column 17"},
      {R"({"angles":[1,2,3,4,5]})", "trailing characters at line 1 column 20"},
      {R"({"angles":5})", "invalid type: integer `5`, expected an array of length 4 at line 1 column 11"},
      {R"({"curve":[[1]]})", "invalid length 1, expected an array of length 2 at line 1 column 13"},
      {R"({"order":"a"})", "invalid type: string \"a\", expected a sequence at line 1 column 12"},
      {R"({"order":[1]})", "invalid type: integer `1`, expected a string at line 1 column 11"},
      {R"({"plates":[null,{"w":-1}]})", "invalid value: integer `-1`, expected u32 at line 1 column 23"},
      {R"({"entries":[{"key":"k"}]})", "missing field `pat` at line 1 column 23"},
  };
  for (const auto& c : cases) {
    const auto r = json::from_text<Kitchen>(c.text);
    EXPECT_EQ(r ? std::string("<ok>") : r.error(), c.error) << c.text;
  }
  // Empty lists are accepted, null fills an optional, and integer text fills the float array.
  const auto ok = json::from_text<Kitchen>(R"({"angles":[1,2,3,4],"order":[],"zone":null,"plates":[]})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_TRUE(ok->order.empty());
  EXPECT_TRUE(ok->plates.empty());
  EXPECT_EQ(ok->angles, (std::array<float, 4>{1.0f, 2.0f, 3.0f, 4.0f}));

  const struct {
    const char* tree;
    const char* error;
  } tree_cases[] = {
      {R"({"angles":[1,2,3]})", "invalid length 3, expected an array of length 4"},
      {R"({"angles":[1,2,3,4,5]})", "invalid length 5, expected fewer elements in array"},
      {R"({"view":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"zone":{"F":null}})", "invalid type: null, expected f32"},
      {R"({"tag":false})", "invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : tree_cases) {
    const auto r = json::from_value<Kitchen>(json::parse(c.tree).value());
    EXPECT_EQ(r ? std::string("<ok>") : r.error(), c.error) << c.tree;
  }
}

TEST(JsonRecord, EnumerationsAndComputedDefaults) {
  EXPECT_EQ(json::to_compact(Look{Shade::Light, "me"}), R"({"shade":"Light","who":"me"})");
  // Missing fields come from make_default, so who is "computed" in both this read and the next.
  EXPECT_EQ(json::from_text<Look>("{}").value(), (Look{Shade::Dark, "computed"}));
  EXPECT_EQ(json::from_text<Look>(R"({"shade": "Light"})").value(), (Look{Shade::Light, "computed"}));
  // An enum also reads from an object whose single key names the variant and whose value is null.
  EXPECT_EQ(json::from_text<Look>(R"({"shade": {"Light": null}})")->shade, Shade::Light);
  EXPECT_EQ(json::from_value<Look>(json::parse(R"({"shade": {"Light": null}})").value())->shade, Shade::Light);
  EXPECT_EQ(json::from_value<Look>(Value(json::Object{}))->who, "computed");
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"shade": "light"})", "unknown variant `light`, expected `Dark` or `Light` at line 1 column 17"},
      {R"({"shade": null})", "expected value at line 1 column 11"},
      {R"({"shade": 1})", "expected value at line 1 column 11"},
      {R"({"shade": {"Dark": 1}})", "invalid type: integer `1`, expected unit at line 1 column 20"},
      {R"({"shade": {"Dark": null, "x": 1}})", "expected value at line 1 column 23"},
      {R"({"shade": {7: null}})", "invalid type: integer `7`, expected variant identifier at line 1 column 12"},
  };
  for (const auto& c : cases) {
    const auto r = json::from_text<Look>(c.text);
    EXPECT_EQ(r ? std::string("<ok>") : r.error(), c.error) << c.text;
  }
  // Tree reads word their enum errors differently from text reads and give no position.
  EXPECT_EQ(json::from_value<Look>(json::parse(R"({"shade": 2})").value()).error(),
            "invalid type: integer `2`, expected string or map");
  EXPECT_EQ(json::from_value<Look>(json::parse(R"({"shade": {}})").value()).error(),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(json::from_value<Look>(json::parse(R"({"shade": "Grey"})").value()).error(),
            "unknown variant `Grey`, expected `Dark` or `Light`");
}

TEST(JsonRecord, NestingAllowanceAndSkippedDepth) {
  const auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  // 127 nested arrays are allowed. The 128th '[' fails at its own column, 128.
  EXPECT_TRUE(json::parse(nested(127)));
  EXPECT_EQ(json::parse(nested(128)).error(), "recursion limit exceeded at line 1 column 128");
  // The record takes the first unit, its nested value held whole the rest.
  EXPECT_TRUE(json::from_text<Entry>("[\"k\"," + nested(126) + ",null]"));
  // "[\"k\"," is five characters, so the 127 inner brackets take columns 6 to 132. Together with
  // the record's own '[', the last of them is the 128th level.
  EXPECT_EQ(json::from_text<Entry>("[\"k\"," + nested(127) + ",null]").error(),
            "recursion limit exceeded at line 1 column 132");
  // A value under an unknown key takes no unit, whatever its depth.
  const std::string deep = R"({"x":)" + std::string(200000, '[') + std::string(200000, ']') + R"(,"w":8})";
  // Skipping 200000 levels under the unknown "x" still succeeds, and "w" after it is read.
  const auto p = json::from_text<PatParams>(deep);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->w, 8u);
  const std::string open = R"({"x":)" + std::string(200000, '{');
  // An unclosed value under an unknown key still fails rather than being skipped to the end.
  EXPECT_FALSE(json::from_text<PatParams>(open));
}

// What a text asks for in memory is paid from the read's allowance, element by element,
// before the element is made: a list of `null`s standing for optional records, a value
// tree's elements and entries, and the defaults of a record a present optional holds.
TEST(JsonRecord, ListsTakeAtMostTheirAllowance) {
  const auto nulls = [](int n) {
    std::string text = R"({"plates": [)";
    for (int k = 0; k < n; ++k) text += k ? ",null" : "null";
    return text + "]}";
  };
  // Even a null plate costs at least a whole PatParams, because the allowance is charged for an
  // element before it is made.
  const std::uint64_t plate = json::element_cost<std::optional<PatParams>>();
  EXPECT_GE(plate, sizeof(PatParams));
  const std::uint64_t tree = sizeof(Value);
  const std::uint64_t entry = json::kObjectEntryBytes;
  // The bytes that a default Kitchen's heap contents cost, charged when a present optional Kitchen
  // is read.
  const std::uint64_t kitchen = json::default_heap<Kitchen>();
  EXPECT_GE(kitchen, 2 * plate);  // its default holds two plates
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t needs;
    std::string error;  // where the element past the allowance starts
  };
  const Case cases[] = {
      {"optional records", nulls(3), 3 * plate, "too many elements at line 1 column 23"},
      {"a tree's elements", R"({"entries": [["k", [0, [1]], null]]})", json::element_cost<Entry>() + 3 * tree,
       "too many elements at line 1 column 25"},
      {"a tree's entries", R"({"entries": [{"key": "k", "pat": {"a": [1], "b": 2}}]})",
       json::element_cost<Entry>() + 2 * entry + tree, "too many elements at line 1 column 48"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool over = false;
    // The exact total passes and leaves over false. One byte less fails at the element that would
    // cross the allowance and sets over.
    EXPECT_TRUE(json::from_text<Kitchen>(c.text, c.needs, &over));
    EXPECT_FALSE(over);
    const auto r = json::from_text<Kitchen>(c.text, c.needs - 1, &over);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_TRUE(over);
  }
  // A present optional record pays for what its default holds.
  EXPECT_TRUE(json::from_text<std::optional<Kitchen>>("{}", kitchen));
  EXPECT_TRUE(json::from_text<std::optional<Kitchen>>("null", 0));
  EXPECT_FALSE(json::from_text<std::optional<Kitchen>>("{}", kitchen - 1));
  // A text that is no record is not over its allowance.
  bool over = false;
  // A wrong type fails the read without counting as being over the allowance.
  EXPECT_FALSE(json::from_text<Kitchen>(R"({"plates": 3})", 0, &over));
  EXPECT_FALSE(over);
  // Without an allowance given, a text's is that of a kind whose longest text it is.
  EXPECT_EQ(json::allowance_for(1), json::kAllowanceFloor);
  // Small texts get the floor, and larger ones get four times their length: a 64 MiB text gets 256
  // MiB.
  EXPECT_EQ(json::allowance_for(std::uint64_t{64} << 20), std::uint64_t{256} << 20);
  const int many = static_cast<int>(json::kAllowanceFloor / plate) + 1;
  // floor / plate + 1 nulls exceed the default allowance, while one fewer fits. rfind(..., 0) == 0
  // tests for a prefix.
  EXPECT_EQ(json::from_text<Kitchen>(nulls(many)).error().rfind("too many elements", 0), 0u);
  EXPECT_TRUE(json::from_text<Kitchen>(nulls(many - 1)));
}

// Random records survive compact text, pretty text and the value tree.
TEST(JsonRecord, RandomRecordsRoundTrip) {
  // A fixed seed makes every run draw the same records.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const auto any_float = [&]() -> float {
    switch (rng() % 4) {
      case 0: return unit(rng);
      case 1: return unit(rng) * 1e6f;
      // ldexp spreads exponents over -125..124, reaching subnormal floats and values near the f32
      // maximum.
      case 2: return std::ldexp(unit(rng), static_cast<int>(rng() % 250) - 125);
      default: return static_cast<float>(static_cast<int>(rng() % 200) - 100);
    }
  };
  const auto any_text = [&]() {
    // The pieces include a quote, a backslash, a newline, a control byte and multi-byte
    // characters, so every escape path is exercised.
    static const char* const pieces[] = {"a", "Z", "\"", "\\", "\n", "\x01", "é", "😀", "/", " ", "\t", "0"};
    std::string s;
    for (unsigned n = rng() % 6; n > 0; --n) s += pieces[rng() % 12];
    return s;
  };
  for (int iter = 0; iter < 200; ++iter) {
    PatParams p;
    p.mode = any_text();
    // w and dotArea take full 32-bit draws, so values near the u32 maximum are tested.
    p.w = rng();
    p.h = rng() % 3;
    // Two 32-bit draws fill the whole int64 range, negatives included.
    p.seed = static_cast<std::int64_t>((static_cast<std::uint64_t>(rng()) << 32) | rng());
    p.preset = any_text();
    p.F = any_float();
    p.K = any_float();
    p.time = any_float();
    p.noise = any_float();
    p.sp.armsRandom = rng() % 2;
    p.sp.dir = any_text();
    p.sp.radius = any_float();
    p.ln.crossDir = any_text();
    p.ln.wavAmp = any_float();
    p.bc.depthVar = any_float();
    p.fl.maxLen = any_float();
    p.am.shape = any_text();
    p.ed.strength = any_float();
    p.ed.serpentine = rng() % 2;
    p.bn.sigma = any_float();
    p.cu.equalize = rng() % 2;
    p.linkWH = rng() % 2;
    p.dotArea = rng();
    p.interp = any_text();
    if (rng() % 2) p._preset = any_text();

    const auto from_compact = json::from_text<PatParams>(json::to_compact(p));
    ASSERT_TRUE(from_compact) << from_compact.error();
    EXPECT_EQ(*from_compact, p);
    const auto from_pretty = json::from_text<PatParams>(json::to_pretty(p));
    ASSERT_TRUE(from_pretty) << from_pretty.error();
    EXPECT_EQ(*from_pretty, p);
    const auto from_tree = json::from_value<PatParams>(json::to_value(p));
    ASSERT_TRUE(from_tree) << from_tree.error();
    EXPECT_EQ(*from_tree, p);
    // Writing the reread record gives the same text, so compact output is stable across a round
    // trip.
    EXPECT_EQ(json::to_compact(p), json::to_compact(*from_compact));
  }
}

TEST(JsonRecord, CompactTextChangesWithEveryWrittenField) {
  const PatParams a;
  PatParams b = a;
  // 1.0000001f is the nearest float above 1.0, and its shortest text must still differ from "1.0".
  b.fl.cohPow = 1.0000001f;
  EXPECT_NE(json::to_compact(a), json::to_compact(b));
  b = a;
  b._preset = "bn";
  const std::string text = json::to_compact(b);
  // _preset is written last, and only when it is set.
  EXPECT_EQ(text.substr(text.size() - 16), R"(,"_preset":"bn"})");
  EXPECT_EQ(json::from_text<PatParams>(text).value(), b);
  PatParams nan = a;
  nan.F = std::nanf("");
  EXPECT_NE(json::to_compact(nan).find(R"("F":null)"), std::string::npos);
  // The null written for NaN does not read back into an f32, and the error points at that null.
  EXPECT_EQ(json::from_text<PatParams>(json::to_compact(nan)).error(),
            "invalid type: null, expected f32 at line 1 column 63");
}

// Truncated and corrupted texts fail cleanly (the sanitizer build checks memory).
TEST(JsonRecord, MalformedInputNeverCrashes) {
  const std::string good = json::to_pretty(PatParams{});
  // Every strict prefix of the pretty text must fail, down to the empty string.
  for (std::size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(json::from_text<PatParams>(good.substr(0, n))) << n;
  std::mt19937 rng(7);
  static const char bytes[] = "{}[],:\"\\0123456789.eE+-tfnul \n\xff\x01";
  for (int iter = 0; iter < 600; ++iter) {
    std::string t = good;
    // Three random bytes are replaced each round. sizeof bytes - 1 leaves out the string's
    // terminating NUL.
    for (int m = 0; m < 3; ++m) t[rng() % t.size()] = bytes[rng() % (sizeof bytes - 1)];
    const auto r = json::from_text<PatParams>(t);
    if (!r) {
      // A failing read from text always reports a position, even on corrupted input.
      EXPECT_NE(r.error().find(" at line "), std::string::npos);
    }
    (void)json::parse(t);
  }
}

}  // namespace
