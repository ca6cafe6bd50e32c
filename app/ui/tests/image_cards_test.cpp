/*
 * Tests of the image cards' pure helpers: the press preset labels and what choosing a preset sets,
 * the pattern scale caption in absolute and relative modes, and the curve presets. Each case
 * builds its parameters in place. doc_with_source gives pattern_scale_caption a document with or
 * without a source image, so that the relative mode can use the image's width.
 */
#include "app/ui/image_cards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quorvane::panels {
namespace {

// This is the largest image side handed to pattern_scale_caption in every caption case.
constexpr std::uint32_t max_side = 16384;

// Makes a document whose source is w x h mid-grey, every channel 128, or with no source when w is
// 0, whatever h is.
doc::Doc doc_with_source(std::uint32_t w, std::uint32_t h) {
  doc::Doc d(quorvane_core::params::State{}, "test");
  if (w > 0) d.source = doc::Source::from_rgba(w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 128), "t");
  return d;
}

// Entry 0 is the custom entry; every later label pairs with press_presets at the same index.
TEST(PressPresets, LabelsNameTheirResolutionAndTheNominalRulingOfTheStoredOne) {
  const shell::I18n texts(shell::Lang::En);
  const std::vector<widgets::ComboOption> labels = press_preset_labels(texts);
  ASSERT_EQ(labels.size(), press_presets.size());
  EXPECT_EQ(labels[0].label, "Custom");
  for (std::size_t i = 1; i < press_presets.size(); ++i) {
    const PressPreset& p = press_presets[i];
    SCOPED_TRACE(labels[i].label);
    EXPECT_EQ(labels[i].value, p.id);
    // Each label carries the preset's resolution as a whole number, for example "1200 dpi".
    EXPECT_NE(labels[i].label.find(std::to_string(static_cast<int>(p.dpi)) + " dpi"), std::string::npos);
    if (p.id == "screen72") continue;  // "pattern 1:1": 10 lpi is the pattern's own size
    // The nominal ruling is 90 % of the stored one: 166.7 × 0.9 = 150.03, which rounds to 150 and
    // is shown as "· 150 lpi".
    const float nominal = std::round(p.lpi * 0.9f);
    EXPECT_NE(labels[i].label.find("· " + std::to_string(static_cast<int>(nominal)) + " lpi"), std::string::npos);
    // stored: the nominal ruling / 0.9, to one decimal
    EXPECT_EQ(p.lpi, std::round(nominal / 0.9f * 10.0f) / 10.0f);
  }
}

// A preset sets both dpi and lpi. An id that matches no preset leaves the starting 333 dpi and
// 12.5 lpi alone.
TEST(PressPresets, ChoosingAPresetWithAResolutionSetsDpiAndRuling) {
  const struct {
    std::string id;
    float dpi;
    float lpi;
  } cases[] = {
      {"offset", 1200.0f, 166.7f}, {"screen72", 72.0f, 10.0f}, {"riso", 600.0f, 66.7f},
      {"custom", 333.0f, 12.5f},  // nothing else changes
      {"Offset", 333.0f, 12.5f},  // not a preset: exact ids only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ImgParams img;
    img.dpi = 333.0f;
    img.lpi = 12.5f;
    apply_press(img, c.id);
    EXPECT_EQ(img.dpi, c.dpi);
    EXPECT_EQ(img.lpi, c.lpi);
  }
}

// The absolute cases agree with dpi / (lpi × 7.2) × 100: 300 / (10 × 7.2) × 100 = 416.7, and 1200
// / (166.7 × 7.2) × 100 ≈ 100.0. The relative cases use the output width over refW, for example
// 1200 / 600 = 200 %. The ruling shown is lpi × 0.9, so 10 gives 9.
TEST(PatternScale, CaptionFollowsTheAbsoluteOrRelativeFactor) {
  const shell::I18n texts(shell::Lang::En);
  struct Case {
    std::string name;
    std::uint32_t w, h;  // source size; 0: none
    std::string mode;
    float dpi, lpi, ref_w, max_mpx;
    std::string percent, ruling;  // as the caption shows them
  };
  const Case cases[] = {
      {"defaults", 1200, 800, "abs", 300.0f, 10.0f, 1200.0f, 48.0f, "416.7", "9"},
      {"offset preset", 1200, 800, "abs", 1200.0f, 166.7f, 1200.0f, 48.0f, "100.0", "150"},
      {"relative: output twice the reference", 1200, 800, "rel", 300.0f, 10.0f, 600.0f, 48.0f, "200.0", "9"},
      {"relative whatever the resolution", 1200, 800, "rel", 2400.0f, 10.0f, 600.0f, 48.0f, "200.0", "9"},
      {"relative without an image: dpi / 72", 0, 0, "rel", 300.0f, 10.0f, 600.0f, 48.0f, "416.7", "9"},
      // 2000 x 1500 over a 2 Mpx limit: 1632 wide (2000 x sqrt(2/3), rounded down)
      {"relative: the limited width", 2000, 1500, "rel", 300.0f, 10.0f, 816.0f, 2.0f, "200.0", "9"},
      {"a reference width below 1 counts as 1", 1200, 800, "rel", 300.0f, 10.0f, 0.0f, 48.0f, "120000.0", "9"},
      {"a ruling of 0 counts as 0.01", 1200, 800, "abs", 72.0f, 0.0f, 1200.0f, 48.0f, "100000.0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A zero width builds a document without a source, which is the case of the fourth relative
    // entry.
    doc::Doc d = doc_with_source(c.w, c.h);
    ImgParams& img = d.state.img;
    img.scaleMode = c.mode;
    img.dpi = c.dpi;
    img.lpi = c.lpi;
    img.refW = c.ref_w;
    img.maxMpx = c.max_mpx;
    // The caption depends on the document and the maximum side, so each case sets every field that
    // it reads.
    EXPECT_EQ(pattern_scale_caption(texts, d, max_side),
              "Pattern scale " + c.percent + " % · ≈ " + c.ruling + " lpi");
  }
}

// The lighten and darken presets move the midpoint by the same 0.12, up to 0.62 and down to 0.38.
// The reset is the identity line.
TEST(CurvePresets, ResetLightenAndDarken) {
  EXPECT_EQ(curve_reset(), (CurvePoints{{0.0f, 0.0f}, {1.0f, 1.0f}}));
  EXPECT_EQ(curve_light(), (CurvePoints{{0.0f, 0.0f}, {0.5f, 0.62f}, {1.0f, 1.0f}}));
  EXPECT_EQ(curve_dark(), (CurvePoints{{0.0f, 0.0f}, {0.5f, 0.38f}, {1.0f, 1.0f}}));
}

}  // namespace
}  // namespace quorvane::panels
