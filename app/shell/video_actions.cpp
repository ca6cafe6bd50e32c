/*
 * Carries out the video actions and collects the probe's answer once per frame. Opening a clip
 * records its path, clears the old information and starts a PendingProbe. take_video_probe polls
 * that probe and turns its result into `video_info` or an error toast.
 */
#include "app/shell/video_actions.h"

#include <variant>

#include "app/io/video.h"
#include "app/shell/app.h"
#include "app/shell/tick.h"

namespace quorvane::shell {

std::vector<FileFilter> video_filters() { return {{"Vidéo", {"mp4", "mov", "webm", "mkv", "avi", "m4v"}}}; }

namespace {

struct VideoExecutor {
  App& app;

  void operator()(const AppAction::OpenVideo&) {
    const std::vector<std::filesystem::path> paths = app.platform->open_files(app.i18n.t("videoSec"), video_filters(), false);
    if (paths.empty()) return;
    app.video_path = paths.front();
    // Clearing the old clip's information keeps it from standing for the newly chosen path.
    app.video_info.reset();
    // A probe of a video opened before is given up.
    app.video_probe.emplace(app.engine.launch, app.find_tool("ffprobe"), paths.front(), app.gpu->max_texture_side());
  }
  void operator()(const AppAction::RunVideo&) { app.start_video_job(); }
};

}  // namespace

void execute(App& app, WindowCommands&, const VideoActions& action) { std::visit(VideoExecutor{app}, action); }

void take_video_probe(App& app, WindowCommands& commands) {
  if (!app.video_probe) return;
  // Asking for a frame within busy_poll keeps the polling going even when no input arrives.
  if (!app.video_probe->ready()) {
    commands.repaint_after(app.now() + busy_poll);
    return;
  }
  quorvane_core::Result<video::VideoInfo> info = app.video_probe->take();
  // The probe is dropped right after its single take.
  app.video_probe.reset();
  if (info) {
    app.video_info = *info;
  } else {
    app.error_toast(info.error());
  }
}

}  // namespace quorvane::shell
