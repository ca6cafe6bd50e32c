// Export jobs whose memory runs out: the process's address space is capped, as under
// `prlimit --as`, once the application has settled, and the job runs into the cap on its
// workers, on the GPU thread or on the interface thread. The job must end with a message
// and the program go on.
//
// The batch of two 100-megapixel pictures (JPEG files, 10000 x 10000) under 1500 MiB,
// and the animation of one of them (six frames at 24 fps) under 1800 MiB, each cap the
// whole process's address space (QUORVANE_BENCH_BATCH_AS_MIB and
// QUORVANE_BENCH_ANIM_AS_MIB change them). Reports the address space before the cap
// ("vm_before_mib"), the peak resident memory ("peak_rss_mib"), the pictures or frames
// the job counted as done ("done"), whether it ended ("ended") and whether its last
// message said that memory ran out ("said_memory"); the label is that message.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/gpu/gpu.h"
#include "app/io/export.h"
#include "app/shell/app.h"
#include "app/shell/cli.h"
#include "app/shell/fake_platform.h"
#include "app/tests/address_space_cap.h"
#include "bench/headless_app.h"
#include "bench/photo_jpeg.h"

namespace {

using namespace quorvane;
namespace fs = std::filesystem;

// A field of /proc/self/status in MiB ("VmSize:", "VmHWM:"); 0 when it cannot be read.
double status_mib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    std::uint64_t kib = 0;
    if (key == field && status >> kib) return static_cast<double>(kib) / 1024.0;
  }
  return 0.0;
}

// The cap in MiB the environment variable `name` gives, else `fallback`.
std::uint64_t cap_mib(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  const std::uint64_t mib = std::strtoull(text, nullptr, 10);
  return mib == 0 ? fallback : mib;
}

// `pictures` JPEG files of 10000 x 10000 in `folder`.
std::optional<std::vector<fs::path>> big_pictures(const fs::path& folder, int pictures) {
  const std::vector<std::uint8_t> jpeg = photo_jpeg(10000, 10000);
  std::vector<fs::path> out;
  for (int i = 0; i < pictures; ++i) {
    out.push_back(folder / ("big_" + std::to_string(i) + ".jpg"));
    if (!exports::write_file(out.back(), jpeg).ok()) return std::nullopt;
  }
  return out;
}

// One job under a cap of `mib` MiB in a settled application given `pictures` big
// pictures: `prepare(app, platform, files)` before the cap (false when it failed), then
// `start(app, platform, files, out)` under it; the counters as the header says.
template <class Prepare, class Start>
void capped_job(benchmark::State& state, int pictures, std::uint64_t mib, Prepare prepare, Start start) {
  const std::shared_ptr<gpu::Gpu> gpu = gpu::Gpu::headless();
  if (!gpu) {
    state.SkipWithError("no headless GL 4.5 context");
    return;
  }
  const auto folder = shell::private_temp_dir("quorvane-bench-big-");
  if (!folder.ok()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::optional<std::vector<fs::path>> files = big_pictures(*folder, pictures);
  if (!files) {
    fs::remove_all(*folder);
    state.SkipWithError("the pictures could not be written");
    return;
  }
  HeadlessDesk desk;
  double vm_before = 0.0;
  bool ended = false;
  bool said_memory = false;
  std::uint32_t done = 0;
  for (auto _ : state) {
    const std::unique_ptr<SettledRun> run = settled_run(gpu, desk.platform, "quorvane-bench-capped-", state);
    if (!run) break;
    shell::App& app = *run->app;
    if (!prepare(app, desk.platform, *files)) {
      state.SkipWithError("the job's document never settled");
      break;
    }
    vm_before = status_mib("VmSize:");
    {
      const auto cap = test::AddressSpaceCap::whole(mib << 20);
      if (!cap.capped()) {
        state.SkipWithError("the address space could not be capped");
        break;
      }
      if (!start(app, desk.platform, *files, run->dirs.out)) {
        state.SkipWithError("the job did not start");
        break;
      }
      std::uint32_t last_done = 0;
      ended = tick_until(
          app, desk.platform,
          [&] {
            if (app.job_total != 0) last_done = app.job_done;
            return app.job_total == 0;
          },
          std::chrono::minutes(20));
      done = last_done;
      said_memory = app.toast && app.toast->text.find("memory") != std::string::npos;
      if (app.toast) state.SetLabel(app.toast->text);
    }
    // The program goes on: the document it shows settles again.
    app.active_doc().render_now(app.now());
    if (!tick_until(app, desk.platform, [&] { return doc::settled(app.active_doc()); })) {
      state.SkipWithError("the program did not go on after the job");
      break;
    }
  }
  fs::remove_all(*folder);
  state.counters["vm_before_mib"] = vm_before;
  state.counters["peak_rss_mib"] = status_mib("VmHWM:");
  state.counters["done"] = done;
  state.counters["ended"] = ended ? 1 : 0;
  state.counters["said_memory"] = said_memory ? 1 : 0;
}

void BM_BatchTwo100MpxCapped(benchmark::State& state) {
  capped_job(state, 2, cap_mib("QUORVANE_BENCH_BATCH_AS_MIB", 1500),
             [](shell::App&, shell::FakePlatform&, const std::vector<fs::path>&) { return true; },
             [](shell::App& app, shell::FakePlatform& platform, const std::vector<fs::path>& files,
                const fs::path& out) {
               app.batch_files = files;
               platform.folder_answers.push_back(out);
               app.actions.push_back(shell::AppAction::RunBatch{});
               shell::WindowCommands commands;
               app.run_actions(commands);
               return app.job_total != 0;
             });
}

void BM_Animation100MpxCapped(benchmark::State& state) {
  capped_job(state, 1, cap_mib("QUORVANE_BENCH_ANIM_AS_MIB", 1800),
             [](shell::App& app, shell::FakePlatform& platform, const std::vector<fs::path>& files) {
               app.open_image_path(files.front().string(), false);
               return tick_until(app, platform, [&] { return doc::settled(app.active_doc()); },
                                 std::chrono::minutes(10));
             },
             [](shell::App& app, shell::FakePlatform&, const std::vector<fs::path>&, const fs::path& out) {
               app.active_doc().state.batch.animDur = 0.25f;
               app.active_doc().state.batch.animFps = 24.0f;
               app.start_animation_export(out);
               return app.job_total != 0;
             });
}

BENCHMARK(BM_BatchTwo100MpxCapped)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Animation100MpxCapped)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
