#include "app/shell/job_actions.h"

#include <variant>

#include "app/shell/app.h"

namespace quorvane::shell {
namespace {

struct JobExecutor {
  App& app;

  void operator()(const AppAction::ChooseBatchFiles&) {
    std::vector<std::filesystem::path> paths = dialog_open_images(*app.platform, true);
    if (!paths.empty()) app.batch_files = std::move(paths);
  }
  // The export jobs and timeline playback start from here once they exist.
  void operator()(const AppAction::RunBatch&) {}
  void operator()(const AppAction::ExportAnimation&) {}
  void operator()(const AppAction::TogglePlay&) {}
};

}  // namespace

void execute(App& app, WindowCommands&, const JobActions& action) { std::visit(JobExecutor{app}, action); }

}  // namespace quorvane::shell
