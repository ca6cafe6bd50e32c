#pragma once
// The application without a window on the headless GPU, for benchmarks of what its
// frames do: the scripted clock moves 20 ms per tick.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "app/gpu/gpu.h"
#include "app/shell/app.h"
#include "app/shell/cli.h"
#include "app/shell/fake_platform.h"

// The GUI context and scripted desktop the application needs, for one benchmark.
struct HeadlessDesk {
  ImGuiContext* gui = ImGui::CreateContext();
  quorvane::shell::FakePlatform platform;
  HeadlessDesk() { platform.advance(std::chrono::hours(1)); }
  ~HeadlessDesk() { ImGui::DestroyContext(gui); }
  HeadlessDesk(const HeadlessDesk&) = delete;
  HeadlessDesk& operator=(const HeadlessDesk&) = delete;
};

// The folders of one run: a fresh per-user folder and an output folder named from
// `out_prefix`; none when they cannot be made. The caller removes them.
struct RunFolders {
  std::filesystem::path home;
  std::filesystem::path out;
};
inline std::optional<RunFolders> run_folders(const char* out_prefix) {
  const auto home = quorvane::shell::private_temp_dir("quorvane-bench-home-");
  const auto out = quorvane::shell::private_temp_dir(out_prefix);
  if (!home.ok() || !out.ok()) return std::nullopt;
  return RunFolders{*home, *out};
}

// Ticks `app` until `done`, moving the scripted clock on; false after `limit` of real time.
// With `longest_ms`, raises it to the longest tick seen. Sleeps `pause` after each tick,
// as the window's thread waits between frames: when every core is busy, the system
// serves a thread that never waits last, which the window's thread is not.
template <class Done>
bool tick_until(quorvane::shell::App& app, quorvane::shell::FakePlatform& platform, Done done,
                std::chrono::seconds limit = std::chrono::minutes(1), double* longest_ms = nullptr,
                std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    platform.advance(std::chrono::milliseconds(20));
    quorvane::shell::WindowCommands commands;
    const auto t0 = std::chrono::steady_clock::now();
    app.tick(commands);
    if (longest_ms != nullptr) {
      const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      *longest_ms = std::max(*longest_ms, took);
    }
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
  return true;
}

// The application with its per-user folder in `home`, once its demonstration picture
// has settled, so that what follows is measured alone; none when it never settles.
inline std::unique_ptr<quorvane::shell::App> settled_app(const std::shared_ptr<quorvane::gpu::Gpu>& gpu,
                                                         quorvane::shell::FakePlatform& platform,
                                                         const std::filesystem::path& home) {
  auto app = std::make_unique<quorvane::shell::App>(
      quorvane::shell::AppStart{gpu, &platform, std::nullopt, home, quorvane::shell::Lang::En});
  if (!tick_until(*app, platform, [&] { return quorvane::doc::settled(app->active_doc()); })) return nullptr;
  return app;
}

// One measured run: fresh folders, removed when the run ends however it ends, and the
// application settled on its demonstration picture in them.
struct SettledRun {
  RunFolders dirs;
  std::unique_ptr<quorvane::shell::App> app;
  SettledRun(RunFolders d) : dirs(std::move(d)) {}
  ~SettledRun() { remove_folders(); }
  SettledRun(const SettledRun&) = delete;
  SettledRun& operator=(const SettledRun&) = delete;
  // Removes the folders now, so their removal can be left out of the timing.
  void remove_folders() {
    if (dirs.out.empty()) return;
    std::filesystem::remove_all(dirs.out);
    std::filesystem::remove_all(dirs.home);
    dirs = {};
  }
};

// A run's folders (output named from `out_prefix`) and settled application; none, with
// `state` marked skipped, when either cannot be had.
inline std::unique_ptr<SettledRun> settled_run(const std::shared_ptr<quorvane::gpu::Gpu>& gpu,
                                               quorvane::shell::FakePlatform& platform, const char* out_prefix,
                                               benchmark::State& state) {
  std::optional<RunFolders> dirs = run_folders(out_prefix);
  if (!dirs) {
    state.SkipWithError("no temporary folder");
    return nullptr;
  }
  auto run = std::make_unique<SettledRun>(std::move(*dirs));
  run->app = settled_app(gpu, platform, run->dirs.home);
  if (!run->app) {
    state.SkipWithError("the demonstration never settled");
    return nullptr;
  }
  return run;
}
