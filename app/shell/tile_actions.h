#pragma once
// What the tile actions make of pictures and tiles, as functions of plain values, and
// the executor of their family: loading a picture as the document's custom tile, saving
// the installed tile, and the tile preview's style.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/doc/doc.h"
#include "app/io/image.h"
#include "app/shell/actions.h"
#include "core/field.h"

namespace quorvane::shell {

class App;
struct WindowCommands;

// Carries out one action of the family on `app`, on the interface thread.
void execute(App& app, WindowCommands& commands, const TileActions& action);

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

}  // namespace quorvane::shell
