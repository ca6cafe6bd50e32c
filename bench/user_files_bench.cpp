// The files of records the program reads, at their byte bounds and in the shapes that ask
// the most of it: the preset library ("presets.json", also the shape of an imported
// collection), a project and the last working state, as the start and Open… read them
// on the interface thread. Shapes: empty records (`{}` for a whole record of defaults),
// nulls for optional records, many small numbers, one value nested as deep as the file
// allows, and for the library a file the program wrote itself. Each reports the time of
// the read ("ms", and "ms_per_10MB" of the file), the peak of heap memory the read
// allocated, the file's own bytes included ("peak_MB"), that peak over the file's bound
// ("peak_x_bound"), and whether the read was refused ("refused": its lists were past
// their allowance).
//
// And an import of 40,000 small presets (3 MB) into the library on the headless
// application: the action on the interface thread ("import_ms"), the frame that hands
// the library to the user-file writer ("queue_ms"), the writer's write of "presets.json"
// ("write_ms", off the interface thread), and the next start's read of it ("start_ms");
// "kept" and "left_out" count the presets.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "app/io/store.h"
#include "app/tests/many_presets.h"
#include "bench/headless_app.h"
#include "core/project.h"
#include "bench/heap_peak.h"

namespace {

using namespace quorvane;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// `head`, then `item` as many times as fit (`sep` between), then `tail`: at most `bytes` long.
std::string filled(std::string_view head, std::string_view item, std::string_view sep, std::string_view tail,
                   std::uint64_t bytes) {
  std::string text(head);
  text.reserve(bytes);
  const std::uint64_t room = bytes - head.size() - tail.size();
  for (std::uint64_t used = 0; used + item.size() + sep.size() <= room; used += item.size() + sep.size()) {
    if (used > 0) text += sep;
    text += item;
  }
  return text + std::string(tail);
}

// One value under an unknown key, nested as deep as `bytes` allows.
std::string deep(std::uint64_t bytes) {
  const std::uint64_t depth = (bytes - 8) / 2;
  return "{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// A library of pattern presets as the program writes it, as long as `bytes` allows.
std::string written_library(std::uint64_t bytes) {
  std::vector<store::UserPreset> presets;
  const store::UserPreset one{"18c2f3a1b2d01", "Preset", "pat", {}, std::nullopt, "2024-01-01"};
  const std::uint64_t each = store::collection_bytes({one, one}) - store::collection_bytes({one});
  presets.assign((bytes - store::collection_bytes({})) / each - 1, one);
  return store::collection_text(presets);
}

enum class Kind { Library, Project, LastState };
enum class Shape { EmptyRecords, Nulls, SmallNumbers, Deep, Written };

std::uint64_t bound_of(Kind kind) {
  switch (kind) {
    case Kind::Library: return store::kMaxCollectionBytes;
    case Kind::Project: return store::kMaxProjectBytes;
    case Kind::LastState: return store::kMaxLastStateBytes;
  }
  return 0;
}

// The file of `kind` in `shape`, at its bound.
std::string text_of(Kind kind, Shape shape) {
  const std::uint64_t bytes = bound_of(kind);
  const bool library = kind == Kind::Library;
  switch (shape) {
    case Shape::EmptyRecords:
      return library ? filled(R"({"collection":[)", R"({"img":{}})", ",", "]}", bytes)
                     : filled(R"({"img":{"platePat":[)", "{}", ",", "]}}", bytes);
    case Shape::Nulls:
      return library ? filled(R"({"collection":[{"img":{"platePat":[)", "null", ",", "]}}]}", bytes)
                     : filled(R"({"img":{"platePat":[)", "null", ",", "]}}", bytes);
    case Shape::SmallNumbers:
      return library ? filled(R"({"collection":[{"img":{"curve":[)", "[0,0]", ",", "]}}]}", bytes)
                     : filled(R"({"img":{"curve":[)", "[0,0]", ",", "]}}", bytes);
    case Shape::Deep: return deep(bytes);
    case Shape::Written: return written_library(bytes);
  }
  return {};
}

// Reads the file of `kind` in `dir` as the program does; false when it was refused.
bool read_as_the_program(Kind kind, const fs::path& dir) {
  switch (kind) {
    case Kind::Library: return store::read_collection(dir).ok();
    case Kind::LastState: return store::load_last_state(dir).has_value();
    case Kind::Project: {
      const auto text = store::read_text(dir / "project.json", store::kMaxProjectBytes);
      if (!text) return false;
      bool crowded = false;
      return quorvane_core::params::read_project(
                 *text, quorvane_core::json::allowance_for(store::kMaxProjectBytes), &crowded)
          .ok();
    }
  }
  return false;
}

const char* file_name(Kind kind) {
  switch (kind) {
    case Kind::Library: return "presets.json";
    case Kind::Project: return "project.json";
    case Kind::LastState: return "last-state.json";
  }
  return "";
}

void BM_ReadAtTheBound(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const auto shape = static_cast<Shape>(state.range(1));
  const auto made = shell::private_temp_dir("quorvane-bench-user-files-");
  if (!made) return state.SkipWithError("no temporary folder");
  const fs::path dir = *made;
  std::uint64_t size = 0;
  {
    const std::string text = text_of(kind, shape);
    size = text.size();
    std::ofstream(dir / file_name(kind), std::ios::binary) << text;
  }
  double ms = 0.0;
  std::size_t peak = 0;
  bool refused = false;
  for (auto _ : state) {
    const heap_peak::PeakScope scope;
    const auto t0 = Clock::now();
    refused = !read_as_the_program(kind, dir);
    ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    peak = scope.extra();
  }
  fs::remove_all(dir);
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
  state.counters["ms"] = ms;
  state.counters["ms_per_10MB"] = ms / (static_cast<double>(size) / 10e6);
  state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_x_bound"] = static_cast<double>(peak) / static_cast<double>(bound_of(kind));
  state.counters["refused"] = refused ? 1.0 : 0.0;
}

void shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "shape"});
  for (const Kind kind : {Kind::Library, Kind::Project, Kind::LastState}) {
    for (const Shape shape : {Shape::EmptyRecords, Shape::Nulls, Shape::SmallNumbers, Shape::Deep}) {
      b->Args({static_cast<int>(kind), static_cast<int>(shape)});
    }
  }
  b->Args({static_cast<int>(Kind::Library), static_cast<int>(Shape::Written)});
}
BENCHMARK(BM_ReadAtTheBound)->Apply(shapes)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ImportFortyThousandPresets(benchmark::State& state) {
  const std::shared_ptr<gpu::Gpu> gpu = gpu::Gpu::headless();
  if (!gpu) return state.SkipWithError("no headless GL 4.5 context");
  constexpr std::size_t count = 40000;
  const std::string text = test::many_presets(count);
  double import_ms = 0.0, queue_ms = 0.0, write_ms = 0.0, start_ms = 0.0;
  std::size_t kept = 0;
  for (auto _ : state) {
    HeadlessDesk desk;
    const std::unique_ptr<SettledRun> run = settled_run(gpu, desk.platform, "quorvane-bench-import-", state);
    if (!run) return;
    shell::App& app = *run->app;
    const fs::path file = run->dirs.out / "import.json";
    std::ofstream(file, std::ios::binary) << text;
    desk.platform.open_answers.push_back({file});
    app.actions.push_back(shell::AppAction{shell::AppAction::ImportCollection{}});
    shell::WindowCommands commands;
    auto t0 = Clock::now();
    app.run_actions(commands);
    import_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    kept = app.user_presets.size();
    t0 = Clock::now();
    app.tick(commands);
    queue_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    t0 = Clock::now();
    app.user_file_writer.finish();
    write_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    t0 = Clock::now();
    const auto read = store::read_collection(run->dirs.home);
    start_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!read || read->size() != kept) return state.SkipWithError("the library did not read back whole");
  }
  state.counters["import_ms"] = import_ms;
  state.counters["queue_ms"] = queue_ms;
  state.counters["write_ms"] = write_ms;
  state.counters["start_ms"] = start_ms;
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["left_out"] = static_cast<double>(count - kept);
}
BENCHMARK(BM_ImportFortyThousandPresets)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
