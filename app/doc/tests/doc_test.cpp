/*
 * Google Test cases for the document model: history limits and equality, grey-test boundaries and
 * sampling, source construction and id order, the flags each marking method and mark_edits set
 * with and without a history hold, plate-pattern padding, at_rest and settled over every flag
 * combination, file stems, output sizes, unit scales and plate captions. Helpers build states told
 * apart only by brightness, and idle documents with their job and render flags cleared, so each
 * test observes just the flags its own edits raise. Times are fixed points after the clock's
 * epoch, so stored instants compare exactly.
 */
#include "app/doc/doc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/levels.h"

namespace quorvane::doc {
namespace {

using namespace std::chrono_literals;

// A state told apart from others by its brightness.
State state_with(float bright) {
  State s;
  s.img.bright = bright;
  return s;
}

// Fills entries directly with brightness 0 to n - 1 and sets the index by hand, so full or
// mid-undo histories skip push and its equality check.
History history_of(int n, std::size_t index) {
  History h;
  for (int i = 0; i < n; ++i) h.entries.push_back(state_with(static_cast<float>(i)));
  h.index = index;
  return h;
}

std::vector<float> brights(const History& h) {
  std::vector<float> out;
  for (const State& s : h.entries) out.push_back(s.img.bright);
  return out;
}

TEST(History, FullHistoryDropsItsOldestEntry) {
  // 60 entries is the limit: pushing drops brightness 0, leaving 1 at the front and the new state
  // last at index 59.
  History h = history_of(60, 59);
  h.push(state_with(100.0f));
  ASSERT_EQ(h.entries.size(), 60u);
  EXPECT_EQ(h.index, 59u);
  EXPECT_EQ(h.entries.front().img.bright, 1.0f);
  EXPECT_EQ(h.entries.back().img.bright, 100.0f);
}

TEST(History, PushAfterUndoDropsTheRedoTail) {
  History h = history_of(5, 4);
  ASSERT_EQ(h.undo()->img.bright, 3.0f);
  ASSERT_EQ(h.undo()->img.bright, 2.0f);
  // After two undos the index is 2, so the push drops brightness 3 and 4 before appending.
  h.push(state_with(100.0f));
  EXPECT_EQ(brights(h), (std::vector<float>{0, 1, 2, 100}));
  EXPECT_EQ(h.index, 3u);
}

TEST(History, EqualPushKeepsEvenTheRedoTail) {
  History h = history_of(5, 2);
  // Equal to the entry at index 2, so nothing changes, not even the redo tail after it.
  h.push(state_with(2.0f));
  EXPECT_EQ(brights(h), (std::vector<float>{0, 1, 2, 3, 4}));
  EXPECT_EQ(h.index, 2u);
}

TEST(History, StateWithNaNAlwaysAppends) {
  History h;
  // NaN never equals itself, so the second push sees a different state and appends.
  const State nan_state = state_with(std::numeric_limits<float>::quiet_NaN());
  h.push(nan_state);
  h.push(nan_state);
  EXPECT_EQ(h.entries.size(), 2u);
  EXPECT_EQ(h.index, 1u);
}

TEST(History, UndoAndRedoStopAtTheEnds) {
  History h = history_of(3, 0);
  // At index 0 undo gives nothing and leaves the index alone.
  EXPECT_FALSE(h.undo());
  EXPECT_EQ(h.index, 0u);
  EXPECT_EQ(h.redo()->img.bright, 1.0f);
  EXPECT_EQ(h.redo()->img.bright, 2.0f);
  EXPECT_FALSE(h.redo());
  EXPECT_EQ(h.index, 2u);
  EXPECT_EQ(h.entries.size(), 3u);
}

// n pixels of mid grey, with the listed ones made colourful.
std::vector<std::uint8_t> grey_pixels(std::size_t n, const std::vector<std::size_t>& colourful, int spread) {
  // Every byte is 128; each listed pixel gets blue raised by `spread`, so blue differs from red
  // and green by exactly that amount against the threshold of more than 12.
  std::vector<std::uint8_t> px(4 * n, 128);
  for (std::size_t i : colourful) px[4 * i + 2] = static_cast<std::uint8_t>(128 + spread);
  return px;
}

TEST(Source, GreyTestBoundaries) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::vector<std::size_t> colourful;
    int spread;
    bool grey;
  };
  // 100 pixels: every pixel is a sample and (n - 1) / step is 99.
  const std::vector<std::size_t> three = {5, 50, 95};
  // Three hits give 3 x 25 = 75 <= 99 (grey); four give 100 > 99 (colourful).
  const std::vector<std::size_t> four = {5, 50, 95, 99};
  // A single pixel gives (n - 1) / step = 0, so one hit already makes it colourful, while a spread
  // of 12 is no hit at all.
  const std::vector<Case> cases = {
      {"1x1 differing by 12", 1, 1, {0}, 12, true},
      {"1x1 differing by 13", 1, 1, {0}, 13, false},
      {"3 of 100 colourful", 10, 10, three, 50, true},
      {"4 of 100 colourful", 10, 10, four, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto px = grey_pixels(std::size_t{c.w} * c.h, c.colourful, c.spread);
    EXPECT_EQ(grey_test(px, c.w, c.h), c.grey);
  }
}

TEST(Source, GreyTestSamplesEveryTwentiethOfTwoMillionPixels) {
  // Step 20 gives samples at 0, 20, 40, and so on: every sample is hit for on_samples, none for
  // off_samples at offset 7.
  const std::size_t n = 2000000;
  std::vector<std::size_t> off_samples;
  std::vector<std::size_t> on_samples;
  for (std::size_t i = 0; i < n; i += 20) {
    on_samples.push_back(i);
    off_samples.push_back(i + 7);
  }
  // Every pixel between the samples is colourful: only the samples count.
  EXPECT_TRUE(grey_test(grey_pixels(n, off_samples, 60), 2000, 1000));
  EXPECT_FALSE(grey_test(grey_pixels(n, on_samples, 60), 2000, 1000));
}

TEST(Source, EmptyOrShortPixelsAreGrey) {
  // Six bytes for two pixels is short of 8, so it is grey even though its first pixel is red.
  const std::vector<std::uint8_t> short_buffer = {255, 0, 0, 255, 255, 0};
  EXPECT_TRUE(grey_test(short_buffer, 2, 1));
  // 0 x 5 has no pixels, which also counts as grey.
  EXPECT_TRUE(grey_test({}, 0, 5));
}

TEST(Source, FromRgbaMeasuresAndSharesThePixels) {
  // All three pixels have channels more than 12 apart, so 3 hits x 25 = 75 exceeds (3 - 1) / 1 =
  // 2.
  std::vector<std::uint8_t> px = {10, 200, 30, 255, 40, 50, 60, 255, 70, 80, 250, 255};
  const auto levels = quorvane_core::levels::auto_levels(px, 3, 1);
  // px is passed by value, so the local stays intact for the comparisons below.
  const Source s = Source::from_rgba(3, 1, px, "photo.png");
  EXPECT_EQ(s.name, "photo.png");
  EXPECT_EQ(s.w, 3u);
  EXPECT_EQ(s.h, 1u);
  EXPECT_EQ(*s.pixels, px);
  EXPECT_EQ(s.levels, levels);
  EXPECT_FALSE(s.grey);
  const Source copy = s;
  // A copied Source points to the same pixel vector.
  EXPECT_EQ(copy.pixels.get(), s.pixels.get());
}

TEST(Doc, DocumentsAndSourcesShareOneIdCounter) {
  // Made in the order a, s, b, so their ids rise in that order from the one counter.
  const Doc a(State{}, "a");
  const Source s = Source::from_rgba(1, 1, {0, 0, 0, 255}, "s");
  const Doc b(State{}, "b");
  EXPECT_NE(a.id, 0u);
  EXPECT_LT(a.id, s.id);
  EXPECT_LT(s.id, b.id);
}

TEST(Doc, StartsWithOneHistoryEntryAndEverythingToDo) {
  const State st = state_with(7.0f);
  const Instant t0 = Instant{} + 5s;
  const Doc d(st, "photo.png", t0);
  EXPECT_EQ(d.name, "photo.png");
  EXPECT_EQ(d.state, st);
  ASSERT_EQ(d.history.entries.size(), 1u);
  EXPECT_EQ(d.history.entries[0], st);
  EXPECT_EQ(d.history.index, 0u);
  EXPECT_EQ(d.history_since, t0);
  // Each of the five slots starts with no key, job, texture or tile.
  for (const PatternSlot& slot : d.slots) {
    EXPECT_TRUE(slot.key.empty());
    EXPECT_FALSE(slot.pending || slot.tex || slot.tile);
  }
  EXPECT_FALSE(d.source || d.main_tile || d.job || d.source_tex || d.changed_at || d.pattern_edit_at);
  EXPECT_TRUE(d.pattern_dirty && d.needs_render && d.fit_request);
  EXPECT_FALSE(d.render_ready || d.history_pending || d.history_hold || d.tile_only);
  EXPECT_EQ(d.view, ViewMode::Halftone);
  EXPECT_EQ(d.zoom, 1.0f);
  EXPECT_EQ(d.anim_progress, 1.0f);
  EXPECT_EQ(d.render_w, 0u);
}

TEST(Doc, ChangesQueueHistoryUnlessOnHold) {
  const Instant t0 = Instant{} + 10s;
  const Instant t1 = t0 + 3s;
  // Under a hold the render and pattern flags are still set, but history_since keeps t0.
  for (const bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "on hold" : "not on hold");
    Doc d(State{}, "d", t0);
    d.needs_render = false;
    d.history_hold = hold;
    d.mark_changed(t1);
    EXPECT_TRUE(d.needs_render);
    EXPECT_EQ(d.changed_at, t1);
    EXPECT_EQ(d.history_pending, !hold);
    EXPECT_EQ(d.history_since, hold ? t0 : t1);

    Doc e(State{}, "e", t0);
    e.pattern_dirty = false;
    e.tile_only = true;
    e.history_hold = hold;
    // render_now backdates pattern_edit_at by one second and clears tile_only.
    e.render_now(t1);
    EXPECT_TRUE(e.pattern_dirty);
    EXPECT_FALSE(e.tile_only);
    EXPECT_EQ(e.pattern_edit_at, t1 - 1s);
    EXPECT_EQ(e.history_pending, !hold);
    EXPECT_EQ(e.history_since, hold ? t0 : t1);
  }
}

