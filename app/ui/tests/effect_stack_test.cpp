// The rules of the effect stack on plain image settings: summaries, switches, moves,
// the add menu, the zone's second pattern and the press rows.
#include "app/ui/effect_stack.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/presets.h"

namespace quorvane::panels {
namespace {

using quorvane_core::params::Ink;

// One static I18n instance, built on first use, serves every test that asks for English texts.
const shell::I18n& english() {
  static const shell::I18n texts(shell::Lang::En);
  return texts;
}

// Only the timeline target and stagger are set. All other batch settings keep their defaults, so
// the hints depend on these two values alone.
AnimationHints hints_for(std::string_view target, float stagger = 0.0f) {
  BatchParams batch;
  batch.animTarget = std::string(target);
  batch.animStagger = stagger;
  return animation_hints(batch);
}

// Worked cases: an angle of −12.4 prints as −12°, and 2.5 columns round away to 3. Under an
// animating target slices add "◆ ANIMATED" but flow adds only "◆". A zone that is off shows OFF
// whatever the target. The unknown mode "spiral" is named "None: a single pattern". The press
// summary shows its amounts even while pressOn is false.
TEST(EffectSummary, ReadsEachEffectsSettings) {
  struct Case {
    const char* name;
    std::function<void(ImgParams&)> set;
    std::string_view id;
    std::string_view target;
    std::string expected;
  };
  const Case cases[] = {
      {"mirror off", [](ImgParams&) {}, "mirror", "none", "OFF"},
      {"kaleidoscope", [](ImgParams& i) { i.mirrorMode = "kaleido", i.kaleidoN = 7, i.geomAngle = -12.4f; }, "mirror",
       "none", "KALEIDOSCOPE · 7 · -12°"},
      {"xy mirror", [](ImgParams& i) { i.mirrorMode = "xy", i.geomAngle = 30; }, "mirror", "none", "XY · 30°"},
      {"polar wrap", [](ImgParams& i) { i.polarMode = "wrap", i.polarTwist = 0.5f; }, "polar", "none", "ENROULÉ · 0.50"},
      {"polar unwrap", [](ImgParams& i) { i.polarMode = "unwrap", i.polarTwist = -1.25f; }, "polar", "none",
       "DÉROULÉ · -1.25"},
      {"cells rounded halves away", [](ImgParams& i) { i.cellCols = 2.5f, i.cellRows = 12; }, "cells", "none",
       "3 × 12 · REPEAT"},
      {"cells mosaic", [](ImgParams& i) { i.cellContent = "piece"; }, "cells", "none", "1 × 12 · MOSAIC"},
      {"slices still", [](ImgParams&) {}, "slices", "rotate", "12 % · 24 PX"},
      {"slices under the wave", [](ImgParams&) {}, "slices", "wave", "12 % · 24 PX · ◆ ANIMATED"},
      {"flow animated", [](ImgParams&) {}, "flow", "flow", "4 % · 120 PX · ◆"},
      {"flow still", [](ImgParams&) {}, "flow", "wave", "4 % · 120 PX"},
      {"echo", [](ImgParams&) {}, "echo", "none", "8 × · 0.90 · 4°"},
      {"slit", [](ImgParams& i) { i.slitDir = "radial"; }, "slit", "none", "24 I · RADIAL"},
      {"zone off", [](ImgParams&) {}, "zone", "wave", "OFF"},
      {"zone with a plate preset, animated",
       [](ImgParams& i) { i.zoneMode = "wave", i.zonePat = quorvane_core::presets::plate_preset("am_line", 1); },
       "zone", "zone", "Wave · Lines (classic) · ◆"},
      {"zone with copied spots",
       [](ImgParams& i) {
         i.zoneMode = "radial", i.zonePat = PatParams{};
         i.zonePat->preset = "spots";
       },
       "zone", "none", "Circle · Spots (serpentines)"},
      {"zone of unknown shape with a blue noise copy",
       [](ImgParams& i) {
         i.zoneMode = "spiral", i.zonePat = PatParams{};
         i.zonePat->mode = "bn";
       },
       "zone", "none", "None: a single pattern · Blue"},
      {"press shown while off", [](ImgParams& i) { i.pressOn = false, i.misreg = 2.5f, i.grain = 30; }, "press",
       "none", "2.5 PX · 30 %"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImgParams img;
    // Each case starts from default settings and changes only the fields its lambda assigns.
    c.set(img);
    EXPECT_EQ(effect_summary(english(), img, c.id, hints_for(c.target)), c.expected);
  }
}

TEST(EffectRows, WarpEffectsInTheirCleanOrderThenTheFixedOnes) {
  ImgParams img;
  img.warpOrder = {"flow", "flow", "mirror"};
  std::vector<std::string> ids;
  // The duplicate flow is dropped, and the warp effects missing from the stored order are appended
  // in their default order. The fixed rows echo, slit, zone and press always follow the warp
  // effects.
  for (const EffectRow& row : effect_rows(english(), img, hints_for("wave"))) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"flow", "mirror", "polar", "cells", "slices", "echo", "slit", "zone",
                                           "press"}));
}

