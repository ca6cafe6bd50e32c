#pragma once
// The Effects tab of the left panel: the effect stack, the card of the selected effect
// and the add menu, over the active document's image settings.
#include <string>
#include <string_view>
#include <vector>

#include "app/doc/doc.h"
#include "app/shell/actions.h"
#include "app/shell/i18n.h"
#include "app/ui/region.h"
#include "core/params.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// What the tab shows and edits.
struct EffectsTabView {
  const shell::I18n* texts = nullptr;                   // never null
  quorvane_core::params::ImgParams* img = nullptr;      // edited in place; never null
  quorvane_core::params::BatchParams* batch = nullptr;  // its animation tracks edited in place; never null
  const quorvane_core::params::PatParams* pat = nullptr;  // the main pattern (the zones' pattern B); never null
  std::string_view fx_section;                          // the effect whose card is shown
};

// What the tab's cards asked for this frame.
struct EffectsTabResponse {
  // `render` when an edit changes the rendered image, `history_only` when it changes
  // only settings the render does not use (slit-scan, press simulation).
  doc::Edits edits;
  std::string fx_section;  // the selected effect after the cards (they may change it)
  std::vector<shell::AppAction> actions;
};

// Draws the tab's cards in the current scroll area.
EffectsTabResponse effects_tab_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                  const EffectsTabView& view);

// The tab over the active document: draws it, marks the document once (a new render,
// else only an undo entry) and keeps the selected effect.
void effects_tab_panel(shell::App& app, const PanelContext& ctx);

}  // namespace quorvane::ui
