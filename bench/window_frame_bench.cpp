// Frames of the real window under a private X server on the software renderer. CPU per
// frame once the demonstration picture's halftone shows: frames that redraw the
// interface over a canvas that does not change (what a toast's repaint or a pointer
// moving over the panels asks for), and frames that pan the canvas by one pixel each;
// the CPU is the whole process's (every thread: the interface, the GPU thread and the
// software renderer's own), per frame, and the window's thread's alone. The same frames
// with the Presets tab showing a library of 10 and of 36,000 presets of the user's, and
// an import of 40,000 presets while it shows them, measured on the window's thread
// (what the README promises of them). And the longest wait between two frames while a
// 24-megapixel photograph is screened, and while the user switches among ten tabs
// holding such photographs. And a paste of another program's large text into a field
// while the window is pinged as a window manager pings it: 20 MB arriving while Ctrl+V
// is held 1.5 s over the Resolution (1 KB beside it: what the machine's load costs the
// window anyway), and 300 MB pasted into the batch's angle list (the
// longest wait for a ping's answer, the time until the field holds the text, and the
// process's peak memory, which counts the other program's copy too). Needs Xvfb.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/shell/app.h"
#include "app/shell/cli.h"
#include "app/shell/gtk_platform.h"
#include "app/ui/app_window.h"
#include "app/ui/panels.h"
#include "app/ui/widgets/ui.h"
#include "app/io/export.h"
#include "app/tests/many_presets.h"
#include "app/ui/window.h"
#include "bench/photo_jpeg.h"
#include "bench/process_cpu.h"
#include "bench/window_run.h"
// Last: Xlib's macros would clash with names in the headers above.
#include "app/ui/tests/x_clipboard.h"
#include "app/ui/tests/x_windows.h"
// It takes Xlib's macros away again: last of all.
#include "app/ui/tests/x_pointer.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;

constexpr int measured_frames = 60;

// Whether the canvas shows the finished halftone of the active document, nothing
// being due or running for it.
bool halftone_shown(const shell::App& app) {
  const doc::Doc& d = app.active_doc();
  return app.canvas_textures.showed(d.id, d.render_serial) && d.render_ready && !app.render_in_flight && !d.job &&
         !d.needs_render && !d.pattern_dirty && d.view == doc::ViewMode::Halftone;
}

// What the measured frames cost, summed, and the longest wait between two of them.
struct Measure {
  double cpu_s = 0.0;
  double thread_s = 0.0;   // the window's thread's CPU alone
  // The window's thread's CPU from the application's start until the measure began.
  double start_thread_s = 0.0;
  double wall_s = 0.0;
  double longest_s = 0.0;
  double longest_update_s = 0.0;  // of the application's own part of a frame
  int frames = 0;
};


// The application until its halftone shows, then `measured_frames` frames, each asking
// for the next at once; with `pan`, each also moves the canvas by one pixel.
class Frames final : public shell::WindowApp {
 public:
  // `started_at`: the window's thread's CPU when the application began to be made.
  Frames(std::unique_ptr<shell::App> app, bool pan, Measure& m, double started_at = thread_cpu_s())
      : inner_(std::move(app)), pan_(pan), m_(m), app_started_at_(started_at) {}
  void update(shell::Frame& frame) override {
    const double cpu = process_cpu_s();
    const double thread = thread_cpu_s();
    const auto wall = Clock::now();
    if (started_) {
      m_.cpu_s += cpu - last_cpu_;
      m_.thread_s += thread - last_thread_;
      m_.wall_s += std::chrono::duration<double>(wall - last_wall_).count();
      if (++m_.frames >= measured_frames) {
        frame.commands.close = true;
        return;
      }
    }
    shell::App& app = inner_.app();
    if (started_ && pan_) app.active_doc().pan[0] += (m_.frames % 2 == 0) ? 1.0f : -1.0f;
    inner_.update(frame);
    if (!started_ && halftone_shown(app)) {
      // A few frames more, so that whatever the first picture set going has settled.
      if (++settled_ > 5) {
        started_ = true;
        m_.start_thread_s = thread - app_started_at_;
      }
    }
    if (!started_ && ++waited_ > 5000) frame.commands.close = true;
    last_cpu_ = cpu;
    last_thread_ = thread;
    last_wall_ = wall;
    frame.commands.repaint_now();
  }
  void save() override {}

