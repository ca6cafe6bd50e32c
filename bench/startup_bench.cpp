// From start to the first frame that shows the halftone of the demonstration picture:
// the window opened under a private X server on the software renderer, the GPU
// context, the typefaces, the application object, the pattern job, the render and the
// preview, as a user sees them on launching the program. Needs Xvfb.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/app.h"
#include "app/shell/cli.h"
#include "app/shell/gtk_platform.h"
#include "app/ui/app_window.h"
#include "app/ui/window.h"
#include "app/io/export.h"
#include "bench/photo_jpeg.h"
#include "bench/window_run.h"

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
    if (app.canvas_textures.showed(d.id, d.render_serial) && d.render_ready && d.view == doc::ViewMode::Halftone) {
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

// Runs the window once on a fresh per-user folder, with the application `wrap(app,
// folder)` makes of the program's own; the window's error, if any.
template <class Wrap>
std::optional<std::string> run_app(shell::Platform& platform, const char* prefix, Wrap wrap) {
  return run_window_once(platform, ui::WindowOptions{}, prefix,
                         [&](const shell::WindowContext& ctx, const std::filesystem::path& dir) {
                           auto app = std::make_unique<shell::App>(shell::AppStart{
                               ctx.gpu, ctx.platform, std::nullopt, dir, store::default_lang(), ctx.wake});
                           return wrap(std::move(app), dir);
                         });
}

// Starts the window `state`'s iterations over, each on a fresh per-user folder that
// `prepare` fills first; the time to the halftone, and to the first frame.
template <class Prepare>
void time_start(benchmark::State& state, const char* prefix, Prepare prepare) {
  if (const auto error = use_shared_xvfb()) {
    state.SkipWithError(error->c_str());
    return;
  }
  const auto platform = shell::make_gtk_platform();
  double first_frame_s = 0.0;
  for (auto _ : state) {
    std::optional<Clock::time_point> first;
    std::optional<Clock::time_point> shown;
    const auto start = Clock::now();
    const auto error = run_window_once(*platform, ui::WindowOptions{}, prefix,
                                       [&](const shell::WindowContext& ctx, const std::filesystem::path& dir) {
                                         prepare(dir);
                                         auto app = std::make_unique<shell::App>(shell::AppStart{
                                             ctx.gpu, ctx.platform, std::nullopt, dir, store::default_lang(),
                                             ctx.wake});
                                         return std::make_unique<UntilHalftone>(std::move(app), first, shown);
                                       });
    if (error || !shown) {
      state.SkipWithError(error ? error->c_str() : "the halftone never showed");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(*shown - start).count());
    first_frame_s += std::chrono::duration<double>(*first - start).count();
  }
  // How much of it is the window, the GPU context and the application object, before
  // any halftone work.
  state.counters["first_frame_ms"] = benchmark::Counter(first_frame_s * 1000.0, benchmark::Counter::kAvgIterations);
}

void BM_StartToFirstHalftone(benchmark::State& state) {
  time_start(state, "quorvane-startup-", [](const std::filesystem::path&) {});
}
BENCHMARK(BM_StartToFirstHalftone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same start with a per-user "settings.json" of 50 GB (a sparse file): refused
// unread, it costs the start nothing. Needs Xvfb.
void BM_StartWithAFiftyGigabyteSettingsFile(benchmark::State& state) {
  time_start(state, "quorvane-startup-huge-", [](const std::filesystem::path& dir) {
    std::ofstream(dir / "settings.json").close();
    std::filesystem::resize_file(dir / "settings.json", std::uintmax_t{50} << 30);
  });
}
BENCHMARK(BM_StartWithAFiftyGigabyteSettingsFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// What a tab switch took: from the click to the first frame that shows the selected
// document's halftone (its last picture), and to the frame that shows its new render.
struct SwitchTimes {
  std::optional<double> picture_s;
  std::optional<double> render_s;
  std::size_t picture_bytes = 0;  // what the canvas keeps of the open documents' pictures
};

// A tab switch as a user clicks it: the demonstration in one tab and a 24-megapixel
// photograph in another, both rendered; from the frame that selects the photograph's
// tab to the frame that draws its halftone, and to the one that draws the halftone of
// the render the switch asks for. Needs Xvfb.
class TabSwitch final : public shell::WindowApp {
 public:
  TabSwitch(std::unique_ptr<shell::App> app, std::filesystem::path photo, SwitchTimes& times)
      : inner_(std::move(app)), photo_(std::move(photo)), times_(times) {}
  void update(shell::Frame& frame) override {
    inner_.update(frame);
    shell::App& app = inner_.app();
    const doc::Doc& d = app.active_doc();
    frame.commands.repaint_now();
    if (phase_ == 3 && !times_.picture_s && app.canvas_textures.drawn_doc == d.id)
      times_.picture_s = std::chrono::duration<double>(Clock::now() - clicked_).count();
    const bool shown = app.canvas_textures.showed(d.id, d.render_serial) && d.render_ready && !d.needs_render &&
                       !d.pattern_dirty && !d.job && !app.render_in_flight && d.view == doc::ViewMode::Halftone;
    if (!shown) return;
    switch (phase_++) {
      case 0:
        app.open_image_path(photo_.string(), true);
        return;
      case 1:
        app.actions.push_back(shell::AppAction::SelectTab{0});
        return;
      case 2:
        clicked_ = Clock::now();
        app.actions.push_back(shell::AppAction::SelectTab{1});
        return;
      default:
        times_.render_s = std::chrono::duration<double>(Clock::now() - clicked_).count();
        times_.picture_bytes = app.canvas_textures.picture_bytes();
        frame.commands.close = true;
    }
  }
  void save() override {}

 private:
  ui::AppWindow inner_;
  std::filesystem::path photo_;
  SwitchTimes& times_;
  int phase_ = 0;
  Clock::time_point clicked_;
};

void BM_TabSwitchToPhoto(benchmark::State& state) {
  if (const auto error = use_shared_xvfb()) {
    state.SkipWithError(error->c_str());
    return;
  }
  const auto platform = shell::make_gtk_platform();
  double render_s = 0.0;
  std::size_t picture_bytes = 0;
  for (auto _ : state) {
    SwitchTimes times;
    bool written = false;
    const auto error = run_app(*platform, "quorvane-tabs-", [&](std::unique_ptr<shell::App> app,
                                                                 const std::filesystem::path& dir) {
      const std::filesystem::path photo = dir / "photo.jpg";
      written = exports::write_file(photo, photo_jpeg(6000, 4000)).ok();
      return std::make_unique<TabSwitch>(std::move(app), photo, times);
    });
    if (!written) {
      state.SkipWithError("cannot write the photograph");
      return;
    }
    if (error || !times.picture_s || !times.render_s) {
      state.SkipWithError(error ? error->c_str() : "the photograph never showed");
      return;
    }
    state.SetIterationTime(*times.picture_s);
    render_s += *times.render_s;
    picture_bytes = times.picture_bytes;
  }
  state.counters["to_new_render_ms"] = benchmark::Counter(render_s * 1000.0, benchmark::Counter::kAvgIterations);
  state.counters["picture_mb"] = static_cast<double>(picture_bytes) / 1e6;
}
BENCHMARK(BM_TabSwitchToPhoto)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
