#include "app/ui/modals.h"

namespace quorvane::ui {

void modal_window_body(shell::App&, shell::ModalKind, bool&, std::vector<shell::AppAction>&) {}

}  // namespace quorvane::ui
