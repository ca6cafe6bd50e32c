/*
 * Tests the pattern tab of the left panel at four levels. The first level checks the control
 * tables and their text keys. The second checks plain rule functions: field rounding, count
 * parsing, the blue-noise tile limit and which cards each mode shows. The third checks how
 * mark_pattern_edits turns one frame's PatternResponse into document flags, with and without a
 * HistoryHold. The rest drives the real panel through the headless application, with clicks, typed
 * entries and timed steps, or draws single sections alone and measures their items from an
 * ItemLog. Timed steps matter: a step with a duration advances the clock that decides when a
 * debounced pattern job starts.
 */
#include "app/ui/pattern_tab.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "app/io/files.h"
#include "app/ui/pattern_cards.h"
#include "app/ui/pattern_tables.h"
#include "app/ui/tests/headless_fixture.h"
#include "app/ui/tests/panel_driver.h"
#include "core/codec.h"
#include "core/lines.h"
#include "core/rd.h"
#include "core/spirals.h"

namespace quorvane::ui {
namespace {

using namespace std::chrono_literals;
using quorvane_core::params::PatParams;
using shell::AppAction;

// --- The tables --------------------------------------------------------------------

template <class T>
void collect_keys(std::span<const panels::Control<T>> rows, std::set<std::string>& keys) {
  // Each row contributes its own key. Its unit text and choice labels are added only when
  // looked_up is set, because text without that flag is shown as written and needs no table entry.
  for (const auto& row : rows) {
    keys.emplace(row.key);
    if (row.unit.looked_up) keys.emplace(row.unit.text);
    for (const panels::Choice& c : row.choices)
      if (c.looked_up) keys.emplace(c.label);
  }
}

TEST(PatternTables, EveryLabelKeyHasAText) {
  // Keys listed by hand here, on top of those gathered from the tables below; every one must exist
  // in the built-in text table.
  std::set<std::string> keys = {"generate", "newSeed", "resetPat", "mode",     "amNote",       "linesNote",
                                "rockerNote", "blueNote", "edNote", "customNote", "loadTile", "dotStructure",
                                "dotNote",  "tile",     "tileW",    "tileH",    "linkWH",       "interp",
                                "preview",  "previewMosaic", "previewRamp", "saveTile", "pattern", "fxTab",
                                "presetsSec"};
  for (const panels::Choice& c : panels::pattern_modes) keys.emplace(c.label);
  for (const panels::Choice& c : panels::interpolations) keys.emplace(c.label);
  // A chip's key is the table prefix, a dot and the preset name, so rd preset "worms" is looked up
  // as "presets.worms".
  const auto chips = [&](std::span<const std::string_view> names, std::string_view prefix) {
    for (const std::string_view n : names) keys.emplace(std::string(prefix) + "." + std::string(n));
  };
  chips(panels::rd_presets, "presets");
  chips(panels::lines_presets, "lnPresets");
  chips(panels::rocker_presets, "bcPresets");
  chips(panels::spiral_presets, "spPresets");
  // The dot controls edit PatParams just as the reaction-diffusion controls do, so both go through
  // the same instantiation.
  collect_keys<PatParams>(panels::rd_controls, keys);
  collect_keys<panels::AmParams>(panels::am_controls, keys);
  collect_keys<panels::LinesParams>(panels::lines_controls, keys);
  collect_keys<panels::RockerParams>(panels::rocker_controls, keys);
  collect_keys<panels::FlowParams>(panels::flow_controls, keys);
  collect_keys<panels::SpiralParams>(panels::spiral_controls, keys);
  collect_keys<panels::BlueParams>(panels::blue_controls, keys);
  collect_keys<panels::DitherParams>(panels::dither_controls, keys);
  collect_keys<panels::CustomParams>(panels::custom_controls, keys);
  collect_keys<PatParams>(panels::dot_controls, keys);

  // Any key missing from the built-in table fails on its own, with the key as the message.
  std::set<std::string> table;
  for (const shell::TextRow& row : shell::builtin_text_table()) table.insert(row.key);
  for (const std::string& key : keys) EXPECT_TRUE(table.contains(key)) << key;
}

TEST(PatternTables, PresetChipsNameTheCorePresets) {
  // Every chip must name a preset that the core can return; an empty result fails with the chip's
  // name.
  for (const std::string_view n : panels::rd_presets) EXPECT_TRUE(quorvane_core::rd::rd_preset(n)) << n;
  for (const std::string_view n : panels::lines_presets) EXPECT_TRUE(quorvane_core::lines::lines_preset(n)) << n;
  for (const std::string_view n : panels::rocker_presets) EXPECT_TRUE(quorvane_core::rocker::rocker_preset(n)) << n;
  for (const std::string_view n : panels::spiral_presets) EXPECT_TRUE(quorvane_core::spirals::spiral_preset(n)) << n;
}

// --- Rules on plain values ---------------------------------------------------------

TEST(PatternRules, NumbersFromTheFieldsRoundHalvesAwayFromZero) {
  // Halves round away from zero, so 12.5 gives 13 and 12.4 gives 12. 999999 is below 2^24, so the
  // float holds it exactly.
  EXPECT_EQ(panels::seed_from_field(12.5f), 13);
  EXPECT_EQ(panels::seed_from_field(12.4f), 12);
  EXPECT_EQ(panels::seed_from_field(999999.0f), 999999);
  // Sides come back unsigned: 300.5 rounds up to 301 and 16.49 down to 16.
  EXPECT_EQ(panels::side_from_field(300.5f), 301u);
  EXPECT_EQ(panels::side_from_field(16.49f), 16u);
}

TEST(PatternRules, CountsReadAsUnsignedDecimalsElseOne) {
  struct Case {
    const char* text;
    std::uint32_t want;
  };
  // Only a whole string of decimal digits, with an optional leading plus, is read. A trailing
  // space, a minus, an empty string, a lone plus, a letter, or 4294967296 (one past the uint32
  // maximum) all give 1.
  for (const Case& c : {Case{"9", 9}, Case{"+12", 12}, Case{"12 ", 1}, Case{"-4", 1}, Case{"", 1}, Case{"+", 1},
                        Case{"4294967295", 4294967295u}, Case{"4294967296", 1}, Case{"x", 1}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(panels::count_from_choice(c.text), c.want);
  }
}

TEST(PatternRules, BlueNoiseLimitsTheTileWhenChosen) {
  struct Case {
    std::uint32_t w, h;
    const char* mode;
    std::uint32_t want_w, want_h;
  };
  // Choosing "bn" limits each side to 160 on its own: 256×512 becomes 160×160, and in 100×300 only
  // the height drops. The match is case-sensitive, so "BN" and "rd" leave the sides alone, though
  // either mode string is still stored.
  for (const Case& c : {Case{256, 512, "bn", 160, 160}, Case{100, 300, "bn", 100, 160},
                        Case{256, 512, "rd", 256, 512}, Case{256, 512, "BN", 256, 512}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.mode);
    PatParams pat;
    pat.w = c.w;
    pat.h = c.h;
    panels::choose_mode(pat, c.mode);
    EXPECT_EQ(pat.mode, c.mode);
    EXPECT_EQ(pat.w, c.want_w);
    EXPECT_EQ(pat.h, c.want_h);
  }
}

TEST(PatternRules, EachModeShowsItsCards) {
  struct Case {
    const char* mode;
    bool dots;
    bool tile;
  };
  // Mode names are case-sensitive. Any unknown name ("RD", "rdx", empty) falls back to showing the
  // dot structure but no tile card.
  for (const Case& c : {Case{"rd", true, true}, Case{"am", false, false}, Case{"ln", true, true},
                        Case{"bc", true, true}, Case{"fl", true, false}, Case{"sp", true, true},
                        Case{"bn", false, true}, Case{"ed", false, false}, Case{"cu", true, false},
                        Case{"RD", true, false}, Case{"rdx", true, false}, Case{"", true, false}}) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(panels::shows_dot_structure(c.mode), c.dots);
    EXPECT_EQ(panels::shows_tile_card(c.mode), c.tile);
  }
  // The largest tile side is 160 for blue noise and 1024 for reaction-diffusion; the typed-size
  // test later relies on the 1024 limit.
  EXPECT_EQ(panels::max_tile_side("bn"), 160.0f);
  EXPECT_EQ(panels::max_tile_side("rd"), 1024.0f);
}

// What the tab asks of a document, for the responses of one frame.
TEST(PatternEdits, OneFrameBecomesTheDocumentsFlags) {
  using Response = PatternResponse;
  // t0 is the frame's time. Each document is created an hour earlier, so none of its own
  // timestamps can equal the ones checked.
  const doc::Instant t0 = doc::Clock::now();
  struct Case {
    const char* name;
    std::function<Response()> response;
    bool dirty;
    bool tile_only;
    bool render;
    std::optional<doc::Instant> edit_at;
    bool history;
    bool dither_kept;
  };
  // tile_card asks for a full pattern and dot_card only for a tile rebuild. Merging them in either
  // order must give a full pattern, with tile_only left false.
  const auto tile_card = [] { return Response{{.pattern = true}, false, false, {}}; };
  const auto dot_card = [] { return Response{{.tile_only = true}, false, false, {}}; };
  const auto both = [&] {
    Response r = tile_card();
    r.merge(dot_card());
    return r;
  };
  const auto dot_then_tile = [&] {
    Response r = dot_card();
    r.merge(tile_card());
    return r;
  };
  // When the second field of the response is set, the edit is dated one second before t0, so the
  // pattern job is already due at the next tick instead of waiting for a pause.
  const Case cases[] = {
      {"a tile size and a dot setting ask for a full pattern", both, true, false, false, t0, true, true},
      {"in either order", dot_then_tile, true, false, false, t0, true, true},
      {"a dot setting alone rebuilds the tile", dot_card, true, true, false, t0, true, true},
      {"the mode, generate or seed: at the next tick", [] { return Response{{}, true, false, {}}; }, true, false,
       false, t0 - 1s, true, true},
      {"interpolation renders", [] { return Response{{.render = true}, false, false, {}}; }, false, false, true,
       std::nullopt, true, true},
      {"error diffusion renders without its cached result",
       [] { return Response{{.render = true}, false, true, {}}; }, false, false, true, std::nullopt, true, false},
      {"nothing asked, nothing marked", [] { return Response{}; }, false, false, false, std::nullopt, false, true},
  };
  // Each case runs twice. The HistoryHold may only suppress history_pending; every other flag must
  // come out the same with or without it.
  for (const bool held : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (held ? ", history held" : ""));
      // A fresh document, with its pattern and render flags cleared and a cached error-diffusion
      // key, so each flag the response sets shows up as a change.
      doc::Doc d(quorvane_core::params::State{}, "test", t0 - 1h);
      d.pattern_dirty = d.needs_render = false;
      d.ed_key = "cached";
      std::optional<doc::HistoryHold> hold;
      if (held) hold.emplace(d);
      mark_pattern_edits(d, c.response(), t0);
      EXPECT_EQ(d.pattern_dirty, c.dirty);
      EXPECT_EQ(d.tile_only, c.tile_only);
      EXPECT_EQ(d.needs_render, c.render);
      EXPECT_EQ(d.pattern_edit_at, c.edit_at);
      // An undo entry is scheduled only when the case asks for history and no hold is alive.
      EXPECT_EQ(d.history_pending, c.history && !held);
      EXPECT_EQ(d.ed_key.has_value(), c.dither_kept);
    }
  }
}

