/*
 * Builds the Presets tab each frame from the application's state and writes the user's choices
 * back. The tab listing filters the factory and user presets by the library tab, scope, search
 * text and recent presets. A detail record is built for the selected card. Both go into a view
 * drawn by the preset library panel under its own ID scope. Afterwards the response changes the
 * settings, selection and save scope, and its actions are appended to the application's queue.
 */
#include "app/ui/presets_tab.h"

#include <iterator>

#include "app/shell/app.h"
#include "core/presets.h"

namespace quorvane::ui {

panels::PresetsResponse presets_tab_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                       const panels::PresetsView& view) {
  // Scoping the IDs under "presets" keeps this tab's widget IDs apart from those of identically
  // labelled widgets in other windows.
  ImGui::PushID("presets");
  panels::PresetsResponse r = panels::presets_library_ui(ui, palette, view);
  ImGui::PopID();
  return r;
}

void presets_tab_panel(shell::App& app, const PanelContext& ctx) {
  const auto& factory = quorvane_core::presets::builtin_factory_presets();
  const std::span<const shell::ListedPreset> listing = app.tab_listing.listing(
      app.i18n, factory, app.user_presets, app.presets_version(),
      {app.settings.lib_tab, app.settings.lib_scope, app.library_search, app.settings.recent_presets});
  std::optional<panels::PresetDetail> detail;
  if (app.selected_card)
    detail = panels::preset_detail(app.i18n, app.selected_card, app.user_preset_with_id(*app.selected_card), factory);
  panels::PresetsView view{.texts = &app.i18n,
                           .lib_tab = app.settings.lib_tab,
                           .lib_scope = app.settings.lib_scope,
                           .factory_count = factory.size(),
                           .user_count = app.user_presets.size(),
                           .search = &app.library_search,
                           .card_count = listing.size(),
                           .cards_in_view =
                               [&](std::size_t first, std::size_t count) {
                                 // The lambda captures `app` and the local `listing` span by
                                 // reference, so it may only be called while this function runs;
                                 // it builds cards just for the rows on screen.
                                 return library_cards_in_view(app, ctx, listing, first, count);
                               },
                           .selected = std::nullopt,
                           .detail = std::move(detail),
                           .preset_name = &app.preset_name,
                           .enter = panels::enter_pressed(ctx.frame->input.keys)};
  // `selected` starts empty in the initializer and is filled only when a card is selected, which
  // leaves the panel showing no selection otherwise.
  if (app.selected_card) view.selected = *app.selected_card;
  panels::PresetsResponse r = presets_tab_ui(ctx.ui, ctx.palette, view);

  if (r.lib_tab) app.settings.lib_tab = std::move(*r.lib_tab);
  if (r.lib_scope) app.settings.lib_scope = std::move(*r.lib_scope);
  // One dirty flag covers either change, so the settings are written once even when both the tab
  // and the scope change in a frame.
  if (r.lib_tab || r.lib_scope) app.settings_dirty = true;
  // An empty response selection leaves the current card selected rather than clearing it.
  if (r.selected) app.selected_card = std::move(r.selected);
  if (r.save_scope_all) app.preset_scope_all = *r.save_scope_all;
  // The panel's actions are moved after any already queued, keeping their order.
  app.actions.insert(app.actions.end(), std::make_move_iterator(r.actions.begin()),
                     std::make_move_iterator(r.actions.end()));
}

}  // namespace quorvane::ui
