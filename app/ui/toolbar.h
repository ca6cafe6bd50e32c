#pragma once
// The toolbar below the document tabs.
#include "app/ui/region.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// Draws the toolbar into the current region and queues the actions its clicks ask for.
void toolbar_panel(shell::App& app, const PanelContext& ctx);

}  // namespace quorvane::ui
