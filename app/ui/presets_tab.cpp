#include "app/ui/presets_tab.h"

#include <iterator>

#include "app/shell/app.h"

namespace quorvane::ui {

PresetsTabResponse presets_tab_ui(const widgets::Ui&, const widgets::ThemePalette&, const PresetsTabView&) {
  return {};
}

void presets_tab_panel(shell::App& app, const PanelContext& ctx) {
  const PresetsTabView view{&app.i18n};
  PresetsTabResponse r = presets_tab_ui(ctx.ui, ctx.palette, view);
  app.actions.insert(app.actions.end(), std::make_move_iterator(r.actions.begin()),
                     std::make_move_iterator(r.actions.end()));
}

}  // namespace quorvane::ui
