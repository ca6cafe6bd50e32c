#pragma once
// The threshold tile of one pattern setting: the body of every pattern job. Blue noise
// is a tile already; the user's tile and the CPU pattern fields go through the
// threshold-tile builder; reaction-diffusion runs in batches that watch a cancel flag
// and report progress, on the GPU with the Sim pass or, on a software renderer, with
// the CPU simulation, which gives the same state there many times faster.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine/gate.h"
#include "app/gpu/gpu.h"
#include "core/field.h"
#include "core/params.h"
#include "core/result.h"

namespace quorvane::engine {

using quorvane_core::Field;
using quorvane_core::Result;
using quorvane_core::Tile;
using quorvane_core::params::PatParams;

// The cells of a user-made tile, shared read-only with the job.
struct CustomCells {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::shared_ptr<const std::vector<float>> values;  // w * h values in 0..1, row-major
};

// A built tile, the mode it was built for and the field it came from (none for blue
// noise), kept so that the tile can be rebuilt at another scale.
struct PatternTile {
  Tile tile;
  std::string mode;
  std::shared_ptr<const Field> field;
};

// Where the reaction-diffusion steps run.
enum class RdPath : std::uint8_t { Gpu, Cpu };

// The path for a QUORVANE_RD value ("cpu" or "gpu" force one; anything else leaves the
// choice to the renderer) and a GL renderer string: the CPU on Mesa's software
// renderers (llvmpipe, softpipe, swrast), else the GPU.
RdPath rd_path_for(std::string_view forced, std::string_view renderer);
// The path for this process's environment and `gpu`'s renderer.
RdPath rd_path(const gpu::Gpu& gpu);

// Steps per batch: cancellation and progress respond within one batch.
inline constexpr std::size_t rd_batch_steps = 100;

// Runs `steps` steps through `run` (called with the step count of each batch, at most
// rd_batch_steps), checking `cancel` before every batch and storing
// floor(done * 100 / steps) into `progress` after it. False when cancelled; a cancel
// set during the last batch is not seen.
bool run_batches(std::size_t steps, const std::atomic<bool>& cancel, std::atomic<std::uint32_t>& progress,
                 const std::function<void(std::size_t)>& run);

// The reaction-diffusion field of `pat` (mode "rd"), its grid from the tile size
// without the CPU generator's raise to 8; `gpu` is needed on the GPU path only.
// Fails with "annulé" when cancelled.
Result<Field> rd_field(gpu::Gpu* gpu, const PatParams& pat, const std::atomic<bool>& cancel,
                       std::atomic<std::uint32_t>& progress, RdPath path);

// The tile of `pat` at `cell_scale` (the document's cell size; 1 for thumbnails).
// Fails with "aucun motif personnalisé" (mode "cu" without `custom`), "mode inconnu :
// {mode}" or "annulé". A reaction-diffusion run first takes a place in `rd_gate`,
// when given, so that only so many run at once. Any thread but the GPU thread.
Result<PatternTile> pattern_tile(gpu::Gpu& gpu, const PatParams& pat, const CustomCells* custom,
                                 const std::atomic<bool>& cancel, std::atomic<std::uint32_t>& progress,
                                 float cell_scale, Gate* rd_gate = nullptr);

}  // namespace quorvane::engine
