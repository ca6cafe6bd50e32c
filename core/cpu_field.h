#pragma once
// The one entry point that turns any CPU pattern setting into its field.
#include <cstddef>
#include <optional>

#include "core/field.h"
#include "core/params.h"

namespace quorvane_core {

// Largest tile side the dispatcher builds a field for: the panels reach 1024,
// and the threshold-tile builder shrinks anything beyond about 1732 x 1732.
inline constexpr std::size_t kMaxTileSide = 2048;

// The continuous field of the pattern's generator, chosen by the two-letter
// mode: "ln" line screens, "bc" mezzotint rocker, "sp" spirals, "am" AM cells
// or Bayer, "rd" reaction-diffusion on the CPU. Tile sides are taken in
// [8, kMaxTileSide]; `step_cap` lowers the reaction-diffusion step count.
// Nothing for any other mode (flow lines need the image; blue noise and the
// custom tile are tiles already). Pure; "rd" runs its rows in parallel.
std::optional<Field> cpu_field(const params::PatParams& pat, std::optional<std::size_t> step_cap = std::nullopt);

}  // namespace quorvane_core