// The flags a document carries after one batch of edits, for the table below.
struct Marks {
  bool pattern_dirty = false;
  bool tile_only = false;
  bool needs_render = false;
  bool history_pending = false;
  bool operator==(const Marks&) const = default;
};

Marks marks_of(const Doc& d) { return {d.pattern_dirty, d.tile_only, d.needs_render, d.history_pending}; }

// A document with nothing to do: rendered, no job due, no history entry waiting.
Doc idle_doc(Instant t0) {
  // A new document starts with a pattern job and render due, so both are cleared here;
  // history_pending already starts false.
  Doc d(State{}, "d", t0);
  d.pattern_dirty = false;
  d.needs_render = false;
  d.render_ready = true;
  return d;
}

TEST(Doc, EditsBecomeTheDocumentsFlagsAndHonourTheHistoryHold) {
  const Instant t0 = Instant{} + 10s;
  const Instant t1 = t0 + 2s;
  struct Case {
    const char* name;
    Edits edits;
    Marks want;  // with the history not on hold
  };
  const Case cases[] = {
      {"nothing", {}, {}},
      {"pattern", {.pattern = true}, {.pattern_dirty = true, .history_pending = true}},
      {"tile only", {.tile_only = true}, {.pattern_dirty = true, .tile_only = true, .history_pending = true}},
      {"pattern and tile: the full job", {.pattern = true, .tile_only = true},
       {.pattern_dirty = true, .history_pending = true}},
      {"render", {.render = true}, {.needs_render = true, .history_pending = true}},
      {"history only", {.history_only = true}, {.history_pending = true}},
      {"render and history", {.render = true, .history_only = true}, {.needs_render = true, .history_pending = true}},
      {"tile and render", {.tile_only = true, .render = true},
       {.pattern_dirty = true, .tile_only = true, .needs_render = true, .history_pending = true}},
  };
  for (const Case& c : cases) {
    for (const bool hold : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (hold ? ", history on hold" : ""));
      Doc d = idle_doc(t0);
      d.history_hold = hold;
      mark_edits(d, c.edits, t1);
      Marks want = c.want;
      if (hold) want.history_pending = false;
      EXPECT_EQ(marks_of(d), want);
      EXPECT_EQ(d.history_since, want.history_pending ? t1 : t0);
      // pattern_edit_at moves only when a pattern or tile edit marked the document, and changed_at
      // only with a render.
      EXPECT_EQ(d.pattern_edit_at, want.pattern_dirty ? std::optional<Instant>(t1) : std::nullopt);
      EXPECT_EQ(d.changed_at, want.needs_render ? std::optional<Instant>(t1) : std::nullopt);
      EXPECT_EQ(d.history_hold, hold);
    }
  }
}

