#pragma once
// The job actions: the batch's pictures, the batch and animation exports, and timeline
// playback.
#include "app/shell/actions.h"

namespace quorvane::shell {

class App;
struct WindowCommands;

// Carries out one action of the family on `app`, on the interface thread. A job start
// does nothing while another job runs.
void execute(App& app, WindowCommands& commands, const JobActions& action);

}  // namespace quorvane::shell
