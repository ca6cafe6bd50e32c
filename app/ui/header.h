#pragma once
// The header bar along the top of the window: the menus, the busy text and the window's own buttons.
#include <vector>

#include "app/shell/app.h"

namespace quorvane::ui {

// Draws the header into the current region and appends the actions its clicks ask for.
void header_panel(shell::App& app, shell::Frame& frame, std::vector<shell::AppAction>& actions);

}  // namespace quorvane::ui
