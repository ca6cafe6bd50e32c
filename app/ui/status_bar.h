#pragma once
// The status bar along the bottom of the window, and the toast shown above everything.
#include <vector>

#include "app/shell/app.h"

namespace quorvane::ui {

// Draws the status bar into the current region and appends the actions its clicks ask for.
void status_bar_panel(shell::App& app, std::vector<shell::AppAction>& actions);

// Draws the frame and text of `toast` into the current (floating) region.
void toast_body(const shell::App& app, const shell::Toast& toast);

}  // namespace quorvane::ui
