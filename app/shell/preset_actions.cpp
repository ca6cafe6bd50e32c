#include "app/shell/preset_actions.h"

#include <algorithm>
#include <cmath>

#include "core/codec.h"
#include "core/fatal.h"
#include "core/project.h"
#include "core/saturate.h"
#include "core/unicode.h"

namespace quorvane::shell {

using quorvane_core::sat_cast;
using quorvane_core::params::PatParams;

State apply_user_preset(const State& current, const store::UserPreset& preset, bool pattern_only) {
  State next = current;
  next.pat = preset.pat;
  next.pat.seed = current.pat.seed;
  if (!pattern_only && preset.img) {
    next.img = *preset.img;
    next.img.scale = current.img.scale;
    next.img.maxMpx = current.img.maxMpx;
  }
  return next;
}

store::UserPreset make_user_preset(std::string id, std::string_view name, bool scope_all, const State& current,
                                   std::string created) {
  store::UserPreset p;
  p.id = std::move(id);
  p.name = std::string(quorvane_core::unicode::trim(name));
  p.scope = scope_all ? "all" : "pat";
  p.pat = current.pat;
  if (scope_all) p.img = current.img;
  p.created = std::move(created);
  return p;
}

void update_user_preset(store::UserPreset& preset, const State& current) {
  preset.pat = current.pat;
  if (preset.scope == "all") preset.img = current.img;
}

State reset_pattern(const State& current) {
  State next = current;
  next.pat = PatParams{};
  next.pat.seed = current.pat.seed;
  return next;
}

State reset_image(const State& current) {
  State next = current;
  next.img = ImgParams{};
  next.img.scale = current.img.scale;
  next.img.maxMpx = current.img.maxMpx;
  return next;
}

void reset_filters(ImgParams& img) {
  img.bright = 0.0f;
  img.contrast = 0.0f;
  img.gamma = 1.0f;
  img.sharpen = 0.0f;
  img.sharpR = 1.5f;
  img.shadows = 0.0f;
  img.highlights = 0.0f;
  img.invert = false;
  img.curveOn = false;
}

std::uint32_t tile_side_limit(std::uint32_t max_texture_side) {
  return std::min(quorvane_core::params::max_custom_tile_side, max_texture_side);
}

doc::UserTile tile_from_image(const image::Rgba& picture, std::string name, std::uint32_t max_side) {
  const auto [w, h] = image::fit_within(picture.width, picture.height, max_side);
  image::Rgba scaled;
  const image::Rgba* src = &picture;
  if (w != picture.width || h != picture.height) {
    scaled = image::resize_triangle(picture, w, h);
    src = &scaled;
  }
  doc::UserTile tile{.cells = std::vector<float>(std::size_t{w} * h), .name = std::move(name), .w = w, .h = h};
  const std::uint8_t* px = src->pixels.data();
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
  std::transform(tile.data.begin(), tile.data.end(), grey.begin(),
                 [](float v) { return sat_cast<std::uint8_t>(std::round(v * 255.0f)); });
  // Tile sides are bounded far below 2^32 by every builder.
  auto png = quorvane_core::codec::png_encode(static_cast<std::uint32_t>(tile.w), static_cast<std::uint32_t>(tile.h), 0,
                                              8, grey, std::nullopt);
  // Without a resolution the encoder has nothing to refuse.
  if (!png) quorvane_core::fatal("en-tête PNG", png.error());
  return std::move(png.value());
}

std::vector<FileFilter> video_filters() { return {{"Vidéo", {"mp4", "mov", "webm", "mkv", "avi", "m4v"}}}; }

}  // namespace quorvane::shell
