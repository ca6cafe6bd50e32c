// The Effects tab in the whole application, driven with the pointer: the stack's boxes,
// names and arrows, the detail cards and the add menu, and what each asks of the
// document.
#include "app/ui/effects_tab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/ui/effect_stack.h"
#include "app/ui/tests/panel_driver.h"
#include "core/presets.h"

namespace quorvane::ui {
namespace {

using namespace std::chrono_literals;
using quorvane_core::params::ImgParams;

// Fixture for the Effects tab. The click helpers clear `log` before clicking, so `shown` and
// `rows_shown` find only items drawn after the click and not those left from earlier frames.
class EffectsTab : public PanelHarness {
 protected:
  doc::Doc& doc() { return app->active_doc(); }
  ImgParams& img() { return doc().state.img; }
  // Copies the translated text for `key`, because the ids that the tests look items up by contain
  // the label as the user sees it.
  std::string t(std::string_view key) const { return std::string(app->i18n.t(key)); }

  // Starts on the Effects tab, past the first render and history entry, with `selected`'s card.
  void start_fx(std::string_view selected = "slices") {
    start_panel();
    app->settings.left_tab = "fx";
    app->fx_section = std::string(selected);
    // One frame draws the tab with the chosen card. `settle` then clears what starting the
    // document left pending, so each test begins with both flags false.
    step();
    settle();
  }
  // Lets the document's pending render and undo entry go by.
  void settle() {
    // Clearing the flags by hand means a later check reads only what the next action sets. The
    // one-second step lets any time-driven work pass before that action.
    doc().needs_render = false;
    doc().history_pending = false;
    step(1s);
  }

  // Empty when the row is not found in the left panel. Each click helper then returns false, and
  // the tests stop there through ASSERT_TRUE.
  std::optional<ImRect> row(std::string_view id) { return reveal_left({"fxStack", id, "row"}); }
  // A click on the box of the row of `id`.
  bool click_box(std::string_view id) {
    const auto r = row(id);
    if (!r) return false;
    log.clear();
    // The x offsets assume the row's box sits about 17 px inside its left edge and the name about
    // 60 px inside it.
    click(ImVec2(r->Min.x + 17.0f, r->GetCenter().y));
    return true;
  }
  // A click on the name of the row of `id`.
  bool click_name(std::string_view id) {
    const auto r = row(id);
    if (!r) return false;
    log.clear();
    click(ImVec2(r->Min.x + 60.0f, r->GetCenter().y));
    return true;
  }
  bool shown(std::initializer_list<IdPart> path) const { return log.find(in_left(path)) != nullptr; }

