#pragma once
// What the preset, reset and tile actions make of a document's parameters and tiles,
// as functions of plain values. The action executor applies them to the active
// document and keeps the application's preset list, toasts and dialogs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/doc/doc.h"
#include "app/io/image.h"
#include "app/io/store.h"
#include "app/shell/platform.h"
#include "core/field.h"
#include "core/params.h"

namespace quorvane::shell {

using quorvane_core::params::ImgParams;
using quorvane_core::params::State;

// `current` with the preset's pattern, keeping the document's seed, and, unless
// `pattern_only` or the preset holds no image settings (scope "pat"), the preset's
// image settings, keeping the document's `scale` and `maxMpx`. Batch settings stay.
State apply_user_preset(const State& current, const store::UserPreset& preset, bool pattern_only);

// A preset of the current settings: `name` trimmed of white space at both ends (an
// empty name is kept), scope "all" with a copy of the image settings when `scope_all`,
// else "pat" without them.
store::UserPreset make_user_preset(std::string id, std::string_view name, bool scope_all, const State& current,
                                   std::string created);

// `preset` holding the current pattern and, for scope "all" exactly, the current image
// settings; its name, scope, date and any other image settings stay.
void update_user_preset(store::UserPreset& preset, const State& current);

// `current` with the default pattern, keeping its seed.
State reset_pattern(const State& current);
// `current` with the default image settings, keeping `scale` and `maxMpx`.
State reset_image(const State& current);
// The nine tone filters back to neutral: bright, contrast, sharpen, shadows and
// highlights 0, gamma 1, sharpR 1.5, invert and curveOn off. Cleaning, rounding,
// automatic tone and the curve's points stay.
void reset_filters(ImgParams& img);

// The largest side a loaded tile keeps: that of a project's custom tile, and no more
// than the GPU's largest texture side.
std::uint32_t tile_side_limit(std::uint32_t max_texture_side);

// The user tile of a picture: each pixel's luminance (0.2126 R + 0.7152 G + 0.0722 B)
// / 255, alpha ignored, after scaling a picture with a side above `max_side` down to
// fit (a triangle filter).
doc::UserTile tile_from_image(const image::Rgba& picture, std::string name, std::uint32_t max_side);

// The default file name of a saved tile: "motif_{mode}_{seed}_{w}x{h}.png".
std::string tile_file_name(std::string_view mode, std::int64_t seed, std::size_t w, std::size_t h);

// The tile as an 8-bit grey PNG without a resolution, each threshold v as the byte
// round(v * 255) limited to 0..255, so it loads back as the same tile.
std::vector<std::uint8_t> tile_png(const quorvane_core::Tile& tile);

// The filter of the video open dialog.
std::vector<FileFilter> video_filters();

}  // namespace quorvane::shell
