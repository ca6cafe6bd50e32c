#include "app/shell/video_actions.h"

#include <variant>

#include "app/io/video.h"
#include "app/shell/app.h"

namespace quorvane::shell {

std::vector<FileFilter> video_filters() { return {{"Vidéo", {"mp4", "mov", "webm", "mkv", "avi", "m4v"}}}; }

namespace {

struct VideoExecutor {
  App& app;

  void operator()(const AppAction::OpenVideo&) {
    const std::vector<std::filesystem::path> paths = app.platform->open_files(app.i18n.t("videoSec"), video_filters(), false);
    if (paths.empty()) return;
    auto info = video::probe(app.find_tool("ffprobe"), paths.front(), app.gpu->max_texture_side());
    app.video_path = paths.front();
    if (info) {
      app.video_info = *info;
    } else {
      app.video_info.reset();
      app.error_toast(info.error());
    }
  }
  void operator()(const AppAction::RunVideo&) { app.start_video_job(); }
};

}  // namespace

void execute(App& app, WindowCommands&, const VideoActions& action) { std::visit(VideoExecutor{app}, action); }

}  // namespace quorvane::shell
