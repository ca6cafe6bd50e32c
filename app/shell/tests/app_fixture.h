#pragma once
// An application without a window: a GUI context with no platform behind it, a
// headless GPU context, the scripted desktop services with their standing clocks, and
// a per-user folder of its own. Job threads are not started unless a test asks: the
// launcher records the name of each job instead, so the jobs stay pending and every
// timer can be stepped through with the fake clock.
#include <gtest/gtest.h>
#include <imgui.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/gpu/gpu.h"
#include "app/io/files.h"
#include "app/shell/app.h"
#include "app/shell/fake_platform.h"
#include "app/tests/temp_dir.h"
#include "app/tests/no_gpu.h"
#include "app/tests/read_back.h"

namespace quorvane::shell {

using test::told_no_gpu;

using test::TempDir;

// The names of the files in `dir` with their bytes.
inline std::vector<std::pair<std::string, std::string>> folder_content(const std::filesystem::path& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const auto bytes = files::read_file(entry.path(), test::kReadBack);
    out.emplace_back(std::filesystem::relative(entry.path(), dir).string(), bytes.ok() ? *bytes : "?");
  }
  std::sort(out.begin(), out.end());
  return out;
}

class AppFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!told_no_gpu()) gpu_ = gpu::Gpu::headless();
  }
  static void TearDownTestSuite() { gpu_.reset(); }

  void SetUp() override {
    if (told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: this machine has no GPU";
    ASSERT_NE(gpu_, nullptr) << "no headless GL 4.5 context (set QUORVANE_GPU=none on machines without one)";
    gui_ = ImGui::CreateContext();
    // Somewhere well after the clock's epoch, so instants a second before it exist.
    platform.advance(std::chrono::hours(1));
  }
  void TearDown() override {
    app.reset();
    if (gui_ != nullptr) ImGui::DestroyContext(gui_);
  }

  // Starts the application; `shot` makes it a screenshot run.
  void start(std::optional<ShotOptions> shot = std::nullopt, bool run_jobs = false) {
    app = std::make_unique<App>(AppStart{gpu_, &platform, std::move(shot), dir.path(), Lang::En});
    if (!run_jobs) {
      app->engine.launch = [this](const std::string& name, std::function<void()>) {
        launched.push_back(name);
        return true;
      };
    }
  }

  // One tick after moving the clock on by `by`; returns the commands it gave. A render
  // the last tick queued has finished by then, as between a user's frames, unless
  // `render_done` is false; the user files it queued are written once it returns.
  WindowCommands tick(std::chrono::milliseconds by = std::chrono::milliseconds(0), bool render_done = true) {
    if (render_done && app->render_in_flight) app->render_in_flight->done.wait();
    platform.advance(by);
    WindowCommands commands;
    app->tick(commands);
    app->user_file_writer.finish();
    return commands;
  }

  // Ticks 50 ms apart on the scripted clock until `done` holds, while workers run;
  // false after a minute.
  bool tick_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      tick(std::chrono::milliseconds(50));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::size_t launched_count(std::string_view name) const {
    return static_cast<std::size_t>(std::count(launched.begin(), launched.end(), name));
  }

  static inline std::shared_ptr<gpu::Gpu> gpu_;
  ImGuiContext* gui_ = nullptr;
  FakePlatform platform;
  TempDir dir;
  std::unique_ptr<App> app;
  std::vector<std::string> launched;  // job thread names, in start order
};

// The library actions on a whole application without a window: the dialogs answer
// what each test queued, files go to the fixture's folder.
class LibraryActions : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    if (IsSkipped()) return;
    start();
  }
  // Through the queue, as the frame runs it.
  void run(const AppAction& action) {
    app->actions.push_back(action);
    WindowCommands commands;
    app->run_actions(commands);
  }
  quorvane_core::params::State& state() { return app->active_doc().state; }
  std::filesystem::path write(std::string_view name, std::string_view text) {
    const std::filesystem::path p = dir.path() / name;
    EXPECT_TRUE(files::write_file(p, text).ok());
    return p;
  }
  std::string toast_text() const { return app->toast ? app->toast->text : "(none)"; }
  bool toast_is_error() const { return app->toast && app->toast->error; }
};

}  // namespace quorvane::shell
