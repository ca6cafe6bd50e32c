#pragma once
// Mezzotint rocker: rows of elongated dots laid by many rocker passes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_core::rocker {

struct RockerParams {
  std::string preset = "classic";  // informative; the generator does not read it
  float passes = 24.0f;
  float pitch = 4.0f;
  float bite = 1.0f;
  float width = 0.32f;
  float elong = 1.6f;
  float jitter = 0.25f;
  float depthVar = 0.35f;
  bool operator==(const RockerParams&) const = default;
};

// Bounds of values read from files. The panels reach 64 passes, a width of
// 0.6 and an elongation of 3 (a kernel radius of 87 pixels). A dot wider than
// the row pitch already merges its row into a uniform band.
inline constexpr std::size_t kMaxPasses = 256;
inline constexpr float kMaxWidth = 1.0f;
inline constexpr float kMaxElong = 8.0f;
inline constexpr int kMaxKernelRadius = 128;

// Each value alone is bounded, but the work grows with their product: tile
// cells x passes x dot area / (pitch x advance). The passes are lowered so
// that the work figure of a call stays within this budget, which the heaviest
// setting of the panels (a 1024 tile, 64 passes, pitch 2, advance 0.5, width
// 0.6, elongation 3, wobble 1: 8.93e9) fits; one pass of the largest values
// a file may hold (a 2048 tile) stays below it.
inline constexpr double kWorkBudget = 9.0e9;

// What a rocker_field call will do: the passes it runs and its work figure,
// in stamped weights (filling the kernels and placing the dots counted at
// what they cost in weights).
struct RockerPlan {
  std::size_t passes = 0;
  double work = 0.0;
  bool operator==(const RockerPlan&) const = default;
};

// The rocker ground and what laid it.
struct RockerField {
  std::vector<float> values;  // W * H, row-major, sums of dot weights (0 or more)
  std::size_t passes = 0;     // passes computed, also those that placed no dot
  std::size_t dots = 0;       // dots stamped over all passes
};

// The passes and work of rocker_field for a W x H tile: P = round(passes)
// within [1, kMaxPasses], lowered (to 1 at least) while the work would pass
// kWorkBudget.
RockerPlan rocker_plan(std::size_t W, std::size_t H, const RockerParams& params);

// Sums of elliptical Gaussian dots on P rotated lattices that repeat exactly
// on the W x H tile, stamped with wrap-around: the field is seamless. Seed:
// low 32 bits. Settings are clamped as documented and by the bounds above; P
// is that of rocker_plan. The stamping runs in row bands on the shared pool,
// each cell summing its dots in one fixed order: identical for any thread count.
RockerField rocker_field(std::size_t W, std::size_t H, const RockerParams& params, std::int64_t seed);

// The named rocker settings ("fine", "classic", "coarse", "sparse", "velvet").
std::optional<RockerParams> rocker_preset(std::string_view name);

}  // namespace quorvane_core::rocker