TEST(EffectRows, AnimatedFollowsTheTimelineTarget) {
  struct Case {
    std::string_view target;
    float stagger;
    std::vector<std::string> animated;
  };
  // Target to animated rows: wave marks slices and zone, rotate marks mirror, stagger marks
  // slices, and flow, echo and zone each mark their own row. A nonzero stagger marks slices even
  // when the target is none, and polar marks nothing.
  const Case cases[] = {{"wave", 0, {"slices", "zone"}}, {"rotate", 0, {"mirror"}},  {"stagger", 0, {"slices"}},
                        {"flow", 0, {"flow"}},            {"echo", 0, {"echo"}},      {"zone", 0, {"zone"}},
                        {"none", 0.5f, {"slices"}},       {"polar", 0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::vector<std::string> animated;
    for (const EffectRow& row : effect_rows(english(), ImgParams{}, hints_for(c.target, c.stagger)))
      if (row.animated) animated.push_back(row.id);
    EXPECT_EQ(animated, c.animated);
  }
}

TEST(EffectOn, PressCountsOnlyWithMisregistrationOrGrain) {
  struct Case {
    const char* name;
    bool press_on;
    float misreg;
    float grain;
    bool on;
  };
  // Press counts as on only when pressOn is true and misregistration or grain is nonzero.
  const Case cases[] = {{"on without amounts", true, 0, 0, false},
                        {"off with misregistration", false, 2, 0, false},
                        {"on with grain", true, 0, 5, true},
                        {"on with misregistration", true, 2, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImgParams img;
    img.pressOn = c.press_on, img.misreg = c.misreg, img.grain = c.grain;
    EXPECT_EQ(effect_on(img, "press"), c.on);
  }
  ImgParams capitals;
  capitals.mirrorMode = "OFF";  // only possible from a file: not the text "off"
  // The comparison with "off" is case sensitive, so "OFF" leaves the mirror on.
  EXPECT_TRUE(effect_on(capitals, "mirror"));
}

TEST(ToggleEffect, RendersOrOnlyRecordsAnUndoStep) {
  struct Case {
    std::string_view id;
    bool renders;  // else only an undo entry: the render does not use it
  };
  const Case cases[] = {{"mirror", true}, {"polar", true}, {"cells", true}, {"slices", true}, {"flow", true},
                        {"echo", true},   {"zone", true},  {"slit", false}, {"press", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ImgParams img;
    // Toggling twice returns the same Edits both times and ends with the effect off again. Slit
    // and press produce only an undo entry, with no render.
    const doc::Edits e = toggle_effect(img, c.id);
    EXPECT_EQ(e, (doc::Edits{.render = c.renders, .history_only = !c.renders}));
    EXPECT_TRUE(effect_on(img, c.id));
    EXPECT_EQ(toggle_effect(img, c.id), e);
    EXPECT_FALSE(effect_on(img, c.id));
  }
}

TEST(ToggleEffect, PressStartsAtTwoPixelsAndThirtyPercentOnce) {
  ImgParams img;
  img.pressOn = true;  // the default: on, but without amounts it shows off
  const bool expected_on[] = {true, false, true};
  // Because the default has no amounts it shows off, so the first toggle keeps pressOn true and
  // sets 2 px and 30 %. Later toggles flip pressOn, and the amounts stay at 2 and 30 throughout.
  for (const bool on : expected_on) {
    toggle_effect(img, "press");
    EXPECT_EQ(img.pressOn, on);
    EXPECT_EQ(img.misreg, 2.0f);
    EXPECT_EQ(img.grain, 30.0f);
  }
}

TEST(ToggleEffect, ZoneStartsWithLinesOfSeedOneAndKeepsAPatternB) {
  ImgParams img;
  // Switching the zone on from its default sets mode "wave" and pattern B to the "am_line" plate
  // with seed 1.
  toggle_effect(img, "zone");
  EXPECT_EQ(img.zoneMode, "wave");
  ASSERT_TRUE(img.zonePat);
  EXPECT_EQ(*img.zonePat, *quorvane_core::presets::plate_preset("am_line", 1));
  EXPECT_EQ(effect_summary(english(), img, "zone", hints_for("none")), "Wave · Lines (classic)");

  toggle_effect(img, "zone");
  EXPECT_EQ(img.zoneMode, "off");
  EXPECT_TRUE(img.zonePat) << "switching off keeps pattern B";
  // After pattern B is replaced while the zone is off, switching back on keeps the replacement
  // rather than reinstalling "am_line".
  img.zonePat = quorvane_core::presets::plate_preset("bn", 9);
  toggle_effect(img, "zone");
  EXPECT_EQ(img.zonePat->_preset, "bn");
}

TEST(MoveWarpEffect, SwapsInTheCleanOrderAndStoresIt) {
  struct Case {
    const char* name;
    std::vector<std::string> order;
    std::string_view id;
    int direction;
    bool moved;
    std::vector<std::string> stored;
  };
  const std::vector<std::string> messy = {"flow", "flow", "mirror"};
  // Moves swap within the cleaned order. Messy cleans to flow, mirror, polar, cells, slices, so
  // "mirror up" swaps the first two and stores all five. An empty order cleans to mirror, polar,
  // cells, slices, flow. A move that fails (first up, last down, or not a warp effect) stores
  // nothing, so the messy order stays.
  const Case cases[] = {
      {"mirror up", messy, "mirror", -1, true, {"mirror", "flow", "polar", "cells", "slices"}},
      {"first up", messy, "flow", -1, false, messy},
      {"last down", messy, "slices", +1, false, messy},
      {"cells down from the default order", {}, "cells", +1, true, {"mirror", "polar", "slices", "cells", "flow"}},
      {"not a warp effect", messy, "echo", -1, false, messy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImgParams img;
    img.warpOrder = c.order;
    EXPECT_EQ(move_warp_effect(img, c.id, c.direction), c.moved);
    EXPECT_EQ(img.warpOrder, c.stored);
  }
}

TEST(AddMenu, ButtonsSwitchOnNeverOffAndSelect) {
  for (const AddFamily& family : add_menu()) {
    for (const AddButton& button : family.buttons) {
      SCOPED_TRACE(button.key);
      ImgParams img;
      // Non-default settings are placed first to show that pressing a button only switches its
      // effect on and never overwrites values already chosen.
      img.mirrorMode = "y";
      img.polarMode = "unwrap";
      img.misreg = 3.0f;
      img.slitOn = true;
      const ImgParams before = img;
      const auto r = press_add_button(img, button);
      if (button.effect.empty()) {
        EXPECT_FALSE(r) << "a disabled button does nothing";
        EXPECT_EQ(img, before);
        continue;
      }
      ASSERT_TRUE(r);
      EXPECT_EQ(r->selected, button.effect);
      EXPECT_TRUE(effect_on(img, button.effect));
      // Slit and press only record an undo step. Every other button also asks for a render.
      const bool quiet = button.effect == "slit" || button.effect == "press";
      EXPECT_EQ(r->edits.render, !quiet);
      EXPECT_EQ(r->edits.history_only, quiet);
      if (!button.zone.empty()) {
        EXPECT_EQ(img.zoneMode, button.zone);
      }
      EXPECT_EQ(img.mirrorMode, "y") << "another mirror mode stays";
      EXPECT_EQ(img.polarMode, "unwrap");
      EXPECT_EQ(img.misreg, 3.0f) << "a misregistration already set stays";
      // Grain is set to 30 only by the "grain" button. Every other button leaves it at the default
      // 0.
      EXPECT_EQ(img.grain, button.key == "grain" ? 30.0f : 0.0f);
    }
  }
}

TEST(AddMenu, FamiliesInOrderWithTheTwoDisabledDeformButtons) {
  std::vector<std::string_view> keys;
  std::vector<std::string_view> disabled;
  for (const AddFamily& family : add_menu()) {
    keys.push_back(family.key);
    for (const AddButton& button : family.buttons)
      if (button.effect.empty()) disabled.push_back(button.key);
  }
  // Exactly these five family keys, in this order, and only the relief and paint buttons have no
  // effect.
  EXPECT_EQ(keys, (std::vector<std::string_view>{"fxCut", "fxDeform", "fxZone", "fxTime", "fxPressFam"}));
  EXPECT_EQ(disabled, (std::vector<std::string_view>{"fxRelief", "fxPaint"}));
}

TEST(Zones, ModeChosenInstallsLinesWithTheMainSeedOnlyWithoutPatternB) {
  PatParams main;
  main.seed = 4242;
  ImgParams img;
  img.zoneMode = "tones";
  // Choosing a zone mode when there is no pattern B installs "am_line" with the main pattern's
  // seed, here 4242.
  zone_mode_chosen(img, main);
  ASSERT_TRUE(img.zonePat);
  EXPECT_EQ(*img.zonePat, *quorvane_core::presets::plate_preset("am_line", 4242));
  EXPECT_EQ(pattern_b_choice(img.zonePat), "am_line");

  img.zonePat = quorvane_core::presets::plate_preset("sp_pin", 3);
  img.zoneMode = "radial";
  // An existing pattern B survives a mode change with its own preset and seed (sp_pin, 3).
  zone_mode_chosen(img, main);
  EXPECT_EQ(img.zonePat->_preset, "sp_pin");
  EXPECT_EQ(img.zonePat->seed, 3);

  ImgParams off;
  // With the default mode, which is off, choosing installs nothing and pattern B stays empty.
  zone_mode_chosen(off, main);
  EXPECT_FALSE(off.zonePat);
}

TEST(Zones, CopyTheCurrentPatternHere) {
  struct Case {
    std::string_view mode;
    bool copied;
  };
  // Main patterns in modes fl, ed and cu cannot be copied: pattern B is cleared and the choice
  // reads empty. The other modes are copied and the choice reads "custom".
  const Case cases[] = {{"fl", false}, {"ed", false}, {"cu", false}, {"rd", true}, {"am", true}, {"sp", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    PatParams main;
    main.mode = std::string(c.mode);
    main.seed = 77;
    main._preset = "am_round";
    ImgParams img;
    img.zonePat = quorvane_core::presets::plate_preset("bn", 1);
    pattern_b_chosen(img, "copy", main);
    ASSERT_EQ(img.zonePat.has_value(), c.copied);
    EXPECT_EQ(pattern_b_choice(img.zonePat), c.copied ? "custom" : "");
    if (!c.copied) continue;
    // The copy drops the main pattern's _preset, so main is compared without it.
    main._preset.reset();
    EXPECT_EQ(*img.zonePat, main);
  }
}

TEST(Zones, PlatePresetChosenWithTheMainSeed) {
  PatParams main;
  main.seed = 31;
  ImgParams img;
  for (const std::string_view id : quorvane_core::presets::plate_preset_ids()) {
    SCOPED_TRACE(id);
    // Each plate preset is installed with the main pattern's seed, 31, and the choice then reports
    // that preset's id.
    pattern_b_chosen(img, id, main);
    ASSERT_TRUE(img.zonePat);
    EXPECT_EQ(*img.zonePat, *quorvane_core::presets::plate_preset(id, 31));
    EXPECT_EQ(pattern_b_choice(img.zonePat), id);
  }
  // Choosing "custom" keeps whatever pattern B holds, which is the last id installed by the loop,
  // "sp_pin".
  pattern_b_chosen(img, "custom", main);
  EXPECT_EQ(pattern_b_choice(img.zonePat), "sp_pin") << "choosing the pattern shown keeps it";
}

TEST(Press, RowsByInkMode) {
  struct Case {
    const char* name;
    std::string_view mode;
    std::size_t inks;
    float misreg;
    float grain;
    bool misregistration;
    bool seed;
  };
  // The misregistration row shows for cmyk and for spot with at least two inks, never for k. The
  // seed row needs grain, or a nonzero misregistration together with that row, so "k" with 3 px
  // and one spot ink with 2 px get no seed row.
  const Case cases[] = {
      {"k", "k", 2, 3, 0, false, false},
      {"k with grain", "k", 2, 0, 1, false, true},
      {"cmyk at rest", "cmyk", 0, 0, 0, true, false},
      {"cmyk misregistered", "cmyk", 0, 0.5f, 0, true, true},
      {"one spot ink misregistered", "spot", 1, 2, 0, false, false},
      {"two spot inks", "spot", 2, 2, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImgParams img;
    img.mode = std::string(c.mode);
    img.inks.assign(c.inks, Ink{});
    img.misreg = c.misreg, img.grain = c.grain;
    const PressRows rows = press_rows(img);
    EXPECT_EQ(rows.misregistration, c.misregistration);
    EXPECT_EQ(rows.seed, c.seed);
  }
}

TEST(DetailCard, TitleOfTheSelectedEffect) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"slit", "slitSec"}, {"zone", "zones"},    {"mirror", "fxMirrorSec"}, {"polar", "polarSec"},
      {"press", "pressSim"}, {"cells", "cells"}, {"", "slices"},            {"Mirror", "slices"}};
  for (const auto& [selected, key] : cases) {
    SCOPED_TRACE(selected);
    // The empty id and any unknown id, including the capitalised "Mirror", fall back to the
    // "slices" title.
    EXPECT_EQ(detail_title_key(selected), key);
  }
}

}  // namespace
}  // namespace quorvane::panels