 private:
  ui::AppWindow inner_;
  bool pan_;
  Measure& m_;
  bool started_ = false;
  int settled_ = 0;
  int waited_ = 0;
  double app_started_at_ = 0.0;
  double last_cpu_ = 0.0;
  double last_thread_ = 0.0;
  Clock::time_point last_wall_;
};

// Runs the window once at 1360 x 860 on `platform` and a fresh per-user folder, which
// `prepare(folder)` fills before the application starts, the demonstration set to
// amplitude-modulated dots (they build quickly on the software renderer), with the
// application `wrap(app, folder)` makes of it. The error, if any. Call use_shared_xvfb
// first.
template <class Prepare, class Wrap>
std::optional<std::string> run_prepared(shell::Platform& platform, Prepare prepare, Wrap wrap) {
  ui::WindowOptions options;
  options.size = {1360.0f, 860.0f};
  return run_window_once(platform, options, "quorvane-window-bench-",
                         [&](const shell::WindowContext& ctx, const std::filesystem::path& dir) {
                           prepare(dir);
                           auto app = std::make_unique<shell::App>(
                               shell::AppStart{ctx.gpu, ctx.platform, std::nullopt, dir, shell::Lang::En, ctx.wake});
                           app->active_doc().state.pat.mode = "am";
                           return wrap(std::move(app), dir);
                         });
}

// `run_prepared` on the desktop's own services, the per-user folder left empty.
template <class Wrap>
std::optional<std::string> run_once(Wrap wrap) {
  if (auto error = use_shared_xvfb()) return error;
  const auto platform = shell::make_gtk_platform();
  return run_prepared(*platform, [](const std::filesystem::path&) {}, wrap);
}

// Shows the left panel's Presets tab on the user's own presets ("Mine").
void show_mine(shell::App& app) {
  app.settings.left_tab = "presets";
  app.settings.lib_tab = "user";
}

// The frames' cost, as `Frames` measures it; with `mine`, on a per-user library of that
// many small presets read at the start, shown in the Presets tab.
void run_frames(benchmark::State& state, bool pan, std::optional<std::size_t> mine = std::nullopt) {
  if (auto error = use_shared_xvfb()) return state.SkipWithError(error->c_str());
  const std::string library = mine ? test::many_presets(*mine) : std::string();
  Measure total;
  double listed = 0.0;
  for (auto _ : state) {
    Measure m;
    double started_at = 0.0;
    const auto platform = shell::make_gtk_platform();
    const auto prepare = [&](const std::filesystem::path& dir) {
      if (mine) std::ofstream(dir / "presets.json", std::ios::binary) << library;
      started_at = thread_cpu_s();
    };
    const auto wrap = [&](std::unique_ptr<shell::App> app, const std::filesystem::path&) {
      listed = static_cast<double>(app->user_presets.size());
      if (mine) show_mine(*app);
      return std::make_unique<Frames>(std::move(app), pan, m, started_at);
    };
    const auto error = run_prepared(*platform, prepare, wrap);
    if (error || m.frames < measured_frames) {
      state.SkipWithError(error ? error->c_str() : "the halftone never showed");
      return;
    }
    state.SetIterationTime(m.cpu_s / m.frames);
    total.cpu_s += m.cpu_s;
    total.thread_s += m.thread_s;
    total.start_thread_s += m.start_thread_s;
    total.wall_s += m.wall_s;
    total.frames += m.frames;
  }
  if (mine) {
    state.counters["presets"] = listed;
    state.counters["start_thread_cpu_ms"] =
        benchmark::Counter(total.start_thread_s * 1000.0, benchmark::Counter::kAvgIterations);
  }
  if (total.frames > 0) {
    state.counters["cpu_ms_per_frame"] = total.cpu_s * 1000.0 / total.frames;
    state.counters["thread_cpu_ms_per_frame"] = total.thread_s * 1000.0 / total.frames;
    state.counters["wall_ms_per_frame"] = total.wall_s * 1000.0 / total.frames;
  }
}

