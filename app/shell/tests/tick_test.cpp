#include "app/shell/tick.h"

#include <gtest/gtest.h>

#include "app/engine/jobs.h"
#include "app/gpu/tests/held_gpu.h"
#include "app/io/store.h"
#include "app/shell/tests/app_fixture.h"
#include "core/presets.h"

namespace quorvane::shell {
namespace {

using namespace std::chrono_literals;
using quorvane_core::params::State;

TEST(BusyText, SaysWhatIsRunning) {
  const I18n en(Lang::En);
  const auto job = [](std::string label, std::uint32_t progress) {
    return doc::PatternJob{std::move(label), std::make_shared<std::atomic<bool>>(false),
                           std::make_shared<std::atomic<std::uint32_t>>(progress), 2};
  };
  struct Case {
    const char* name;
    std::function<void(doc::Doc&)> set;
    std::optional<std::string> want;
    bool rendering = false;
  };
  const Case cases[] = {
      {"nothing runs", [](doc::Doc&) {}, std::nullopt},
      {"reaction-diffusion grows", [&](doc::Doc& d) { d.job = job("computing", 37); }, "Growing pattern… 37 %"},
      {"another pattern computes",
       [&](doc::Doc& d) {
         d.state.pat.mode = "am";
         d.job = job("computing", 37);
       },
       "Computing pattern…"},
      {"a tile is rebuilt", [&](doc::Doc& d) { d.job = job("building", 0); }, "Building screen…"},
      {"a flow job runs", [](doc::Doc& d) { d.flow_job_key = "k"; }, "Computing pattern…"},
      {"a plate job runs", [](doc::Doc& d) { d.slots[3].pending = "k"; }, "Computing pattern…"},
      {"a render runs", [](doc::Doc&) {}, "Rendering…", true},
      {"a tile is rebuilt while a render runs", [&](doc::Doc& d) { d.job = job("building", 0); }, "Building screen…",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Doc d(State{}, "x.png");
    c.set(d);
    EXPECT_EQ(busy_text_of(d, en, c.rendering), c.want);
  }
}

TEST(ActivePreset, MatchesWhileThePresetStillDescribesTheState) {
  const auto factory = quorvane_core::presets::builtin_factory_presets();
  const State applied = quorvane_core::presets::apply_builtin_factory(State{}, factory.at(1), false);
  State image_edit = applied;
  image_edit.img.bright = 0.4f;
  State pattern_edit = applied;
  pattern_edit.pat.dotSpacing += 1.0f;
  const std::vector<store::UserPreset> users = {
      {"pat-only", "A", "pat", applied.pat, std::nullopt, "2024-01-01"},
      {"with-image", "B", "all", applied.pat, applied.img, "2024-01-01"},
      // a user preset with a factory key shadows the factory preset
      {factory.at(1).key, "C", "pat", State{}.pat, std::nullopt, "2024-01-01"},
  };
  struct Case {
    std::string key;
    const State& state;
    bool want;
  };
  const Case cases[] = {
      {factory.at(1).key, applied, false},  // the user preset of that id decides
      {factory.at(2).key, applied, false},
      {factory.at(2).key, quorvane_core::presets::apply_builtin_factory(State{}, factory.at(2), false), true},
      {"pat-only", image_edit, true},
      {"pat-only", pattern_edit, false},
      {"with-image", applied, true},
      {"with-image", image_edit, false},
      {"nobody", applied, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(preset_matches(c.key, c.state, users), c.want);
  }
  // Factory presets compare the pattern only.
  State factory_image_edit = quorvane_core::presets::apply_builtin_factory(State{}, factory.at(2), false);
  factory_image_edit.img.bright = 0.9f;
  EXPECT_TRUE(preset_matches(factory.at(2).key, factory_image_edit, {}));
}

using Tick = AppFixture;

// What a pattern panel does on an edit.
void edit_pattern(doc::Doc& d, Instant now) {
  d.state.pat.size += 0.01f;
  d.pattern_dirty = true;
  d.pattern_edit_at = now;
}

TEST_F(Tick, APatternJobStartsOnceEditingPauses) {
  start();
  tick();
  ASSERT_EQ(launched_count("quorvane-pattern"), 1u);  // the first one starts at once
  doc::Doc& d = app->active_doc();
  ASSERT_TRUE(d.job);
  const auto first_cancel = d.job->cancel;

  const Instant t0 = platform.now();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) platform.advance(100ms);
    edit_pattern(d, platform.now());
    const WindowCommands c = tick();
    ASSERT_TRUE(c.repaint_at);  // the pending pattern keeps frames coming
  }
  for (const auto at : {300ms, 359ms}) {
    platform.steady = t0 + at;
    tick();
    EXPECT_EQ(launched_count("quorvane-pattern"), 1u) << at.count();
    EXPECT_FALSE(first_cancel->load());
  }
  platform.steady = t0 + 360ms;
  tick();
  EXPECT_EQ(launched_count("quorvane-pattern"), 2u);
  EXPECT_TRUE(first_cancel->load());
  ASSERT_TRUE(d.job);
  EXPECT_EQ(d.job->label, "computing");
  EXPECT_EQ(d.job->gen, app->engine.next_gen);
  EXPECT_FALSE(d.job->cancel->load());
  EXPECT_FALSE(d.pattern_dirty);
  tick(1s);
  EXPECT_EQ(launched_count("quorvane-pattern"), 2u);
}

TEST_F(Tick, CustomModeWithoutATileCancelsAndStartsNothing) {
  start();
  tick();
  doc::Doc& d = app->active_doc();
  const auto first_cancel = d.job->cancel;
  const std::uint64_t gen = app->engine.next_gen;
  d.state.pat.mode = "cu";
  d.render_now(platform.now());
  tick();
  EXPECT_TRUE(first_cancel->load());
  EXPECT_EQ(app->engine.next_gen, gen);
  EXPECT_EQ(launched.size(), 1u);
  EXPECT_FALSE(d.pattern_dirty);
}

// Switched to the custom pattern before any image is loaded as pattern, the picture
// shows unscreened at once: never the screen of the pattern before, as if it were the
// custom one.
TEST_F(Tick, ACustomPatternWithoutItsImageKeepsNoScreenOfThePatternBefore) {
  for (const char* before : {"ed", "am"}) {
    SCOPED_TRACE(before);
    start();
    doc::Doc& d = app->active_doc();
    d.source = doc::Source::from_rgba(64, 48, std::vector<std::uint8_t>(64 * 48 * 4, 128), "grey.png");
    d.state.pat.mode = before;
    tick();  // error diffusion renders at once; a pattern job is only noted
    if (d.job) {
      engine::install_tile(*gpu_, d, nullptr, quorvane_core::Tile{{0.125f, 0.375f, 0.625f, 0.875f}, "", 2, 2}, false,
                           before);
      d.job.reset();
      d.needs_render = true;
      tick();
    }
    ASSERT_TRUE(d.render_ready);
    const std::size_t jobs = launched.size();

    d.state.pat.mode = "cu";  // as the mode combo does
    d.mark_pattern_changed(platform.now(), false);
    tick();
    EXPECT_FALSE(d.render_ready);
    EXPECT_FALSE(d.main_tile);
    tick(pattern_delay);
    EXPECT_FALSE(d.render_ready);
    EXPECT_TRUE(doc::at_rest(d));
    EXPECT_EQ(launched.size(), jobs);
  }
}

// A pattern job still growing when the user switches to a mode without one is dropped:
// its tile would otherwise arrive later and stand as the new mode's pattern.
TEST_F(Tick, SwitchingToFlowOrErrorDiffusionDropsThePatternJobInFlight) {
  for (const char* mode : {"fl", "ed"}) {
    SCOPED_TRACE(mode);
    start();
    tick();
    doc::Doc& d = app->active_doc();
    ASSERT_TRUE(d.job);
    const auto cancel = d.job->cancel;
    const std::uint64_t gen = d.job->gen;
    d.state.pat.mode = mode;
    d.pattern_dirty = true;
    d.pattern_edit_at = platform.now();
    tick(160ms);
    EXPECT_TRUE(cancel->load());
    EXPECT_FALSE(d.job);
    // the grown tile arrives after all, and is dropped
    engine::EngineMsg late;
    late.doc = d.id;
    late.gen = gen;
    late.kind = engine::JobKind::Pattern;
    late.mode = "rd";
    late.tile = quorvane_core::Tile{{0.25f, 0.75f, 0.5f, 1.0f}, "", 2, 2};
    engine::accept_result(*gpu_, d, std::move(late));
    EXPECT_FALSE(d.main_tile && !d.main_tile->is_flow && d.main_tile->mode == "rd");
  }
}

TEST_F(Tick, ATileOnlyEditRebuildsTheKeptTile) {
  start();
  tick();
  doc::Doc& d = app->active_doc();
  auto field = std::make_shared<const quorvane_core::Field>(quorvane_core::Field{std::vector<float>(4, 0.5f), "", 2, 2, 1.0f});
  engine::install_tile(*gpu_, d, field, quorvane_core::Tile{{0.125f, 0.375f, 0.625f, 0.875f}, "", 2, 2}, false, "rd");
  d.job.reset();
  d.state.pat.dotSpacing = 7.0f;
  d.pattern_dirty = true;
  d.tile_only = true;
  d.pattern_edit_at = platform.now();
  tick(160ms);
  EXPECT_EQ(launched, (std::vector<std::string>{"quorvane-pattern", "quorvane-tile"}));
  ASSERT_TRUE(d.job);
  EXPECT_EQ(d.job->label, "building");
  EXPECT_FALSE(d.tile_only);
  EXPECT_EQ(busy_text_of(d, app->i18n), "Building screen…");
}

TEST_F(Tick, ANewPictureKeepsThePatternBuiltForTheSameSettings) {
  start();
  tick();
  doc::Doc& d = app->active_doc();
  // The result of the job in flight, as its worker sends it: a tile at the cell size
  // and its kept field.
  const auto deliver = [&] {
    ASSERT_TRUE(d.job);
    engine::EngineMsg msg;
    msg.kind = d.job->label == "building" ? engine::JobKind::Retile : engine::JobKind::Pattern;
    msg.mode = d.state.pat.mode;
    const float cell = doc::view_unit_scales(d, app->gpu->max_texture_side()).cell;
    msg.tile = quorvane_core::Tile{{0.125f, 0.375f, 0.625f, 0.875f}, "", 2, 2, 1.0f, cell};
    msg.field = std::make_shared<const quorvane_core::Field>(
        quorvane_core::Field{std::vector<float>(4, 0.5f), "", 2, 2, 1.0f});
    msg.gen = d.job->gen;
    msg.doc = d.id;
    ASSERT_TRUE(app->engine.sender.send(msg));
    tick();
    ASSERT_FALSE(d.job);
    ASSERT_TRUE(d.main_tile);
  };
  const auto picture = [&](std::uint32_t w, std::uint32_t h) {
    app->install_image(d, doc::Source::from_rgba(w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 128),
                                                 "frame.png"));
    tick();
  };
  deliver();
  const std::uint32_t w = d.source->w;
  const std::uint32_t h = d.source->h;
  picture(w, h);  // the next frame of a video
  EXPECT_EQ(launched, (std::vector<std::string>{"quorvane-pattern"}));
  EXPECT_FALSE(d.job);
  EXPECT_FALSE(d.pattern_dirty);

