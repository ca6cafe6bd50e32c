/*
 * Builds the threshold tile of one pattern setting, choosing the route by pattern mode. Blue noise
 * makes its thresholds directly at the cell scale and keeps no field. Custom cells,
 * reaction-diffusion and the CPU generators first yield a `Field`, which `build_tile` turns into
 * the tile; the field is kept shared beside it. Reaction-diffusion sizes its grid, picks the CPU
 * or GPU path and runs its steps through `run_batches`, which checks the cancel flag and stores
 * progress between batches.
 */
#include "app/engine/pattern_tile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "app/gpu/passes.h"
#include "core/bluenoise.h"
#include "core/build_tile.h"
#include "core/cpu_field.h"
#include "core/pattern_mode.h"
#include "core/rd.h"

namespace quorvane::engine {
namespace {

namespace rd = quorvane_core::rd;
using quorvane_core::fail;
using quorvane_core::params::pattern_mode;
using quorvane_core::params::PatternMode;

constexpr const char* kCancelled = "annulé";

// Grid sides and step count of one reaction-diffusion run, from the tile size and `pat.time`.
struct Grid {
  std::size_t w;
  std::size_t h;
  std::size_t steps;
};

Grid rd_grid(const PatParams& pat) {
  return {rd::grid_side(pat.w, pat.size), rd::grid_side(pat.h, pat.size), rd::sim_steps(pat.time)};
}

// When cancelled, `done` is false and the partly advanced plane is returned, which `rd_field`
// discards.
std::vector<float> run_on_cpu(const PatParams& pat, const Grid& g, const std::atomic<bool>& cancel,
                              std::atomic<std::uint32_t>& progress, bool& done) {
  rd::Planes planes = rd::start_planes(g.w, g.h, pat.seed, pat.seeds, pat.noise);
  const rd::Rates rates{pat.F, pat.K, pat.Dv};
  done = run_batches(g.steps, cancel, progress, [&](std::size_t n) { rd::advance(planes, n, rates); });
  return std::move(planes.v);
}

// The state ping-pongs between two Rg32Float targets, one Sim pass per step, and is read back only
// when every step has run.
std::vector<float> run_on_gpu(gpu::Gpu& gpu, const PatParams& pat, const Grid& g, const std::atomic<bool>& cancel,
                              std::atomic<std::uint32_t>& progress, bool& done) {
  const auto gw = static_cast<std::uint32_t>(g.w);
  const auto gh = static_cast<std::uint32_t>(g.h);
  std::array<gpu::GpuTexture, 2> state{gpu.create_target(gw, gh, gpu::TextureFormat::Rg32Float),
                                       gpu.create_target(gw, gh, gpu::TextureFormat::Rg32Float)};
  const std::vector<float> start = rd::init_rd(g.w, g.h, pat.seed, pat.seeds, pat.noise);
  std::vector<std::uint8_t> bytes(start.size() * sizeof(float));
  std::memcpy(bytes.data(), start.data(), bytes.size());
  gpu.write_texture(state[0], bytes);

  // each pass carries its own copy of the record, so concurrent jobs never share one
  const gpu::SimUniform uniform{{static_cast<float>(gw), static_cast<float>(gh)}, pat.F, pat.K, 1.0f, pat.Dv,
                                0.0f, 0.0f};
  // After 3 steps `read` is 1: state[1] holds the latest state.
  std::size_t read = 0;  // the next step reads state[read] and writes the other
  done = run_batches(g.steps, cancel, progress, [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      gpu.run_pass<gpu::PassKind::Sim>(uniform, std::span(&state[read], 1), {}, state[1 - read]);
      read = 1 - read;
    }
    // wait until the GPU thread has taken the batch, so progress follows the work and
    // a cancel stops what has not been queued yet
    gpu.fence(state[read]).get();
  });
  // A cancelled run skips the readback; `rd_field` then fails.
  if (!done) return {};
  return gpu::readback_odd_words(gpu.readback(state[read]), g.w * g.h);
}

}  // namespace

RdPath rd_path_for(std::string_view forced, std::string_view renderer) {
  if (forced == "cpu") return RdPath::Cpu;
  if (forced == "gpu") return RdPath::Gpu;
  // A substring match, so any renderer string containing one of these names takes the CPU; a
  // forced value is checked first and overrides it.
  for (const std::string_view soft : {"llvmpipe", "softpipe", "swrast"}) {
    if (renderer.find(soft) != std::string_view::npos) return RdPath::Cpu;
  }
  return RdPath::Gpu;
}

