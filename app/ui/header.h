#pragma once
// The header bar along the top of the window: the menus, the busy text and the window's own buttons.
#include "app/ui/region.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// Draws the header into the current region and queues the actions its clicks ask for.
void header_panel(shell::App& app, const PanelContext& ctx);

}  // namespace quorvane::ui
