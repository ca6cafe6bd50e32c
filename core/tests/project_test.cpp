/*
 * Tests the project file: read_project parses JSON text into a project plus a separate tile slot,
 * filling absent fields with defaults, and to_pretty writes a project back in a fixed key order.
 * make_custom_tile packs float cells into bytes, and custom_tile_values unpacks and checks them. A
 * tile that is a well-formed record but holds bad sizes or data comes back as an error inside the
 * tile slot, so the parameters still load, while a malformed record fails the whole file.
 */
#include "core/project.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace json = quorvane_core::json;
namespace params = quorvane_core::params;
using params::ImgParams;

TEST(ProjectFile, AcceptsOnlyKnownWritersAndFillsDefaults) {
  struct Case { const char* text; bool ok; };
  // App names are matched exactly, so a change of case is refused. Trailing text after the object
  // and a field of the wrong type fail the file, while absent or null fields are accepted.
  const Case cases[] = {
      {R"({"app": "quorvane"})", true},  {R"({"app": "kestrilon"})", true}, {R"({"app": "dorvish"})", true},
      {R"({"pat": {"mode": "ln"}})", true}, {R"({"app": "Quorvane"})", false}, {R"({"app": "other"})", false},
      {R"({"version": 7})", true},       {R"({"customTile": null})", true}, {R"({"app": "quorvane"} x)", false},
      {R"({"img": {"dpi": "high"}})", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(params::read_project(c.text).ok(), c.ok);
  }
  // A file naming only the pattern mode gets the default app name and image parameters, no tile
  // record, and an empty tile slot.
  const auto only_pat = params::read_project(R"({"pat": {"mode": "ln"}})");
  ASSERT_TRUE(only_pat);
  EXPECT_EQ(only_pat->project.pat.mode, "ln");
  EXPECT_EQ(only_pat->project.app, "quorvane");
  EXPECT_EQ(only_pat->project.img, ImgParams{});
  EXPECT_FALSE(only_pat->project.customTile);
  EXPECT_FALSE(only_pat->tile);
}

TEST(ProjectFile, WritesInKeyOrderAndRoundTripsWithATile) {
  // Each value is a multiple of 1/255, so packing to bytes and unpacking gives back exactly the
  // same floats.
  std::vector<float> values(64 * 64);
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>(k % 256) / 255.0f;
  params::Project project;
  project.pat.mode = "cu";
  project.img.mode = "cmyk";
  project.batch.fps = 30.0f;
  project.customTile = params::make_custom_tile(values, 64, 64, "grain");
  // The 4096 one-byte cells encode to 5464 characters, four for every started group of three
  // bytes.
  EXPECT_EQ(project.customTile->data.size(), 5464u);

  const std::string text = json::to_pretty(project);
  // rfind with position 0 checks a prefix: app comes first, then version 2, then the pat object.
  EXPECT_EQ(text.rfind("{\n  \"app\": \"quorvane\",\n  \"version\": 2,\n  \"pat\": {", 0), 0u);
  EXPECT_LT(text.find("\"batch\""), text.find("\"customTile\""));
  const auto back = params::read_project(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->project, project);
  ASSERT_TRUE(back->tile);
  EXPECT_EQ(*back->tile, values);

  // Without a tile the key is left out entirely.
  project.customTile.reset();
  EXPECT_EQ(json::to_pretty(project).find("customTile"), std::string::npos);
}

// Bytes come from value times 255, clamped to 0..255 and rounded half away from zero: -3 gives 0,
// 7 gives 255, 0.5 gives 127.5 and so 128, and about 1.5 gives 2. Each byte is then read back as
// byte / 255.
TEST(ProjectFile, CustomTileBytesRoundHalfAwayAndClamp) {
  const std::vector<float> values = {0.0f, 1.0f, -3.0f, 7.0f, 0.5f, 1.5f / 255.0f};
  const auto tile = params::make_custom_tile(values, 3, 2, "t");
  EXPECT_EQ(params::custom_tile_values(tile),
            (std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f, 128.0f / 255.0f, 2.0f / 255.0f}));
}

// A tile that does not decode to its stated size is refused, but on its own: the
// project's parameters still load, rather than a damaged tile locking the user out.
TEST(ProjectFile, RefusesCustomTilesThatDoNotMatchTheirSizeButKeepsTheParameters) {
  // Every case wraps its tile in the same project, so each one can check that the pattern mode and
  // dpi survive.
  const auto text = [](const char* tile) {
    return std::string(R"({"pat": {"mode": "cu"}, "img": {"dpi": 150.0}, "customTile": )") + tile + "}";
  };
  struct Case { const char* tile; const char* error_start; };
  // The cases cover data whose decoded length differs from w * h (too short, too long), a side of
  // zero or one beyond the bound, and data that cannot be decoded. Each gives its own error
  // prefix.
  const Case cases[] = {
      {R"({"w": 2, "h": 2, "data": "AAAA", "name": "short"})", "tuile personnalisée incohérente"},
      {R"({"w": 1, "h": 2, "data": "AAAA", "name": "long"})", "tuile personnalisée incohérente"},
      {R"({"w": 65536, "h": 65536, "data": "", "name": "huge"})", "tuile personnalisée de taille invalide"},
      {R"({"w": 0, "h": 3, "data": "", "name": "empty"})", "tuile personnalisée de taille invalide"},
      {R"({"w": 1, "h": 1, "data": "A===", "name": "bad"})", "tuile personnalisée illisible"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tile);
    const auto r = params::read_project(text(c.tile));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->project.pat.mode, "cu");
    EXPECT_EQ(r->project.img.dpi, 150.0f);
    ASSERT_TRUE(r->tile);
    // The slot is present but holds an error instead of cell values.
    ASSERT_FALSE(*r->tile);
    EXPECT_EQ(r->tile->error().rfind(c.error_start, 0), 0u) << r->tile->error();
  }
  // A tile that is not a tile record at all is not the project form: the file fails.
  struct Broken { const char* tile; const char* error_start; };
  // A record missing a field, an array with a wrongly typed first element, or an array of the
  // wrong length is a parser error for the whole file.
  const Broken broken[] = {
      {R"({"w": 1, "h": 1, "data": "AA=="})", "missing field `name`"},
      {R"(["w"])", "invalid type: string \"w\", expected u32"},
      {R"([1, 1, "AA=="])", "invalid length 3, expected struct CustomTile with 4 elements"}};
  for (const Broken& c : broken) {
    SCOPED_TRACE(c.tile);
    const auto r = params::read_project(text(c.tile));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << r.error();
  }
  const auto ok = params::read_project(text(R"({"w": 3, "h": 1, "data": "AH//", "name": "fits"})"));
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_TRUE(ok->tile);
  EXPECT_EQ(*ok->tile, (std::vector<float>{0.0f, 127.0f / 255.0f, 1.0f}));

  // The side bound is inclusive: 4096 cells pass, 4097 do not, whatever the data.
  const std::vector<float> row(4096, 0.5f);
  params::CustomTile widest = params::make_custom_tile(row, 4096, 1, "widest");
  EXPECT_TRUE(params::custom_tile_values(widest));
  params::CustomTile tallest = params::make_custom_tile(row, 1, 4096, "tallest");
  EXPECT_TRUE(params::custom_tile_values(tallest));
  // Only the stated side changes, so the refusal comes from the size check alone.
  widest.w = 4097;
  tallest.h = 4097;
  EXPECT_FALSE(params::custom_tile_values(widest));
  EXPECT_FALSE(params::custom_tile_values(tallest));
}

}  // namespace
