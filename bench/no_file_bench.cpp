// Names that are no files, as the user meets them: Open… of a named pipe called
// "x.png", which no program writes into ("open_ms", how long until the window says
// no), and a batch whose list holds that pipe and a link "zero.png" to /dev/zero
// among two pictures ("job_s", the plates written, and the process's peak memory
// before and after the batch).
//
// Files that are no pictures the program can hold, opened as the user meets them: a
// sparse file of 50 GB called "big.png", and 2 GB of random bytes called "noise.png"
// ("open_ms", how long until the window says no, and the process's peak memory before
// and after).
//
// And a text field's paste of 20 MB that another program sends in 50 pieces over
// five seconds, on a private X server ("paste_s", from Ctrl+V to the whole text).
//
// And Open… of a picture another program holds a lease on and never lets go ("open_ms",
// how long until the window answers; the kernel would make an open wait its whole
// lease-break time, 45 s by default).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/io/image.h"
#include "app/shell/gtk_platform.h"
#include "app/tests/lease_holder.h"
#include "bench/headless_app.h"
#include "bench/peak_memory.h"
#include "bench/window_run.h"
// Last: Xlib's macros would clash with names in the headers above.
#include "app/ui/tests/x_clipboard.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A folder holding "x.png", a named pipe, and "zero.png", a link to /dev/zero; with
// `pictures`, two small PNG pictures as well. Removed with the object.
struct NoFiles {
  fs::path folder;
  std::vector<fs::path> batch;  // the pipe, the device, the pictures
  bool ok = false;

  explicit NoFiles(bool pictures) {
    const auto made = shell::private_temp_dir("quorvane-bench-nofile-");
    if (!made.ok()) return;
    folder = *made;
    std::error_code ec;
    fs::create_symlink("/dev/zero", folder / "zero.png", ec);
    if (::mkfifo((folder / "x.png").c_str(), 0600) != 0 || ec) return;
    batch = {folder / "x.png", folder / "zero.png"};
    if (pictures) {
      for (const char* name : {"a.png", "b.png"}) {
        image::Rgba p{600, 400, std::vector<std::uint8_t>(std::size_t{600} * 400 * 4, 128)};
        if (!image::save_image_rgba(folder / name, p).ok()) return;
        batch.push_back(folder / name);
      }
    }
    ok = true;
  }
  ~NoFiles() {
    if (!folder.empty()) fs::remove_all(folder);
  }
  NoFiles(const NoFiles&) = delete;
  NoFiles& operator=(const NoFiles&) = delete;
};

void BM_OpenANamedPipe(benchmark::State& state) {
  const std::shared_ptr<gpu::Gpu> gpu = gpu::Gpu::headless();
  if (!gpu) return state.SkipWithError("no headless GL 4.5 context");
  const NoFiles names(false);
  if (!names.ok) return state.SkipWithError("no named pipe");
  HeadlessDesk desk;
  const std::unique_ptr<SettledRun> run = settled_run(gpu, desk.platform, "quorvane-bench-open-", state);
  if (!run) return;
  double longest = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    run->app->open_image_path(names.batch[0].string(), true);
    longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!run->app->toast || !run->app->toast->error) return state.SkipWithError("the pipe was not refused");
  }
  state.counters["open_ms"] = longest;
}
BENCHMARK(BM_OpenANamedPipe)->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_BatchWithAPipeAndADevice(benchmark::State& state) {
  const std::shared_ptr<gpu::Gpu> gpu = gpu::Gpu::headless();
  if (!gpu) return state.SkipWithError("no headless GL 4.5 context");
  const NoFiles names(true);
  if (!names.ok) return state.SkipWithError("no named pipe or pictures");
  HeadlessDesk desk;
  double job_s = 0.0;
  double peak_before = 0.0;
  double peak_after = 0.0;
  std::size_t plates = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::unique_ptr<SettledRun> run = settled_run(gpu, desk.platform, "quorvane-bench-nofile-out-", state);
    if (!run) return;
    shell::App& app = *run->app;
    app.batch_files = names.batch;
    desk.platform.folder_answers.push_back(run->dirs.out);
    peak_before = peak_mib();
    state.ResumeTiming();

    const auto t0 = Clock::now();
    app.actions.push_back(shell::AppAction::RunBatch{});
    shell::WindowCommands commands;
    app.run_actions(commands);
    const bool ended = tick_until(app, desk.platform, [&] { return app.job_total == 0; }, std::chrono::minutes(2));
    job_s = std::chrono::duration<double>(Clock::now() - t0).count();

    state.PauseTiming();
    peak_after = peak_mib();
    plates = 0;
    for (const auto& entry : fs::directory_iterator(run->dirs.out)) plates += entry.is_regular_file() ? 1 : 0;
    if (!ended) return state.SkipWithError("the batch never ended");
    state.ResumeTiming();
  }
  state.counters["job_s"] = job_s;
  state.counters["plates"] = static_cast<double>(plates);
  state.counters["peak_before_mib"] = peak_before;
  state.counters["peak_after_mib"] = peak_after;
}
BENCHMARK(BM_BatchWithAPipeAndADevice)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Argument 0: a sparse file of 50 GB; 1: 2 GB of random bytes, written in full.
void BM_OpenAFileTooLargeOrOfNoFormat(benchmark::State& state) {
  const std::shared_ptr<gpu::Gpu> gpu = gpu::Gpu::headless();
  if (!gpu) return state.SkipWithError("no headless GL 4.5 context");
  const auto made = shell::private_temp_dir("quorvane-bench-huge-");
  if (!made.ok()) return state.SkipWithError("no folder");
  const fs::path folder = *made;
  const bool sparse = state.range(0) == 0;
  const fs::path file = folder / (sparse ? "big.png" : "noise.png");
  {
    std::ofstream out(file, std::ios::binary);
    if (!sparse) {
      std::mt19937_64 random(7);
      std::vector<std::uint64_t> block(std::size_t{1} << 17);  // 1 MiB
      for (int mib = 0; mib < 2048 && out; ++mib) {
        for (std::uint64_t& v : block) v = random();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
      }
    }
  }
  if (sparse) fs::resize_file(file, std::uintmax_t{50} << 30);
  HeadlessDesk desk;
  const std::unique_ptr<SettledRun> run = settled_run(gpu, desk.platform, "quorvane-bench-huge-open-", state);
  if (!run) return;
  double longest = 0.0;
  const double peak_before = peak_mib();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    run->app->open_image_path(file.string(), true);
    longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (!run->app->toast || !run->app->toast->error) return state.SkipWithError("the file was not refused");
  }
  state.counters["open_ms"] = longest;
  state.counters["peak_before_mib"] = peak_before;
  state.counters["peak_after_mib"] = peak_mib();
  fs::remove_all(folder);
}
BENCHMARK(BM_OpenAFileTooLargeOrOfNoFormat)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(5);

