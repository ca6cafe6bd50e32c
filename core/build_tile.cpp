/*
 * Scales a pattern field to the requested size, kept within max_tile_cells, then turns it into
 * thresholds. Un-equalised custom patterns keep their own inverted levels; every other mode goes
 * through field::build_threshold, which also reports a seed and void count used as the status
 * text.
 */
#include "core/build_tile.h"

#include <cmath>
#include <string>

#include "core/pattern_mode.h"

namespace quorvane_core {

Tile build_tile(const Field& field, const params::PatParams& pat, bool keep_size, std::string_view mode,
                float scale) {
  float requested = 1.0f;
  float applied = 1.0f;
  if (!keep_size) {
    requested = scale * field.scale;
    applied = requested;
    const float cells = static_cast<float>(field.w * field.h);
    // Area is compared, not side: a 1000 x 1000 field at requested 2 wants 4e6 cells, over 3e6, so
    // applied becomes sqrt(3) ≈ 1.73 and stretch 2 / 1.73 ≈ 1.15.
    if (requested * (requested * cells) > max_tile_cells) applied = std::sqrt(max_tile_cells / cells);
    // The floor also catches a NaN scale.
    if (!(applied >= 0.1f)) applied = 0.1f;
  }
  Tile tile;
  // Stretch and scale are set before the field checks, so even an empty tile reports them.
  tile.stretch = requested / applied;
  tile.scale = requested;
  if (field.w == 0 || field.h == 0 || field.data.size() != field.w * field.h) return tile;

  grid::Grid grid;
  // Within 0.001 of 1 the field is used as is rather than resampled.
  if (std::fabs(applied - 1.0f) < 0.001f) {
    grid = {field.data, field.w, field.h};
  } else {
    grid = field::resample(field.data, field.w, field.h, applied);
  }
  tile.w = grid.w;
  tile.h = grid.h;

  const params::PatternMode kind = params::pattern_mode(mode);
  if (kind == params::PatternMode::Custom && !pat.cu.equalize) {
    tile.data = std::move(grid.values);
    for (float& v : tile.data) v = 1.0f - v;
    return tile;
  }

  field::ThresholdOptions options{pat.seed,    pat.dotSpacing, pat.dotStrength, pat.dotArea,
                                  pat.seedsOn, pat.voidsOn,    pat.invertPat};
  if (kind == params::PatternMode::Am) {
    // AM cells are the plain ranking of the spot shape.
    options.area = 1;
    options.strength = 0.0f;
  }
  field::Threshold t = field::build_threshold(grid.values, grid.w, grid.h, options);
  tile.data = std::move(t.thresholds);
  if (t.seeds != 0 || t.voids != 0) {
    tile.status = std::to_string(t.seeds) + " ● / " + std::to_string(t.voids) + " ○";
  }
  return tile;
}

}  // namespace quorvane_core
