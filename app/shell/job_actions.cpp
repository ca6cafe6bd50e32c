#include "app/shell/job_actions.h"

#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "app/shell/app.h"

namespace quorvane::shell {
namespace {

struct JobExecutor {
  App& app;

  void operator()(const AppAction::ChooseBatchFiles&) {
    // The dialog can answer with a folder (one picked in its list of recent files), or
    // with a typed name that no file has: neither is a picture, and the batch could
    // only call it unreadable.
    std::vector<std::filesystem::path> paths = app.chosen_pictures(dialog_open_images(*app.platform, app.i18n, true));
    if (!paths.empty()) app.batch_files = std::move(paths);
  }
  void operator()(const AppAction::RunBatch&) { app.start_batch_job(); }
  void operator()(const AppAction::ExportAnimation&) { app.start_animation_export(std::nullopt); }
  void operator()(const AppAction::TogglePlay&) {
    if (!app.play_start) {
      app.play_start = app.now();
      return;
    }
    // The settings keep the values of the last instant played; they enter the history.
    app.play_start.reset();
    doc::Doc& d = app.active_doc();
    d.anim_progress = 1.0f;
    d.mark_changed(app.now());
  }
};

}  // namespace

void execute(App& app, WindowCommands&, const JobActions& action) { std::visit(JobExecutor{app}, action); }

}  // namespace quorvane::shell
