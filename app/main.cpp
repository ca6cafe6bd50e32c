// Program entry: the command-line modes come first; anything else opens the window.
#include <spdlog/cfg/helpers.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/io/process.h"
#include "app/io/store.h"
#include "app/shell/app.h"
#include "app/shell/cli.h"
#include "app/shell/gtk_platform.h"
#include "app/shell/i18n.h"
#include "app/shell/icon.h"
#include "app/shell/memory.h"
#include "app/shell/modes.h"
#include "app/shell/shot.h"
#include "app/shell/version.h"
#include "app/ui/app_window.h"
#include "app/ui/window.h"
#include "app/ui/x11_display.h"

namespace {

using namespace quorvane;

// Opens the window on the application and runs it until it closes. Returns the exit
// status: 1, after the failure was shown and written to the error stream, when the
// window could not start; else the application's (1 after a failed screenshot).
int run_window_path(const std::vector<std::string_view>& args) {
  std::optional<shell::ShotOptions> shot = shell::shot_options_from_args(args);
  const store::Lang lang = store::default_lang();
  // A screenshot run reads and writes no user file, so it does not even make the folder.
  std::optional<std::filesystem::path> user_dir;
  if (!shot) user_dir = store::config_dir();
  // Read once, here, for the window's size and language, and handed to the App: a file
  // another program holds is waited for once.
  std::optional<store::Loaded<store::Settings>> read_settings;
  if (user_dir) read_settings = store::Settings::read(*user_dir, lang);
  store::Settings settings;
  settings.lang = lang;
  if (read_settings && read_settings->value) settings = *read_settings->value;
  // The window and everything the desktop offers live on an X server: without one,
  // that is what the user is told, before a GPU is looked for.
  if (const std::optional<std::string> missing = ui::x_display_missing())
    return shell::report_no_display(shell::I18n(settings.lang), *missing, stderr);

  ui::WindowOptions options;
  const std::optional<float> screen = ui::largest_window_side();
  const store::Settings defaults;
  options.size = shell::requested_window_size(args, {settings.window_w, settings.window_h},
                                              {defaults.window_w, defaults.window_h}, screen.value_or(FLT_MAX));
  options.icons = shell::window_icons();
  // The toolkit's memory of a screenshot run lives in a private folder of its own.
  std::optional<std::filesystem::path> shot_dir;
  if (shot) {
    if (auto dir = shell::private_temp_dir("quorvane-shot-"); dir.ok()) shot_dir = *dir;
    options.state_dir = shot_dir;
  } else {
    options.state_dir = user_dir;
  }

  const std::unique_ptr<shell::Platform> platform = shell::make_gtk_platform();
  if (!platform->available())
    std::fprintf(stderr, "%s\n",
                 shell::I18n(settings.lang).t_args("desktopMissing", {platform->unavailable_reason()}).c_str());
  const auto result = ui::run_window(options, *platform, [&](const shell::WindowContext& ctx) {
    return std::make_unique<ui::AppWindow>(
        std::make_unique<shell::App>(shell::AppStart{ctx.gpu, ctx.platform, shot, user_dir, lang, ctx.wake, read_settings}));
  });
  if (shot_dir) {
    std::error_code ec;
    std::filesystem::remove_all(*shot_dir, ec);
  }
  if (!result.ok()) return shell::report_window_failure(*platform, shell::I18n(settings.lang), result.error(), stderr);
  return *result;
}

}  // namespace

int main(int argc, char** argv) {
  quorvane::shell::reuse_large_buffers();
  // A child that exits early must not end the program through a write to its pipe.
  quorvane::process::ignore_sigpipe();
  if (const char* levels = std::getenv("QUORVANE_LOG")) spdlog::cfg::helpers::load_levels(levels);
  const std::vector<std::string_view> args(argv, argv + argc);
  if (const std::optional<int> status = quorvane::shell::run_mode(args, stdout, stderr)) return *status;
  const int status = run_window_path(args);
  // Workers may still hold the GPU context: the process ends here, after the last save,
  // without tearing down what they use.
  std::fflush(nullptr);
  std::_Exit(status);
}
