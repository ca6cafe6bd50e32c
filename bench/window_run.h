#pragma once
// The real window under a private X server, for benchmarks that measure what a user
// sees: one server for the whole program, and a fresh per-user folder for every run.
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/shell/cli.h"
#include "app/shell/platform.h"
#include "app/ui/tests/xvfb.h"
#include "app/ui/window.h"

// Points the program at its X server, started on first use; the error, if any. One
// server serves every benchmark: GTK keeps its first display connection for the life
// of the process, so a second server would leave it talking to the first.
inline std::optional<std::string> use_shared_xvfb() {
  static const quorvane::ui::Xvfb server;
  if (!server.ok()) return "Xvfb did not start";
  ::setenv("DISPLAY", server.display().c_str(), 1);
  return std::nullopt;
}

// Runs the window once with `options` on `platform`, its per-user folder a fresh one
// named from `prefix` and removed afterwards; `make(ctx, folder)` returns the window's
// application. The error, if any. Call use_shared_xvfb first.
template <class Make>
std::optional<std::string> run_window_once(quorvane::shell::Platform& platform, quorvane::ui::WindowOptions options,
                                           const char* prefix, Make make) {
  const auto dir = quorvane::shell::private_temp_dir(prefix);
  if (!dir.ok()) return "no temporary folder";
  options.state_dir = *dir;
  const auto result = quorvane::ui::run_window(
      options, platform, [&](const quorvane::shell::WindowContext& ctx) { return make(ctx, *dir); });
  std::filesystem::remove_all(*dir);
  if (!result.ok()) return result.error();
  return std::nullopt;
}
