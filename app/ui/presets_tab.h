#pragma once
// The Presets tab of the left panel: the preset library and saving the current settings
// as a preset.
#include <vector>

#include "app/shell/actions.h"
#include "app/shell/i18n.h"
#include "app/ui/region.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// What the tab shows.
struct PresetsTabView {
  const shell::I18n* texts = nullptr;  // never null
};

// What the tab's cards asked for this frame.
struct PresetsTabResponse {
  std::vector<shell::AppAction> actions;
};

// Draws the tab's cards in the current scroll area.
PresetsTabResponse presets_tab_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                  const PresetsTabView& view);

// The tab over the application: draws it and queues what it asked for.
void presets_tab_panel(shell::App& app, const PanelContext& ctx);

}  // namespace quorvane::ui
