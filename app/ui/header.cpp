#include "app/ui/header.h"

namespace quorvane::ui {

void header_panel(shell::App&, shell::Frame&, std::vector<shell::AppAction>&) {}

}  // namespace quorvane::ui
