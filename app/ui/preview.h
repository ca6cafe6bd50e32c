#pragma once
// The central preview: the active document's picture on the canvas.
#include "app/ui/layout.h"
#include "app/ui/region.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// Draws the active document into `canvas` (screen points) inside the central panel.
void preview_panel_ui(shell::App& app, const PanelContext& ctx, const Rect& canvas);

}  // namespace quorvane::ui
