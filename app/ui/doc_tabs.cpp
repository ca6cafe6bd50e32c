#include "app/ui/doc_tabs.h"

namespace quorvane::ui {

void doc_tabs_panel(shell::App&, std::vector<shell::AppAction>&) {}

}  // namespace quorvane::ui
