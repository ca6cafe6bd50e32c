/*
 * Runs tile-building work on detached worker threads and folds the results back into a document.
 * Each spawn takes a fresh generation, starts a named thread through engine.launch, and the job's
 * EngineMsg is sent over the engine's channel. accept_result then drops any message whose
 * generation no longer matches what the document waits for, and otherwise uploads the tile and
 * installs it as the main tile or a plate slot's tile. update_plate_workers keeps each slot's job
 * in step with its pattern, cancelling superseded jobs through shared flags.
 */
#include "app/engine/jobs.h"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/engine/render.h"
#include "app/gpu/log.h"
#include "core/build_tile.h"
#include "core/flow.h"
#include "core/params_json.h"
#include "core/pattern_mode.h"
#include "core/output.h"
#include "core/plates.h"

namespace quorvane::engine {
namespace {

using quorvane_core::params::ImgParams;
using quorvane_core::params::ink_plate_count;
using quorvane_core::params::pattern_mode;
using quorvane_core::params::pattern_mode_text;
using quorvane_core::params::PatternMode;
using quorvane_core::params::screens_from_image;

// Builds a message that carries only an error and no tile, so accept_result installs nothing from
// it.
EngineMsg failed(JobKind kind, std::uint64_t doc, std::uint64_t gen, std::size_t slot, std::string key,
                 std::string err) {
  EngineMsg m;
  m.kind = kind;
  m.slot = slot;
  m.key = std::move(key);
  m.err = std::move(err);
  m.doc = doc;
  m.gen = gen;
  return m;
}

// Starts a job whose thread runs `job` and sends its message. A job that throws (out of
// memory on a huge tile) sends `failure` with the reason instead, and a thread that
// cannot start sends it at once: the document hears back either way, and the program,
// with the user's unsaved work, goes on.
void start(EngineHandles& engine, const std::string& name, EngineMsg failure, std::function<EngineMsg()> job) {
  const Sender<EngineMsg> sender = engine.sender;
  // failure is copied here because the thread takes this copy while the original is still needed
  // below if the thread never starts.
  EngineMsg on_error = failure;
  const bool started = engine.launch(name, [sender, on_error = std::move(on_error), job = std::move(job),
                                            no_memory = engine.no_memory]() mutable {
    std::optional<EngineMsg> msg;
    try {
      msg.emplace(job());
    } catch (const std::bad_alloc&) {
      // Said as memory, never as the exception's own name.
      on_error.err = std::move(no_memory);
    } catch (const std::length_error&) {  // a size past what a container can hold
      on_error.err = std::move(no_memory);
    } catch (const std::exception& e) {
      // Copying what() into the string can itself run out of memory; in that case the memory
      // message is used instead.
      try {
        on_error.err = e.what();
      } catch (const std::exception&) {
        on_error.err = std::move(no_memory);
      }
    }
    // A send that finds no memory loses the message, not the program.
    try {
      // Each job that ran sends exactly one message: its result or on_error.
      sender.send(msg ? std::move(*msg) : std::move(on_error));
    } catch (const std::exception&) {
    }
  });
  // Here the thread never ran, so the failure is sent from the caller's thread.
  if (!started) {
    failure.err = engine.no_thread;
    sender.send(std::move(failure));
  }
}

std::uint64_t next_gen(EngineHandles& engine) {
  // Each call returns one more than the last, so every job gets its own generation, and a result
  // is accepted only while its generation is the one stored for it.
  engine.next_gen += 1;
  return engine.next_gen;
}

EngineMsg from_pattern_tile(JobKind kind, std::uint64_t doc, std::uint64_t gen, std::size_t slot, std::string key,
                            Result<PatternTile> r) {
  // A failed build becomes an error message with the same doc, generation, slot and key.
  if (!r) return failed(kind, doc, gen, slot, std::move(key), r.error());
  EngineMsg m;
  m.kind = kind;
  m.slot = slot;
  m.mode = std::move(r->mode);
  m.key = std::move(key);
  m.tile = std::move(r->tile);
  m.doc = doc;
  m.gen = gen;
  m.field = std::move(r->field);
  return m;
}

void clear_slot(doc::PatternSlot& slot) {
  // The flag is set before the slot is reset. The running job holds its own shared copy of the
  // flag, so it still sees the cancel after the slot lets go.
  if (slot.cancel) slot.cancel->store(true);
  slot = doc::PatternSlot{};
}

const PatParams* slot_pattern(const ImgParams& img, std::size_t k) {
  if (k < doc::zone_slot) {
    // Plates past the inked count, or without an entry, have no pattern of their own.
    if (k < ink_plate_count(img) && k < img.platePat.size() && img.platePat[k]) return &*img.platePat[k];
    return nullptr;
  }
  // The zone slot takes pattern B, but only while zones are not "off".
  if (img.zonePat && img.zoneMode != "off") return &*img.zonePat;
  return nullptr;
}

}  // namespace

// Truncated to 15 characters, because Linux thread names hold 16 bytes including the terminator.
std::string os_thread_name(std::string_view name) { return std::string(name.substr(0, 15)); }

namespace {

std::atomic<std::size_t> running_count{0};

// Counts one running worker for its lifetime.
struct RunningWorker {
  RunningWorker() { running_count.fetch_add(1); }
  ~RunningWorker() { running_count.fetch_sub(1); }
  RunningWorker(const RunningWorker&) = delete;
  RunningWorker& operator=(const RunningWorker&) = delete;
};

}  // namespace

bool launch_thread(const std::string& name, std::function<void()> body) {
  // A thread the system refuses, or whose start finds no memory, is not started: the
  // caller runs its work itself or says it failed.
  try {
    // Counted before the thread exists, so the caller sees it running at once.
    auto running = std::make_unique<RunningWorker>();
    // If the std::thread constructor throws, the lambda holding the counter is destroyed and the
    // count drops back. Otherwise the count drops when the thread's lambda is destroyed after body
    // returns.
    std::thread([name, body = std::move(body), running = std::move(running)] {
      pthread_setname_np(pthread_self(), os_thread_name(name).c_str());
      body();
    }).detach();
    return true;
  } catch (const std::system_error& e) {
    gpu::engine_log()->warn("{} : {}", name, e.what());
  } catch (const std::bad_alloc&) {
    gpu::engine_log()->warn("{} : not enough memory to start it", name);
  }
  return false;
}

// A snapshot that may change as soon as it is read.
std::size_t running_workers() { return running_count.load(); }

std::pair<EngineHandles, Receiver<EngineMsg>> make_engine(std::shared_ptr<gpu::Gpu> gpu) {
  auto [sender, receiver] = make_channel<EngineMsg>();
  // Only the sender and the GPU are set here; the caller keeps the receiver to read the messages.
  return {EngineHandles{std::move(sender), std::move(gpu)}, std::move(receiver)};
}

EngineMsg pattern_job(gpu::Gpu& gpu, std::uint64_t doc, std::uint64_t gen, const PatParams& pat,
                      const CustomCells* custom, const std::atomic<bool>& cancel,
                      std::atomic<std::uint32_t>& progress, float scale, Gate* rd_gate) {
  // Pattern results always use slot 0 and an empty key.
  return from_pattern_tile(JobKind::Pattern, doc, gen, 0, std::string(),
                           pattern_tile(gpu, pat, custom, cancel, progress, scale, rd_gate));
}

EngineMsg tile_job(std::uint64_t doc, std::uint64_t gen, const PatParams& pat, std::shared_ptr<const Field> field,
                   std::string mode, float scale) {
  EngineMsg m;
  m.kind = JobKind::Retile;
  // Rebuilds the tile from an existing field without generating a new one; this call passes false
  // where flow_job passes true.
  m.tile = quorvane_core::build_tile(*field, pat, false, mode, scale);
  m.mode = std::move(mode);
  m.doc = doc;
  m.gen = gen;
  m.field = std::move(field);
  return m;
}

EngineMsg flow_job(std::uint64_t doc, std::uint64_t gen, const PatParams& pat, std::span<const float> luma,
                   std::size_t w, std::size_t h, std::string key, float scale, float angle) {
  namespace flow = quorvane_core::flow;
  // scale and angle shape the w x h field. The tile is then built from that field at scale 1.
  auto field = std::make_shared<const Field>(flow::to_field(flow::field(luma, w, h, pat.fl, scale, angle), w, h));
  EngineMsg m;
  m.kind = JobKind::Flow;
  m.mode = pattern_mode_text(PatternMode::Flow);
  m.key = std::move(key);
  m.tile = quorvane_core::build_tile(*field, pat, true, m.mode, 1.0f);
  m.doc = doc;
  m.gen = gen;
  m.field = std::move(field);
  return m;
}

EngineMsg plate_job(gpu::Gpu& gpu, std::uint64_t doc, std::uint64_t gen, std::size_t slot, std::string key,
                    const PatParams& pat, const std::atomic<bool>& cancel, float scale, Gate* rd_gate) {
  std::atomic<std::uint32_t> progress{0};  // nobody reads a plate job's progress
  return from_pattern_tile(JobKind::Plate, doc, gen, slot, std::move(key),
                           pattern_tile(gpu, pat, nullptr, cancel, progress, scale, rd_gate));
}

std::uint64_t spawn_pattern_worker(EngineHandles& engine, std::uint64_t doc, PatParams pat,
                                   std::optional<CustomCells> custom, std::shared_ptr<std::atomic<bool>> cancel,
                                   std::shared_ptr<std::atomic<std::uint32_t>> progress, float scale) {
  const std::uint64_t gen = next_gen(engine);
  // The failure message is built up front with an empty error, which start fills with the
  // exception text, the memory message or the thread message.
  start(engine, "quorvane-pattern", failed(JobKind::Pattern, doc, gen, 0, {}, ""),
        [gpu = engine.gpu, gate = engine.rd_gate, doc, gen, pat = std::move(pat), custom = std::move(custom),
         cancel = std::move(cancel), progress = std::move(progress), scale] {
          return pattern_job(*gpu, doc, gen, pat, custom ? &*custom : nullptr, *cancel, *progress, scale,
                             gate.get());
        });
  // The caller stores this generation, and only a result carrying it is accepted.
  return gen;
}

std::uint64_t spawn_tile_worker(EngineHandles& engine, std::uint64_t doc, PatParams pat,
                                std::shared_ptr<const Field> field, std::string mode, float scale) {
  const std::uint64_t gen = next_gen(engine);
  start(engine, "quorvane-tile", failed(JobKind::Retile, doc, gen, 0, {}, ""),
        [doc, gen, pat = std::move(pat), field = std::move(field), mode = std::move(mode), scale] {
          return tile_job(doc, gen, pat, field, mode, scale);
        });
  return gen;
}

std::uint64_t spawn_flow_worker(EngineHandles& engine, std::uint64_t doc, PatParams pat, std::vector<float> luma,
                                std::size_t w, std::size_t h, std::string key, float scale, float angle) {
  const std::uint64_t gen = next_gen(engine);
  start(engine, "quorvane-flow", failed(JobKind::Flow, doc, gen, 0, key, ""),
        [doc, gen, pat = std::move(pat), luma = std::move(luma), w, h, key, scale, angle] {
          return flow_job(doc, gen, pat, luma, w, h, key, scale, angle);
        });
  return gen;
}

std::optional<CustomCells> custom_cells(const doc::Doc& doc) {
  if (!doc.custom_tile) return std::nullopt;
  const doc::UserTile& t = *doc.custom_tile;
  // The cells are copied into a shared vector, so the worker reads its own copy even if the
  // document's tile later changes.
  return CustomCells{t.w, t.h, std::make_shared<const std::vector<float>>(t.cells)};
}

std::string plate_key(const PatParams& pat, std::int64_t seed, float cell) {
  PatParams keyed = pat;
  // The pattern's own seed is replaced by the document's. As a result, patterns that differ only
  // in their seed share a key, while a change of the document seed or of the cell size changes
  // every key.
  keyed.seed = seed;
  std::string key = quorvane_core::json::to_compact(keyed);
  key += '|';
  quorvane_core::output::append_fixed(key, cell, 4);
  return key;
}

void update_plate_workers(EngineHandles& engine, doc::Doc& doc, std::uint32_t max_side) {
  const ImgParams& img = doc.state.img;
  const float cell = cell_size(doc, max_side);
  for (std::size_t k = 0; k < doc::slot_count; ++k) {
    doc::PatternSlot& slot = doc.slots[k];
    const PatParams* pat = slot_pattern(img, k);
    // Without a pattern of its own (or with one that has no tile of its own), the plate
    // is screened with the main tile. A job still in flight is cleared too, so that its
    // tile never lands in a slot that has moved on.
    if (pat == nullptr || screens_from_image(pattern_mode(*pat)) || pattern_mode(*pat) == PatternMode::Custom) {
      // Only a slot that holds something is cleared, so idle slots never ask for a render.
      if (slot.tex || slot.pending) {
        clear_slot(slot);
        doc.needs_render = true;
      }
      continue;
    }
    std::string key = plate_key(*pat, doc.state.pat.seed, cell);
    // A job for this exact key is already in flight, so nothing new starts.
    if (slot.pending == key) continue;
    // a job for another key is superseded: its tile must not replace the one wanted
    if (slot.pending) {
      if (slot.cancel) slot.cancel->store(true);
      slot.pending.reset();
      slot.cancel.reset();
    }
    if (slot.tex && slot.key == key) continue;
    // Any older texture stays in the slot and keeps screening until this job's tile is accepted.
    PatParams job_pat = *pat;
    // The job uses the document seed, which matches the key.
    job_pat.seed = doc.state.pat.seed;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const std::uint64_t gen = next_gen(engine);
    start(engine, "quorvane-plate", failed(JobKind::Plate, doc.id, gen, k, key, ""),
          [gpu = engine.gpu, gate = engine.rd_gate, id = doc.id, gen, k, key, pat = std::move(job_pat), cancel,
           cell] { return plate_job(*gpu, id, gen, k, key, pat, *cancel, cell, gate.get()); });
    slot.gen = gen;
    slot.pending = std::move(key);
    slot.cancel = std::move(cancel);
  }
}

bool accept_result(gpu::Gpu& gpu, doc::Doc& doc, EngineMsg msg) {
  std::optional<doc::TileInputs> inputs;
  switch (msg.kind) {
    case JobKind::Pattern:
    case JobKind::Retile:
      // Pattern and Retile results must match the document's single pending job; a stale result is
      // dropped and leaves the current job untouched.
      if (!doc.job || doc.job->gen != msg.gen) return false;
      // The job's inputs move to the new main tile, and the job is cleared even when the result
      // carries an error.
      inputs = std::move(doc.job->inputs);
      doc.job.reset();
      // Only main-pattern errors are logged and kept for display; flow and plate errors stop
      // silently below.
      if (msg.err) {
        gpu::engine_log()->warn("motif : {}", *msg.err);
        doc.pattern_error = std::move(msg.err);
        return false;
      }
      break;
    case JobKind::Flow:
      if (!doc.flow_job_key || doc.flow_job_gen != msg.gen) return false;
      doc.flow_job_key.reset();
      break;
    case JobKind::Plate: {
      if (msg.slot >= doc::slot_count) return false;
      doc::PatternSlot& slot = doc.slots[msg.slot];
      // A plate result must match both the slot's pending key and its generation; a cleared slot
      // has no pending key, so late tiles are dropped.
      if (!slot.pending || slot.gen != msg.gen) return false;
      slot.pending.reset();
      slot.cancel.reset();
      break;
    }
  }
  // A message that passed the checks but has an error or no tile has still freed its pending state
  // above.
  if (msg.err || !msg.tile) return false;

  auto tile = std::make_shared<const Tile>(std::move(*msg.tile));
  gpu::GpuTexture tex = tile_texture(gpu, tile);
  switch (msg.kind) {
    case JobKind::Pattern:
    case JobKind::Retile:
    case JobKind::Flow: {
      const bool is_flow = msg.kind == JobKind::Flow;
      // A flow tile's mode is always the flow mode text; other results keep the mode they carry.
      doc.main_tile = doc::MainTile{is_flow ? std::string(pattern_mode_text(PatternMode::Flow)) : std::move(msg.mode),
                                    tile->status, std::move(tex), tile,
                                    std::move(msg.field), is_flow, std::move(inputs)};
      if (is_flow) doc.flow_tile_key = std::move(msg.key);
      doc.pattern_error.reset();
      break;
    }
    case JobKind::Plate: {
      doc::PatternSlot& slot = doc.slots[msg.slot];
      slot.tex = std::move(tex);
      slot.tile = std::move(tile);
      slot.key = std::move(msg.key);
      break;
    }
  }
  doc.needs_render = true;
  return true;
}

void install_tile(gpu::Gpu& gpu, doc::Doc& doc, std::shared_ptr<const Field> field, Tile tile, bool is_flow,
                  std::string mode) {
  // Installs a tile built on the caller's thread as the main tile, with no generation check.
  // Unlike accept_result, it does not set needs_render and leaves the tile's inputs empty.
  auto shared = std::make_shared<const Tile>(std::move(tile));
  gpu::GpuTexture tex = tile_texture(gpu, shared);
  doc.main_tile = doc::MainTile{std::move(mode), shared->status, std::move(tex), shared, std::move(field), is_flow};
  doc.pattern_error.reset();
}

}  // namespace quorvane::engine