  // The ids of the stack's rows, top to bottom, as the last frame drew them.
  std::vector<std::string> rows_shown() {
    std::vector<std::pair<float, std::string>> at;
    // Ids that the last frame did not draw are skipped, so the result holds only visible rows.
    for (const std::string_view id : {"mirror", "polar", "cells", "slices", "flow", "echo", "slit", "zone", "press"}) {
      if (const auto* item = log.find(in_left({"fxStack", id, "row"})))
        at.emplace_back(item->min.y, std::string(id));
    }
    // Pairs sort by y first, which puts the rows top to bottom.
    std::sort(at.begin(), at.end());
    std::vector<std::string> ids;
    for (auto& [y, id] : at) ids.push_back(id);
    return ids;
  }
};

TEST_F(EffectsTab, WarpRowsInTheCleanOrderMoveByTheirArrows) {
  start_fx();
  // A duplicate id and missing ids. The stack shows the order cleaned: first occurrence kept, the
  // duplicate dropped, and the absent warp ids appended in their default place, with the non-warp
  // rows after them.
  img().warpOrder = {"flow", "flow", "mirror"};
  step();
  EXPECT_EQ(rows_shown(), (std::vector<std::string>{"flow", "mirror", "polar", "cells", "slices", "echo", "slit",
                                                    "zone", "press"}));

  // Up on the first row: nothing moves, nothing is stored, nothing selected.
  ASSERT_TRUE(click_left({"fxStack", "fxup", "flow"}));
  // A no-op move leaves the stored list untouched, the duplicate included, and asks for no render.
  EXPECT_EQ(img().warpOrder, (std::vector<std::string>{"flow", "flow", "mirror"}));
  EXPECT_FALSE(doc().needs_render);
  EXPECT_EQ(app->fx_section, "slices");

  ASSERT_TRUE(click_left({"fxStack", "fxup", "mirror"}));
  // A real move stores the cleaned order, only the five warp ids, with mirror swapped above flow.
  EXPECT_EQ(img().warpOrder, (std::vector<std::string>{"mirror", "flow", "polar", "cells", "slices"}));
  EXPECT_TRUE(doc().needs_render);
  step();
  EXPECT_EQ(rows_shown()[0], "mirror");
  EXPECT_EQ(app->fx_section, "slices") << "an arrow does not select its row";
}

TEST_F(EffectsTab, BoxesSwitchAndRenderOrOnlyRecordAnUndoStep) {
  start_fx();
  struct Case {
    std::string_view id;
    bool renders;
  };
  // Slit and press switch on without asking for a render. Every case still records an undo step
  // and selects its row.
  for (const Case& c : {Case{"mirror", true}, Case{"cells", true}, Case{"echo", true}, Case{"slit", false},
                        Case{"press", false}}) {
    SCOPED_TRACE(c.id);
    // Settling at the start of each case keeps flags from the previous click from leaking into
    // this check.
    settle();
    ASSERT_TRUE(click_box(c.id));
    EXPECT_EQ(app->fx_section, c.id);
    EXPECT_TRUE(panels::effect_on(img(), c.id));
    EXPECT_EQ(doc().needs_render, c.renders);
    EXPECT_TRUE(doc().history_pending);
  }
}

TEST_F(EffectsTab, PressBoxStartsAtTwoAndThirtyOnceThenOnlySwitches) {
  start_fx();
  // pressOn is already true but both amounts are zero. The expected values show that the first
  // click keeps pressOn true while setting misreg to 2 and grain to 30. The next two clicks only
  // flip pressOn, and the amounts are kept.
  img().pressOn = true;
  img().misreg = 0.0f;
  img().grain = 0.0f;
  for (const bool on : {true, false, true}) {
    ASSERT_TRUE(click_box("press"));
    EXPECT_EQ(img().pressOn, on);
    EXPECT_EQ(img().misreg, 2.0f);
    EXPECT_EQ(img().grain, 30.0f);
  }
}

TEST_F(EffectsTab, ZoneBoxInstallsLinesWithSeedOne) {
  start_fx();
  ASSERT_FALSE(img().zonePat);
  ASSERT_TRUE(click_box("zone"));
  EXPECT_EQ(img().zoneMode, "wave");
  ASSERT_TRUE(img().zonePat);
  // The installed pattern must equal the "am_line" preset with seed 1, not merely exist.
  EXPECT_EQ(*img().zonePat, *quorvane_core::presets::plate_preset("am_line", 1));
  // The zones card shows in the same frame, its pattern B combo on "Lines (classic)".
  step();
  EXPECT_TRUE(shown({"zones", t("zonePat"), "##combo"}));
}

TEST_F(EffectsTab, ClickingANameSelectsWithoutSwitching) {
  start_fx();
  ASSERT_TRUE(click_name("press"));
  EXPECT_EQ(app->fx_section, "press");
  // Selecting by name must not switch the effect on or mark the document.
  EXPECT_FALSE(panels::effect_on(img(), "press"));
  EXPECT_FALSE(doc().needs_render);
  EXPECT_FALSE(doc().history_pending);
  step();
  EXPECT_TRUE(shown({"pressSim", "grain", t("grain"), "track"})) << "its card at once";
}

TEST_F(EffectsTab, TheMirrorCardShowsSegmentsOnlyForTheKaleidoscopeAndSharesTheCentreWithPolar) {
  start_fx("mirror");
  // "KALEIDO" shows the segment count is matched exactly: only the lowercase mode shows it, while
  // the centre slider appears for every mode.
  for (const std::string_view mode : {"off", "x", "y", "xy", "kaleido", "KALEIDO"}) {
    SCOPED_TRACE(mode);
    img().mirrorMode = std::string(mode);
    step();
    EXPECT_EQ(shown({"fxMirrorSec", "kaleido_n", t("kaleidoN"), "track"}), mode == "kaleido");
    EXPECT_TRUE(shown({"fxMirrorSec", "geom_cx", t("geomCx"), "track"}));
  }
  // Centre X at its left end in the mirror card is the polar card's centre too.
  const auto track = reveal_left({"fxMirrorSec", "geom_cx", t("geomCx"), "track"});
  ASSERT_TRUE(track);
  // One pixel inside the track's left end lands on its minimum, 0.
  click(ImVec2(track->Min.x + 1.0f, track->GetCenter().y));
  EXPECT_EQ(img().geomCx, 0.0f);
  // Setting the section directly shows the polar card, which must show the same `geom_cx` slider
  // but no segment count.
  app->fx_section = "polar";
  step();
  EXPECT_TRUE(shown({"polarSec", "geom_cx", t("geomCx"), "track"}));
  EXPECT_FALSE(shown({"polarSec", "kaleido_n", t("kaleidoN"), "track"}));
}

TEST_F(EffectsTab, ADoubleClickOnALabelRestoresTheDefault) {
  start_fx("flow");
  img().flowScale = 300.0f;
  step();
  const auto label = reveal_left({"flowSec", "flow_scale", t("flowScale"), "label"});
  ASSERT_TRUE(label);
  double_click(label->GetCenter());
  // Here 120 is the value the label's double-click restores after 300 was set.
  EXPECT_EQ(img().flowScale, 120.0f);
  EXPECT_TRUE(doc().history_pending) << "the document was marked";

  settle();
  // The value is already at its default, so a second double-click must leave both flags false.
  double_click(label->GetCenter());
  EXPECT_FALSE(doc().needs_render) << "a value at its default reports nothing";
  EXPECT_FALSE(doc().history_pending);
}

TEST_F(EffectsTab, CellsFieldsStayWithinOneTo64) {
  start_fx("cells");
  struct Case {
    const char* typed;
    float want;
  };
  // Typed values are clamped into 1..64: 100 gives 64, while 0 and -5 both give 1. A value inside
  // the range, such as 7, is kept as typed.
  for (const Case& c : {Case{"100", 64.0f}, Case{"0", 1.0f}, Case{"-5", 1.0f}, Case{"7", 7.0f}}) {
    SCOPED_TRACE(c.typed);
    ASSERT_TRUE(click_left({"cells", "cellCols", t("cellCols"), "##number"}));
    type_and_enter(c.typed);
    EXPECT_EQ(img().cellCols, c.want);
  }
  // Dragging far past either end stops at the bounds.
  const auto rows = reveal_left({"cells", "cellRows", t("cellRows"), "##number"});
  ASSERT_TRUE(rows);
  // A 400 px drag in 8 steps goes well past the top, and the value must stop at 64.
  drag(rows->GetCenter(), ImVec2(rows->GetCenter().x + 400.0f, rows->GetCenter().y), 8);
  EXPECT_EQ(img().cellRows, 64.0f);
  // Pressed away from the first press, so the two do not make a double click.
  const ImVec2 from(rows->GetCenter().x + 20.0f, rows->GetCenter().y);
  drag(from, ImVec2(from.x - 400.0f, from.y), 8);
  EXPECT_EQ(img().cellRows, 1.0f);
}

TEST_F(EffectsTab, TheAnimateMarkerAddsATrackAndRemovesEveryTrackOfItsId) {
  start_fx("cells");
  // A reference, so tracks pushed below are seen by `count`.
  auto& tracks = doc().state.batch.animTracks;
  const auto count = [&] {
    return std::count_if(tracks.begin(), tracks.end(), [](const auto& k) { return k.key == "cell_zoom"; });
  };
  ASSERT_TRUE(click_left({"cells", "cell_zoom", "animate"}));
  EXPECT_EQ(count(), 1);
  tracks.push_back(tracks.back());  // a second track of the same id, as a file may hold
  step();
  ASSERT_TRUE(click_left({"cells", "cell_zoom", "animate"}));
  // The second click removes both tracks with the id, leaving 0 and not 1.
  EXPECT_EQ(count(), 0);
}

TEST_F(EffectsTab, CopyTheCurrentPatternHere) {
  start_fx("zone");
  img().zoneMode = "tones";
  img().zonePat = quorvane_core::presets::plate_preset("bn", 1);
  struct Case {
    const char* mode;
    bool copied;
  };
  for (const Case& c : {Case{"fl", false}, Case{"ed", false}, Case{"cu", false}, Case{"sp", true}}) {
    SCOPED_TRACE(c.mode);
    doc().state.pat.mode = c.mode;
    // The preset is reset in each case, since the previous case's choice may have replaced or
    // cleared it.
    img().zonePat = quorvane_core::presets::plate_preset("bn", 1);
    step();
    ASSERT_TRUE(choose_left("zones", t("zonePat"), 0));
    // Entry 0 of the combo copies the document's current pattern only when its mode is "sp". For
    // the other modes the zone pattern ends empty, and every case asks for a render.
    EXPECT_EQ(img().zonePat.has_value(), c.copied);
    if (c.copied) {
      EXPECT_EQ(img().zonePat->mode, c.mode);
    }
    EXPECT_TRUE(doc().needs_render);
  }
}

TEST_F(EffectsTab, PressRowsByInkModeAndOnlyAnUndoStep) {
  start_fx("press");
  struct Case {
    const char* name;
    const char* mode;
    std::size_t inks;
    float misreg;
    float grain;
    bool misregistration;
    bool seed;
  };
  // The misregistration slider shows only in cmyk mode. The seed shows only when grain is above
  // zero or, in cmyk, misreg is: the one-ink spot case has misreg 2 yet no seed.
  const Case cases[] = {{"k", "k", 1, 0, 0, false, false},        {"k grainy", "k", 1, 0, 5, false, true},
                        {"cmyk", "cmyk", 1, 0, 0, true, false},   {"cmyk shifted", "cmyk", 1, 1, 0, true, true},
                        {"one spot ink", "spot", 1, 2, 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    img().mode = c.mode;
    img().inks.resize(c.inks);
    img().misreg = c.misreg;
    img().grain = c.grain;
    step();
    EXPECT_EQ(shown({"pressSim", "misreg", t("misreg"), "track"}), c.misregistration);
    EXPECT_TRUE(shown({"pressSim", "grain", t("grain"), "track"}));
    EXPECT_EQ(shown({"pressSim", "press_seed", t("pressSeed"), "track"}), c.seed);
  }
  settle();
  const auto track = reveal_left({"pressSim", "grain", t("grain"), "track"});
  ASSERT_TRUE(track);
  // Two pixels inside the track's right end give grain 100, its maximum. Like the press box, this
  // records an undo step without a render.
  click(ImVec2(track->Max.x - 2.0f, track->GetCenter().y));
  EXPECT_EQ(img().grain, 100.0f);
  EXPECT_FALSE(doc().needs_render);
  EXPECT_TRUE(doc().history_pending);
}

TEST_F(EffectsTab, AddMenuSwitchesOnFromTheNextFrameAndItsDisabledButtonsNeverRespond) {
  start_fx();
  ASSERT_TRUE(click_left({"fxAdd", "fxCut", t("fxMirror")}));
  // A click in the add menu's cut group sets the kaleidoscope mode, selects the mirror card and
  // asks for a render.
  EXPECT_EQ(img().mirrorMode, "kaleido");
  EXPECT_EQ(app->fx_section, "mirror");
  EXPECT_TRUE(doc().needs_render);

  settle();
  const std::string relief = t("fxRelief") + " · 2.1";
  // The relief entry carries a " · 2.1" suffix in its label. Clicking it must change neither the
  // selection nor the render flag.
  ASSERT_TRUE(click_left({"fxAdd", "fxDeform", relief}));
  EXPECT_EQ(app->fx_section, "mirror");
  EXPECT_FALSE(doc().needs_render);
}

// --- Pictures ---------------------------------------------------------------------

class EffectsPictures : public EffectsTab {
 protected:
  // These tests draw, so the left panel can be saved as pictures.
  bool draws() const override { return true; }
  // Tall enough for the stack, the longest card and the add menu without scrolling.
  ImVec2 screen() const override { return ImVec2(1360.0f, 1900.0f); }
};

TEST_F(EffectsPictures, EachDetailCardInTheDarkThemeAndTwoInTheLight) {
  start_fx();
  // Some effects on, one animated by the timeline, so the stack shows every state.
  img().mirrorMode = "kaleido";
  img().slices = true;
  img().zoneMode = "radial";
  img().zonePat = quorvane_core::presets::plate_preset("rd_spots", 1);
  img().pressOn = true;
  img().grain = 30.0f;
  img().mode = "cmyk";
  // This sets the timeline's animated effect, so one row shows that state in the pictures.
  doc().state.batch.animTarget = "wave";
  const auto shoot = [&](std::string_view effect, const std::string& name) {
    app->fx_section = std::string(effect);
    step();
    step();
    left_panel_picture(name);
  };
  for (const std::string_view id : {"mirror", "polar", "cells", "slices", "flow", "echo", "slit", "zone", "press"})
    shoot(id, "effects_tab_dark_" + std::string(id) + ".png");
  // The theme is toggled through the app's action queue, and the following step applies it before
  // the light-theme pictures.
  app->actions.emplace_back(shell::AppAction::ToggleTheme{});
  step();
  shoot("mirror", "effects_tab_light_mirror.png");
  shoot("zone", "effects_tab_light_zone.png");
}

}  // namespace
}  // namespace quorvane::ui
