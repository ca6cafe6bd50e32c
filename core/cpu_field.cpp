/*
 * Generates the continuous field of a pattern on the CPU. It dispatches on the pattern mode to the
 * lines, rocker, spiral, AM or reaction-diffusion generator, then wraps the values with a status
 * text, the sides and a scale. Modes without a CPU generator give nothing.
 */
#include "core/cpu_field.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/am.h"
#include "core/lines.h"
#include "core/pattern_mode.h"
#include "core/rd.h"
#include "core/rocker.h"
#include "core/spirals.h"

namespace quorvane_core {

std::optional<Field> cpu_field(const params::PatParams& pat, std::optional<std::size_t> step_cap) {
  // Requested sides are clamped to 8 through kMaxTileSide; AM ignores them and reports its own
  // size.
  const std::size_t W = std::clamp<std::size_t>(pat.w, 8, kMaxTileSide);
  const std::size_t H = std::clamp<std::size_t>(pat.h, 8, kMaxTileSide);
  const params::PatternMode mode = params::pattern_mode(pat);
  if (mode == params::PatternMode::Lines) {
    lines::LinesField f = lines::lines_field(W, H, pat.ln, pat.seed);
    return Field{std::move(f.values), lines::lines_status(f.count), W, H, 1.0f};
  }
  if (mode == params::PatternMode::Rocker) {
    rocker::RockerField f = rocker::rocker_field(W, H, pat.bc, pat.seed);
    return Field{std::move(f.values), std::to_string(f.passes) + " passages", W, H, 1.0f};
  }
  if (mode == params::PatternMode::Spirals) {
    spirals::SpiralField f = spirals::spirals_field(W, H, pat.sp, pat.seed);
    return Field{std::move(f.values), std::to_string(f.count) + " spirales", W, H, 1.0f};
  }
  if (mode == params::PatternMode::Am) {
    am::AmField f = am::am_field(pat.am);
    return Field{std::move(f.values), pat.am.shape, f.w, f.h, 1.0f};
  }
  if (mode == params::PatternMode::ReactionDiffusion) {
    // Reaction-diffusion runs on its own grid; the field scale W / gw tells the tile builder how
    // far to enlarge it back to the requested width.
    const std::size_t gw = rd::grid_side(W, pat.size);
    const std::size_t gh = rd::grid_side(H, pat.size);
    std::size_t steps = rd::sim_steps(pat.time);
    // A cap only shortens the run, never lengthens it.
    if (step_cap) steps = std::min(steps, *step_cap);
    std::vector<float> v = rd::simulate_cpu(gw, gh, pat.seed, steps, pat.seeds, pat.noise, pat.F, pat.K, pat.Dv);
    return Field{std::move(v), std::string(), gw, gh, static_cast<float>(W) / static_cast<float>(gw)};
  }
  return std::nullopt;
}

}  // namespace quorvane_core
