/*
 * Checks the timeline panel at three levels. The pure layout helpers are pinned to exact numbers.
 * A headless, layout-only GUI fixture redraws `timeline_panel_ui` every frame from its own
 * `BatchParams` and `TimelineView`, and collects each frame's toggles, seeks and queued actions so
 * that clicks and drags can be checked. The transport row is measured through an item log.
 * Finally, the full application harness checks window heights, undo history around playback,
 * shortened texts and rendered pixels.
 */
#include "app/ui/timeline.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "app/shell/timeline.h"
#include "app/ui/tests/app_harness.h"
#include "app/ui/tests/headless_fixture.h"
#include "app/ui/tests/panel_driver.h"
#include "core/easing.h"

namespace quorvane::ui {
namespace {

using namespace std::chrono_literals;
using quorvane_core::params::AnimTrack;
using quorvane_core::params::BatchParams;

// Each target maps to its plot rows. "wave" and any unknown name share the same two rows at 86
// points. A one-row target is 52 points whatever the track count. "none" alone depends on it: 52
// points with no tracks and 18 with two.
TEST(TimelinePlot, RowsFollowTheTarget) {
  using T = TimelineText;
  struct Case {
    const char* target;
    std::vector<PlotRow> rows;
    // These hold `plot_height`'s result for track counts 0 and 2.
    float height_without_tracks, height_with_tracks;
  };
  const Case cases[] = {
      {"wave", {{T::TrackSlices}, {T::TrackZone, false, true}}, 86.0f, 86.0f},
      {"anything else", {{T::TrackSlices}, {T::TrackZone, false, true}}, 86.0f, 86.0f},
      {"slices", {{T::TrackSlices}}, 52.0f, 52.0f},
      {"zone", {{T::TrackZone}}, 52.0f, 52.0f},
      {"flow", {{T::TrackFlow}}, 52.0f, 52.0f},
      {"rotate", {{T::TrackRotate}}, 52.0f, 52.0f},
      {"echo", {{T::TrackEcho}}, 52.0f, 52.0f},
      {"stagger", {{T::TrackStagger, true}}, 52.0f, 52.0f},
      {"none", {}, 52.0f, 18.0f},
  };
  for (const Case& c : cases) {
    // Tags any failing expectation with the target, so the loop's cases stay distinguishable.
    SCOPED_TRACE(c.target);
    EXPECT_EQ(plot_rows(c.target), c.rows);
    EXPECT_EQ(plot_height(c.target, 0), c.height_without_tracks);
    EXPECT_EQ(plot_height(c.target, 2), c.height_with_tracks);
  }
}

TEST(TimelinePlot, PointsScaleAndSeek) {
  const std::vector<float> samples{0.0f, 0.5f, 1.0f};
  // The samples spread evenly from x 100 to 300, so the middle one lands at 200. Values map into
  // the 34-point row inset by 5 points: 0 lands at 50+34-5 = 79, 1 at 55, and 0.5 halfway at 67.
  const std::vector<ImVec2> p = timeline_plot_points(samples, 100.0f, 300.0f, 50.0f, 34.0f, 0.0f, 1.0f);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_FLOAT_EQ(p[0].x, 100.0f);
  EXPECT_FLOAT_EQ(p[1].x, 200.0f);
  EXPECT_FLOAT_EQ(p[2].x, 300.0f);
  EXPECT_FLOAT_EQ(p[0].y, 50.0f + 34.0f - 5.0f);  // the bottom margin
  EXPECT_FLOAT_EQ(p[2].y, 50.0f + 5.0f);          // the top margin
  EXPECT_FLOAT_EQ(p[1].y, 50.0f + 17.0f);
  // an empty range divides by 0.001
  EXPECT_FLOAT_EQ(timeline_plot_points(std::vector<float>{2.0f, 2.0f}, 0, 1, 0, 20, 2.0f, 2.0f)[0].y, 15.0f);

  // Values at the ends of the float range, whose span overflows a float, and values
  // outside the scale given stay inside the row.
  const float big = std::numeric_limits<float>::max();
  // The span from -max to +max overflows a float, yet the three points must still land at the
  // bottom, the middle and the top.
  const std::vector<float> wide{-big, 0.0f, big};
  const auto [lo, hi] = curve_scale(wide);
  const std::vector<ImVec2> far = timeline_plot_points(wide, 0.0f, 100.0f, 10.0f, 34.0f, lo, hi);
  EXPECT_FLOAT_EQ(far[0].y, 10.0f + 34.0f - 5.0f);
  EXPECT_FLOAT_EQ(far[1].y, 10.0f + 17.0f);
  EXPECT_FLOAT_EQ(far[2].y, 10.0f + 5.0f);
  // Values below or above the given scale clamp to the row's inset edges: -1 lands at 20-5 = 15
  // and 7 at 5.
  const std::vector<ImVec2> outside = timeline_plot_points(std::vector<float>{-1.0f, 7.0f}, 0, 1, 0, 20, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(outside[0].y, 15.0f);
  EXPECT_FLOAT_EQ(outside[1].y, 5.0f);

  // A curve within 0..1 keeps the fixed scale; a track from 0 to 3 widens it.
  EXPECT_EQ(curve_scale(std::vector<float>{0.2f, 0.8f}), std::make_pair(0.0f, 1.0f));
  // The scale starts at 0..1 and only widens to take in the values: 0..3 raises the top, and -0.5
  // lowers only the bottom.
  EXPECT_EQ(curve_scale(std::vector<float>{0.0f, 1.5f, 3.0f}), std::make_pair(0.0f, 3.0f));
  EXPECT_EQ(curve_scale(std::vector<float>{-0.5f, 0.5f}), std::make_pair(-0.5f, 1.0f));

  // `seek_position` takes the x, the plot's left edge and its width. x 590 gives (590-190)/800 =
  // 0.5. Anything left of 190 is not a seek, and x 2000 clamps to 1.
  EXPECT_EQ(seek_position(189.0f, 190.0f, 800.0f), std::nullopt);  // the label column
  EXPECT_EQ(seek_position(190.0f, 190.0f, 800.0f), 0.0f);
  EXPECT_EQ(seek_position(590.0f, 190.0f, 800.0f), 0.5f);
  EXPECT_EQ(seek_position(2000.0f, 190.0f, 800.0f), 1.0f);
}

// The panel on a layout-only GUI, 1000 points wide, drawn from the screen's top left.
class TimelinePanel : public ::testing::Test {
 protected:
  static constexpr float width = 1000.0f;
  // The panel is drawn from the screen's origin, so the plot's screen top equals its offset in the
  // panel.
  static constexpr float plot_top = plot_offset;

  // A 1000 by 600 layout-only GUI supplies the fonts that `ui` points into. It must succeed before
  // any test draws.
  void SetUp() override {
    gui = layout_only(static_cast<int>(width), 600);
    ASSERT_NE(gui, nullptr);
    ui.fonts = &gui->fonts();
    texts = timeline_texts(i18n);
    batch.animTarget = "wave";
  }

  // Returns one draw callback that tests reuse across frames. Each call resamples both curves from
  // the current batch, so edits made between frames show in the next one. Responses accumulate in
  // the fixture's fields rather than being returned.
  std::function<void()> panel() {
    return [this] {
      full_screen([&] {
        values = shell::anim_sample_frames(batch, shell::plot_samples, 0, shell::plot_samples);
        eased = shell::anim_frame_curve(quorvane_core::params::ease_id(batch.animEase), batch, shell::plot_samples,
                                        0, shell::plot_samples);
        view.texts = &texts;
        view.batch = &batch;
        view.values = values;
        view.eased = eased;
        // `view` holds pointers to the fixture's `texts` and `batch`. This lets the panel edit
        // `batch` directly, as the track-removal test relies on.
        TimelineResponse r = timeline_panel_ui(ui, gui->palette(), view);
        toggles += r.toggle ? 1 : 0;
        if (r.seek) seeks.push_back(*r.seek);
        actions.insert(actions.end(), r.actions.begin(), r.actions.end());
        // The lowest point the window's content reached; it tells a collapsed panel from an open
        // one.
        extent = ImGui::GetCurrentWindow()->DC.CursorMaxPos.y;
      });
    };
  }

  std::unique_ptr<Headless> gui;
  widgets::Ui ui;
  shell::I18n i18n{shell::Lang::En};
  TimelineTexts texts;
  BatchParams batch;
  std::vector<float> values, eased;
  TimelineView view;
  // Counts frames whose response asked to toggle. The panel never flips `view.open` itself; the
  // tests set it.
  int toggles = 0;
  std::vector<float> seeks;
  std::vector<shell::AppAction> actions;
  float extent = 0.0f;
};

// At (18, 19) lies the disclosure triangle. One click yields exactly one toggle request.
TEST_F(TimelinePanel, CollapsedShowsOnlyTheTransportRow) {
  view.open = false;
  const auto draw = panel();
  gui->frame(draw);
  EXPECT_LE(extent, transport_height);
  view.open = true;
  gui->frame(draw);
  EXPECT_GT(extent, transport_height + fields_height);  // the fields and options rows
  gui->click(ImVec2(18.0f, 19.0f), draw);  // the disclosure triangle
  EXPECT_EQ(toggles, 1);
}

// Play sits at x 51 and export is right-aligned 20 points from the edge. While an export runs (3
// of 12 frames), play, export and seeking are all ignored. During playback only export is refused.
TEST_F(TimelinePanel, PlayAndExportQueueActionsUnlessAnExportRuns) {
  const auto draw = panel();
  gui->frame(draw);
  gui->click(ImVec2(51.0f, 19.0f), draw);  // play
  gui->click(ImVec2(width - 20.0f, 19.0f), draw);  // export, right-aligned
  EXPECT_EQ(actions, (std::vector<shell::AppAction>{shell::AppAction::TogglePlay{},
                                                     shell::AppAction::ExportAnimation{}}));
  actions.clear();
  view.exporting = true;
  view.done = 3;
  view.total = 12;
  gui->click(ImVec2(51.0f, 19.0f), draw);
  gui->click(ImVec2(width - 20.0f, 19.0f), draw);
  gui->click(ImVec2(600.0f, plot_top + 40.0f), draw);  // seeking is ignored too
  EXPECT_TRUE(actions.empty());
  EXPECT_TRUE(seeks.empty());
  view.exporting = false;
  view.playing = true;  // while playing, only export is refused
  gui->click(ImVec2(width - 20.0f, 19.0f), draw);
  EXPECT_TRUE(actions.empty());
}

// The plot runs from the 190-point label column to 10 points short of the right edge, so w is 800.
// A click at 190 + 200 therefore seeks 0.25.
TEST_F(TimelinePanel, ClicksAndDragsOnThePlotSeek) {
  const float left = 190.0f;
  const float w = width - 10.0f - left;
  const auto draw = panel();
  gui->frame(draw);
  gui->click(ImVec2(100.0f, plot_top + 40.0f), draw);  // the label column does not seek
  EXPECT_TRUE(seeks.empty());
  gui->click(ImVec2(left + w * 0.25f, plot_top + 40.0f), draw);
  ASSERT_FALSE(seeks.empty());
  EXPECT_NEAR(seeks.back(), 0.25f, 1e-4f);
  // Dragging across the plot seeks every frame.
  seeks.clear();
  // The drag is built frame by frame: move the pointer, press in the next frame, move over three
  // frames, then release. Every frame of the drag must report a seek.
  gui->input.mouse = ImVec2(left + w * 0.1f, plot_top + 40.0f);
  gui->frame(draw);
  gui->input.buttons[0] = true;
  gui->frame(draw);
  for (const float f : {0.3f, 0.6f, 1.2f}) {
    gui->input.mouse = ImVec2(left + w * f, plot_top + 40.0f);
    gui->frame(draw);
  }
  gui->input.buttons[0] = false;
  gui->frame(draw);
  const auto sought = [&](float f) {
    return std::any_of(seeks.begin(), seeks.end(), [&](float s) { return std::fabs(s - f) < 1e-4f; });
  };
  EXPECT_TRUE(sought(0.1f));
  EXPECT_TRUE(sought(0.3f));
  EXPECT_TRUE(sought(0.6f));
  ASSERT_FALSE(seeks.empty());
  // Position 1.2 lies past the plot's end, so the last seek clamps to exactly 1.
  EXPECT_EQ(seeks.back(), 1.0f);  // clamped
}

// With target "none", the single keyframe row starts after the plot of one track. The point 8 +
// 170 across and 31 down is the remove button. Removing the track edits `batch` in place through
// the view.
TEST_F(TimelinePanel, RemovingTheOnlyTrackBringsTheHintBack) {
  batch.animTarget = "none";
  batch.animTracks = {AnimTrack{"bright", "Brightness", 0.0f, 3.0f}};
  const auto draw = panel();
  gui->frame(draw);
  // The keyframe row starts below the ruler; its remove button ends its 178-point box.
  const float row_top = plot_top + plot_height("none", 1);
  gui->click(ImVec2(8.0f + 170.0f, row_top + 19.0f + 12.0f), draw);
  EXPECT_TRUE(batch.animTracks.empty());
}

// The transport row as wide as the timeline of the smallest window, in both languages,
// with the longest time and export counter: every control and every text outside a
// control stands apart from the others, inside the row.
TEST(TimelineTransport, ItemsStandApartInTheSmallestWindow) {
  // The smallest window, 1240 by 700, with an open timeline and no tracks; its timeline width is
  // the room the transport row gets.
  const FrameLayout layout = frame_layout({1240.0f, 700.0f, true, true, timeline_height(true, 0)});
  ASSERT_TRUE(layout.timeline);
  const float width = layout.timeline->w;
  std::unique_ptr<Headless> gui = layout_only(static_cast<int>(width), 400);
  ASSERT_NE(gui, nullptr);
  widgets::Ui ui;
  ui.fonts = &gui->fonts();
  widgets::ItemLog log;
  // Records every item and text drawn. It is detached at the end so later tests draw unlogged.
  widgets::attach_item_log(&log);
  struct State {
    const char* name;
    bool exporting;
    std::uint32_t done, total;
    float duration_s;
  };
  // The last state gives the longest counter, 7199 / 7200, and a 120-second duration read at
  // position 1.0 for the longest time.
  const State states[] = {{"at rest", false, 0, 0, 3.0f},
                          {"exporting", true, 0, 72, 3.0f},
                          {"a long export of a long animation", true, 7199, 7200, 120.0f}};
  for (const shell::Lang lang : {shell::Lang::En, shell::Lang::Fr}) {
    const shell::I18n i18n(lang);
    const TimelineTexts texts = timeline_texts(i18n);
    for (const State& s : states) {
      // The widest choices of both combos.
      for (const auto& [target, ease] : {std::pair{"stagger", "inout"}, std::pair{"none", "overshoot"}}) {
        SCOPED_TRACE(std::string(s.name) + ", " + target + ", " + ease + (lang == shell::Lang::En ? "" : ", French"));
        BatchParams batch;
        batch.animTarget = target;
        batch.animEase = ease;
        TimelineView view{.texts = &texts, .exporting = s.exporting, .done = s.done, .total = s.total,
                          .pos = 1.0f, .duration_s = s.duration_s, .batch = &batch, .values = {}, .eased = {}};
        log.clear();
        gui->frame([&] { full_screen([&] { (void)timeline_panel_ui(ui, gui->palette(), view); }); });
        std::vector<ImRect> controls;
        // Only items ending within the transport row's height count as its controls.
        for (const widgets::ItemLog::Item& item : log.items)
          if (item.max.y <= transport_height) controls.emplace_back(item.min, item.max);
        // A control's own text is painted clipped to it; the others are loose.
        std::vector<std::pair<std::string, ImRect>> loose;
        for (const widgets::ItemLog::Text& t : log.texts) {
          if (t.max.y > transport_height) continue;
          // A text belongs to a control when its clip rectangle lies inside that control;
          // otherwise it is loose and must not overlap anything.
          const bool own = std::any_of(controls.begin(), controls.end(), [&](const ImRect& c) {
            return c.Contains(ImRect(t.clip_min, t.clip_max));
          });
          if (!own) loose.emplace_back(t.text, ImRect(t.min, t.max));
        }
        ASSERT_GE(controls.size(), 4u);  // disclosure, play, two combos, export
        std::vector<std::pair<std::string, ImRect>> all = loose;
        for (const ImRect& c : controls) all.emplace_back("a control", c);
        for (std::size_t i = 0; i < all.size(); ++i) {
          const auto& [a_name, a] = all[i];
          EXPECT_GE(a.Min.x, 0.0f) << a_name;
          EXPECT_LE(a.Max.x, width) << a_name;
          for (std::size_t j = i + 1; j < all.size(); ++j) {
            const auto& [b_name, b] = all[j];
            // Every pair must be disjoint along x, with half a point of tolerance for rounding.
            EXPECT_TRUE(a.Max.x <= b.Min.x + 0.5f || b.Max.x <= a.Min.x + 0.5f)
                << a_name << " at " << a.Min.x << ".." << a.Max.x << " and " << b_name << " at " << b.Min.x << ".."
                << b.Max.x;
          }
        }
        if (s.exporting) {
          // The counter is expected as loose text, formatted "done / total".
          const std::string counter = std::to_string(s.done) + " / " + std::to_string(s.total);
          EXPECT_TRUE(std::any_of(loose.begin(), loose.end(), [&](const auto& t) { return t.first == counter; }))
              << counter;
        }
      }
    }
  }
  widgets::attach_item_log(nullptr);
}

// --- In the application ----------------------------------------------------------------

// Every view of the panel, in both languages, with the texts laid out in full: none
// cut by its box or painted over another.
using TimelineTexts = SizedScreen<PanelHarness>;

// One instance per size in `text_walk_sizes`, named by `size_name`.
INSTANTIATE_TEST_SUITE_P(Sizes, TimelineTexts, ::testing::ValuesIn(text_walk_sizes), size_name);

TEST_P(TimelineTexts, ShowWholeInEveryViewInBothLanguages) {
  start_panel();
  BatchParams& b = app->active_doc().state.batch;
  const std::vector<AnimTrack> five{{"bright", "Brightness", 0.0f, 10.0f},
                                    {"contrast", "Contrast", -20.0f, 20.0f},
                                    {"dotSpacing", "Dot spacing", 4.0f, 12.0f},
                                    {"geomAngle", "Mirror angle", 0.0f, 360.0f},
                                    {"echoRot", "Echoes · rotation", 0.0f, 90.0f}};
  // Each view sets only some fields, so a view relies on what the views before it left. For
  // instance, the stagger view keeps the timeline opened by the wave view.
  const TextView views[] = {
      {"collapsed", [&] { app->settings.timeline = false; }},
      {"the wave, linked", [&] {
         app->settings.timeline = true;
         b.animTarget = "wave";
         b.animTracks.clear();
       }},
      {"the stagger, 2.5 s", [&] {
         b.animTarget = "stagger";
         b.animDur = 2.5f;
       }},
      {"nothing: the hint, 3 s", [&] {
         b.animTarget = "none";
         b.animDur = 3.0f;
       }},
      {"five tracks", [&] {
         b.animTarget = "echo";
         b.animTracks = five;
       }},
  };
  const std::set<std::string> shortened = walk_texts("timeline", views);
  // Only choices of the two combos end with an ellipsis (their whole text in a
  // tooltip): the cells widen into the room the transport row leaves, which at these
  // widths holds the longest target in neither language.
  std::set<std::string> too_long = {
      "La vague : tranches et zone ensemble",
      "Tranches et cellules seules (la vague reste en place)",
      "Slices and cells only (wave stays put)",
  };
  // Below 1300 points wide, the transport row leaves less room, so more combo choices are expected
  // to end in an ellipsis.
  if (GetParam().x < 1300.0f) {
    for (const char* text : {"The wave: slices and zone together", "Nothing but the ◆ tracks", "Départ et arrivée doux",
                             "Rien que les pistes ◆", "La rotation des échos"})
      too_long.insert(text);
  }
  EXPECT_EQ(shortened, too_long);
}

class TimelineInApp : public AppHarness {};

// Going from three tracks to seven adds 88 points (350 to 438). Two frames per case let the window
// take its new size before it is measured.
TEST_F(TimelineInApp, PanelHeightsFollowTheTracks) {
  start();
  struct Case {
    const char* name;
    bool open;
    std::size_t tracks;
    float height;
  };
  const Case cases[] = {{"closed", false, 3, 40.0f}, {"open, three tracks", true, 3, 350.0f},
                        {"open, seven tracks: five rows", true, 7, 438.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->settings.timeline = c.open;
    app->active_doc().state.batch.animTracks.assign(c.tracks, AnimTrack{"bright", "Brightness", 0.0f, 10.0f});
    frame();
    frame();
    ImGuiWindow* w = drawn("timeline");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.y, c.height);
  }
}

// Playback and seeking change the image but must leave the undo history alone. Stopping at the end
// commits the reached values as one entry. Ten 100 ms frames let start-up changes settle before
// entries are counted.
TEST_F(TimelineInApp, PlaybackAndSeekingAddNoUndoEntryStoppingDoes) {
  start();
  frame();
  for (int i = 0; i < 10; ++i) frame(100ms);  // the start-up changes settle
  const doc::Doc& d = app->active_doc();
  const std::size_t entries = d.history.entries.size();
  const quorvane_core::params::ImgParams before = d.state.img;

  app->actions.emplace_back(shell::AppAction::TogglePlay{});
  frame();
  ASSERT_TRUE(app->play_start);
  for (int i = 0; i < 12; ++i) frame(100ms);
  EXPECT_NE(d.state.img, before);  // the wave moved
  EXPECT_GT(app->timeline_pos, 0.0f);
  EXPECT_FALSE(d.history_pending);

  // A click on the plot stops playback and seeks.
  ImGuiWindow* w = drawn("timeline");
  ASSERT_NE(w, nullptr);
  // The plot spans from the label column to 10 points inside the window's right edge, the same
  // span as in the fixture tests.
  const float left = w->Pos.x + label_column;
  const float plot_w = w->Pos.x + w->Size.x - 10.0f - left;
  click(ImVec2(left + plot_w * 0.5f, w->Pos.y + plot_offset + 30.0f));
  EXPECT_FALSE(app->play_start);
  EXPECT_NEAR(app->timeline_pos, 0.5f, 0.01f);
  for (int i = 0; i < 10; ++i) frame(100ms);
  EXPECT_EQ(d.history.entries.size(), entries);

  // The first toggle starts playback and the second stops it. Stopping leaves `anim_progress` at
  // 1, and once the frames settle exactly one entry has been added.
  app->actions.emplace_back(shell::AppAction::TogglePlay{});
  frame();
  app->actions.emplace_back(shell::AppAction::TogglePlay{});
  frame();
  EXPECT_FALSE(app->play_start);
  EXPECT_FLOAT_EQ(d.anim_progress, 1.0f);
  for (int i = 0; i < 10; ++i) frame(100ms);
  EXPECT_EQ(d.history.entries.size(), entries + 1);  // the values reached
}

class TimelinePictures : public AppHarness {
  // Turns on real drawing, so `pixel` can read back rendered colours.
  bool draws() const override { return true; }
};

TEST_F(TimelinePictures, CollapsedAndOpenWithThreeTracks) {
  start();
  doc::Doc& d = app->active_doc();
  d.state.batch.animTracks = {AnimTrack{"bright", "Brightness", -20.0f, 40.0f},
                              AnimTrack{"echo_rot", "Echo rotation", 0.0f, 3.0f},
                              AnimTrack{"slice_amp", "Slice amplitude", 0.2f, 0.8f}};
  d.state.batch.animDur = 2.5f;
  app->timeline_pos = 0.3f;
  struct Shot {
    const char* file;
    bool open;
    float height;
  };
  for (const Shot& s : {Shot{"timeline_collapsed.png", false, 40.0f}, Shot{"timeline_open.png", true, 350.0f}}) {
    SCOPED_TRACE(s.file);
    app->settings.timeline = s.open;
    frame();
    frame();
    ImGuiWindow* w = drawn("timeline");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Size.y, s.height);
    std::printf("timeline: %s\n", picture(s.file).c_str());
    const shell::ThemePalette& p = app->palette;
    // Palette colours are compared as fully opaque pixels.
    const auto rgba = [](shell::Color32 c) { return std::array<std::uint8_t, 4>{c.r, c.g, c.b, 255}; };
    // the panel's fill right of the time, its outline along the bottom
    EXPECT_EQ(gui->pixel(w->Pos.x + 150.0f, w->Pos.y + 3.0f), rgba(p[shell::Panel]));
    EXPECT_EQ(gui->pixel(w->Pos.x + 150.0f, w->Pos.y + w->Size.y - 0.5f), rgba(p[shell::Edge]));
    if (s.open) {
      // the playhead at 0.3 of the plot, in the strong text colour, below the ruler
      const float left = w->Pos.x + label_column;
      const float x = left + (w->Pos.x + w->Size.x - 10.0f - left) * 0.3f;
      // Flooring x and adding 0.5 samples the centre of the pixel column that holds the 0.3
      // playhead.
      EXPECT_EQ(gui->pixel(std::floor(x) + 0.5f, w->Pos.y + plot_offset + 60.0f), rgba(p[shell::StrongText]));
    }
  }
}

}  // namespace
}  // namespace quorvane::ui