// --- The real panel in the whole application --------------------------------------

class PatternTab : public PanelHarness {
 protected:
  doc::Doc& doc() { return app->active_doc(); }
  PatParams& pat() { return doc().state.pat; }
  // Id paths in the panel use the shown text, so tests look up the translated label instead of the
  // key.
  std::string t(std::string_view key) const { return std::string(app->i18n.t(key)); }

  // Starts on the demonstration picture in `mode`, past its first pattern job and its
  // first history entry.
  void start_in(std::string_view mode, bool run_jobs = false) {
    start(run_jobs);
    // The item log must be attached before the frames the tests inspect, or shown() finds nothing.
    widgets::attach_item_log(&log);
    pat().mode = std::string(mode);
    step();
    step(1s);
  }

  std::size_t pattern_jobs() const {
    // Each pattern job appears once in the launched list under "quorvane-pattern", so the
    // difference between two counts is the number of jobs started in between.
    return static_cast<std::size_t>(std::count(launched.begin(), launched.end(), "quorvane-pattern"));
  }

  // True when the last logged frames drew an item at this path inside the left panel.
  bool shown(std::initializer_list<IdPart> path) const { return log.find(in_left(path)) != nullptr; }

  // A click on the track of the slider labelled `key`, at `fraction` of its length.
  bool click_slider(std::string_view card, std::string_view key, float fraction) {
    const std::string label = t(key);
    const auto r = reveal_left({card, label, "track"});
    if (!r) return false;
    log.clear();
    // The usable track is inset 5.5 points at each end, so its length is width − 11 and fraction 0
    // lands on the range's minimum. In the cell-size test, 0.75 gives 2 + 62 × 0.75 = 48.5. The
    // log is cleared first so it holds only what the click's frames drew.
    click(ImVec2(r->Min.x + 5.5f + fraction * (r->GetWidth() - 11.0f), r->GetCenter().y));
    return true;
  }
};

