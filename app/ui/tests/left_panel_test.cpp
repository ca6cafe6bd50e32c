#include "app/ui/left_panel.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/ui/pattern_tables.h"
#include "app/ui/tests/panel_driver.h"
#include "core/presets.h"

namespace quorvane::ui {
namespace {

using quorvane_core::params::ImgParams;

TEST(LeftTab, OnlyTheExactTextsChooseEffectsOrPresets) {
  struct Case {
    const char* setting;
    LeftTab want;
  };
  const Case cases[] = {{"pat", LeftTab::Pattern}, {"fx", LeftTab::Effects},  {"presets", LeftTab::Presets},
                        {"FX", LeftTab::Pattern},  {"Presets", LeftTab::Pattern}, {"", LeftTab::Pattern},
                        {"fx ", LeftTab::Pattern}, {"preset", LeftTab::Pattern}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(left_tab(c.setting), c.want);
  }
}

TEST(ActiveEffects, EachOfTheNineCountsOnceAndThePressNeedsMisregistrationOrGrain) {
  struct Case {
    const char* name;
    std::function<void(ImgParams&)> set;
    std::size_t want;
  };
  const auto none = [](ImgParams& i) { i.pressOn = false; };  // the default press has neither
  const Case cases[] = {
      {"nothing on", none, 0},
      {"mirror", [](ImgParams& i) { i.mirrorMode = "xy"; }, 1},
      {"mirror OFF in capitals counts", [](ImgParams& i) { i.mirrorMode = "OFF"; }, 1},
      {"polar", [](ImgParams& i) { i.polarMode = "swirl"; }, 1},
      {"flowing noise", [](ImgParams& i) { i.flowOn = true; }, 1},
      {"echoes", [](ImgParams& i) { i.echoOn = true; }, 1},
      {"slit-scan", [](ImgParams& i) { i.slitOn = true; }, 1},
      {"cells", [](ImgParams& i) { i.cells = true; }, 1},
      {"slices", [](ImgParams& i) { i.slices = true; }, 1},
      {"zones", [](ImgParams& i) { i.zoneMode = "radial"; }, 1},
      {"zones of an empty text count", [](ImgParams& i) { i.zoneMode = ""; }, 1},
      {"press with misregistration", [](ImgParams& i) { i.pressOn = true, i.misreg = 2.0f; }, 1},
      {"press with grain", [](ImgParams& i) { i.pressOn = true, i.grain = 0.1f; }, 1},
      {"press with neither", [](ImgParams& i) { i.pressOn = true, i.misreg = 0.0f, i.grain = 0.0f; }, 0},
      {"misregistration without the press", [](ImgParams& i) { i.pressOn = false, i.misreg = 2.0f; }, 0},
      {"mirror and cells", [](ImgParams& i) { i.mirrorMode = "xy", i.cells = true; }, 2},
      {"all nine",
       [](ImgParams& i) {
         i.mirrorMode = i.polarMode = i.zoneMode = "on";
         i.flowOn = i.echoOn = i.slitOn = i.cells = i.slices = i.pressOn = true;
         i.grain = 0.5f;
       },
       9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImgParams img;
    none(img);
    c.set(img);
    EXPECT_EQ(active_effects(img), c.want);
  }
}

TEST(ActiveEffects, TheEffectsTabNamesTheCountAfterASpace) {
  const shell::I18n en(shell::Lang::En);
  ImgParams img;
  img.pressOn = false;
  EXPECT_EQ(left_tab_items(en, img)[1].label, "Effects");
  img.mirrorMode = "xy";
  img.cells = true;
  const auto items = left_tab_items(en, img);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].value, "pat");
  EXPECT_EQ(items[0].label, "Pattern");
  EXPECT_EQ(items[1].value, "fx");
  EXPECT_EQ(items[1].label, "Effects 2");
  EXPECT_EQ(items[2].value, "presets");
  EXPECT_EQ(items[2].label, "Presets");
}

class LeftPanel : public PanelHarness {
 protected:
  // Whether the Pattern tab's cards were drawn in the last frame.
  bool pattern_tab_shown() const { return log.find(in_left({"pattern", app->i18n.t("generate")})) != nullptr; }
  // The middle of segment `i` of the tab bar.
  std::optional<ImVec2> segment(int i) const {
    ImGuiWindow* bar = left_bar();
    if (bar == nullptr) return std::nullopt;
    const widgets::ItemLog::Item* s = log.find(id_path(bar->ID, {"segments", i}));
    if (s == nullptr) return std::nullopt;
    return ImVec2((s->min.x + s->max.x) * 0.5f, (s->min.y + s->max.y) * 0.5f);
  }
};

TEST_F(LeftPanel, TheFrameStandsTenPointsInExceptTowardsTheCanvasWithTheBarOnTop) {
  start_panel();
  ImGuiWindow* region = drawn("left");
  ASSERT_NE(region, nullptr);
  ImGuiWindow* bar = left_bar();
  ImGuiWindow* scroll = left_scroll();
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(scroll, nullptr);
  // Inside the 1 point outline of a frame 10 points in from the left, top and bottom.
  EXPECT_EQ(bar->Pos.x, region->Pos.x + 11.0f);
  EXPECT_EQ(bar->Pos.y, region->Pos.y + 11.0f);
  EXPECT_EQ(bar->Size.x, region->Size.x - 12.0f);
  EXPECT_EQ(bar->Size.y, 32.0f);
  EXPECT_EQ(scroll->Pos.y, bar->Pos.y + 32.0f);
  EXPECT_EQ(scroll->Size.x, bar->Size.x);
  EXPECT_EQ(scroll->Pos.y + scroll->Size.y, region->Pos.y + region->Size.y - 11.0f);
}

TEST_F(LeftPanel, TheBarChoosesTheTabByItsExactTextAndMarksTheSettings) {
  start_panel();
  struct Case {
    const char* setting;
    bool pattern;
  };
  for (const Case& c : {Case{"pat", true}, Case{"FX", true}, Case{"Presets", true}, Case{"", true},
                        Case{"fx", false}, Case{"presets", false}}) {
    SCOPED_TRACE(c.setting);
    app->settings.left_tab = c.setting;
    step();
    EXPECT_EQ(pattern_tab_shown(), c.pattern);
  }

  // From a text no segment matches, a click on any segment chooses it.
  app->settings.left_tab = "FX";
  app->settings_dirty = false;
  step();
  const auto effects = segment(1);
  ASSERT_TRUE(effects);
  click(*effects);
  EXPECT_EQ(app->settings.left_tab, "fx");
  EXPECT_TRUE(app->settings_dirty);
  step();
  EXPECT_FALSE(pattern_tab_shown());

  // The chosen segment again changes nothing.
  app->settings_dirty = false;
  click(*effects);
  EXPECT_EQ(app->settings.left_tab, "fx");
  EXPECT_FALSE(app->settings_dirty);

  const auto pattern = segment(0);
  ASSERT_TRUE(pattern);
  click(*pattern);
  EXPECT_EQ(app->settings.left_tab, "pat");
  EXPECT_TRUE(app->settings_dirty);
  step();
  EXPECT_TRUE(pattern_tab_shown());
}

// Every view of the panel, in both languages, with the texts laid out in full: none
// cut by its box or painted over another.
using LeftPanelTexts = SizedScreen<LeftPanel>;

INSTANTIATE_TEST_SUITE_P(Sizes, LeftPanelTexts, ::testing::ValuesIn(text_walk_sizes), size_name);

TEST_P(LeftPanelTexts, ShowWholeInEveryViewInBothLanguages) {
  start_panel();
  doc::Doc& d = app->active_doc();
  // Every effect on, with the second pattern, so the stack shows its longest summaries.
  every_effect_on();
  d.state.batch.animTarget = "wave";

  std::vector<TextView> views;
  for (const panels::Choice& m : panels::pattern_modes) {
    const std::string mode(m.value);
    views.push_back({"pattern " + mode, [&, mode] {
                       app->settings.left_tab = "pat";
                       d.state.pat.mode = mode;
                     }});
  }
  for (const char* fx : {"mirror", "polar", "cells", "slices", "flow", "echo", "slit", "zone", "press"}) {
    views.push_back({std::string("effects ") + fx, [&, fx] {
                       app->settings.left_tab = "fx";
                       app->fx_section = fx;
                     }});
  }
  for (const char* card : {"riso_2", "u1"}) {
    views.push_back({std::string("presets ") + card, [&, card] {
                       app->settings.left_tab = "presets";
                       app->settings.lib_tab = std::string(card) == "u1" ? "user" : "factory";
                       app->selected_card = card;
                     }});
  }

  // No pattern job is due while the views change.
  for (TextView& v : views) {
    v.set = [set = std::move(v.set), &d] {
      set();
      d.pattern_dirty = false;
    };
  }
  const std::set<std::string> shortened = walk_texts("left", views);
  // Only texts that their fixed width cannot hold at their size end with an ellipsis
  // (their whole text in a tooltip): the longest factory names on a half-width card and
  // the French update button, wider than the whole panel in its capitals; a combo whose
  // longest entry does not fit beside its label has the row's whole width, which at the
  // smallest window, beside the scroll bar, falls short of the longest cell content.
  std::set<std::string> too_long = {
      "Black tee · 2 inks + white",
      "Riso · night blue & sunflower",
      "Riso · pink & black on kraft",
      "Affiche · trame de lignes",
      "T-shirt noir · 2 encres + blanc",
      "Riso · bleu nuit & sunflower",
      "Riso · rose & noir sur kraft",
      "METTRE À JOUR AVEC LES RÉGLAGES ACTUELS",
  };
  if (GetParam().y < 1000.0f) {
    too_long.insert("The whole image, reduced (repetition)");
    too_long.insert("L’image entière, réduite (répétition)");
  }
  EXPECT_EQ(shortened, too_long);
}

}  // namespace
}  // namespace quorvane::ui
