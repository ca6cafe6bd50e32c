#include "app/ui/header.h"

namespace quorvane::ui {

void header_panel(shell::App&, const PanelContext&) {}

}  // namespace quorvane::ui