TEST(Doc, ATileOnlyEditNeverReplacesAPatternJobStillDue) {
  const Instant t0 = Instant{} + 10s;
  Doc d = idle_doc(t0);
  // A full pattern edit, then a tile-only edit 50 ms later: the time moves on, but the job stays
  // full.
  d.mark_pattern_changed(t0, false);
  d.mark_pattern_changed(t0 + 50ms, true);
  EXPECT_TRUE(d.pattern_dirty);
  EXPECT_FALSE(d.tile_only);
  EXPECT_EQ(d.pattern_edit_at, t0 + 50ms);

  // Once the job started (the tick clears the flag) a tile-only edit rebuilds the tile;
  // two of them stay tile-only, and a pattern edit after them asks for the full job.
  d.pattern_dirty = false;
  // The first tile-only edit finds no job due and sets tile_only; the second finds tile_only set
  // and keeps it.
  d.mark_pattern_changed(t0 + 1s, true);
  d.mark_pattern_changed(t0 + 1100ms, true);
  EXPECT_TRUE(d.pattern_dirty && d.tile_only);
  d.mark_pattern_changed(t0 + 1200ms, false);
  EXPECT_TRUE(d.pattern_dirty);
  EXPECT_FALSE(d.tile_only);
}

TEST(Doc, HistoryHoldLastsForItsScopeAndRestoresTheEarlierHold) {
  const Instant t0 = Instant{} + 10s;
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before ? "already on hold" : "not on hold");
    Doc d = idle_doc(t0);
    d.history_hold = before;
    {
      // The hold lasts until the block ends, where its destructor restores `before`.
      const HistoryHold hold(d);
      EXPECT_TRUE(d.history_hold);
      d.mark_changed(t0 + 1s);
      d.render_now(t0 + 1s);
      d.mark_pattern_changed(t0 + 1s, false);
      d.mark_history_only(t0 + 1s);
      // None of the four marking methods queued history, though a render and a pattern job are
      // both due.
      EXPECT_FALSE(d.history_pending);
      EXPECT_EQ(d.history_since, t0);
      EXPECT_TRUE(d.needs_render && d.pattern_dirty);
    }
    EXPECT_EQ(d.history_hold, before);
  }
}

