#pragma once
// The output actions: the finished render saved as plate PNGs, a composite PNG, SVGs or
// a PDF, or copied to the clipboard; the project saved as a file.
#include "app/shell/actions.h"

namespace quorvane::shell {

class App;
struct WindowCommands;

// Carries out one action of the family on `app`, on the interface thread. The render's
// outputs need a finished render: without one they do nothing at all.
void execute(App& app, WindowCommands& commands, const OutputActions& action);

}  // namespace quorvane::shell
