#include "app/ui/toolbar.h"

namespace quorvane::ui {

void toolbar_panel(shell::App&, std::vector<shell::AppAction>&) {}

}  // namespace quorvane::ui