  // At a relative scale the cell follows the picture's width: a picture of another
  // width rebuilds the tile from the kept field; one of the same width keeps it.
  d.state.img.scaleMode = "rel";
  d.mark_changed(platform.now());
  tick();
  EXPECT_EQ(launched, (std::vector<std::string>{"quorvane-pattern", "quorvane-tile"}));
  deliver();
  picture(w, h);
  EXPECT_EQ(launched.size(), 2u);
  picture(w / 2, h / 2);
  EXPECT_EQ(launched, (std::vector<std::string>{"quorvane-pattern", "quorvane-tile", "quorvane-tile"}));
  deliver();

  // Generate computes the pattern again, whatever the tile in place.
  d.render_now(platform.now());
  tick();
  EXPECT_EQ(launched_count("quorvane-pattern"), 2u);
  deliver();

  // A pattern edit computes the pattern; a picture arriving meanwhile leaves that job
  // running, and going back to the settings of the tile in place drops it.
  const quorvane_core::params::PatParams before = d.state.pat;
  d.state.pat.size += 0.25f;
  d.mark_pattern_changed(platform.now(), false);
  tick(160ms);
  ASSERT_EQ(launched_count("quorvane-pattern"), 3u);
  ASSERT_TRUE(d.job);
  const auto running = d.job->cancel;
  picture(w / 2, h / 2);
  EXPECT_EQ(launched.size(), 5u);
  ASSERT_TRUE(d.job);
  EXPECT_EQ(d.job->cancel, running);
  EXPECT_FALSE(running->load());
  d.state.pat = before;
  d.mark_pattern_changed(platform.now(), false);
  tick(160ms);
  EXPECT_EQ(launched.size(), 5u);
  EXPECT_TRUE(running->load());
  EXPECT_FALSE(d.job);
  EXPECT_EQ(busy_text_of(d, app->i18n), std::nullopt);
}

TEST_F(Tick, ErrorDiffusionRendersOnce120msHavePassed) {
  start();
  doc::Doc& d = app->active_doc();
  // A small picture keeps the error diffusion quick.
  d.source = doc::Source::from_rgba(64, 48, std::vector<std::uint8_t>(64 * 48 * 4, 128), "grey.png");
  d.state.pat.mode = "ed";
  tick();
  EXPECT_FALSE(d.needs_render);  // the first render does not wait
  EXPECT_TRUE(d.render_ready);

  d.state.img.contrast = 20.0f;
  d.mark_changed(platform.now());
  const Instant t0 = platform.now();
  WindowCommands c = tick();
  EXPECT_TRUE(d.needs_render);
  ASSERT_TRUE(c.repaint_at);
  EXPECT_LE(*c.repaint_at, t0 + 60ms);  // asks to look again
  tick(119ms);
  EXPECT_TRUE(d.needs_render);
  tick(1ms);
  EXPECT_FALSE(d.needs_render);
  EXPECT_TRUE(d.render_ready);
}

TEST_F(Tick, SettledChangesEnterTheHistory400msAfterTheLast) {
  struct Case {
    std::chrono::milliseconds gap;
    std::size_t entries;  // the start state included
  };
  for (const Case c : {Case{300ms, 2}, Case{500ms, 3}}) {
    SCOPED_TRACE(c.gap.count());
    start();
    doc::Doc& d = app->active_doc();
    d.source.reset();  // no pattern or render work
    d.state.img.bright = 0.1f;
    d.mark_changed(platform.now());
    tick(c.gap);
    d.state.img.bright = 0.2f;
    d.mark_changed(platform.now());
    tick(399ms);
    EXPECT_EQ(d.history.entries.size(), c.entries - 1);
    tick(1ms);
    EXPECT_EQ(d.history.entries.size(), c.entries);
    EXPECT_EQ(d.history.entries.back(), d.state);
    EXPECT_EQ(store::load_last_state(dir.path()), d.state);
    tick(1s);
    EXPECT_EQ(d.history.entries.size(), c.entries);
  }
}

TEST_F(Tick, HistoryClearsAPresetTheStateNoLongerMatches) {
  start();
  doc::Doc& d = app->active_doc();
  d.source.reset();
  const auto factory = quorvane_core::presets::builtin_factory_presets();
  d.state = quorvane_core::presets::apply_builtin_factory(d.state, factory.at(3), false);
  app->active_preset = factory.at(3).key;
  d.state.img.bright = 0.3f;  // the image is not part of a factory preset's match
  d.mark_changed(platform.now());
  tick(400ms);
  EXPECT_EQ(app->active_preset, factory.at(3).key);
  d.state.pat.dotArea += 1.0f;
  d.mark_changed(platform.now());
  const Instant changed = platform.now();
  WindowCommands c = tick(399ms);
  EXPECT_TRUE(app->active_preset);  // checked only when the change settles
  EXPECT_EQ(c.repaint_at, changed + 400ms);  // an idle window still gets the frame that checks it
  c = tick(1ms);
  EXPECT_FALSE(app->active_preset);
  EXPECT_FALSE(c.repaint_at);
}

TEST_F(Tick, SettingsAreWrittenAtMostEvery500ms) {
  start();
  app->active_doc().source.reset();
  const auto theme_on_disk = [&] { return store::Settings::load(dir.path(), Lang::En).theme; };
  platform.advance(10s);
  app->settings.theme = Theme::Light;
  app->settings_dirty = true;
  tick();
  EXPECT_EQ(theme_on_disk(), Theme::Light);
  const Instant written = platform.now();
  EXPECT_EQ(app->last_settings_save, written);

  app->settings.theme = Theme::Dark;
  app->settings_dirty = true;
  WindowCommands c = tick(200ms);
  EXPECT_EQ(theme_on_disk(), Theme::Light);
  EXPECT_EQ(c.repaint_at, written + 500ms);  // an idle window still gets the frame that writes
  tick(299ms);
  EXPECT_EQ(theme_on_disk(), Theme::Light);
  EXPECT_TRUE(app->settings_dirty);
  c = tick(1ms);
  EXPECT_EQ(theme_on_disk(), Theme::Dark);
  EXPECT_FALSE(app->settings_dirty);
  EXPECT_FALSE(c.repaint_at);  // nothing left pending
}

TEST_F(Tick, AToastExpiresOnTime) {
  start();
  app->active_doc().source.reset();
  app->toast = Toast{"Saved", platform.now() + toast_confirm_time, false};
  WindowCommands c = tick(2500ms);
  EXPECT_TRUE(app->toast);
  EXPECT_EQ(c.repaint_at, platform.now() + 200ms);
  c = tick(1ms);
  EXPECT_FALSE(app->toast);
  EXPECT_FALSE(c.repaint_at);
}

TEST_F(Tick, PlateJobsWaitForThePauseLikeThePattern) {
  start();
  tick();
  ASSERT_EQ(launched_count("quorvane-plate"), 0u);
  doc::Doc& d = app->active_doc();
  d.state.img.platePat[0] = quorvane_core::presets::plate_preset("am_round", 1);
  d.mark_changed(platform.now());
  const Instant t0 = platform.now();
  WindowCommands c = tick();
  EXPECT_EQ(launched_count("quorvane-plate"), 0u);
  ASSERT_TRUE(c.repaint_at);
  EXPECT_LE(*c.repaint_at, t0 + 160ms);
  // Dragging the ruling: each step postpones the plate job.
  for (int i = 0; i < 3; ++i) {
    d.state.img.lpi += 1.0f;
    d.mark_changed(platform.now());
    tick(100ms);
    EXPECT_EQ(launched_count("quorvane-plate"), 0u);
  }
  tick(160ms);
  EXPECT_EQ(launched_count("quorvane-plate"), 1u);
  EXPECT_TRUE(d.slots[0].pending);
}

// The render runs on the GPU thread while frames go on; the next render waits for it
// rather than queueing behind it, and its time runs from its start to its result.
TEST_F(Tick, ARenderNeverHoldsTheFramesAndItsTimeRunsToItsResult) {
  start();
  tick();
  doc::Doc& d = app->active_doc();
  ASSERT_TRUE(d.job);
  EXPECT_FALSE(app->render_in_flight);  // no tile yet, no render
  std::optional<gpu::HeldGpuThread> held(std::in_place, *app->gpu);
  ASSERT_TRUE(held->queued());

  // The pattern arrives: the render starts in the same tick.
  engine::EngineMsg msg;
  msg.kind = engine::JobKind::Pattern;
  msg.mode = "rd";
  msg.tile = quorvane_core::Tile{{0.125f, 0.375f, 0.625f, 0.875f}, "", 2, 2};
  msg.gen = d.job->gen;
  msg.doc = d.id;
  ASSERT_TRUE(app->engine.sender.send(msg));
  const Instant t0 = platform.now();
  WindowCommands c = tick(0ms, false);
  ASSERT_TRUE(app->render_in_flight);
  EXPECT_TRUE(d.render_ready);
  EXPECT_EQ(app->busy_text, "Rendering…");
  ASSERT_TRUE(c.repaint_at);
  EXPECT_LE(*c.repaint_at, t0 + render_poll);

  // Frames go on; an edit meanwhile waits for the render in flight.
  d.state.img.contrast = 20.0f;
  d.mark_changed(platform.now());
  for (int frame = 0; frame < 3; ++frame) {
    tick(100ms, false);
    EXPECT_TRUE(d.needs_render);
    EXPECT_EQ(app->busy_text, "Rendering…");
  }
  EXPECT_TRUE(held->release()) << "a tick waited for the GPU thread";
  held.reset();

  // Its result is there: 500 ms after its start here; the next render starts.
  app->render_in_flight->done.wait();
  tick(200ms, false);
  EXPECT_FLOAT_EQ(d.last_render_ms, 500.0f);
  EXPECT_FALSE(d.needs_render);
  ASSERT_TRUE(app->render_in_flight);
  app->render_in_flight->done.wait();
  tick(40ms, false);
  EXPECT_FLOAT_EQ(d.last_render_ms, 40.0f);
  EXPECT_FALSE(app->render_in_flight);
  EXPECT_EQ(app->busy_text, std::nullopt);
}

TEST_F(Tick, ResultsGoToTheDocumentWithTheirId) {
  start();
  tick();
  doc::Doc& a = app->active_doc();
  ASSERT_TRUE(a.job);
  const std::uint64_t closed = doc::Doc(State{}, "closed.png").id;  // a document no longer open

  engine::EngineMsg msg;
  msg.kind = engine::JobKind::Pattern;
  msg.mode = "rd";
  msg.tile = quorvane_core::Tile{{0.125f, 0.375f, 0.625f, 0.875f}, "", 2, 2};
  msg.gen = a.job->gen;
  msg.doc = closed;
  ASSERT_TRUE(app->engine.sender.send(msg));
  tick();
  EXPECT_TRUE(a.job);  // a result of a closed document is dropped, whatever its generation
  EXPECT_FALSE(a.main_tile);
  EXPECT_FALSE(app->tile_preview.tex);
  msg.doc = a.id;
  ASSERT_TRUE(app->engine.sender.send(msg));
  tick();
  EXPECT_FALSE(a.job);
  ASSERT_TRUE(a.main_tile);
  EXPECT_EQ(a.main_tile->mode, "rd");
  EXPECT_TRUE(app->tile_preview.tex);  // the preview follows the new tile in the same frame
}

TEST_F(Tick, BackgroundDocumentsKeepTheirResultsButStartNothing) {
  start();
  tick();
  app->docs.emplace_back(app->active_doc().state, "b.png", platform.now());
  doc::Doc& b = app->docs.back();
  b.source = app->docs.front().source;
  b.job = doc::PatternJob{"computing", std::make_shared<std::atomic<bool>>(false),
                          std::make_shared<std::atomic<std::uint32_t>>(0), 99};
  engine::EngineMsg msg;
  msg.kind = engine::JobKind::Pattern;
  msg.mode = "am";
  msg.tile = quorvane_core::Tile{{0.25f, 0.75f}, "", 2, 1};
  msg.gen = 99;
  msg.doc = b.id;
  ASSERT_TRUE(app->engine.sender.send(msg));
  const std::size_t jobs = launched.size();
  tick(1s);
  EXPECT_TRUE(b.main_tile);
  EXPECT_TRUE(b.pattern_dirty);  // its own pattern waits until it is active
  EXPECT_EQ(launched.size(), jobs);
}

}  // namespace
}  // namespace quorvane::shell
