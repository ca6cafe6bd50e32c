#pragma once
// The bodies of the modal windows: about, shortcuts, guide and save preset.
#include <vector>

#include "app/shell/app.h"

namespace quorvane::ui {

// Draws the body of `kind` into the open modal window; sets `close` when the window
// asks to close and appends the actions its clicks ask for.
void modal_window_body(shell::App& app, shell::ModalKind kind, bool& close, std::vector<shell::AppAction>& actions);

}  // namespace quorvane::ui
