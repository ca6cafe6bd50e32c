#include "app/ui/left_panel.h"

namespace quorvane::ui {

void left_panel_frame(shell::App&, const shell::ThemePalette&) {}

}  // namespace quorvane::ui