RdPath rd_path(const gpu::Gpu& gpu) {
  // An unset variable counts as empty, which leaves the choice to the renderer.
  const char* forced = std::getenv("QUORVANE_RD");
  return rd_path_for(forced != nullptr ? forced : "", gpu.renderer());
}

bool run_batches(std::size_t steps, const std::atomic<bool>& cancel, std::atomic<std::uint32_t>& progress,
                 const std::function<void(std::size_t)>& run) {
  std::size_t done = 0;
  // With 0 steps the loop never runs: true, progress untouched, no division by zero. With 250
  // steps the batches are 100, 100 and 50, and progress reads 40, 80, then 100.
  while (done < steps) {
    if (cancel.load()) return false;
    const std::size_t n = std::min(steps - done, rd_batch_steps);
    run(n);
    done += n;
    progress.store(static_cast<std::uint32_t>(done * 100 / steps));
  }
  return true;
}

Result<Field> rd_field(gpu::Gpu* gpu, const PatParams& pat, const std::atomic<bool>& cancel,
                       std::atomic<std::uint32_t>& progress, RdPath path) {
  const Grid g = rd_grid(pat);
  bool done = false;
  // Without a `gpu` the CPU path runs even when `path` asks for the GPU.
  std::vector<float> v = path == RdPath::Gpu && gpu != nullptr ? run_on_gpu(*gpu, pat, g, cancel, progress, done)
                                                                : run_on_cpu(pat, g, cancel, progress, done);
  if (!done) return fail(kCancelled);
  // The last value is the tile width per grid cell, e.g. a 120-wide tile on a 60-wide grid gives
  // 2.
  return Field{std::move(v), std::string(), g.w, g.h, static_cast<float>(pat.w) / static_cast<float>(g.w)};
}

Result<PatternTile> pattern_tile(gpu::Gpu& gpu, const PatParams& pat, const CustomCells* custom,
                                 const std::atomic<bool>& cancel, std::atomic<std::uint32_t>& progress,
                                 float cell_scale, Gate* rd_gate) {
  const std::string& mode = pat.mode;
  const PatternMode kind = pattern_mode(pat);
  if (kind == PatternMode::BlueNoise) {
    // Each side is held to 8..160, so a 200-wide pattern gives a 160-wide tile.
    const std::size_t w = std::clamp<std::uint32_t>(pat.w, 8, 160);
    const std::size_t h = std::clamp<std::uint32_t>(pat.h, 8, 160);
    std::vector<float> thresholds =
        quorvane_core::bluenoise::void_and_cluster(w, h, pat.seed, std::fmax(pat.bn.sigma, 0.5f));
    // the renderer applies the whole scale: blue noise is never resampled
    return PatternTile{Tile{std::move(thresholds), "void-and-cluster", w, h, cell_scale, cell_scale}, mode, nullptr};
  }

  std::optional<Field> field;
  if (kind == PatternMode::Custom) {
    if (custom == nullptr || !custom->values) return fail("aucun motif personnalisé");
    field = Field{*custom->values, std::string(), custom->w, custom->h, 1.0f};
  } else if (kind == PatternMode::ReactionDiffusion) {
    // The gate's place lives only in this block: it is held during the simulation and released
    // before `build_tile` runs.
    const std::optional<Gate::Pass> pass =
        rd_gate != nullptr ? rd_gate->enter(&cancel) : std::optional<Gate::Pass>();
    // With a gate, no pass means the wait was cancelled.
    if (rd_gate != nullptr && !pass) return fail(kCancelled);
    Result<Field> f = rd_field(&gpu, pat, cancel, progress, rd_path(gpu));
    if (!f) return fail(f.error());
    field = std::move(*f);
  } else {
    field = quorvane_core::cpu_field(pat);
    if (!field) return fail("mode inconnu : " + mode);
  }
  // Shared and const, so a later rebuild at another scale can use the field without copying it.
  auto shared = std::make_shared<const Field>(std::move(*field));
  Tile tile = quorvane_core::build_tile(*shared, pat, false, mode, cell_scale);
  return PatternTile{std::move(tile), mode, std::move(shared)};
}

}  // namespace quorvane::engine
