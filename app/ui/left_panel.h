#pragma once
// The left side panel: the Pattern, Effects and Presets tabs.
#include "app/shell/app.h"
#include "app/shell/theme.h"

namespace quorvane::ui {

// Draws the panel, with its own card frames, into the current region, which has no
// fill or margin of its own.
void left_panel_frame(shell::App& app, const shell::ThemePalette& palette);

}  // namespace quorvane::ui