TEST(Doc, PlatePatternsPaddedToOnePerPlateSlotWithoutLosingAnEntry) {
  // A pattern unlike the default, so chosen entries stand out from the empty ones padding adds.
  quorvane_core::params::PatParams custom;
  custom.mode = "bn";
  custom.seed = 12;
  using List = std::vector<std::optional<quorvane_core::params::PatParams>>;
  struct Case {
    const char* name;
    List before;
    List after;
  };
  const Case cases[] = {
      {"none, as a file may hold", {}, List(4)},
      {"one chosen", {custom}, {custom, std::nullopt, std::nullopt, std::nullopt}},
      {"three, the last chosen", {std::nullopt, std::nullopt, custom}, {std::nullopt, std::nullopt, custom, std::nullopt}},
      {"four", {custom, custom, std::nullopt, custom}, {custom, custom, std::nullopt, custom}},
      {"five from a file: kept", List(5, custom), List(5, custom)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImgParams img;
    img.platePat = c.before;
    const ImgParams untouched = img;
    pad_plate_patterns(img);
    EXPECT_EQ(img.platePat, c.after);
    // Restoring the list and comparing whole parameters shows that padding changed nothing else.
    img.platePat = untouched.platePat;
    EXPECT_EQ(img, untouched);  // nothing else changes
  }
}

TEST(Doc, SettledOnlyWithAFinishedRenderAndNothingDueOrInFlight) {
  // Every combination of the six conditions: settled exactly when all hold, at rest
  // when all but the finished render do.
  for (unsigned bits = 0; bits < 64; ++bits) {
    const bool ready = bits & 1u;
    const bool job = bits & 2u;
    const bool flow = bits & 4u;
    const bool pattern = bits & 8u;
    const bool render = bits & 16u;
    const bool plate = bits & 32u;
    SCOPED_TRACE(::testing::Message() << "ready " << ready << " job " << job << " flow " << flow << " pattern "
                                      << pattern << " render " << render << " plate " << plate);
    Doc d(State{}, "d");
    d.render_ready = ready;
    // Null cancel and progress pointers suffice: at_rest only checks that a job is present.
    if (job) d.job = PatternJob{"computing", nullptr, nullptr, 2};
    if (flow) d.flow_job_key = "flow-key";
    d.pattern_dirty = pattern;
    d.needs_render = render;
    // bits % 5 places the pending job in different slots across the loop, zone slot 4 included.
    if (plate) d.slots[bits % slot_count].pending = "plate-key";
    EXPECT_EQ(plate_job_pending(d), plate);
    EXPECT_EQ(at_rest(d), !job && !flow && !pattern && !render && !plate);
    EXPECT_EQ(settled(d), ready && !job && !flow && !pattern && !render && !plate);
  }
  // Installed slot tiles and a history entry still waiting do not unsettle it.
  Doc d = idle_doc(Instant{} + 10s);
  // A slot with an installed key but no pending job, and a waiting history entry, both leave the
  // document settled.
  d.slots[zone_slot].key = "installed";
  d.history_pending = true;
  EXPECT_TRUE(settled(d));
}

TEST(Doc, FileStem) {
  struct Case {
    const char* doc_name;
    const char* source_name;  // none when null
    const char* stem;
  };
  const Case cases[] = {
      {"demo.png", nullptr, "demo"},    {"photo.final.png", nullptr, "photo.final"},
      {".hidden", nullptr, ".hidden"},  {"name", nullptr, "name"},
      {"tab.png", "scan.tiff", "scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc_name);
    Doc d(State{}, c.doc_name);
    // With a source its name wins: "tab.png" with source "scan.tiff" gives "scan".
    if (c.source_name != nullptr) d.source = Source::from_rgba(1, 1, {0, 0, 0, 255}, c.source_name);
    EXPECT_EQ(d.file_stem(), c.stem);
  }
}

TEST(OutputSize, ScaleBudgetAndTextureSide) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    float scale, max_mpx;
    std::uint32_t side;
    OutputSize want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Traced: 3 x 5 at 50% rounds 1.5 and 2.5 up to 2 x 3; 10 x 10 at 1% rounds 0.1 to 0, raised to
  // 1; a NaN scale falls to 1 x 1; a budget of 0 or NaN becomes 2 Mpx; 8000 wide equals the side,
  // so nothing is cut.
  const Case cases[] = {
      {"defaults", 1200, 800, 100, 48, 16384, {1200, 800}},
      {"budget of 2 Mpx", 3000, 2000, 100, 2, 16384, {1732, 1154}},
      {"budget below 2 Mpx is 2 Mpx", 3000, 2000, 100, 0, 16384, {1732, 1154}},
      {"at least one pixel", 10, 10, 1, 48, 16384, {1, 1}},
      {"half rounds away from zero", 3, 5, 50, 48, 16384, {2, 3}},
      {"texture side", 5000, 1000, 100, 48, 4096, {4096, 819}},
      {"enlarged up to the side", 4000, 100, 200, 120, 8000, {8000, 200}},
      {"NaN scale", 640, 480, nan, 48, 16384, {1, 1}},
      {"NaN budget is 2 Mpx", 3000, 2000, 100, nan, 16384, {1732, 1154}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImgParams img;
    img.scale = c.scale;
    img.maxMpx = c.max_mpx;
    EXPECT_EQ(output_size(c.w, c.h, img, c.side), c.want);
  }
}

TEST(OutputSize, DocumentWithoutSourceHasNone) {
  Doc d(State{}, "d");
  // No source gives 0 x 0; with default settings a 3 x 2 source renders at its own size.
  EXPECT_EQ(output_size(d, 8192), (OutputSize{0, 0}));
  d.source = Source::from_rgba(3, 2, std::vector<std::uint8_t>(24, 0), "s");
  EXPECT_EQ(output_size(d, 8192), (OutputSize{3, 2}));
}

TEST(UnitScales, AbsoluteAndRelativeModes) {
  Doc d(State{}, "d");
  // Without "rel" the ratio is 1.
  EXPECT_EQ(rel_unit_ratio(d, 8192), 1.0f);
  const auto abs_scales = view_unit_scales(d, 8192);
  // Default settings give unit = 300 / 72 and a cell equal to the unit, so lpi_scale / lpi is 1
  // there.
  EXPECT_FLOAT_EQ(abs_scales.cell, 4.1666665f);
  EXPECT_FLOAT_EQ(abs_scales.unit, 4.1666665f);
  EXPECT_EQ(abs_scales.lpi_scale, 10.0f);

  d.state.img.scaleMode = "rel";
  d.state.img.refW = 600.0f;
  d.state.img.lpi = 20.0f;
  // "rel" without a source falls back to the absolute unit.
  EXPECT_EQ(rel_unit_ratio(d, 8192), 1.0f);
  // "rel" without a source falls back to dpi / 72.
  EXPECT_FLOAT_EQ(view_unit_scales(d, 8192).unit, 300.0f / 72.0f);

  // A 1200 px wide source against refW 600 gives unit 2, and the cell is 10 / 20 x 2 = 1.
  d.source = Source::from_rgba(1200, 1, std::vector<std::uint8_t>(4800, 0), "s");
  EXPECT_EQ(rel_unit_ratio(d, 8192), 2.0f);
  EXPECT_EQ(view_unit_scales(d, 8192), (UnitScales{1.0f, 2.0f, 10.0f}));
  // The output width is the budgeted and side-limited one.
  EXPECT_EQ(rel_unit_ratio(d, 300), 0.5f);
}

TEST(PlateCaption, Templates) {
  struct Case {
    const char* name;
    const char* mode;
    bool under;
    std::size_t plate;
    std::uint32_t w, h;
    const char* want;
  };
  // Centimetres traced: 1200 and 800 px at 300 dpi give 10.16 and 6.77, written 10.2 and 6.8; 2480
  // x 3508 gives 21.0 x 29.7. Plate 6 lies past both lists, giving an empty name and 0°.
  const Case cases[] = {
      {"demo at defaults", "k", false, 0, 1200, 800,
       "demo - trame - 0\u00b0 - 10 lpi - 300 dpi - 10.2x6.8 cm - Quorvane"},
      {"underbase of one ink", "k", true, 1, 1200, 800,
       "demo - Blanc - 22.5\u00b0 - 10 lpi - 300 dpi - 10.2x6.8 cm - Quorvane"},
      {"spot underbase after two inks", "spot", true, 2, 1200, 800,
       "demo - Blanc - 22.5\u00b0 - 10 lpi - 300 dpi - 10.2x6.8 cm - Quorvane"},
      {"second spot ink", "spot", false, 1, 1200, 800,
       "demo - Blue - 75\u00b0 - 10 lpi - 300 dpi - 10.2x6.8 cm - Quorvane"},
      {"cmyk yellow, A4", "cmyk", false, 2, 2480, 3508,
       "demo - Y - 0\u00b0 - 10 lpi - 300 dpi - 21.0x29.7 cm - Quorvane"},
      {"beyond the plates", "cmyk", false, 6, 300, 300, "demo -  - 0\u00b0 - 10 lpi - 300 dpi - 2.5x2.5 cm - Quorvane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d(State{}, "demo.png");
    d.state.img.mode = c.mode;
    d.state.img.under = c.under;
    EXPECT_EQ(plate_caption(d, c.plate, c.w, c.h), c.want);
  }
}

TEST(PlateCaption, FractionalSettingsInShortestForm) {
  Doc d(State{}, "demo.png");
  // Shortest form writes 12.75 and 65.5 without trailing zeros; 1200 x 600 px at 1200 dpi is 2.54
  // x 1.27 cm, written 2.5x1.3.
  d.state.img.angle = 12.75f;
  d.state.img.lpi = 65.5f;
  d.state.img.dpi = 1200.0f;
  EXPECT_EQ(plate_caption(d, 0, 1200, 600), "demo - trame - 12.75\u00b0 - 65.5 lpi - 1200 dpi - 2.5x1.3 cm - Quorvane");
}

}  // namespace
}  // namespace quorvane::doc
