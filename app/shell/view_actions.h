#pragma once
// The view actions: closing the window, the theme and language, the canvas's zoom and
// view, the modal windows and web pages.
#include "app/shell/actions.h"

namespace quorvane::shell {

class App;
struct WindowCommands;

// Carries out one action of the family on `app`, on the interface thread; closing the
// window goes to `commands`.
void execute(App& app, WindowCommands& commands, const ViewActions& action);

}  // namespace quorvane::shell
