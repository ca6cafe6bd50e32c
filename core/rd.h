#pragma once
// Gray-Scott reaction-diffusion on a torus: two concentrations u and v diffuse
// and react; the final v plane is the pattern field. The same model runs on
// the GPU; this is its CPU form and the shared start state.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quorvane_core::rd {

// Feed rate, kill rate and diffusion rate of v (the rate of u is fixed at 1).
struct Rates {
  float F = 0.046f;
  float K = 0.065f;
  float Dv = 0.5f;
  bool operator==(const Rates&) const = default;
};

// Largest simulation grid side, and the most steps a simulation runs. The
// work grows with grid cells x steps: the panels reach a 1024 x 1024 grid
// and 30000 steps, and that product is the budget. With the step bound at the
// panels' own, no grid a file may ask for runs past it, whichever path (CPU
// or GPU) simulates.
inline constexpr std::size_t kMaxGridSide = 1024;
inline constexpr std::size_t kMaxSteps = 30000;
inline constexpr double kCellStepBudget =
    static_cast<double>(kMaxGridSide) * static_cast<double>(kMaxGridSide) * static_cast<double>(kMaxSteps);

// Start state of a w x h grid: 2*w*h floats, (u, v) interleaved row-major.
// Discs of v (about `seeds` per 1500 cells) and random cells (`noise`), drawn
// from the seeded generator in a fixed order. Empty when w or h is 0.
std::vector<float> init_rd(std::size_t w, std::size_t h, std::int64_t seed, float seeds, float noise);

// A running simulation: the u and v planes of a w x h torus, row-major.
struct Planes {
  std::size_t w = 0;
  std::size_t h = 0;
  std::vector<float> u;
  std::vector<float> v;
};

// The start state of init_rd as separate planes.
Planes start_planes(std::size_t w, std::size_t h, std::int64_t seed, float seeds, float noise);

// Runs `steps` update steps on `planes` in place (rows in parallel, identical
// results for any thread count and for any split of the steps into calls).
void advance(Planes& planes, std::size_t steps, Rates rates);

// Runs init_rd then `steps` update steps (rows in parallel, identical results
// for any thread count); returns the final v plane, w*h floats row-major.
std::vector<float> simulate_cpu(std::size_t w, std::size_t h, std::int64_t seed, std::size_t steps,
                                float seeds, float noise, float F, float K, float Dv);

// One update step for rows [row_begin, row_end) of a w x h torus held as
// separate u and v planes: reads the previous planes, writes the next ones.
// Flushes denormals to zero while it runs. Safe to call for disjoint row
// bands from several threads.
void step_rows(std::size_t w, std::size_t h, std::span<const float> u, std::span<const float> v,
               std::span<float> u_next, std::span<float> v_next, std::size_t row_begin,
               std::size_t row_end, Rates rates);

// The rates of a named preset ("worms", "spots", ...); exact, case-sensitive.
std::optional<Rates> rd_preset(std::string_view name);

// Simulation grid side for a tile side: round(tile / clamp(size, 0.25, 2))
// clamped to [16, kMaxGridSide].
std::size_t grid_side(std::size_t tile, float size);

// Step count for a simulated time in thousands of steps: max(round(time * 1000), 100),
// at most kMaxSteps; NaN counts as 0.
std::size_t sim_steps(float time);

}  // namespace quorvane_core::rd
