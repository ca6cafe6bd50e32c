/*
 * Tests for the shell's action queue, driven through AppFixture with its fake platform: tab
 * closing and selection, the order of one pass, exports with no finished render, undo and redo,
 * zoom limits, reseeding, settings and modals, and dialog titles. Each test starts the app, queues
 * actions with `run`, and checks documents, window commands and the calls recorded by the
 * platform. Actions queued while a pass runs are left for the next pass, so the tests call `run`
 * again, or `run({})`, to see them take effect.
 */
#include "app/shell/actions.h"

#include <gtest/gtest.h>

#include <random>

#include "app/shell/app.h"
#include "app/shell/document_actions.h"
#include "app/shell/tests/app_fixture.h"

namespace quorvane::shell {
namespace {

using quorvane_core::params::State;

// Adds helpers that build tab lists and run one action pass at a time, keeping that pass's window
// commands for the checks.
class Actions : public AppFixture {
 protected:
  // Queues `list` and runs one action pass.
  void run(std::vector<AppAction> list) {
    for (AppAction& a : list) app->actions.push_back(std::move(a));
    // Cleared before each pass, so a flag such as `close` comes from this pass only and not from
    // an earlier one.
    commands = {};
    app->run_actions(commands);
  }
  // Documents named "A", "B", ... with `active` active.
  void tabs(std::size_t count, std::size_t active) {
    app->docs.clear();
    // Each document's name is one letter, so `names()` shows the tab order as a short string such
    // as "ABC".
    for (std::size_t i = 0; i < count; ++i) app->docs.emplace_back(State{}, std::string(1, char('A' + i)), platform.now());
    // Not checked against `count`: a case sets an active index past the end on purpose.
    app->active = active;
  }
  std::string names() const {
    std::string out;
    for (const doc::Doc& d : app->docs) out += d.name;
    return out;
  }
  WindowCommands commands;
};

TEST_F(Actions, CloseTabKeepsTheSameDocumentActiveAndSelectTabOnlyTakesExistingTabs) {
  start();
  struct Case {
    const char* name;
    std::size_t tabs, active;
    AppAction action;
    const char* left;
    char active_name;
  };
  // Each case gives the tab count, the active index, the action, the names left and the active
  // name expected. For example, with ABC and C active, closing tab 0 leaves "BC" with C still
  // active, so the active index has to drop from 2 to 1.
  const Case cases[] = {
      {"close left of the active", 3, 2, AppAction::CloseTab{0}, "BC", 'C'},
      {"close left of the middle", 3, 1, AppAction::CloseTab{0}, "BC", 'B'},
      {"close the active middle", 3, 1, AppAction::CloseTab{1}, "AC", 'C'},
      {"close the active last", 3, 2, AppAction::CloseTab{2}, "AB", 'B'},
      {"close right of the active", 3, 0, AppAction::CloseTab{2}, "AB", 'A'},
      {"close past the end", 3, 1, AppAction::CloseTab{3}, "ABC", 'B'},
      {"close the only tab", 1, 0, AppAction::CloseTab{0}, "A", 'A'},
      {"active past the end, close the first", 3, 7, AppAction::CloseTab{0}, "BC", 'C'},
      {"select", 3, 0, AppAction::SelectTab{2}, "ABC", 'C'},
      {"select a missing tab", 3, 1, AppAction::SelectTab{3}, "ABC", 'B'},
      {"select a huge index", 3, 1, AppAction::SelectTab{~std::uint64_t{0}}, "ABC", 'B'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tabs(c.tabs, c.active);
    run({c.action});
    EXPECT_EQ(names(), c.left);
    EXPECT_EQ(app->active_doc().name, std::string(1, c.active_name));
    // After every case, including an active index of 7 among 3 tabs, the active index points at an
    // existing document.
    EXPECT_LT(app->active, app->docs.size());
  }
}

TEST_F(Actions, ActionsRunInOrderAndThoseQueuedMeanwhileRunInTheNextPass) {
  start();
  // Both actions run in one pass in queue order, so the later view wins.
  run({AppAction::SetView{ViewMode::Gray}, AppAction::SetView{ViewMode::Original}});
  EXPECT_EQ(app->active_doc().view, ViewMode::Original);

  // Set before the new tab opens, to show that the new tab takes the active document's pattern
  // mode.
  app->active_doc().state.pat.mode = "am";
  run({AppAction::NewTab{}});
  ASSERT_EQ(app->docs.size(), 2u);
  EXPECT_EQ(app->active, 1u);
  EXPECT_EQ(app->active_doc().name, "Untitled");
  EXPECT_EQ(app->active_doc().state.pat.mode, "am");
  // The demonstration picture is queued as an action of its own instead of being loaded during
  // this pass.
  EXPECT_FALSE(app->active_doc().source);  // empty for one frame
  EXPECT_EQ(app->actions, std::vector<AppAction>{AppAction::Demo{}});
  // An empty pass only runs what the previous pass queued, here the Demo action.
  run({});
  ASSERT_TRUE(app->active_doc().source);
  EXPECT_EQ(app->active_doc().source->name, "demo.png");
  EXPECT_EQ(app->active_doc().name, "demo.png");
  EXPECT_EQ(app->docs.size(), 2u);
  EXPECT_TRUE(app->actions.empty());
}

TEST_F(Actions, ExportsWithoutAFinishedRenderDoNothing) {
  start();
  ASSERT_FALSE(app->active_doc().render_ready);
  // Answers are queued, so a dialog would succeed if one opened; the empty `calls` shows that no
  // export even asks.
  platform.save_answers.push_back(dir.path() / "out.png");
  platform.folder_answers.push_back(dir.path());
  for (const AppAction& a : {AppAction{AppAction::SavePlatesPng{}}, AppAction{AppAction::SaveCompositePng{}},
                             AppAction{AppAction::SaveSvg{}}, AppAction{AppAction::SaveSvgComposite{}},
                             AppAction{AppAction::SavePdf{}}, AppAction{AppAction::CopyComposite{}}}) {
    SCOPED_TRACE(a.kind.index());
    run({a});
    EXPECT_TRUE(platform.calls.empty());
    EXPECT_FALSE(app->toast);
  }
  // No file reached the folder either.
  EXPECT_EQ(folder_content(dir.path()).size(), 0u);
}

TEST_F(Actions, UndoAndRedoRestoreStatesWithoutANewHistoryEntry) {
  start();
  doc::Doc& d = app->active_doc();
  State edited = d.state;
  edited.img.bright = 0.4f;
  // The history already holds the starting state, so after these two pushes it has three entries,
  // as checked below.
  d.history.push(edited);
  State pattern = edited;
  pattern.pat.mode = "ln";
  d.history.push(pattern);
  d.state = pattern;
  d.history_pending = false;
  d.pattern_dirty = false;

  run({AppAction::Undo{}});
  EXPECT_EQ(d.state, edited);
  // The pattern mode differs between "ln" and the undone state, so the pattern tile is marked to
  // be rebuilt.
  EXPECT_TRUE(d.pattern_dirty);  // the pattern differs: rebuilt at once
  EXPECT_TRUE(d.needs_render);
  EXPECT_FALSE(d.history_pending);
  EXPECT_FALSE(d.history_hold);
  EXPECT_EQ(d.history.entries.size(), 3u);

  // Cleared to see whether the next undo sets it again; it should not, since `edited` and State{}
  // share a pattern.
  d.pattern_dirty = false;
  run({AppAction::Undo{}});
  EXPECT_EQ(d.state, State{});
  EXPECT_FALSE(d.pattern_dirty);  // same pattern: only a new render
  run({AppAction::Undo{}});       // nothing older: nothing happens
  EXPECT_EQ(d.state, State{});

  // Two redos walk back to the newest entry, index 2, without adding entries.
  run({AppAction::Redo{}, AppAction::Redo{}});
  EXPECT_EQ(d.state, pattern);
  EXPECT_FALSE(d.history_pending);
  EXPECT_EQ(d.history.entries.size(), 3u);
  EXPECT_EQ(d.history.index, 2u);
}

TEST_F(Actions, ZoomsStayInRangeAndKeepTheCanvasCentre) {
  start();
  app->canvas_size = {800, 600};
  struct Case {
    const char* name;
    float zoom;
    float dpi;
    float pixels_per_point;
    AppAction action;
    float want;
  };
  // Zoom stays within 0.02 to 64: 60 x 1.25 would pass 64 and 0.021 x 0.8 would fall below 0.02,
  // so both stop at the limit, and a 0 dpi print size also ends at 64.
  const Case cases[] = {
      {"in, up to the top", 60.0f, 300.0f, 1.0f, AppAction::Zoom{1.25f}, 64.0f},
      {"out, down to the bottom", 0.021f, 300.0f, 1.0f, AppAction::Zoom{0.8f}, 0.02f},
      {"in, one step", 2.0f, 300.0f, 1.0f, AppAction::Zoom{1.25f}, 2.5f},
      {"one to one", 5.0f, 300.0f, 1.0f, AppAction::ZoomOne{}, 1.0f},
      {"print size at 300 dpi, 2 pixels per point", 1.0f, 300.0f, 2.0f, AppAction::PrintSize{}, 0.64f},
      {"print size at 0 dpi is clamped", 1.0f, 0.0f, 2.0f, AppAction::PrintSize{}, 64.0f},
      {"print size at 20000 dpi", 1.0f, 20000.0f, 1.0f, AppAction::PrintSize{}, 0.02f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Doc& d = app->active_doc();
    d.zoom = c.zoom;
    d.pan = {-130.0f, 45.0f};
    d.state.img.dpi = c.dpi;
    app->pixels_per_point = c.pixels_per_point;
    // The canvas centre (400, 300) in picture coordinates; after the action, the pan must bring
    // the same picture point back to the centre.
    const std::array<float, 2> before{(400.0f - d.pan[0]) / d.zoom, (300.0f - d.pan[1]) / d.zoom};
    run({c.action});
    EXPECT_FLOAT_EQ(d.zoom, c.want);
    EXPECT_NEAR((400.0f - d.pan[0]) / d.zoom, before[0], 1e-2f);
    EXPECT_NEAR((300.0f - d.pan[1]) / d.zoom, before[1], 1e-2f);
  }
}

TEST_F(Actions, ReseedStaysInRangeForEverySeed) {
  std::mt19937_64 random(23);
  // Random seeds cover the whole int64 range, negatives included, so the modulo path is tested
  // where the sum wraps.
  for (int i = 0; i < 2000; ++i) {
    const auto seed = static_cast<std::int64_t>(random());
    const std::int64_t next = reseed_value(seed, 10 + (random() % 8), random() % 100000);
    ASSERT_GE(next, 0) << seed;
    ASSERT_LT(next, 1000000) << seed;
  }
  // the rule itself, where it cannot wrap: 31 x 1 + 7919 x 12 + 5 + 17
  EXPECT_EQ(reseed_value(1, 12, 5), 95081);
  // the largest unsigned seed, 2^64 - 1, read as -1: (-31 + 7919 x 12 + 17) mod 2^64 mod 10^6
  EXPECT_EQ(reseed_value(-1, 12, 0), (std::uint64_t{0} - 31u + 95028u + 17u) % 1000000u);

  start();
  doc::Doc& d = app->active_doc();
  // The most negative seed goes through the action itself and must land in range and mark the
  // pattern for a rebuild.
  d.state.pat.seed = std::numeric_limits<std::int64_t>::min();
  d.pattern_dirty = false;
  run({AppAction::Reseed{}});
  EXPECT_GE(d.state.pat.seed, 0);
  EXPECT_LT(d.state.pat.seed, 1000000);
  EXPECT_TRUE(d.pattern_dirty);
}

TEST_F(Actions, SettingsViewAndModalKinds) {
  start();
  // From the fixture's starting settings, one toggle each gives a light theme and French, and
  // changes the palette and the saved settings along with them.
  run({AppAction::ToggleTheme{}, AppAction::ToggleLang{}});
  EXPECT_EQ(app->settings.theme, Theme::Light);
  EXPECT_EQ(app->palette, ThemePalette(Theme::Light));
  EXPECT_EQ(app->settings.lang, Lang::Fr);
  EXPECT_EQ(app->i18n.lang, Lang::Fr);
  EXPECT_TRUE(app->settings_dirty);

  run({AppAction::ToggleLang{}, AppAction::ShowModal{ModalKind::SavePreset}});
  EXPECT_EQ(app->modal, ModalKind::SavePreset);
  // The suggested name is numbered one past the user preset count: none gives 1, three give 4.
  EXPECT_EQ(app->preset_name, "Preset 1");
  app->user_presets.resize(3);
  run({AppAction::ShowModal{ModalKind::SavePreset}});
  EXPECT_EQ(app->preset_name, "Preset 4");
  run({AppAction::ShowModal{ModalKind::None}});
  EXPECT_EQ(app->modal, ModalKind::None);

  app->active_doc().fit_request = false;
  // Quit shows up only as `commands.close`, which is why `run` resets the commands before each
  // pass.
  run({AppAction::Fit{}, AppAction::Quit{}});
  EXPECT_TRUE(app->active_doc().fit_request);
  EXPECT_TRUE(commands.close);

  // only web addresses are opened; a failure says nothing
  run({AppAction::OpenUrl{"https://example.org/guide"}, AppAction::OpenUrl{"file:///etc/passwd"}});
  ASSERT_EQ(platform.calls.size(), 1u);
  EXPECT_EQ(platform.calls[0].text, "https://example.org/guide");
  EXPECT_FALSE(app->toast);
}

// Every dialog an action opens is titled in the interface's language: images to open,
// a project or a collection to load in the action's own words, a video, a file to save
// and a folder to save into.
TEST_F(Actions, EveryDialogIsTitledInTheInterfacesLanguage) {
  start();
  // A batch file is set so that RunBatch goes as far as asking for an output folder.
  app->batch_files = {"/in/a.png"};
  struct Case {
    AppAction action;
    const char* kind;
    const char* key;
  };
  const Case cases[] = {
      {AppAction::Open{}, "open", "openImage"},
      {AppAction::LoadTile{}, "open", "openImage"},
      {AppAction::ChooseBatchFiles{}, "open", "openImage"},
      {AppAction::LoadProject{}, "open", "loadProject"},
      {AppAction::ImportCollection{}, "open", "importColl"},
      {AppAction::OpenVideo{}, "open", "videoSec"},
      {AppAction::SaveProject{}, "save", "saveAs"},
      {AppAction::ExportCollection{}, "save", "saveAs"},
      {AppAction::RunBatch{}, "folder", "chooseFolder"},
  };
  const exports::ExportFile plate{"a.png", {65}};
  for (const Lang lang : {Lang::En, Lang::Fr}) {
    // Toggles only when needed, so each language is checked once whatever the starting language.
    if (app->i18n.lang != lang) run({AppAction::ToggleLang{}});
    ASSERT_EQ(app->i18n.lang, lang);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.key);
      platform.calls.clear();
      run({c.action});
      ASSERT_EQ(platform.calls.size(), 1u);
      EXPECT_EQ(platform.calls[0].kind, c.kind);
      EXPECT_EQ(platform.calls[0].title, app->i18n.t(c.key));
    }
    // The exports: one file in a save dialog, several in a folder.
    platform.calls.clear();
    // One file is saved through a save dialog; two need a folder dialog instead.
    app->save_files({plate}, "png", "PNG");
    app->save_files({plate, plate}, "png", "PNG");
    ASSERT_EQ(platform.calls.size(), 2u);
    EXPECT_EQ(platform.calls[0].title, app->i18n.t("saveAs"));
    EXPECT_EQ(platform.calls[1].title, app->i18n.t("chooseFolder"));
  }
  // The loop ends in French, so this pins one real French title rather than just matching `t` with
  // itself.
  EXPECT_EQ(app->i18n.t("openImage"), "Ouvrir une image");
}

}  // namespace
}  // namespace quorvane::shell