void BM_OpenAPictureUnderALeaseNeverLetGo(benchmark::State& state) {
  const std::shared_ptr<gpu::Gpu> gpu = gpu::Gpu::headless();
  if (!gpu) return state.SkipWithError("no headless GL 4.5 context");
  const auto made = shell::private_temp_dir("quorvane-bench-lease-");
  if (!made.ok()) return state.SkipWithError("no folder");
  const fs::path folder = *made;
  HeadlessDesk desk;
  const std::unique_ptr<SettledRun> run = settled_run(gpu, desk.platform, "quorvane-bench-lease-open-", state);
  if (!run) return;
  double longest = 0.0;
  int n = 0;
  int refused = 0;  // answers that said the picture is in use, not the picture opened
  for (auto _ : state) {
    state.PauseTiming();
    // A lease of its own each time: the kernel's break of an earlier one is under way.
    const fs::path file = folder / ("leased_" + std::to_string(n++) + ".png");
    image::Rgba p{600, 400, std::vector<std::uint8_t>(std::size_t{600} * 400 * 4, 128)};
    if (!image::save_image_rgba(file, p).ok()) return state.SkipWithError("no picture");
    // Its patience past the kernel's lease-break time: it never lets go first.
    test::LeaseHolder holder(file, std::chrono::seconds(120));
    if (!holder.leased()) return state.SkipWithError("this file system takes no lease");
    state.ResumeTiming();
    const auto t0 = Clock::now();
    run->app->open_image_path(file.string(), true);
    longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    state.PauseTiming();
    if (run->app->toast && run->app->toast->error) ++refused;
    holder.let_go();
    state.ResumeTiming();
  }
  state.counters["open_ms"] = longest;
  state.counters["refused"] = refused;
  fs::remove_all(folder);
}
BENCHMARK(BM_OpenAPictureUnderALeaseNeverLetGo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PasteTwentyMegabytesSentInPiecesOverFiveSeconds(benchmark::State& state) {
  if (const auto failed = use_shared_xvfb()) return state.SkipWithError(failed->c_str());
  const std::unique_ptr<shell::Platform> platform = shell::make_gtk_platform();
  if (!platform->available()) return state.SkipWithError("no desktop services");
  constexpr std::size_t size = 20u << 20;
  constexpr std::size_t pieces = 50;
  std::vector<std::uint8_t> text(size);
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<std::uint8_t>('0' + i % 10);
  double paste_s = 0.0;
  for (auto _ : state) {
    const ui::ClipboardOwner owner(
        std::getenv("DISPLAY"), {{"UTF8_STRING", text}},
        ui::OwnerManner{.piece = size / pieces, .pause = std::chrono::milliseconds(100)});
    if (!owner.owns()) return state.SkipWithError("the other program did not take the clipboard");
    const auto t0 = Clock::now();
    platform->request_clipboard(shell::ClipboardKind::Text);
    std::optional<quorvane_core::Result<std::string>> answer;
    const shell::PasteWait wait{t0};
    // As the window's frames do: pump, and give up as the field would.
    while (!answer && wait.at(Clock::now(), platform->clipboard_heard(shell::ClipboardKind::Text)) ==
                          shell::ClipboardWait::Waiting) {
      platform->pump_events();
      answer = platform->take_clipboard_text();
      if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    paste_s = std::chrono::duration<double>(Clock::now() - t0).count();
    platform->drop_clipboard_request(shell::ClipboardKind::Text);
    if (!answer || !answer->ok() || (*answer)->size() != size)
      return state.SkipWithError("the text did not come whole");
  }
  state.counters["paste_s"] = paste_s;
}
BENCHMARK(BM_PasteTwentyMegabytesSentInPiecesOverFiveSeconds)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
