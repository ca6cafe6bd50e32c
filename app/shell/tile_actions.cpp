/*
 * Turns pictures into custom tiles and built tiles into grey PNG bytes, and carries out the tile
 * actions. `execute` hands the action variant to TileExecutor. Its handlers open dialogs through
 * `app.platform` and build values with the free functions above. Loading writes a custom tile and
 * the matching pattern mode into the active document, then asks for a render. Saving only reads
 * the document's main tile and writes the file to disk.
 */
#include "app/shell/tile_actions.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "app/io/files.h"
#include "app/shell/app.h"
#include "core/codec.h"
#include "core/fatal.h"
#include "core/pattern_mode.h"
#include "core/project.h"
#include "core/saturate.h"

namespace quorvane::shell {

using quorvane_core::sat_cast;

std::uint32_t tile_side_limit(std::uint32_t max_texture_side) {
  return std::min(quorvane_core::params::max_custom_tile_side, max_texture_side);
}

doc::UserTile tile_from_image(const image::Rgba& picture, std::string name, std::uint32_t max_side) {
  // Only a picture with a side above `max_side` is resized; otherwise `src` keeps pointing at the
  // caller's pixels, and `scaled` stays empty.
  const auto [w, h] = image::fit_within(picture.width, picture.height, max_side);
  image::Rgba scaled;
  const image::Rgba* src = &picture;
  if (w != picture.width || h != picture.height) {
    scaled = image::resize_triangle(picture, w, h);
    src = &scaled;
  }
  // One cell per pixel, in the same row order as the pixel buffer, so the loop below can walk both
  // together.
  doc::UserTile tile{.cells = std::vector<float>(std::size_t{w} * h), .name = std::move(name), .w = w, .h = h};
  const std::uint8_t* px = src->pixels.data();
  // Pixels are RGBA, so `px` advances four bytes per cell and the alpha byte is never read. White
  // (255, 255, 255) gives 1.0; pure green (0, 255, 0) gives 0.7152.
  for (float& v : tile.cells) {
    v = (0.2126f * static_cast<float>(px[0]) + 0.7152f * static_cast<float>(px[1]) +
         0.0722f * static_cast<float>(px[2])) /
        255.0f;
    px += 4;
  }
  return tile;
}

std::string tile_file_name(std::string_view mode, std::int64_t seed, std::size_t w, std::size_t h) {
  return "motif_" + std::string(mode) + "_" + std::to_string(seed) + "_" + std::to_string(w) + "x" +
         std::to_string(h) + ".png";
}

std::vector<std::uint8_t> tile_png(const quorvane_core::Tile& tile) {
  std::vector<std::uint8_t> grey(tile.data.size());
  // Rounding comes before the saturating cast: 0.5 gives round(127.5) = 128, 1.2 gives 306 and
  // then 255, and negative values give 0.
  std::transform(tile.data.begin(), tile.data.end(), grey.begin(),
                 [](float v) { return sat_cast<std::uint8_t>(std::round(v * 255.0f)); });
  // Tile sides are bounded far below 2^32 by every builder.
  auto png = quorvane_core::codec::png_encode(static_cast<std::uint32_t>(tile.w), static_cast<std::uint32_t>(tile.h), 0,
                                              8, grey, std::nullopt);
  // Without a resolution the encoder has nothing to refuse.
  if (!png) quorvane_core::fatal("en-tête PNG", png.error());
  return std::move(png.value());
}

namespace {

struct TileExecutor {
  App& app;

  doc::Doc& active() { return app.active_doc(); }

  void operator()(const AppAction::LoadTile&) {
    // A cancelled dialog returns no paths and changes nothing; when several paths come back, only
    // the first is used.
    const std::vector<std::filesystem::path> paths = dialog_open_images(*app.platform, app.i18n, false);
    if (paths.empty()) return;
    const std::filesystem::path& path = paths.front();
    // Loading and conversion run inside files::within_memory; a failure of either comes back as
    // the error of `tile`.
    auto tile = files::within_memory(path, [&]() -> quorvane_core::Result<doc::UserTile> {
      auto picture = image::load_image_rgba(path);
      if (!picture) return quorvane_core::Error{picture.error()};
      return tile_from_image(*picture, path.filename().string(), tile_side_limit(app.gpu->max_texture_side()));
    });
    if (!tile) {
      // On failure the document keeps its previous custom tile and mode.
      app.error_toast(tile.error());
      return;
    }
    doc::Doc& d = active();
    d.custom_tile = std::move(*tile);
    // The pattern mode is switched to Custom so the document draws with the tile just installed.
    d.state.pat.mode = quorvane_core::params::pattern_mode_text(quorvane_core::params::PatternMode::Custom);
    d.render_now(app.now());
  }
  void operator()(const AppAction::SaveTile&) {
    const doc::Doc& d = active();
    // Nothing is saved until the document has a main tile whose tile has been built.
    if (!d.main_tile || !d.main_tile->tile) return;
    const quorvane_core::Tile& tile = *d.main_tile->tile;
    // The PNG is encoded before the dialog opens. The default name uses the mode, seed and size:
    // for example, mode "rd", seed 7 and a 64 by 64 tile give "motif_rd_7_64x64.png".
    const std::vector<std::uint8_t> png = tile_png(tile);
    const auto path = dialog_save(*app.platform, app.i18n,
                                  tile_file_name(d.state.pat.mode, d.state.pat.seed, tile.w, tile.h), "png", "PNG");
    if (!path) return;
    // The write result goes to report_save, both on success and on failure.
    app.report_save(files::write_file(*path, png));
  }
  void operator()(const AppAction::SetTilePreview& a) { app.tile_preview.set_kind(a.style); }
};

}  // namespace

void execute(App& app, WindowCommands&, const TileActions& action) { std::visit(TileExecutor{app}, action); }

}  // namespace quorvane::shell
