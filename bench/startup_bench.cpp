// From start to the first frame that shows the halftone of the demonstration picture:
// the window opened under a private X server on the software renderer, the GPU
// context, the typefaces, the application object, the pattern job, the render and the
// preview, as a user sees them on launching the program. Needs Xvfb.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/shell/app.h"
#include "app/shell/cli.h"
#include "app/shell/gtk_platform.h"
#include "app/ui/app_window.h"
#include "app/ui/tests/xvfb.h"
#include "app/ui/window.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

// The application until the frame whose preview shows the finished halftone, which it
// records before closing the window.
class UntilHalftone final : public shell::WindowApp {
 public:
  UntilHalftone(std::unique_ptr<shell::App> app, std::optional<Clock::time_point>& first,
                std::optional<Clock::time_point>& shown)
      : inner_(std::move(app)), first_(first), shown_(shown) {}
  void update(shell::Frame& frame) override {
    if (!first_) first_ = Clock::now();
    inner_.update(frame);
    const shell::App& app = inner_.app();
    const doc::Doc& d = app.active_doc();
    if (app.canvas_textures.preview && d.render_ready && d.view == doc::ViewMode::Halftone) {
      shown_ = Clock::now();
      frame.commands.close = true;
    }
  }
  void save() override {}

 private:
  ui::AppWindow inner_;
  std::optional<Clock::time_point>& first_;
  std::optional<Clock::time_point>& shown_;
};

void BM_StartToFirstHalftone(benchmark::State& state) {
  const ui::Xvfb x;
  if (!x.ok()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  ::setenv("DISPLAY", x.display().c_str(), 1);
  const auto platform = shell::make_gtk_platform();
  double first_frame_s = 0.0;
  for (auto _ : state) {
    const auto dir = shell::private_temp_dir("quorvane-startup-");
    if (!dir.ok()) {
      state.SkipWithError("no temporary folder");
      return;
    }
    std::optional<Clock::time_point> first;
    std::optional<Clock::time_point> shown;
    const auto start = Clock::now();
    ui::WindowOptions options;
    options.state_dir = *dir;
    const auto result = ui::run_window(options, *platform, [&](const shell::WindowContext& ctx) {
      auto app = std::make_unique<shell::App>(
          shell::AppStart{ctx.gpu, ctx.platform, std::nullopt, *dir, store::default_lang(), ctx.wake});
      return std::make_unique<UntilHalftone>(std::move(app), first, shown);
    });
    std::filesystem::remove_all(*dir);
    if (!result.ok() || !shown) {
      state.SkipWithError(result.ok() ? "the halftone never showed" : result.error().c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(*shown - start).count());
    first_frame_s += std::chrono::duration<double>(*first - start).count();
  }
  // How much of it is the window, the GPU context and the application object, before
  // any halftone work.
  state.counters["first_frame_ms"] = benchmark::Counter(first_frame_s * 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartToFirstHalftone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
