/*
 * Draws the Effects tab as three sections sharing one FxCard: the effect stack, the selected
 * effect's card, then the add menu. effects_tab_panel builds the view from the active document and
 * the app's selected effect, then marks the document, stores the selection back and queues any
 * actions.
 */
#include "app/ui/effects_tab.h"

#include <iterator>

#include "app/shell/app.h"
#include "app/ui/effect_cards.h"

namespace quorvane::ui {

EffectsTabResponse effects_tab_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                  const EffectsTabView& view) {
  // The three sections write their edits and selection into this one card, so changes from all of
  // them add up.
  panels::FxCard card{*view.texts,
                      *view.img,
                      view.batch->animTracks,
                      *view.pat,
                      panels::animation_hints(*view.batch),
                      std::string(view.fx_section),
                      {}};
  panels::fx_stack_section_ui(ui, palette, card);
  // Chosen after the stack, so a row clicked shows its card in the same frame.
  panels::fx_detail_section_ui(ui, palette, card);
  panels::fx_add_menu_ui(ui, palette, card);
  // The tab itself asks for no actions.
  return {card.edits, std::move(card.selected), {}};
}

void effects_tab_panel(shell::App& app, const PanelContext& ctx) {
  doc::Doc& d = app.active_doc();
  const EffectsTabView view{&app.i18n, &d.state.img, &d.state.batch, &d.state.pat, app.fx_section};
  EffectsTabResponse r = effects_tab_ui(ctx.ui, ctx.palette, view);
  // Marked once, after every section has drawn.
  doc::mark_edits(d, r.edits, app.now());
  app.fx_section = std::move(r.fx_section);
  app.actions.insert(app.actions.end(), std::make_move_iterator(r.actions.begin()),
                     std::make_move_iterator(r.actions.end()));
}

}  // namespace quorvane::ui
