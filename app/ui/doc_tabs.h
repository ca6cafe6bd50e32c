#pragma once
// The strip of document tabs.
#include <vector>

#include "app/shell/app.h"

namespace quorvane::ui {

// Draws one tab per open document into the current region and appends the actions its
// clicks ask for.
void doc_tabs_panel(shell::App& app, std::vector<shell::AppAction>& actions);

}  // namespace quorvane::ui
