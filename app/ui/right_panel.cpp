#include "app/ui/right_panel.h"

namespace quorvane::ui {

void right_panel_frame(shell::App&, const PanelContext&) {}

}  // namespace quorvane::ui
