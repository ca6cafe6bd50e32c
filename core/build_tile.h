#pragma once
// The threshold-tile builder: turns a continuous pattern field into a seamless
// threshold tile at the requested scale, shaping its dot structure.
#include <string_view>

#include "core/field.h"
#include "core/params.h"

namespace quorvane_core {

// Largest tile the builder makes from a scaled field, in cells; a larger
// request is built smaller and the rest is left to the renderer (`stretch`).
inline constexpr float max_tile_cells = 3000000.0f;

// Builds the tile of `field` for the pattern `pat` at `scale` (the document's
// pattern scale; ignored with `keep_size`, which builds at the field's own
// size). `mode` "am" drops the dot structure; "cu" with equalisation off keeps
// the field's own levels (1 - v). Never fails: an empty or malformed field
// gives an empty tile. Pure; callable from any thread.
Tile build_tile(const Field& field, const params::PatParams& pat, bool keep_size, std::string_view mode,
                float scale);

}  // namespace quorvane_core
