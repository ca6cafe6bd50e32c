#pragma once
// The Presets tab of the left panel: the preset library and saving the current settings
// as a preset.
#include "app/ui/preset_cards.h"
#include "app/ui/region.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// Draws the tab's cards in the current scroll area.
panels::PresetsResponse presets_tab_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                       const panels::PresetsView& view);

// The tab over the application: lists the library, draws it, keeps the choices in the
// settings and the application, and queues what it asked for.
void presets_tab_panel(shell::App& app, const PanelContext& ctx);

}  // namespace quorvane::ui
