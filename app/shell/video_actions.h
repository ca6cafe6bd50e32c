#pragma once
// The video actions: choosing and probing the clip, and the video export.
#include <vector>

#include "app/shell/actions.h"
#include "app/shell/platform.h"

namespace quorvane::shell {

class App;
struct WindowCommands;

// Carries out one action of the family on `app`, on the interface thread. Opening a
// video sets `App::video_path` and has the file probed off the interface thread
// (`App::video_probe`); the export does not start while another job or that probe runs.
void execute(App& app, WindowCommands& commands, const VideoActions& action);

// Once per frame: the answer of the opened video's probe, once it is there, becomes
// `App::video_info`, or an error toast with the probe's message (the path stays, so that
// the export probes again); until then the frames keep coming.
void take_video_probe(App& app, WindowCommands& commands);

// The filter of the video open dialog.
std::vector<FileFilter> video_filters();

}  // namespace quorvane::shell
