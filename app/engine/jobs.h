#pragma once
// Background jobs that build threshold tiles, and the intake of their results. Every
// job runs on a new, named, detached thread with copies of its inputs, sends exactly
// one `EngineMsg` on the result channel and ends. The interface thread drains the
// channel once per frame and hands each message to the document with the same id,
// which installs it only when its generation is the one the document awaits, so
// results of superseded jobs are dropped whatever order they arrive in.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/doc/doc.h"
#include "app/engine/channel.h"
#include "app/engine/gate.h"
#include "app/engine/pattern_tile.h"
#include "app/gpu/gpu.h"

namespace quorvane::engine {

// The kind of a job and of its message.
enum class JobKind : std::uint8_t {
  Pattern = 0,  // the full pattern tile
  Retile = 1,   // the tile rebuilt from the kept field at a new scale
  Flow = 2,     // the flow-line tile of the image
  Plate = 3,    // the tile of one pattern slot
};

// The one message a job sends back.
struct EngineMsg {
  JobKind kind = JobKind::Pattern;
  std::size_t slot = 0;  // pattern slot 0 to 4 (plate jobs)
  std::string mode;      // generator of the built tile; empty on error
  std::string key;       // the job's key (flow and plate jobs)
  std::optional<Tile> tile;
  std::optional<std::string> err;  // the error of a failed job
  std::uint64_t doc = 0;           // id of the document the job works for
  std::uint64_t gen = 0;           // the job's generation
  std::shared_ptr<const Field> field;  // what the tile was built from, to rebuild it at another scale
};

// Starts `body` on a new detached thread named `name`; false when no thread could be
// started (then `body` never runs).
using Launcher = std::function<bool(const std::string& name, std::function<void()> body)>;

// The launcher of the program: the system sees the first 15 bytes of the name (its
// limit), logs see it whole.
bool launch_thread(const std::string& name, std::function<void()> body);

// Runs `work` (called once, perhaps move-only) on a thread of `launch` named `name`,
// its result in the future; on the calling thread when no thread can be started.
template <class T, class Work>
std::future<T> off_thread(const Launcher& launch, const std::string& name, Work work) {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> result = promise->get_future();
  auto task = std::make_shared<Work>(std::move(work));
  const std::function<void()> body = [promise, task] { promise->set_value((*task)()); };
  if (!launch(name, body)) body();
  return result;
}

// Threads started by `launch_thread` whose body has not returned. A process that ends
// while some run must end without tearing down the libraries they use.
std::size_t running_workers();

// The name the system is given for a thread named `name`: its first 15 bytes.
std::string os_thread_name(std::string_view name);

// Reaction-diffusion jobs that may run at once (pattern, plate and thumbnail jobs
// together); the others wait their turn.
inline constexpr std::size_t max_rd_jobs = 2;

// What the job starters share: the sending end of the result channel, the GPU, the
// generation counter of all jobs, and the gate of reaction-diffusion runs. Lives on
// the interface thread.
struct EngineHandles {
  Sender<EngineMsg> sender;
  std::shared_ptr<gpu::Gpu> gpu;
  std::uint64_t next_gen = 1;  // incremented before every job start: the first job gets 2
  std::shared_ptr<Gate> rd_gate = std::make_shared<Gate>(max_rd_jobs);
  Launcher launch = launch_thread;
  // What a job whose thread cannot start fails with. The engine knows no language: the
  // shell gives it as a reason to be put into the interface's words.
  std::string no_thread = "not enough memory or resources to start a worker";
  // What a job that runs out of memory on its thread fails with, given the same way.
  std::string no_memory = "not enough memory";
};

// Handles over a new result channel, and its receiving end.
std::pair<EngineHandles, Receiver<EngineMsg>> make_engine(std::shared_ptr<gpu::Gpu> gpu);

// ---------------------------------------------------------------------------
// Job bodies: what each job's thread runs, callable on any thread but the GPU's.

// The full pattern tile (thread "quorvane-pattern").
EngineMsg pattern_job(gpu::Gpu& gpu, std::uint64_t doc, std::uint64_t gen, const PatParams& pat,
                      const CustomCells* custom, const std::atomic<bool>& cancel,
                      std::atomic<std::uint32_t>& progress, float scale, Gate* rd_gate);
// The tile rebuilt from a kept field at `scale` (thread "quorvane-tile"); cannot fail.
EngineMsg tile_job(std::uint64_t doc, std::uint64_t gen, const PatParams& pat, std::shared_ptr<const Field> field,
                   std::string mode, float scale);
// The flow-line field of a w x h luminance image and its tile (thread "quorvane-flow").
EngineMsg flow_job(std::uint64_t doc, std::uint64_t gen, const PatParams& pat, std::span<const float> luma,
                   std::size_t w, std::size_t h, std::string key, float scale, float angle);
// The tile of pattern slot `slot` (thread "quorvane-plate").
EngineMsg plate_job(gpu::Gpu& gpu, std::uint64_t doc, std::uint64_t gen, std::size_t slot, std::string key,
                    const PatParams& pat, const std::atomic<bool>& cancel, float scale, Gate* rd_gate);

// The document's custom tile as a pattern job takes it: a copy of its cells, shared
// read-only with the job; none without a custom tile.
std::optional<CustomCells> custom_cells(const doc::Doc& doc);

// ---------------------------------------------------------------------------
// Job starters, on the interface thread. Each takes the next generation, starts the
// job and returns the generation. A thread that cannot be started sends its job's
// failure (`EngineHandles::no_thread`) through the channel like any other result.

std::uint64_t spawn_pattern_worker(EngineHandles& engine, std::uint64_t doc, PatParams pat,
                                   std::optional<CustomCells> custom, std::shared_ptr<std::atomic<bool>> cancel,
                                   std::shared_ptr<std::atomic<std::uint32_t>> progress, float scale);
std::uint64_t spawn_tile_worker(EngineHandles& engine, std::uint64_t doc, PatParams pat,
                                std::shared_ptr<const Field> field, std::string mode, float scale);
std::uint64_t spawn_flow_worker(EngineHandles& engine, std::uint64_t doc, PatParams pat, std::vector<float> luma,
                                std::size_t w, std::size_t h, std::string key, float scale, float angle);

// The key of a slot's tile: the compact JSON of its pattern with the document's seed,
// "|", and the cell size with four decimals.
std::string plate_key(const PatParams& pat, std::int64_t seed, float cell);

// Starts the plate jobs the document's five pattern slots need and clears the slots
// that need none (asking for a render). Slots 0 to 3 follow `platePat` for the ink
// plates; slot 4 follows `zonePat` while zones are on. Generators "fl", "ed" and "cu"
// get no slot tile. A job whose slot has moved on to another key, or was cleared, has
// its cancel flag set.
void update_plate_workers(EngineHandles& engine, doc::Doc& doc, std::uint32_t max_side);

// ---------------------------------------------------------------------------
// Results, on the interface thread.

// Installs `msg` into `doc` when the document awaits its generation for its kind; true
// when a tile was installed (the document then needs a render). A pattern or tile
// job's error is logged as "motif : {}" and keeps the old tile.
bool accept_result(gpu::Gpu& gpu, doc::Doc& doc, EngineMsg msg);

// Uploads `tile` and makes it the main tile, changing nothing else of the document;
// for renders that build their tiles on their own thread.
void install_tile(gpu::Gpu& gpu, doc::Doc& doc, std::shared_ptr<const Field> field, Tile tile, bool is_flow,
                  std::string mode);

}  // namespace quorvane::engine
