#pragma once
// The layout actions: showing and hiding the side panels, the rulers and the minimap,
// the default layout, and the preset library.
#include "app/shell/actions.h"

namespace quorvane::shell {

class App;
struct WindowCommands;

// Carries out one action of the family on `app`, on the interface thread; each marks
// the settings dirty.
void execute(App& app, WindowCommands& commands, const LayoutActions& action);

}  // namespace quorvane::shell
