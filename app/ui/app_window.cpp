/*
 * Draws each window frame by passing the owned App and that frame to ui::update.
 */
#include "app/ui/app_window.h"

#include "app/ui/frame.h"

namespace quorvane::ui {

void AppWindow::update(shell::Frame& frame) { ui::update(*app_, frame); }

}  // namespace quorvane::ui
