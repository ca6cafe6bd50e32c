/*
 * Carries out a layout action by visiting the action variant with an executor bound to the app:
 * each alternative flips or sets fields of `app.settings` and marks `settings_dirty` so the change
 * is saved. The window commands go unused.
 */
#include "app/shell/layout_actions.h"

#include <variant>

#include "app/shell/app.h"

namespace quorvane::shell {
namespace {

struct LayoutExecutor {
  App& app;

  void flip(bool& setting) {
    setting = !setting;
    app.settings_dirty = true;
  }

  void operator()(const AppAction::ToggleLeftPanel&) { flip(app.settings.hide_left); }
  void operator()(const AppAction::ToggleRightPanel&) { flip(app.settings.hide_right); }
  void operator()(const AppAction::ToggleRulers&) { flip(app.settings.rulers); }
  void operator()(const AppAction::ToggleMinimap&) { flip(app.settings.minimap); }
  // Restores the default layout, whatever the state before: rulers and minimap shown, both side
  // panels visible.
  void operator()(const AppAction::ResetLayout&) {
    app.settings.rulers = true;
    app.settings.minimap = true;
    app.settings.hide_left = false;
    app.settings.hide_right = false;
    app.settings_dirty = true;
  }
  void operator()(const AppAction::ShowPresets&) {
    app.settings.left_tab = "presets";
    app.settings.hide_left = false;
    app.settings_dirty = true;
  }
};

}  // namespace

void execute(App& app, WindowCommands&, const LayoutActions& action) { std::visit(LayoutExecutor{app}, action); }

}  // namespace quorvane::shell