// The canvas stays as it is; only the interface is drawn again.
void BM_IdleCanvasFrame(benchmark::State& state) { run_frames(state, false); }
BENCHMARK(BM_IdleCanvasFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The canvas moves by one pixel every frame, so its picture is drawn again each time.
void BM_PanningFrame(benchmark::State& state) { run_frames(state, true); }
BENCHMARK(BM_PanningFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// --- A large preset library -----------------------------------------------------------

// Idle frames with the Presets tab showing the user's own library of the argument's
// count of small presets, read at the start. Also the window's thread's CPU from the
// application's start until the halftone showed ("start_thread_cpu_ms"), and the count
// the library read ("presets").
void BM_IdleFrameWithMinePresetsShown(benchmark::State& state) {
  run_frames(state, false, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_IdleFrameWithMinePresetsShown)
    ->ArgName("presets")
    ->Arg(10)
    ->Arg(36000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The desktop's services, but for the open dialog, which answers the file given, once.
class AnsweringDesk final : public shell::Platform {
 public:
  AnsweringDesk(std::unique_ptr<shell::Platform> desk, std::filesystem::path answer)
      : desk_(std::move(desk)), answer_(std::move(answer)) {}
  bool available() const override { return desk_->available(); }
  std::string unavailable_reason() const override { return desk_->unavailable_reason(); }
  void set_dialog_parent(shell::DialogParent parent) override { desk_->set_dialog_parent(std::move(parent)); }
  std::vector<std::filesystem::path> open_files(std::string_view title, const std::vector<shell::FileFilter>& filters,
                                                bool several) override {
    if (answer_) return {*std::exchange(answer_, std::nullopt)};
    return desk_->open_files(title, filters, several);
  }
  std::optional<std::filesystem::path> save_file(std::string_view title, std::string_view default_name,
                                                 const std::vector<shell::FileFilter>& filters) override {
    return desk_->save_file(title, default_name, filters);
  }
  std::optional<std::filesystem::path> pick_folder(std::string_view title,
                                                   const std::filesystem::path& start) override {
    return desk_->pick_folder(title, start);
  }
  void message_box(shell::MessageLevel level, std::string_view title, std::string_view text) override {
    desk_->message_box(level, title, text);
  }
  quorvane_core::Result<void> set_clipboard_image(const image::Rgba& image) override {
    return desk_->set_clipboard_image(image);
  }
  quorvane_core::Result<void> set_clipboard_text(std::string_view text) override {
    return desk_->set_clipboard_text(text);
  }
  void request_clipboard(shell::ClipboardKind kind) override { desk_->request_clipboard(kind); }
  std::optional<quorvane_core::Result<image::Rgba>> take_clipboard_image() override {
    return desk_->take_clipboard_image();
  }
  std::optional<quorvane_core::Result<std::string>> take_clipboard_text() override {
    return desk_->take_clipboard_text();
  }
  void drop_clipboard_request(shell::ClipboardKind kind) override { desk_->drop_clipboard_request(kind); }
  std::optional<shell::ClipboardHeard> clipboard_heard(shell::ClipboardKind kind) const override {
    return desk_->clipboard_heard(kind);
  }
  void pump_events() override { desk_->pump_events(); }
  void wake_on_events(std::function<void()> wake) override { desk_->wake_on_events(std::move(wake)); }
  std::chrono::steady_clock::time_point now() const override { return desk_->now(); }
  std::chrono::system_clock::time_point wall_now() const override { return desk_->wall_now(); }

 protected:
  quorvane_core::Result<void> open_web_address(std::string_view url) override { return desk_->open_url(url); }

 private:
  std::unique_ptr<shell::Platform> desk_;
  std::optional<std::filesystem::path> answer_;
};

// What an import cost the window's thread.
struct ImportCost {
  double thread_s = 0.0;        // from the frame taking it until the frames after it
  double longest_frame_s = 0.0;  // of one frame, from the start of its update to the next's
  double after_s = 0.0;         // the steady frames after it, summed
  int after_frames = 0;
  std::size_t kept = 0;  // presets in the library once it is done
};

// Frames after the import counted as its own (what the library's first showing costs),
// then frames counted as steady ones.
constexpr int import_settle_frames = 10;
constexpr int import_steady_frames = 30;

// The application with the Presets tab on the user's own presets, which are none; once
// its halftone shows, the user imports the collection the open dialog answers. Measures
// the window's thread.
class ImportShown final : public shell::WindowApp {
 public:
  ImportShown(std::unique_ptr<shell::App> app, ImportCost& cost) : inner_(std::move(app)), cost_(cost) {}
  void update(shell::Frame& frame) override {
    const double thread = thread_cpu_s();
    if (measuring_) {
      const double took = thread - last_;
      last_ = thread;
      if (after_ <= import_settle_frames) {
        cost_.thread_s += took;
        cost_.longest_frame_s = std::max(cost_.longest_frame_s, took);
      } else {
        cost_.after_s += took;
        ++cost_.after_frames;
      }
    }
    inner_.update(frame);
    shell::App& app = inner_.app();
    frame.commands.repaint_now();
    if (!measuring_ && halftone_shown(app) && ++settled_ > 5) {
      app.actions.emplace_back(shell::AppAction::ImportCollection{});
      measuring_ = true;
      last_ = thread_cpu_s();
    } else if (measuring_ && !app.user_presets.empty()) {
      // The import's action fills the library in one frame: as much of it as the
      // library's bound takes.
      cost_.kept = app.user_presets.size();
      if (++after_ > import_settle_frames + import_steady_frames) frame.commands.close = true;
    }
    if (++frames_ > 20000) frame.commands.close = true;
  }
  void save() override {}

 private:
  ui::AppWindow inner_;
  ImportCost& cost_;
  bool measuring_ = false;
  int settled_ = 0;
  int after_ = 0;
  int frames_ = 0;
  double last_ = 0.0;
};

// 40,000 small presets (3 MB) imported with the Presets tab showing the user's own
// presets, as the README promises them in under a second. The window's thread's CPU
// from the frame that takes the import until the library has shown for a few frames
// ("thread_cpu_ms"; "most_thread_cpu_ms" of the costliest import, the first into a
// fresh process, whose memory is new), its longest frame ("longest_frame_cpu_ms"), and
// each frame after that ("after_cpu_ms_per_frame"); "kept" and "left_out" count the
// presets.
void BM_ImportFortyThousandPresetsWithMineShown(benchmark::State& state) {
  constexpr std::size_t count = 40000;
  if (auto error = use_shared_xvfb()) return state.SkipWithError(error->c_str());
  const std::string collection = test::many_presets(count);
  ImportCost total;
  double most_s = 0.0;  // the costliest import's, the first in a fresh process
  for (auto _ : state) {
    ImportCost cost;
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "quorvane-bench-import.json";
    std::ofstream(file, std::ios::binary) << collection;
    AnsweringDesk desk(shell::make_gtk_platform(), file);
    const auto error = run_prepared(desk, [](const std::filesystem::path&) {},
                                    [&](std::unique_ptr<shell::App> app, const std::filesystem::path&) {
                                      show_mine(*app);
                                      return std::make_unique<ImportShown>(std::move(app), cost);
                                    });
    std::filesystem::remove(file);
    if (error || cost.kept == 0 || cost.after_frames == 0) {
      state.SkipWithError(error ? error->c_str() : "the library never held the presets");
      return;
    }
    state.SetIterationTime(cost.thread_s);
    total.thread_s += cost.thread_s;
    most_s = std::max(most_s, cost.thread_s);
    total.longest_frame_s = std::max(total.longest_frame_s, cost.longest_frame_s);
    total.after_s += cost.after_s;
    total.after_frames += cost.after_frames;
    total.kept = cost.kept;
  }
  state.counters["thread_cpu_ms"] = benchmark::Counter(total.thread_s * 1000.0, benchmark::Counter::kAvgIterations);
  state.counters["most_thread_cpu_ms"] = most_s * 1000.0;
  state.counters["longest_frame_cpu_ms"] = total.longest_frame_s * 1000.0;
  state.counters["after_cpu_ms_per_frame"] = total.after_s * 1000.0 / total.after_frames;
  state.counters["kept"] = static_cast<double>(total.kept);
  state.counters["left_out"] = static_cast<double>(count - total.kept);
}
BENCHMARK(BM_ImportFortyThousandPresetsWithMineShown)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The waits between frames while something the user asked for runs, frames asked for
// at once (as a pointer moving over the window asks for them). Each wait runs from the
// start of one frame's update to the start of the next, so it holds the update, the
// drawing and the showing of a frame; the update alone is timed too. `step` says what
// the user does after each frame's update and when the measure starts and ends.
class GapWatch : public shell::WindowApp {
 public:
  GapWatch(std::unique_ptr<shell::App> app, Measure& gap) : inner_(std::move(app)), gap_(gap) {}
  void update(shell::Frame& frame) final {
    const auto now = Clock::now();
    if (measuring_) {
      gap_.longest_s = std::max(gap_.longest_s, seconds_since(last_));
      ++gap_.frames;
    }
    last_ = now;
    inner_.update(frame);
    if (measuring_) gap_.longest_update_s = std::max(gap_.longest_update_s, seconds_since(now));
    frame.commands.repaint_now();
    step(inner_.app(), frame);
    if (++frames_ > 1000000) frame.commands.close = true;
  }
  void save() override {}

 protected:
  // What the user does once this frame's update has run.
  virtual void step(shell::App& app, shell::Frame& frame) = 0;
  // The measure starts, or goes on, from now: work the user started inside this frame
  // (reading a file) is no wait between frames.
  void start_measure() {
    if (!measuring_) started_ = Clock::now();
    measuring_ = true;
    last_ = Clock::now();
  }
  void end_measure(shell::Frame& frame) {
    gap_.wall_s = seconds_since(started_);
    frame.commands.close = true;
  }
  bool measuring() const { return measuring_; }

 private:
  static double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

  ui::AppWindow inner_;
  Measure& gap_;
  bool measuring_ = false;
  int frames_ = 0;
  Clock::time_point last_;
  Clock::time_point started_;
};

// Runs the window once per iteration with the watch `make(app, folder, gap)` builds,
// which may refuse the run by giving null; sets the counters "longest_gap_ms",
// "longest_update_ms", `total_name` (the measured span in ms, per iteration) and
// "frames" (per iteration).
template <class Make>
void gap_benchmark(benchmark::State& state, const char* total_name, Make make) {
  Measure total;
  for (auto _ : state) {
    Measure gap;
    const auto error = run_once([&](std::unique_ptr<shell::App> app, const std::filesystem::path& dir) {
      return make(std::move(app), dir, gap);
    });
    if (error || gap.wall_s == 0.0) {
      state.SkipWithError(error ? error->c_str() : "the measured work never ended");
      return;
    }
    state.SetIterationTime(gap.longest_s);
    total.longest_s = std::max(total.longest_s, gap.longest_s);
    total.longest_update_s = std::max(total.longest_update_s, gap.longest_update_s);
    total.wall_s += gap.wall_s;
    total.frames += gap.frames;
  }
  state.counters["longest_gap_ms"] = total.longest_s * 1000.0;
  state.counters["longest_update_ms"] = total.longest_update_s * 1000.0;
  state.counters[total_name] = benchmark::Counter(total.wall_s * 1000.0, benchmark::Counter::kAvgIterations);
  state.counters["frames"] = benchmark::Counter(total.frames, benchmark::Counter::kAvgIterations);
}

// A 24-megapixel photograph as a JPEG file in `dir`; none when it cannot be written.
std::optional<std::filesystem::path> write_photo(const std::filesystem::path& dir) {
  const std::filesystem::path photo = dir / "photo.jpg";
  if (!exports::write_file(photo, photo_jpeg(6000, 4000)).ok()) return std::nullopt;
  return photo;
}

// A 24-megapixel photograph opened in a new tab once the demonstration's halftone
// shows; the waits are measured from the first frame after the file was read until the
// photograph's halftone shows.
class PhotoRenders final : public GapWatch {
 public:
  PhotoRenders(std::unique_ptr<shell::App> app, std::filesystem::path photo, Measure& gap)
      : GapWatch(std::move(app), gap), photo_(std::move(photo)) {}

 private:
  void step(shell::App& app, shell::Frame& frame) override {
    if (!halftone_shown(app)) return;
    if (measuring()) {
      end_measure(frame);
      return;
    }
    app.open_image_path(photo_.string(), true);
    start_measure();
  }
  std::filesystem::path photo_;
};

void BM_LongestGapWhileA24MegapixelPhotoRenders(benchmark::State& state) {
  gap_benchmark(state, "to_halftone_ms", [](std::unique_ptr<shell::App> app, const std::filesystem::path& dir,
                                            Measure& gap) -> std::unique_ptr<shell::WindowApp> {
    const std::optional<std::filesystem::path> photo = write_photo(dir);
    if (!photo) return nullptr;
    return std::make_unique<PhotoRenders>(std::move(app), *photo, gap);
  });
}
BENCHMARK(BM_LongestGapWhileA24MegapixelPhotoRenders)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The animation export of the demonstration picture (24 frames at 25 % scale with the
// bitmap's clean-up at 1 px, into a folder beside the per-user files) started once its
// halftone shows; the waits are measured until the job ends, film included.
class AnimationExports final : public GapWatch {
 public:
  AnimationExports(std::unique_ptr<shell::App> app, std::filesystem::path out, Measure& gap)
      : GapWatch(std::move(app), gap), out_(std::move(out)) {}

 private:
  void step(shell::App& app, shell::Frame& frame) override {
    if (!measuring() && halftone_shown(app)) {
      start_measure();
      app.start_animation_export(out_);
    } else if (measuring() && app.job_total == 0) {
      end_measure(frame);
    }
  }
  std::filesystem::path out_;
};

void BM_LongestGapWhileAnAnimationExports(benchmark::State& state) {
  gap_benchmark(state, "export_ms", [](std::unique_ptr<shell::App> app, const std::filesystem::path& dir,
                                       Measure& gap) -> std::unique_ptr<shell::WindowApp> {
    const std::filesystem::path out = dir / "animation";
    std::error_code ec;
    if (!std::filesystem::create_directory(out, ec)) return nullptr;
    doc::Doc& d = app->active_doc();
    d.state.batch.animDur = 1.0f;
    d.state.batch.animFps = 24.0f;
    d.state.img.scale = 25.0f;
    d.state.img.clean = 1.0f;
    return std::make_unique<AnimationExports>(std::move(app), out, gap);
  });
}
BENCHMARK(BM_LongestGapWhileAnAnimationExports)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Ten tabs of a 24-megapixel photograph, each opened once the tab before shows its
// halftone; then the user switches tabs, each switch once the tab before shows its
// halftone. The waits are measured from the first switch to the halftone of the last.
constexpr int photo_tabs = 10;
constexpr int tab_switches = 10;

class TabSwitches final : public GapWatch {
 public:
  TabSwitches(std::unique_ptr<shell::App> app, std::filesystem::path photo, Measure& gap)
      : GapWatch(std::move(app), gap), photo_(std::move(photo)) {}

 private:
  void step(shell::App& app, shell::Frame& frame) override {
    if (!halftone_shown(app)) return;
    if (opened_ < photo_tabs) {
      app.open_image_path(photo_.string(), true);
      ++opened_;
    } else if (switches_ < tab_switches) {
      start_measure();
      // from the last tab to the first photograph's, then along the tabs
      const auto next = static_cast<std::uint64_t>(switches_ % photo_tabs) + 1;
      app.actions.emplace_back(shell::AppAction::SelectTab{next});
      ++switches_;
    } else {
      end_measure(frame);
    }
  }
  std::filesystem::path photo_;
  int opened_ = 0;
  int switches_ = 0;
};

void BM_LongestGapSwitchingAmongTen24MegapixelTabs(benchmark::State& state) {
  gap_benchmark(state, "switches_ms", [](std::unique_ptr<shell::App> app, const std::filesystem::path& dir,
                                         Measure& gap) -> std::unique_ptr<shell::WindowApp> {
    const std::optional<std::filesystem::path> photo = write_photo(dir);
    if (!photo) return nullptr;
    return std::make_unique<TabSwitches>(std::move(app), *photo, gap);
  });
}
BENCHMARK(BM_LongestGapSwitchingAmongTen24MegapixelTabs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// --- A large text pasted into a field -----------------------------------------------

// What the window's thread and the user's script share.
struct PasteRun {
  std::atomic<bool> ready{false};  // the field is in view and its place known
  std::atomic<int> x{0};
  std::atomic<int> y{0};
  std::atomic<int> field_bytes{-1};  // the open field's text; -1: no field open
  std::atomic<bool> close{false};
  std::string title;  // the window's
};

// The application, its right panel showing the field named `name` on tab `tab`, which
// it brings into view once the halftone shows; then it reports the open field's length
// each frame, and closes when told.
class FieldWatch final : public shell::WindowApp {
 public:
  FieldWatch(std::unique_ptr<shell::App> app, std::string tab, std::string name, PasteRun& run)
      : inner_(std::move(app)), name_(std::move(name)), run_(run) {
    inner_.app().settings.right_tab = std::move(tab);
  }
  void update(shell::Frame& frame) override {
    if (!run_.ready) widgets::attach_item_log(&log_);
    log_.clear();
    inner_.update(frame);
    if (!run_.ready) {
      frame.commands.repaint_now();
      widgets::attach_item_log(nullptr);
      if (halftone_shown(inner_.app()) && ++settled_ > 5) find_field();
    }
    const ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID());
    run_.field_bytes = state != nullptr ? state->CurLenA : -1;
    if (run_.close || ++frames_ > 1000000) frame.commands.close = true;
  }
  void save() override {}

 private:
  // Scrolls the right panel until the field shows whole, then tells where it is.
  void find_field() {
    const widgets::ItemLog::Named* field = log_.named(name_, ImGui::GetFrameCount());
    ImGuiWindow* area = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->Active && std::string_view(w->Name).starts_with("right/scroll_")) area = w;
    if (field == nullptr || area == nullptr) return;
    const ImRect view = area->InnerClipRect;
    if (field->min.y < view.Min.y || field->max.y > view.Max.y) {
      ImGui::SetScrollY(area, area->Scroll.y + (field->min.y - view.Min.y) - 40.0f);
      return;
    }
    run_.x = static_cast<int>((field->min.x + field->max.x) * 0.5f);
    run_.y = static_cast<int>(field->min.y + (field->max.y - field->min.y) * 0.7f);
    run_.title = inner_.app().last_title;
    run_.ready = true;
  }

  ui::AppWindow inner_;
  std::string name_;
  PasteRun& run_;
  widgets::ItemLog log_;
  int settled_ = 0;
  int frames_ = 0;
};

// Asks a window every 10 ms whether it still answers, as a window manager does
// (_NET_WM_PING), from a thread of its own; the longest wait for an answer.
class Pinger {
 public:
  Pinger(const std::string& display, ::Window window) : d_(XOpenDisplay(display.c_str())), window_(window) {
    if (d_ == nullptr) return;
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
    thread_ = std::thread([this] { run(); });
  }
  ~Pinger() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_ != nullptr) XCloseDisplay(d_);
  }
  Pinger(const Pinger&) = delete;
  Pinger& operator=(const Pinger&) = delete;

  // The longest wait so far, in seconds; a ping still unanswered counts as far as now.
  double longest_s() const {
    const double waiting = pending_ ? std::chrono::duration<double>(Clock::now() - asked_.load()).count() : 0.0;
    return std::max(longest_.load(), waiting);
  }

 private:
  void run() {
    long serial = 0;
    while (!stop_) {
      asked_ = Clock::now();
      pending_ = true;
      ui::send_ping(d_, window_, ++serial);
      bool answered = false;
      while (!answered && !stop_) {
        while (XPending(d_) > 0) {
          XEvent reply;
          XNextEvent(d_, &reply);
          answered = answered || ui::is_ping_answer(d_, reply, window_, serial);
        }
        if (answered) break;
        pollfd p{ConnectionNumber(d_), POLLIN, 0};
        ::poll(&p, 1, 2);
      }
      if (!answered) break;
      pending_ = false;
      longest_ = std::max(longest_.load(), std::chrono::duration<double>(Clock::now() - asked_.load()).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  Display* d_;
  ::Window window_;
  std::atomic<Clock::time_point> asked_{Clock::now()};
  std::atomic<bool> pending_{false};
  std::atomic<double> longest_{0.0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The process's largest resident memory so far, in MiB.
double peak_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// How a paste into a field went, as the user met it.
struct PasteSeen {
  double longest_ping_s = 0.0;
  double landed_s = 0.0;  // from the first Ctrl+V until the field held what fits
  double peak_before_mib = 0.0;
  double peak_mib = 0.0;
  int field_bytes = -1;
  std::optional<std::string> error;
};

// The user clicks the field named `name` (on tab `tab`) and selects its text; another
// program copies `size` bytes of digits (sent in pieces of `piece` bytes, `pause` apart);
// the user presses Ctrl+V, holding it `hold` (zero: a tap). The window is pinged from the
// first Ctrl+V until `fits` bytes are in the field and 3 s more.
PasteSeen paste_into_field(const char* tab, const char* name, std::size_t size, std::size_t piece,
                           std::chrono::milliseconds pause, std::chrono::milliseconds hold, int fits) {
  PasteSeen seen;
  PasteRun run;
  std::vector<std::uint8_t> text(size);
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<std::uint8_t>('0' + i % 10);
  auto user = std::async(std::launch::async, [&] {
    const auto give_up = [&](const char* why) {
      seen.error = why;
      run.close = true;
    };
    const auto until = [](const auto& done, std::chrono::seconds patience) {
      const auto deadline = Clock::now() + patience;
      while (!done() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return done();
    };
    if (!until([&] { return run.ready.load(); }, std::chrono::seconds(120))) return give_up("the field never showed");
    const std::string display = std::getenv("DISPLAY");
    Display* d = XOpenDisplay(display.c_str());
    const std::optional<::Window> window = d != nullptr ? ui::wait_for_window(d, run.title, std::chrono::seconds(10))
                                                        : std::nullopt;
    if (d != nullptr) XCloseDisplay(d);
    if (!window) return give_up("the window was not found");
    ui::XPointer input(display);
    input.move(run.x, run.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    input.primary(true);
    input.primary(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    input.tap(XK_a, true);
    if (!until([&] { return run.field_bytes.load() >= 0; }, std::chrono::seconds(10)))
      return give_up("the field did not open");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const ui::ClipboardOwner owner(display, {{"UTF8_STRING", text}},
                                   ui::OwnerManner{.piece = piece, .pause = pause});
    if (!owner.owns()) return give_up("the other program did not take the clipboard");
    seen.peak_before_mib = peak_mib();
    const Pinger pinger(display, *window);
    const auto t0 = Clock::now();
    input.hold(XK_Control_L, true);
    input.hold(XK_v, true);
    bool held = true;
    std::optional<double> landed;
    while ((held || !landed) && Clock::now() < t0 + std::chrono::seconds(120)) {
      if (!landed && run.field_bytes.load() == fits) landed = std::chrono::duration<double>(Clock::now() - t0).count();
      if (held && Clock::now() >= t0 + hold) {
        input.hold(XK_v, false);
        input.hold(XK_Control_L, false);
        held = false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (held) {
      input.hold(XK_v, false);
      input.hold(XK_Control_L, false);
    }
    if (!landed) seen.error = "the field never held the text";
    seen.landed_s = landed.value_or(0.0);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    seen.longest_ping_s = pinger.longest_s();
    seen.peak_mib = peak_mib();
    seen.field_bytes = run.field_bytes;
    input.tap(XK_Escape);
    run.close = true;
  });
  const auto error = run_once([&](std::unique_ptr<shell::App> app, const std::filesystem::path&) {
    return std::make_unique<FieldWatch>(std::move(app), tab, name, run);
  });
  run.close = true;
  user.get();
  if (error) seen.error = *error;
  return seen;
}

void report(benchmark::State& state, const PasteSeen& seen) {
  if (seen.error) return state.SkipWithError(seen.error->c_str());
  state.SetIterationTime(seen.longest_ping_s);
  state.counters["longest_ping_ms"] = seen.longest_ping_s * 1000.0;
  state.counters["landed_s"] = seen.landed_s;
  state.counters["peak_before_mib"] = seen.peak_before_mib;
  state.counters["peak_mib"] = seen.peak_mib;
  state.counters["field_bytes"] = seen.field_bytes;
}

// A text of the argument's size (20 MB, and 1 KB for comparison) sent in 50 pieces,
// 20 ms apart, while Ctrl+V is held 1.5 s over the Resolution's selected text (the key
// repeats): the field holds 31 characters.
void BM_HoldingCtrlVWhileATextArrives(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    report(state, paste_into_field("img", "dpi", size, size / 50, std::chrono::milliseconds(20),
                                   std::chrono::milliseconds(1500), 31));
  }
}
BENCHMARK(BM_HoldingCtrlVWhileATextArrives)
    ->Arg(20 << 20)
    ->Arg(1 << 10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// 300 MB sent in pieces of 1 MB pasted with one Ctrl+V into the batch's angle list,
// which holds its limit of it.
void BM_ThreeHundredMegabytesIntoTheAngleList(benchmark::State& state) {
  for (auto _ : state) {
    report(state, paste_into_field("out", "batchAngles", 300u << 20, 1u << 20, std::chrono::milliseconds(0),
                                   std::chrono::milliseconds(100), static_cast<int>(panels::angle_list_limit)));
  }
}
BENCHMARK(BM_ThreeHundredMegabytesIntoTheAngleList)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
