#include "app/ui/effects_tab.h"

#include <iterator>

#include "app/shell/app.h"

namespace quorvane::ui {

EffectsTabResponse effects_tab_ui(const widgets::Ui&, const widgets::ThemePalette&, const EffectsTabView& view) {
  return {{}, std::string(view.fx_section), {}};
}

void effects_tab_panel(shell::App& app, const PanelContext& ctx) {
  doc::Doc& d = app.active_doc();
  const EffectsTabView view{&app.i18n, &d.state.img, &d.state.batch, app.fx_section};
  EffectsTabResponse r = effects_tab_ui(ctx.ui, ctx.palette, view);
  doc::mark_edits(d, r.edits, app.now());
  app.fx_section = std::move(r.fx_section);
  app.actions.insert(app.actions.end(), std::make_move_iterator(r.actions.begin()),
                     std::make_move_iterator(r.actions.end()));
}

}  // namespace quorvane::ui
