#include "app/ui/left_panel.h"

namespace quorvane::ui {

void left_panel_frame(shell::App&, const PanelContext&) {}

}  // namespace quorvane::ui
