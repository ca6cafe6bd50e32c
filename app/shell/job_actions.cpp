#include "app/shell/job_actions.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "app/shell/app.h"
#include "app/shell/jobs.h"

namespace quorvane::shell {
namespace {

// The name a folder is shown by: its last component, typed with a slash after it or not.
std::string folder_name(const std::filesystem::path& folder) {
  const std::filesystem::path name = folder.has_filename() ? folder.filename() : folder.parent_path().filename();
  return name.empty() ? folder.string() : name.string();
}

struct JobExecutor {
  App& app;

  void operator()(const AppAction::ChooseBatchFiles&) {
    std::vector<std::filesystem::path> paths = dialog_open_images(*app.platform, app.i18n, true);
    // The dialog can answer with a folder (one picked in its list of recent files); a
    // folder is no picture, and the batch could only call it unreadable.
    std::vector<std::string> folders;
    std::erase_if(paths, [&](const std::filesystem::path& p) {
      std::error_code error;
      if (!std::filesystem::is_directory(p, error)) return false;
      folders.push_back(folder_name(p));
      return true;
    });
    if (!paths.empty()) app.batch_files = std::move(paths);
    if (folders.empty()) return;
    const auto count = static_cast<std::uint32_t>(folders.size());
    folders.resize(std::min(folders.size(), named_skips));
    app.error_toast(app.i18n.t_args("batchFolders", {std::to_string(count), skipped_names_text(folders, count)}));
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
