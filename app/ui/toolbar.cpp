#include "app/ui/toolbar.h"

namespace quorvane::ui {

void toolbar_panel(shell::App&, const PanelContext&) {}

}  // namespace quorvane::ui
