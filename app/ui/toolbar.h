#pragma once
// The toolbar below the document tabs.
#include <vector>

#include "app/shell/app.h"

namespace quorvane::ui {

// Draws the toolbar into the current region and appends the actions its clicks ask for.
void toolbar_panel(shell::App& app, std::vector<shell::AppAction>& actions);

}  // namespace quorvane::ui
