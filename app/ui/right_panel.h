#pragma once
// The right side panel: the Image and Output tabs.
#include "app/ui/region.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// Draws the panel, with its own card frames, into the current region, which has no
// fill or margin of its own.
void right_panel_frame(shell::App& app, const PanelContext& ctx);

}  // namespace quorvane::ui
