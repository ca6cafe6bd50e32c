/*
 * Tests that each layout action changes exactly the settings its case's lambda changes, and marks
 * the settings dirty.
 */
#include "app/shell/layout_actions.h"

#include <gtest/gtest.h>

#include <functional>

#include "app/shell/tests/app_fixture.h"

namespace quorvane::shell {
namespace {


TEST_F(LibraryActions, LayoutTogglesAndTheirSettings) {
  using Settings = store::Settings;
  struct Case {
    const char* name;
    AppAction action;
    std::function<void(Settings&)> change;
  };
  const Case cases[] = {
      {"left", AppAction::ToggleLeftPanel{}, [](Settings& s) { s.hide_left = !s.hide_left; }},
      {"right", AppAction::ToggleRightPanel{}, [](Settings& s) { s.hide_right = !s.hide_right; }},
      {"rulers", AppAction::ToggleRulers{}, [](Settings& s) { s.rulers = !s.rulers; }},
      {"minimap", AppAction::ToggleMinimap{}, [](Settings& s) { s.minimap = !s.minimap; }},
      {"reset", AppAction::ResetLayout{},
       [](Settings& s) { s.rulers = s.minimap = true, s.hide_left = s.hide_right = false; }},
      {"presets", AppAction::ShowPresets{}, [](Settings& s) { s.left_tab = "presets", s.hide_left = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass starts from one known state, so every toggle has a known flip and the timeline,
    // which no action changes, must stay false.
    app->settings.rulers = false;
    app->settings.minimap = true;
    app->settings.hide_left = true;
    app->settings.hide_right = false;
    app->settings.timeline = false;
    app->settings_dirty = false;
    Settings want = app->settings;
    c.change(want);
    run(c.action);
    // The whole Settings value is compared, so any other field that changed would fail the case.
    EXPECT_EQ(app->settings, want);
    EXPECT_TRUE(app->settings_dirty);
  }
}

}  // namespace
}  // namespace quorvane::shell
