/*
 * Tests the exporters of plates and composites (PNG, SVG, PDF), the project text and the file
 * writer, all on tiny 5 x 3 plates from plates_of so names, pixels and documents can be checked
 * exactly. Most tests run a table of cases under SCOPED_TRACE, calling one exporter per case with
 * the image settings, a stem and per-plate captions, and comparing file names or contents. Where a
 * result can be built another way, the test rebuilds it with the core routines (trace, svg,
 * marks_geometry, compose_with_marks, pdf) and demands equal bytes. Name tests pin how stems are
 * made safe and cut so every name stays within 255 bytes.
 */
#include "app/io/export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/output.h"
#include "core/params.h"
#include "core/project.h"
#include "app/tests/temp_dir.h"

namespace quorvane::exports {
namespace {

namespace fs = std::filesystem;
using quorvane_core::params::ImgParams;
using quorvane_core::params::Ink;
using Bytes = std::vector<std::uint8_t>;

// Plates of 5 x 3 pixels; plate k has ink at pixel (k, 0) only, so every plate
// differs and a flip or a plate mix-up shows.
Plates plates_of(std::size_t count) {
  // Width 5, height 3 and no masks yet; each mask below holds one byte per pixel in rows, 15 in
  // all.
  Plates p{5, 3, {}};
  for (std::size_t k = 0; k < count; ++k) {
    Bytes mask(15, 255);
    // k % 5 keeps the index in the first row, so only the first five plates differ; a sixth would
    // repeat the first.
    mask[k % 5] = 0;
    p.masks.push_back(mask);
  }
  return p;
}

ImgParams img_of(const std::string& mode, bool under = false, std::vector<Ink> inks = {}) {
  ImgParams img;
  img.mode = mode;
  img.under = under;
  // Inks are set only for the modes whose plate names come from them; "k" and "cmyk" name their
  // plates themselves ("trame", C, M, Y, K), as the cases below show.
  if (mode != "k" && mode != "cmyk") img.inks = std::move(inks);
  return img;
}

std::vector<std::string> names_of(const std::vector<ExportFile>& files) {
  std::vector<std::string> names;
  for (const ExportFile& f : files) names.push_back(f.name);
  return names;
}

// Copies the bytes into a string so SVG and PDF output can be searched as text.
std::string text_of(const Bytes& b) { return {b.begin(), b.end()}; }

// Two spot inks whose names hold a space and capitals, to show how names become file names and
// layer labels.
const std::vector<Ink> kTwoInks = {{"Fluorescent Pink", "#FF48B0", 45.0f}, {"Blue", "#0078BF", 75.0f}};

TEST(ExportNames, PlatePngsAreNamedAfterStemAndPlate) {
  struct Case {
    const char* name;
    ImgParams img;
    std::size_t plates;
    std::vector<std::string> want;
    std::vector<std::string> numbered = {};  // those marked as renamed
  };
  // "cmyk" always gives C, M, Y, K; "k" gives "trame"; spot inks give their names with spaces as
  // underscores; an underbase adds "Blanc" last. A plate past the names is "plaqueN" for its
  // 1-based number ("plaque1", "plaque2"), and a repeated name takes "_2" and is the only one
  // marked renamed.
  const Case cases[] = {
      {"cmyk", img_of("cmyk"), 4, {"photo_C.png", "photo_M.png", "photo_Y.png", "photo_K.png"}},
      {"cmyk ignores under", img_of("cmyk", true), 4, {"photo_C.png", "photo_M.png", "photo_Y.png", "photo_K.png"}},
      {"one ink", img_of("k"), 1, {"photo_trame.png"}},
      {"one ink with underbase", img_of("k", true), 2, {"photo_trame.png", "photo_Blanc.png"}},
      {"spot inks", img_of("spot", false, kTwoInks), 2, {"photo_Fluorescent_Pink.png", "photo_Blue.png"}},
      {"spot inks with underbase", img_of("spot", true, kTwoInks), 3,
       {"photo_Fluorescent_Pink.png", "photo_Blue.png", "photo_Blanc.png"}},
      {"no ink names left", img_of("spot", true, {}), 2, {"photo_plaque1.png", "photo_Blanc.png"}},
      {"more plates than names", img_of("k"), 2, {"photo_trame.png", "photo_plaque2.png"}},
      {"same ink twice", img_of("spot", false, {{"Blue", "#0078BF", 0.0f}, {"Blue", "#0078BF", 0.0f}}), 2,
       {"photo_Blue.png", "photo_Blue_2.png"}, {"photo_Blue_2.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One caption per plate; marks are off in these cases, so its text does not reach the names.
    const std::vector<std::string> captions(c.plates, "caption");
    const auto files = png_plates(plates_of(c.plates), {c.img, "photo", captions});
    ASSERT_TRUE(files.ok()) << files.error();
    EXPECT_EQ(names_of(*files), c.want);
    std::vector<std::string> numbered;
    for (const ExportFile& f : *files) {
      if (f.renamed) numbered.push_back(f.name);
    }
    EXPECT_EQ(numbered, c.numbered);
  }
}

TEST(ExportNames, StemsFromOutsideAreMadeSafe) {
  const ImgParams img = img_of("k");
  struct Case {
    std::string stem;
    std::string want;
  };
  // Traced through: "../../etc/passwd" has its slashes turned to "_" (".._.._etc_passwd") and its
  // leading dots dropped, leaving "_.._etc_passwd"; a leading dash goes too, NUL and newline bytes
  // become "_", and an empty stem stays empty.
  const Case cases[] = {
      {"../../etc/passwd", "_.._etc_passwd_trame.png"},
      {".hidden", "hidden_trame.png"},
      {"-rf", "rf_trame.png"},
      {std::string("a\0b\nc", 5), "a_b_c_trame.png"},
      {"", "_trame.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    const auto files = png_plates(plates_of(1), {img, c.stem, {}});
    ASSERT_TRUE(files.ok()) << files.error();
    EXPECT_EQ(names_of(*files), std::vector<std::string>{c.want});
  }
  // A 400-byte stem is cut so the whole name is 255 bytes, its ".png" kept.
  const auto long_stem = png_plates(plates_of(1), {img, std::string(400, 'x'), {}});
  ASSERT_TRUE(long_stem.ok());
  EXPECT_EQ(long_stem->front().name.size(), 255u);
  EXPECT_TRUE(long_stem->front().name.ends_with(".png"));
}

TEST(ExportNames, ALongStemGivesWayToThePlatesName) {
  struct Case {
    const char* name;
    ImgParams img;
    std::size_t plates;
    std::string stem;
    std::size_t kept;
    std::vector<std::string> want;
  };
  // The expected names are each cut to 255 bytes on their own: one ink keeps 245 bytes of stem
  // before "_trame.png" (10 bytes); cmyk keeps 249 before "_C.png" (6); the repeated ink keeps 246
  // before "_Blue.png" and 244 before "_Blue_2.png". When the ink name alone is too long the stem
  // goes entirely and the ink name is cut instead, keeping "_2" (1 + 248 + 6 = 255).
  const std::string s251(251, 's');
  // 236 + 5 = 241 bytes; with kept = 5 the last five bytes ("_0012") are never cut, so
  // "_Fluorescent_Pink.png" (21 bytes) leaves 229 bytes of the rest: 229 + 5 + 21 = 255, while
  // "_Blue.png" fits without cutting.
  const std::string frame = std::string(236, 'v') + "_0012";  // a video frame's stem: its number stays
  const Case cases[] = {
      {"one ink, a stem of 251 bytes", img_of("k"), 1, s251, 0, {s251.substr(0, 245) + "_trame.png"}},
      {"cmyk, a stem of 250 bytes", img_of("cmyk"), 4, s251.substr(0, 250), 0,
       {s251.substr(0, 249) + "_C.png", s251.substr(0, 249) + "_M.png", s251.substr(0, 249) + "_Y.png",
        s251.substr(0, 249) + "_K.png"}},
      {"the same ink twice", img_of("spot", false, {{"Blue", "#0078BF", 0.0f}, {"Blue", "#0078BF", 0.0f}}), 2, s251,
       0, {s251.substr(0, 246) + "_Blue.png", s251.substr(0, 244) + "_Blue_2.png"}},
      {"the same ink twice, its name alone longer than a file name",
       img_of("spot", false, {{std::string(260, 'i'), "#0078BF", 0.0f}, {std::string(260, 'i'), "#0078BF", 0.0f}}),
       2, s251, 0, {"_" + std::string(250, 'i') + ".png", "_" + std::string(248, 'i') + "_2.png"}},
      {"a video frame", img_of("spot", false, kTwoInks), 2, frame, 5,
       {frame.substr(0, 229) + "_0012_Fluorescent_Pink.png", frame.substr(0, 236) + "_0012_Blue.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto files = png_plates(plates_of(c.plates), {c.img, c.stem, {}, c.kept});
    ASSERT_TRUE(files.ok()) << files.error();
    EXPECT_EQ(names_of(*files), c.want);
    for (const ExportFile& f : *files) {
      // What a folder of shorter names may cut is the stem alone.
      EXPECT_EQ(f.name.substr(0, f.stem_size), c.stem.substr(0, f.stem_size)) << f.name;
      // The kept tail is outside stem_size, so it never exceeds the stem's length less the kept
      // bytes.
      EXPECT_LE(f.stem_size, c.stem.size() - c.kept) << f.name;
    }
  }
  // The single-file exports follow the same rule: "_composite.svg" (14 bytes) leaves 241 bytes of
  // stem, and "_plaques.pdf" (12) leaves 243.
  const auto svg = svg_composite(plates_of(2), {img_of("k", true), s251, {}});
  ASSERT_TRUE(svg.ok() && *svg);
  EXPECT_EQ((*svg)->name, s251.substr(0, 241) + "_composite.svg");
  const auto pdf = pdf_plates(plates_of(1), {img_of("k"), s251, {}});
  ASSERT_TRUE(pdf.ok() && *pdf);
  EXPECT_EQ((*pdf)->name, s251.substr(0, 243) + "_plaques.pdf");
}

// At 600 dpi the PNG stores 23622 pixels per metre (600 / 0.0254, rounded), so reading it back
// gives 23622 x 0.0254, just under 600, which is what the comparison expects.
TEST(ExportPng, PlatesDecodeToTheirMasksAtTheResolution) {
  ImgParams img = img_of("k", true);
  img.dpi = 600.0f;
  const Plates plates = plates_of(2);
  const auto files = png_plates(plates, {img, "photo", {}});
  ASSERT_TRUE(files.ok()) << files.error();
  ASSERT_EQ(files->size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const auto decoded = image::decode_image_rgba((*files)[k].bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    ASSERT_EQ(decoded->width, 5u);
    ASSERT_EQ(decoded->height, 3u);
    // Only the first channel of each RGBA pixel is checked against the mask byte.
    for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(decoded->pixels[i * 4], plates.masks[k][i]) << k << "/" << i;
    EXPECT_EQ(image::source_dpi_of((*files)[k].bytes), (image::Resolution{true, 23622 * 0.0254f}));
  }
}

// With marks on, the plate is placed on the larger canvas that marks_geometry works out from the
// plate size, the caption and the dpi.
TEST(ExportPng, MarksPutThePlateOnTheMarksCanvas) {
  ImgParams img = img_of("k");
  img.marks = true;
  img.dpi = 20.0f;
  const Plates plates = plates_of(1);
  const auto files = png_plates(plates, {img, "photo", std::vector<std::string>{"photo - trame"}});
  ASSERT_TRUE(files.ok()) << files.error();
  const auto marks = quorvane_core::output::marks_geometry(5, 3, "photo - trame", 20.0f);
  ASSERT_TRUE(marks.ok());
  const auto decoded = image::decode_image_rgba(files->front().bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  ASSERT_EQ(decoded->width, marks->canvas_w);
  ASSERT_EQ(decoded->height, marks->canvas_h);
  const auto canvas = quorvane_core::output::compose_with_marks(plates.masks[0], 5, 3, *marks, true);
  // The exported PNG holds two levels only: the composed canvas thresholded at 128 to 0 or 255.
  for (std::size_t i = 0; i < canvas.size(); ++i) ASSERT_EQ(decoded->pixels[i * 4], canvas[i] >= 128 ? 255 : 0) << i;
}

// No plates, or plates without masks, is not an error: list exports give an empty list,
// single-file exports no file, and composite_rgba no image.
TEST(ExportPng, NothingToExportWithoutPlates) {
  const ImgParams img;
  EXPECT_TRUE(png_plates(std::nullopt, {img, "photo", {}})->empty());
  EXPECT_TRUE(png_plates(Plates{5, 3, {}}, {img, "photo", {}})->empty());
  EXPECT_TRUE(svg_plates(std::nullopt, {img, "photo", {}})->empty());
  EXPECT_FALSE(svg_composite(std::nullopt, {img, "photo", {}})->has_value());
  EXPECT_FALSE(pdf_plates(std::nullopt, {img, "photo", {}})->has_value());
  EXPECT_FALSE(png_composite(std::nullopt, 300.0f)->has_value());
  EXPECT_FALSE(composite_rgba(std::nullopt).has_value());
}

TEST(ExportPng, CompositeAsPngAndForTheClipboard) {
  // A 2 x 1 image, one red and one green pixel, as packed RGB bytes.
  const Rgb rgb{{255, 0, 0, 0, 255, 0}, 2, 1};
  const auto png = png_composite(rgb, 300.0f);
  ASSERT_TRUE(png.ok() && png->has_value());
  const auto decoded = image::decode_image_rgba(**png);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  // Decoding adds an opaque alpha of 255 to each pixel.
  const Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 255};
  EXPECT_EQ(decoded->pixels, rgba);
  EXPECT_EQ(image::source_dpi_of(**png).found, true);
  const auto clip = composite_rgba(rgb);
  ASSERT_TRUE(clip.has_value());
  EXPECT_EQ(*clip, (image::Rgba{2, 1, rgba}));
  EXPECT_FALSE(png_composite(rgb, 0.0f).ok());  // a resolution no file may state
}

// The layers of an SVG document, bottom first: label, fill and whether it multiplies.
struct Layer {
  std::string label, fill;
  bool multiply;
  bool operator==(const Layer&) const = default;
};

std::vector<Layer> layers_of(const std::string& svg) {
  // Group 1 is the layer label, group 2 matches only when the layer multiplies, group 3 is the
  // fill of the layer's first path; a layer whose first child is not a filled path is not matched.
  static const std::regex layer(
      R"re(<g id="[^"]*" inkscape:groupmode="layer" inkscape:label="([^"]*)"( style="mix-blend-mode:multiply")?[^>]*><path fill="([^"]*)")re");
  std::vector<Layer> out;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), layer); it != std::sregex_iterator(); ++it) {
    out.push_back({(*it)[1], (*it)[3], (*it)[2].matched});
  }
  return out;
}

TEST(ExportSvg, SvgOutChoosesFilesOrOneLayeredDocument) {
  struct Case {
    const char* name;
    ImgParams img;
    std::size_t plates;
    std::vector<std::string> files;
    std::vector<Layer> layers;  // of the layered document
  };
  // Takes the settings by value and returns a copy with svgOut set.
  auto with_out = [](ImgParams img, const char* out) {
    img.svgOut = out;
    return img;
  };
  // "files" gives one document per plate, as does any single plate; "layers" gives one
  // "_couches.svg" with black fills, underbase at the bottom; "layersInk" fills each layer with
  // its ink and makes it multiply, the underbase white and not multiplying; cmyk uses fixed
  // process colours and drops the underbase.
  const Case cases[] = {
      {"files, four plates", with_out(img_of("cmyk"), "files"), 4,
       {"photo_C.svg", "photo_M.svg", "photo_Y.svg", "photo_K.svg"}, {}},
      {"one plate whatever svgOut says", with_out(img_of("k"), "layersInk"), 1, {"photo_trame.svg"}, {}},
      {"underbase below, black layers", with_out(img_of("k", true), "layers"), 2, {"photo_couches.svg"},
       {{"Blanc", "#000000", false}, {"trame", "#000000", false}}},
      {"ink layers", with_out(img_of("spot", true, kTwoInks), "layersInk"), 3, {"photo_couches.svg"},
       {{"Blanc", "#ffffff", false}, {"Fluorescent_Pink", "#FF48B0", true}, {"Blue", "#0078BF", true}}},
      {"cmyk ink layers ignore under", with_out(img_of("cmyk", true), "layersInk"), 4, {"photo_couches.svg"},
       {{"C", "#00A0E9", true}, {"M", "#E4007F", true}, {"Y", "#FFF100", true}, {"K", "#1A1A1A", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto files = svg_plates(plates_of(c.plates), {c.img, "photo", {}});
    ASSERT_TRUE(files.ok()) << files.error();
    EXPECT_EQ(names_of(*files), c.files);
    if (!c.layers.empty()) {
      EXPECT_EQ(layers_of(text_of(files->front().bytes)), c.layers);
    }
  }
}

TEST(ExportSvg, PerPlateDocumentsHoldTheirOwnPlate) {
  ImgParams img = img_of("cmyk");
  const Plates plates = plates_of(4);
  const auto files = svg_plates(plates, {img, "photo", {}});
  ASSERT_TRUE(files.ok());
  // Each document must equal tracing that plate's mask and writing it with the settings' eps,
  // smoothing and dpi.
  for (std::size_t k = 0; k < 4; ++k) {
    quorvane_core::vector::SvgOptions options;
    options.eps = img.svgEps;
    options.smooth = img.svgSmooth;
    const auto want = quorvane_core::vector::svg(quorvane_core::vector::trace(plates.masks[k], 5, 3), 5, 3, options,
                                                 img.dpi);
    EXPECT_EQ(text_of((*files)[k].bytes), *want) << k;
  }
}

TEST(ExportSvg, CompositeStandsOnThePaperColour) {
  ImgParams img = img_of("k", true);
  img.paper = "#FFFFFF";
  img.svgOut = "files";  // the composite does not depend on it
  const auto file = svg_composite(plates_of(2), {img, "photo", {}});
  ASSERT_TRUE(file.ok() && file->has_value());
  EXPECT_EQ((*file)->name, "photo_composite.svg");
  const std::string svg = text_of((*file)->bytes);
  // The paper is a rectangle the size of the plates, filled with the paper colour, under the
  // layers.
  EXPECT_NE(svg.find(R"(<rect id="papier" x="0" y="0" width="5" height="3" fill="#FFFFFF"/>)"), std::string::npos);
  EXPECT_EQ(layers_of(svg), (std::vector<Layer>{{"Blanc", "#ffffff", false}, {"trame", "#000000", true}}));
}

TEST(ExportSvg, CaptionNamesTheWholeDocument) {
  ImgParams img = img_of("spot", false, kTwoInks);
  img.marks = true;
  img.svgOut = "layers";
  const std::vector<std::string> captions = {"photo - Fluorescent_Pink - 45° - 10 lpi - 300 dpi - Quorvane",
                                             "photo - Blue - 75° - 10 lpi - 300 dpi - Quorvane"};
  const auto layered = svg_plates(plates_of(2), {img, "photo", captions});
  ASSERT_TRUE(layered.ok());
  // The document caption is the first plate's with its ink name replaced by "couches" (or
  // "composite" below); the angle and the rest stay.
  EXPECT_NE(text_of(layered->front().bytes).find("photo - couches - 45°"), std::string::npos);
  const auto composite = svg_composite(plates_of(2), {img, "photo", captions});
  ASSERT_TRUE(composite.ok());
  EXPECT_NE(text_of((*composite)->bytes).find("photo - composite - 45°"), std::string::npos);
}

TEST(ExportSvg, InkColoursAsUpperCaseHex) {
  struct Case {
    std::array<float, 3> rgb;
    const char* want;
  };
  // Channels are clamped to [0, 1] and rounded: 0.5 x 255 = 127.5 gives 80, 0.1 x 255 = 25.5 gives
  // 1A, NaN gives 00, 0.002 x 255 gives 01 and 0.998 x 255 = 254.49 gives FE.
  const Case cases[] = {
      {{1.0f, 0.5f, 0.0f}, "#FF8000"},
      {{-1.0f, 2.0f, 0.1f}, "#00FF1A"},
      {{std::nanf(""), 0.002f, 0.998f}, "#0001FE"},
  };
  for (const Case& c : cases) EXPECT_EQ(ink_hex(c.rgb), c.want);
}

TEST(ExportPdf, OnePagePerPlateTitledByTheStem) {
  const ImgParams img = img_of("cmyk");
  const auto file = pdf_plates(plates_of(4), {img, "photo", {}});
  ASSERT_TRUE(file.ok() && file->has_value());
  EXPECT_EQ((*file)->name, "photo_plaques.pdf");
  const std::string pdf = text_of((*file)->bytes);
  EXPECT_TRUE(pdf.starts_with("%PDF-1.4"));
  std::vector<quorvane_core::output::PdfPage> pages;
  const Plates plates = plates_of(4);
  // One page per plate with an empty label, as the exporter builds them; marks off, the stem as
  // title and the settings' dpi.
  for (const auto& m : plates.masks) pages.push_back({"", m, 5, 3});
  EXPECT_EQ((*file)->bytes, *quorvane_core::output::pdf(pages, false, "photo", img.dpi));
}

TEST(ExportProject, ProjectTextReadsBackWithItsTile) {
  quorvane_core::params::State state;
  state.img.mode = "cmyk";
  state.pat.seed = 42;
  state.batch.fps = 7.0f;
  // Cells map to bytes by scaling by 255, rounding and clamping: 0.998 gives 254, 1.2 gives 255,
  // -0.3 gives 0 and 0.5 gives 128, the bytes checked after decoding.
  const float cells[] = {0.998f, 1.2f, -0.3f, 0.5f};
  const std::string text = project_json(state, TileCells{cells, 2, 2, "grain"});
  EXPECT_TRUE(text.starts_with("{\n  \"app\": \"quorvane\",\n  \"version\": 2,"));
  // The project text has no trailing newline.
  EXPECT_NE(text.back(), '\n');
  const auto read = quorvane_core::params::read_project(text);
  ASSERT_TRUE(read.ok()) << read.error();
  const auto* project = &read->project;
  EXPECT_EQ(project->pat, state.pat);
  EXPECT_EQ(project->img, state.img);
  EXPECT_EQ(project->batch, state.batch);
  ASSERT_TRUE(project->customTile.has_value());
  EXPECT_EQ(project->customTile->name, "grain");
  EXPECT_EQ(quorvane_core::base64::decode(project->customTile->data), (Bytes{254, 255, 0, 128}));

  const std::string plain = project_json(state, std::nullopt);
  // Without a tile the "customTile" key is left out entirely.
  EXPECT_EQ(plain.find("customTile"), std::string::npos);
}

TEST(ExportTrace, EveryPlateIsTracedInOrder) {
  const Plates plates = plates_of(3);
  const auto traced = trace_plates(plates.masks, 5, 3);
  ASSERT_EQ(traced.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(traced[k], quorvane_core::vector::trace(plates.masks[k], 5, 3));
}

TEST(ExportWrite, ReplacesTheFileAndReportsFailures) {
  const test::TempDir temp("export");
  const fs::path& dir = temp.path();
  const fs::path target = dir / "photo_trame.png";
  // A second write to the same path must replace the first content, not add to it.
  ASSERT_TRUE(write_file(target, Bytes{1, 2, 3}).ok());
  ASSERT_TRUE(write_file(target, Bytes{4, 5}).ok());
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), (Bytes{4, 5}));
  const fs::path missing = dir / "none" / "x.png";
  // A missing parent folder is not created: the write fails, its error opening with the path and "
  // : ".
  const auto failed = write_file(missing, Bytes{1});
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().starts_with(missing.string() + " : ")) << failed.error();
}

}  // namespace
}  // namespace quorvane::exports
