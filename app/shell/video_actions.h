#pragma once
// The video actions: choosing and probing the clip, and the video export.
#include <vector>

#include "app/shell/actions.h"
#include "app/shell/platform.h"

namespace quorvane::shell {

class App;
struct WindowCommands;

// Carries out one action of the family on `app`, on the interface thread. The export
// does not start while another job runs.
void execute(App& app, WindowCommands& commands, const VideoActions& action);

// The filter of the video open dialog.
std::vector<FileFilter> video_filters();

}  // namespace quorvane::shell