TEST_F(PatternTab, EachModeShowsItsControlsAndCards) {
  start_in("rd");
  struct Case {
    const char* mode;
    std::vector<std::string> controls;  // the first controls of the mode, as id paths under the card
    bool chips;
    bool dots;
    bool tile;
  };
  // Unknown modes show no controls and no chips. They show the dot structure but no tile card, as
  // in the rule test.
  const Case cases[] = {
      {"rd", {"feed", "track"}, true, true, true},         {"am", {"amShape", "##combo"}, false, false, false},
      {"ln", {"period", "track"}, true, true, true},       {"bc", {"bcPasses", "track"}, true, true, true},
      {"fl", {"flSep", "track"}, false, true, false},      {"sp", {"arms", "track"}, true, true, true},
      {"bn", {"sigma", "track"}, false, false, true},      {"ed", {"edAlgo", "##combo"}, false, false, false},
      {"cu", {"equalize", "row"}, false, true, false},     {"RD", {}, false, true, false},
      {"rdx", {}, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    pat().mode = c.mode;
    step();
    if (!c.controls.empty()) {
      EXPECT_TRUE(shown({"pattern", t(c.controls[0]), c.controls[1]}));
    }
    // Chip 0 is drawn only in modes with a preset list. The feed check makes sure the
    // reaction-diffusion controls do not appear in any other mode.
    EXPECT_EQ(shown({"pattern", "chip-grid", 0}), c.chips);
    EXPECT_EQ(shown({"pattern", t("feed"), "track"}), std::string_view(c.mode) == "rd");
    EXPECT_EQ(shown({"dots", t("dotSpacing"), "track"}), c.dots);
    EXPECT_EQ(shown({"tile", t("tileW"), "##number"}), c.tile);
    // The generate button, the mode combo and the save button appear in every mode, unknown ones
    // included.
    EXPECT_TRUE(shown({"pattern", t("generate")}));
    EXPECT_TRUE(shown({"pattern", t("mode"), "##combo"}));
    EXPECT_TRUE(shown({"preview", 0, t("saveTile")}));
  }
}

// A user who switches modes clicks the combo where it stood before: it must not move
// with the scroll bar that the longer modes bring.
TEST_F(PatternTab, TheModeComboStandsInOnePlaceInEveryMode) {
  start_in("rd");
  std::optional<ImRect> first;
  for (const std::string_view mode : {"rd", "am", "ln", "bc", "fl", "sp", "bn", "ed", "cu"}) {
    SCOPED_TRACE(mode);
    pat().mode = std::string(mode);
    step();
    step();  // the scroll bar a longer tab brings shows from the second frame on
    const widgets::ItemLog::Item* face = log.find(in_left({"pattern", t("mode"), "##combo"}));
    ASSERT_NE(face, nullptr);
    const ImVec2 origin = left_scroll()->Pos;
    // Positions are taken relative to the scroll window, so only a shift in layout counts, not
    // where the window sits.
    const ImRect at(face->min.x - origin.x, face->min.y - origin.y, face->max.x - origin.x,
                    face->max.y - origin.y);
    if (!first) first = at;
    EXPECT_EQ(at.Min.x, first->Min.x);
    EXPECT_EQ(at.Min.y, first->Min.y);
    EXPECT_EQ(at.Max.y, first->Max.y);
    // the face ends beside the scroll bar or where it would stand
    EXPECT_NEAR(at.Max.x, first->Max.x, ImGui::GetStyle().ScrollbarSize);
  }
}

TEST_F(PatternTab, TheModeStartsThePatternAtTheNextTickWhileASliderWaitsForAPause) {
  start_in("rd");
  const std::size_t jobs = pattern_jobs();
  // Choosing a mode starts no job in the same frame; the job is launched by the next step.
  ASSERT_TRUE(choose_left("pattern", t("mode"), 1));  // "am"
  EXPECT_EQ(pat().mode, "am");
  EXPECT_EQ(pattern_jobs(), jobs);
  step();
  EXPECT_EQ(pattern_jobs(), jobs + 1);

  // The cell size slider: the job waits until 160 ms after the last change.
  ASSERT_TRUE(click_slider("pattern", "amCell", 0.75f));
  EXPECT_EQ(pat().am.cell, 48.5f);  // 2 + 62 x 0.75
  // 100 + 59 = 159 ms is still short of the 160 ms pause, so no job yet; one more millisecond
  // reaches it.
  step(100ms);
  step(59ms);
  EXPECT_EQ(pattern_jobs(), jobs + 1);
  step(1ms);
  EXPECT_EQ(pattern_jobs(), jobs + 2);

  // The generate button starts a job at the next tick every time, without a pause.
  for (int i = 1; i <= 2; ++i) {
    ASSERT_TRUE(click_left({"pattern", t("generate")}));
    step();
    // Each click adds exactly one job, so the count after click i is jobs + 2 + i.
    EXPECT_EQ(pattern_jobs(), jobs + 2 + static_cast<std::size_t>(i));
  }
}

TEST_F(PatternTab, EditsUnderAHeldHistoryScheduleWorkButNoUndoEntry) {
  start_in("rd");
  struct Case {
    const char* name;
    std::function<bool()> edit;
    std::function<bool()> scheduled;
  };
  const Case cases[] = {
      {"a slider", [&] { return click_slider("pattern", "noise", 0.5f); }, [&] { return doc().pattern_dirty; }},
      {"the mode", [&] { return choose_left("pattern", t("mode"), 2); }, [&] { return doc().pattern_dirty; }},
      {"the interpolation", [&] { return choose_left("tile", t("interp"), 1); }, [&] { return doc().needs_render; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A second's step lets any earlier change reach its history entry, so every case starts with
    // nothing pending.
    step(1s);
    ASSERT_FALSE(doc().history_pending);
    // The hold lives until the end of this iteration, so it covers the edit and the checks.
    const doc::HistoryHold hold(doc());
    ASSERT_TRUE(c.edit());
    EXPECT_TRUE(c.scheduled());
    EXPECT_FALSE(doc().history_pending);
  }
  // Without the hold the same edit schedules its entry.
  pat().mode = "rd";
  step(1s);
  ASSERT_TRUE(click_slider("pattern", "noise", 0.25f));
  EXPECT_TRUE(doc().history_pending);
}

TEST_F(PatternTab, BlueNoiseClampsTheTileWhenChosenOnly) {
  start_in("rd");
  struct Case {
    const char* from;
    std::uint32_t w, h;
    std::uint32_t want_w, want_h;
  };
  // Asserting that index 6 is "bn" makes a reordered mode list fail here instead of clicking the
  // wrong mode.
  const std::size_t blue = 6;
  ASSERT_EQ(panels::pattern_modes[blue].value, "bn");
  // rd 256×512 goes to 160×160 and ln 100×300 to 100×160. Choosing "bn" while already in "bn"
  // leaves a 300×300 tile as it is, even though it exceeds the limit.
  for (const Case& c : {Case{"rd", 256, 512, 160, 160}, Case{"ln", 100, 300, 100, 160}, Case{"bn", 300, 300, 300, 300}}) {
    SCOPED_TRACE(c.from);
    pat().mode = c.from;
    pat().w = c.w;
    pat().h = c.h;
    step(1s);
    // Without this second frame the combo could still move once the scroll bar appears.
    step();  // the scroll bar a longer tab brings shows from the second frame on
    ASSERT_TRUE(choose_left("pattern", t("mode"), blue));
    EXPECT_EQ(pat().mode, "bn");
    EXPECT_EQ(pat().w, c.want_w);
    EXPECT_EQ(pat().h, c.want_h);
  }
}

TEST_F(PatternTab, ChipsApplyTheirPresetAgainAndHandEditsNameItCustom) {
  start_in("rd");
  // The demonstration picture starts on the "worms" preset; its rates are the reference for the
  // checks below.
  const auto worms = *quorvane_core::rd::rd_preset("worms");
  ASSERT_EQ(pat().preset, "worms");

  // Moving a rate away from the preset renames it "custom".
  ASSERT_TRUE(click_slider("pattern", "feed", 0.2f));
  EXPECT_NE(pat().F, worms.F);
  EXPECT_EQ(pat().preset, "custom");

  // The current chip is clicked again: the preset's rates come back.
  ASSERT_TRUE(click_left({"pattern", "chip-grid", 0}));
  EXPECT_EQ(pat().preset, "worms");
  EXPECT_EQ(pat().F, worms.F);
  EXPECT_EQ(pat().K, worms.K);
  EXPECT_EQ(pat().Dv, worms.Dv);
  EXPECT_TRUE(doc().pattern_dirty);

  // The feature size is no part of the preset.
  const float size = pat().size;
  // Changing the feature size leaves the preset name as it was.
  ASSERT_TRUE(click_slider("pattern", "size", 0.9f));
  EXPECT_NE(pat().size, size);
  EXPECT_EQ(pat().preset, "worms");

  // Another chip replaces the rates and the name.
  ASSERT_TRUE(click_left({"pattern", "chip-grid", 9}));
  EXPECT_EQ(pat().preset, "spots");
  EXPECT_EQ(pat().F, quorvane_core::rd::rd_preset("spots")->F);

  // Lines: the hatch direction names the preset "custom"; spirals: a checkbox does.
  pat().mode = "ln";
  step();
  // Choosing entry 3 sets the hatch direction to "135" and makes the lines preset custom.
  ASSERT_TRUE(choose_left("pattern", t("crossDir"), 3));
  EXPECT_EQ(pat().ln.crossDir, "135");
  EXPECT_EQ(pat().ln.preset, "custom");
  pat().mode = "sp";
  step();
  ASSERT_TRUE(click_left({"pattern", t("armsRandom"), "row"}));
  EXPECT_EQ(pat().sp.preset, "custom");
  // Chip 2 in spiral mode restores the whole "stars" parameter set, including its name.
  ASSERT_TRUE(click_left({"pattern", "chip-grid", 2}));
  EXPECT_EQ(pat().sp, *quorvane_core::spirals::spiral_preset("stars"));
}

TEST_F(PatternTab, SlidersKeepAStoredValueOutsideTheirRangeUntilMoved) {
  start_in("rd");
  // Both values lie outside their sliders' ranges, and two frames of drawing must leave them
  // exact.
  pat().F = 0.2f;
  pat().Dv = -1.0f;
  step();
  step();
  EXPECT_EQ(pat().F, 0.2f);
  EXPECT_EQ(pat().Dv, -1.0f);
  // Only an actual move clamps: at half the track, F lands inside 0.01…0.08.
  ASSERT_TRUE(click_slider("pattern", "feed", 0.5f));
  EXPECT_GE(pat().F, 0.01f);
  EXPECT_LE(pat().F, 0.08f);
}

TEST_F(PatternTab, FlowSlidersResetToTheirDefaultByDoubleClickAndSpiralSlidersDoNot) {
  start_in("fl");
  struct Case {
    const char* mode;
    const char* key;
    std::function<float&()> field;
    float moved;
    float want;  // after the double click
  };
  // References taken once; each case's lambda reads and writes through them.
  auto& fl = pat().fl;
  auto& sp = pat().sp;
  const Case cases[] = {
      {"fl", "flSep", [&]() -> float& { return fl.sep; }, 20.0f, 6.0f},
      {"fl", "flSmooth", [&]() -> float& { return fl.smooth; }, 30.0f, 8.0f},
      {"fl", "flBlur", [&]() -> float& { return fl.blur; }, 7.0f, 2.0f},
      {"fl", "flCoh", [&]() -> float& { return fl.cohPow; }, 2.5f, 1.0f},
      {"fl", "flMaxLen", [&]() -> float& { return fl.maxLen; }, 1500.0f, 600.0f},
      {"fl", "cross", [&]() -> float& { return fl.cross; }, 0.5f, 0.0f},
      {"fl", "crossRatio", [&]() -> float& { return fl.crossRatio; }, 2.5f, 1.0f},
      {"sp", "arms", [&]() -> float& { return sp.arms; }, 5.0f, 5.0f},
      {"sp", "wrap", [&]() -> float& { return sp.wrap; }, 10.0f, 10.0f},
      {"sp", "spacing", [&]() -> float& { return sp.spacing; }, 100.0f, 100.0f},
      {"sp", "radius", [&]() -> float& { return sp.radius; }, 50.0f, 50.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.key);
    pat().mode = c.mode;
    // The spiral preset is set to "stars" in every case, to show that neither a reset nor a
    // refused reset renames it.
    sp.preset = "stars";
    c.field() = c.moved;
    step(1s);
    ASSERT_FALSE(doc().pattern_dirty);
    ASSERT_TRUE(double_click_left({"pattern", t(c.key), "label"}));
    EXPECT_EQ(c.field(), c.want);
    // The document becomes dirty only when the double click changed the value. Spiral sliders keep
    // their moved value, so they stay clean.
    const bool reset = c.want != c.moved;
    EXPECT_EQ(doc().pattern_dirty, reset);
    EXPECT_EQ(sp.preset, "stars");
  }
}

TEST_F(PatternTab, TheSeedFieldStoresTypedValuesRoundedAndLeavesOtherSeedsExact) {
  start_in("rd");
  struct Case {
    const char* typed;
    std::int64_t want;
  };
  // Typed seeds round as seed_from_field does: "12.5" gives 13, "12.4" gives 12.
  for (const Case& c : {Case{"12.5", 13}, Case{"12.4", 12}, Case{"7", 7}}) {
    SCOPED_TRACE(c.typed);
    step(1s);
    const std::size_t jobs = pattern_jobs();
    ASSERT_TRUE(click_left({"pattern", "##number"}));  // a click without moving types
    type_and_enter(c.typed);
    step();
    EXPECT_EQ(pat().seed, c.want);
    // The pattern job started at the first tick after the entry.
    EXPECT_EQ(pattern_jobs(), jobs + 1);
  }

  // A seed the field cannot show exactly survives drawing and an entry left untouched.
  const std::int64_t big = (std::int64_t{1} << 40) + 1;
  pat().seed = big;
  step();
  step(1s);
  EXPECT_EQ(pat().seed, big);
  ASSERT_TRUE(click_left({"pattern", "##number"}));
  // Enter is held for one frame and then released; confirming an untouched entry must neither
  // change the seed nor mark the pattern dirty.
  gui->input.keys = {ImGuiKey_Enter};
  step();
  gui->input.keys.clear();
  step();
  EXPECT_EQ(pat().seed, big);
  EXPECT_FALSE(doc().pattern_dirty);
}

TEST_F(PatternTab, TheDotAreaKeepsRoomAroundLargeDotsAndRebuildsOnlyTheTile) {
  start_in("rd");
  struct Case {
    const char* name;
    std::uint32_t area;
    float spacing;
    std::size_t entry;
    std::uint32_t want_area;
    float want_spacing;
  };
  // Entry 3 (a 3×3 area) raises spacing 2 to 4. Entry 4 (12 px) keeps a spacing of 6, which
  // already leaves room. Entry 2 (the plus) keeps spacing 2. From area 7, which no entry has,
  // entry 0 gives area 1.
  for (const Case& c : {Case{"3x3 with spacing 2", 4, 2.0f, 3, 9, 4.0f}, Case{"12 px with spacing 6", 4, 6.0f, 4, 12, 6.0f},
                        Case{"the plus never changes the spacing", 4, 2.0f, 2, 5, 2.0f},
                        Case{"from an area no entry has", 7, 2.0f, 0, 1, 2.0f}}) {
    SCOPED_TRACE(c.name);
    pat().dotArea = c.area;
    pat().dotSpacing = c.spacing;
    step(1s);
    ASSERT_FALSE(doc().pattern_dirty);
    ASSERT_TRUE(choose_left("dots", t("dotArea"), c.entry));
    EXPECT_EQ(pat().dotArea, c.want_area);
    EXPECT_EQ(pat().dotSpacing, c.want_spacing);
    // Every area choice rebuilds only the tile, never the full pattern.
    EXPECT_TRUE(doc().pattern_dirty);
    EXPECT_TRUE(doc().tile_only);
  }
}

TEST_F(PatternTab, TheLinkJoinsTheSidesWhenSwitchedOnAndLinkedFieldsMoveTogether) {
  start_in("rd");
  pat().linkWH = false;
  pat().w = 256;
  pat().h = 128;
  step(1s);
  // Switching the link on copies the width to the height (256×128 becomes 256×256) and asks for a
  // full pattern.
  ASSERT_TRUE(click_left({"tile", t("linkWH"), "row"}));
  EXPECT_TRUE(pat().linkWH);
  EXPECT_EQ(pat().w, 256u);
  EXPECT_EQ(pat().h, 256u);
  EXPECT_TRUE(doc().pattern_dirty);
  EXPECT_FALSE(doc().tile_only);

  step(1s);
  ASSERT_FALSE(doc().pattern_dirty);
  // Switching the link off changes neither side, so nothing is marked.
  ASSERT_TRUE(click_left({"tile", t("linkWH"), "row"}));
  EXPECT_FALSE(pat().linkWH);
  EXPECT_EQ(pat().h, 256u);
  EXPECT_FALSE(doc().pattern_dirty);

  // Linked, a typed height sets both sides.
  ASSERT_TRUE(click_left({"tile", t("linkWH"), "row"}));
  step(1s);
  ASSERT_TRUE(click_left({"tile", t("tileH"), "##number"}));
  // With the link on, a typed height also sets the width.
  type_and_enter("300");
  EXPECT_EQ(pat().w, 300u);
  EXPECT_EQ(pat().h, 300u);
  // Typed sizes stop at the mode's largest side.
  ASSERT_TRUE(click_left({"tile", t("tileW"), "##number"}));
  // 5000 is cut to 1024, reaction-diffusion's largest side.
  type_and_enter("5000");
  EXPECT_EQ(pat().w, 1024u);
}

TEST_F(PatternTab, InterpolationRendersWithoutANewTile) {
  start_in("rd");
  step(1s);
  ASSERT_FALSE(doc().pattern_dirty);
  ASSERT_FALSE(doc().needs_render);
  const std::size_t jobs = pattern_jobs();
  // Entry 1 is "linear". It asks only for a render, so a second later still no job has started.
  ASSERT_TRUE(choose_left("tile", t("interp"), 1));
  EXPECT_EQ(pat().interp, "linear");
  EXPECT_TRUE(doc().needs_render);
  EXPECT_FALSE(doc().pattern_dirty);
  step(1s);
  EXPECT_EQ(pattern_jobs(), jobs);
}

TEST_F(PatternTab, ErrorDiffusionSettingsRenderAfreshWithoutAPatternJob) {
  start_in("ed");
  step(1s);
  // A cached key is planted so the test can see the algorithm change drop it.
  doc().ed_key = "cached";
  // The algorithm change renders again without a pattern job and without the cached result.
  ASSERT_TRUE(choose_left("pattern", t("edAlgo"), 1));  // "atkinson"
  EXPECT_EQ(pat().ed.algo, "atkinson");
  EXPECT_TRUE(doc().needs_render);
  EXPECT_FALSE(doc().pattern_dirty);
  EXPECT_FALSE(doc().ed_key);
}

TEST_F(PatternTab, EqualizingRebuildsOnlyTheTile) {
  start_in("cu");
  step(1s);
  // The equalize checkbox rebuilds only the tile.
  ASSERT_TRUE(click_left({"pattern", t("equalize"), "row"}));
  EXPECT_TRUE(doc().pattern_dirty);
  EXPECT_TRUE(doc().tile_only);
}

TEST_F(PatternTab, ThePreviewCardGainsItsPictureAndChipsWithTheFirstPreview) {
  // Jobs really run here, so the preview depends on a finished pattern job.
  start(true);
  widgets::attach_item_log(&log);
  pat().mode = "am";
  // The first frame starts the first pattern job: neither picture nor chips yet, but
  // the two buttons.
  step();
  ASSERT_FALSE(app->tile_preview.tex);
  EXPECT_FALSE(shown({"preview", "chips", 0}));
  EXPECT_TRUE(shown({"preview", 0, t("saveTile")}));
  EXPECT_TRUE(shown({"preview", 1, t("loadTile")}));
  // Waits at most 600 × 20 ms = 12 s of real time. The thread sleeps and the step advances the
  // app's clock by the same amount each round.
  for (int i = 0; i < 600 && !app->tile_preview.tex; ++i) {
    std::this_thread::sleep_for(20ms);
    step(20ms);
  }
  ASSERT_TRUE(app->tile_preview.tex) << "no tile preview";
  // The chips appear only in the frame after the texture exists.
  step();
  EXPECT_TRUE(shown({"preview", "chips", 0}));
  EXPECT_TRUE(shown({"preview", "chips", 1}));
  // The first preview is the ramp; chip 0 switches it to the mosaic.
  EXPECT_EQ(app->tile_preview.kind, "ramp");
  ASSERT_TRUE(click_left({"preview", "chips", 0}));
  EXPECT_EQ(app->tile_preview.kind, "mosaic");
}

// The generate row drawn alone in a card of a given content width.
class GenerateRow : public GuiTest {};

TEST_F(GenerateRow, TheButtonLeavesRoomForTheSeedAndTwoSquareButtons) {
  const shell::I18n en(shell::Lang::En);
  PatParams pat;
  PatternView view;
  // The view has English texts and default parameters, so item ids such as "Generate" are literal.
  view.texts = &en;
  view.pat = &pat;
  widgets::ItemLog log;
  widgets::attach_item_log(&log);
  struct Case {
    float content;
    float generate;
  };
  // The generate width is the content minus the seed field, the two squares and three 6-point
  // gaps: 300 − 70 − 30 − 30 − 18 = 152, and 286 gives 138.
  for (const Case& c : {Case{300.0f, 152.0f}, Case{286.0f, 138.0f}}) {
    SCOPED_TRACE(c.content);
    log.clear();
    gui_->frame([&] {
      full_screen([&] {
        // With zero padding the card's content width equals c.content, and its items start at x =
        // 0. The style can be popped right after BeginChild because the padding is read when the
        // window begins.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
        ImGui::BeginChild("card", ImVec2(c.content, 280.0f), false, ImGuiWindowFlags_NoScrollbar);
        ImGui::PopStyleVar();
        (void)panels::pattern_section_ui(ui_, palette(), view);
        ImGui::EndChild();
      });
    });
    ImGuiWindow* card = window_named("screen/card");
    ASSERT_NE(card, nullptr);
    // Item rectangles are taken relative to the card's origin; an item missing from the log fails
    // and yields an empty rectangle.
    const auto rect = [&](IdPart id) {
      const widgets::ItemLog::Item* item = log.find(id_path(card->ID, {id}));
      EXPECT_NE(item, nullptr);
      if (item == nullptr) return ImRect();
      const ImVec2 o = card->Pos;
      return ImRect(item->min.x - o.x, item->min.y - o.y, item->max.x - o.x, item->max.y - o.y);
    };
    const ImRect generate = rect("Generate");
    const ImRect seed = rect("##number");
    const ImRect die = rect("##die");
    const ImRect reset = rect("↺");
    EXPECT_EQ(generate.Min.x, 0.0f);
    EXPECT_EQ(generate.GetWidth(), c.generate);
    EXPECT_EQ(generate.GetHeight(), 30.0f);
    // 6 points apart, left to right, the last one ending at the card's edge
    EXPECT_EQ(seed.Min.x, generate.Max.x + 6.0f);
    EXPECT_EQ(seed.GetWidth(), 70.0f);
    EXPECT_EQ(die.Min.x, seed.Max.x + 6.0f);
    EXPECT_EQ(reset.Min.x, die.Max.x + 6.0f);
    for (const ImRect& square : {die, reset}) {
      EXPECT_EQ(square.GetWidth(), 30.0f);
      EXPECT_EQ(square.GetHeight(), 30.0f);
      EXPECT_EQ(square.Min.y, generate.Min.y);
    }
    EXPECT_EQ(reset.Max.x, c.content);
    EXPECT_EQ(seed.GetCenter().y, generate.GetCenter().y);
  }
  widgets::attach_item_log(nullptr);
}

// The preview card's requests, drawn alone.
class PreviewCard : public GuiTest {};

TEST_F(PreviewCard, ChipsAskForTheOtherStyleOnlyAndTheButtonsForTheTile) {
  const shell::I18n en(shell::Lang::En);
  PatParams pat;
  // The current preview style is "mosaic", so its own chip must ask for nothing.
  PatternView view{&en, &pat, std::nullopt, std::nullopt, true, nullptr, "mosaic"};
  widgets::ItemLog log;
  widgets::attach_item_log(&log);
  std::vector<AppAction> got;
  const auto draw = [&] {
    full_screen([&] {
      PatternResponse r = panels::pattern_preview_tools_ui(ui_, palette(), view);
      got.insert(got.end(), r.actions.begin(), r.actions.end());
    });
  };
  gui_->frame(draw);
  ImGuiWindow* screen = window_named("screen");
  ASSERT_NE(screen, nullptr);
  const auto at = [&](std::initializer_list<IdPart> path) {
    const widgets::ItemLog::Item* item = log.find(id_path(screen->ID, path));
    EXPECT_NE(item, nullptr);
    return item == nullptr ? ImVec2() : ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2);
  };
  // The picture is as wide as the card and 120/288 of that high.
  const ImVec2 mosaic = at({"chips", 0});
  const ImVec2 ramp = at({"chips", 1});
  const ImVec2 save = at({0, "Save pattern (PNG)"});
  const ImVec2 load = at({1, "Load an image as pattern…"});
  // below the picture, as wide as the card and 120/288 of that high, and 4 + 6 points
  EXPECT_NEAR(mosaic.y, 400.0f * 120.0f / 288.0f + 4.0f + 6.0f + 12.0f, 1.0f);
  // got collects actions across all four clicks. The mosaic click adds none, and the other three
  // add one each, in click order.
  gui_->click(mosaic, draw);
  EXPECT_TRUE(got.empty());
  gui_->click(ramp, draw);
  gui_->click(save, draw);
  gui_->click(load, draw);
  EXPECT_EQ(got, (std::vector<AppAction>{AppAction::SetTilePreview{"ramp"}, AppAction::SaveTile{},
                                         AppAction::LoadTile{}}));
  widgets::attach_item_log(nullptr);
}

// A tile without forced dots or holes (the classic mode's, a plain reaction-diffusion
// tile) has no status: its caption ends at its size.
TEST_F(PreviewCard, TheTileCaptionGivesTheStatusOnlyWhenThereIsOne) {
  const shell::I18n en(shell::Lang::En);
  PatParams pat;
  widgets::ItemLog log;
  widgets::attach_item_log(&log);
  struct Case {
    const char* status;
    const char* caption;
  };
  // An empty status ends the caption at the size. Any other status follows a middle dot in upper
  // case; "●" and "○" pass through unchanged.
  for (const Case& c : {Case{"", "64×48 PX"}, Case{"void-and-cluster", "64×48 PX · VOID-AND-CLUSTER"},
                        Case{"38 ● / 12 ○", "64×48 PX · 38 ● / 12 ○"}}) {
    SCOPED_TRACE(c.status);
    const PatternView view{&en, &pat, std::nullopt, InstalledTile{64, 48, c.status}, false, nullptr, "ramp"};
    log.clear();
    gui_->frame([&] { full_screen([&] { (void)panels::pattern_preview_tools_ui(ui_, palette(), view); }); });
    std::vector<std::string> captions;
    // Only texts starting with the size are collected, so exactly one caption must be drawn per
    // frame.
    for (const widgets::ItemLog::Text& t : log.texts)
      if (t.text.starts_with("64×48")) captions.push_back(t.text);
    EXPECT_EQ(captions, std::vector<std::string>{c.caption});
  }
  widgets::attach_item_log(nullptr);
}

// --- Pictures ---------------------------------------------------------------------

class PanelPictures : public PatternTab {
 protected:
  // This class actually draws, so the harness can produce pictures.
  bool draws() const override { return true; }
  // Tall enough for the longest tab without scrolling.
  ImVec2 screen() const override { return ImVec2(1360.0f, 1500.0f); }
};

TEST_F(PanelPictures, ThePatternTabInEveryModeInBothThemes) {
  start_in("rd");
  // An installed tile and its preview, as after a pattern job.
  auto tile = std::make_shared<quorvane_core::Tile>();
  tile->w = tile->h = 64;
  // Fills the 64×64 tile with values (i × 37 mod 4096) / 4096, all within 0…1.
  for (std::size_t i = 0; i < 64 * 64; ++i) tile->data.push_back(static_cast<float>((i * 37) % 4096) / 4096.0f);
  // Installs the tile and its texture as a finished job would, with a status for the caption.
  doc().main_tile = doc::MainTile{"rd", "38 ● / 12 ○", gpu_->upload_tile(64, 64, tile->data), tile, nullptr, false};
  // A 64×48 user tile of mid grey, for the custom mode's card.
  doc().custom_tile = doc::UserTile{std::vector<float>(64 * 48, 0.5f), "grain.png", 64, 48};
  doc().pattern_dirty = false;
  const auto shoot = [&](const std::string& mode, const std::string& name) {
    pat().mode = mode;
    // The flag is cleared again before each shot's frames. The second step lets the scroll bar
    // settle before the picture is taken.
    doc().pattern_dirty = false;
    step();
    step();
    left_panel_picture(name);
  };
  for (const panels::Choice& m : panels::pattern_modes)
    shoot(std::string(m.value), "left_panel_dark_" + std::string(m.value) + ".png");
  // An unknown mode name gets a picture of its own, under "unknown".
  shoot("RD", "left_panel_dark_unknown.png");
  // The theme changes through the app's own action, as a user's toggle would.
  app->actions.emplace_back(AppAction::ToggleTheme{});
  step();
  // The window clears to the theme's background; the harness's screen follows it too.
  gui->set_theme(app->settings.theme);
  shoot("rd", "left_panel_light_rd.png");
  shoot("ed", "left_panel_light_ed.png");
}

}  // namespace
}  // namespace quorvane::ui
