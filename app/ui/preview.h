#pragma once
// The central preview: the active document's picture on the canvas.
#include "app/shell/app.h"
#include "app/shell/theme.h"
#include "app/shell/window_app.h"
#include "app/ui/layout.h"

namespace quorvane::ui {

// Draws the active document into `canvas` (screen points) inside the central panel.
void preview_panel_ui(shell::App& app, shell::Frame& frame, const shell::ThemePalette& palette, const Rect& canvas);

}  // namespace quorvane::ui
