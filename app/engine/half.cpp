/*
 * Fills the record and the six views of the Half pass from a document's tiles. Each of the four
 * channels takes its plate's own tile when the plate is within the ink count and its slot holds
 * both a texture and a host tile; otherwise it takes the main tile. A flow main tile is laid
 * centred, unturned and flipped. The sixth view is pattern B's tile for the zones, or the main
 * tile with zone mode 0; the densities always go in view 0.
 */
#include "app/engine/half.h"

#include "app/engine/render.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/plates.h"

namespace quorvane::engine {
namespace {

using quorvane_core::params::ImgParams;
using quorvane_core::params::PatParams;

// Multiplier that turns degrees into radians.
constexpr float deg = std::numbers::pi_v<float> / 180.0f;

// Reads as linear only when a pattern is present and its interp is exactly "linear"; any other
// text, or no pattern, reads nearest.
bool linear(const std::optional<PatParams>& pat) { return pat && pat->interp == "linear"; }

std::array<float, 2> tile_size(const gpu::GpuTexture& tex, const quorvane_core::Tile* tile) {
  // The host tile's size is preferred; the texture's size is used only when no host tile is given.
  if (tile != nullptr) return {static_cast<float>(tile->w), static_cast<float>(tile->h)};
  return {static_cast<float>(tex.w), static_cast<float>(tex.h)};
}

void set_size(gpu::HalfUniform& u, std::size_t i, std::array<float, 2> size) {
  // i must be below 4.
  std::array<float, 2>* const sizes[] = {&u.sz0, &u.sz1, &u.sz2, &u.sz3};
  *sizes[i] = size;
}

}  // namespace

std::optional<HalfSetup> half_setup(const doc::Doc& doc, const gpu::GpuTexture& tone) {
  if (!doc.main_tile) return std::nullopt;
  const doc::MainTile& main = *doc.main_tile;
  const ImgParams& img = doc.state.img;
  const bool flow = main.is_flow;
  // A flow tile is never stretched, and a main tile without a host tile also gets scale 1.
  const float main_scale = flow ? 1.0f : (main.tile ? main.tile->stretch : 1.0f);
  const std::array<float, 2> main_size = tile_size(main.tex, main.tile.get());
  const std::array<float, 4> angles = quorvane_core::params::plate_angles(img);
  const std::size_t plates = quorvane_core::params::ink_plate_count(img);

  HalfSetup s;
  gpu::HalfUniform& u = s.uniform;
  u.size = {static_cast<float>(doc.render_w), static_cast<float>(doc.render_h)};
  // The record gets 1 for a single-plate document and 4 otherwise, however many plates are inked.
  u.plates = quorvane_core::params::n_plates_total(img) == 1 ? 1 : 4;
  s.views[0] = tone;
  for (std::size_t i = 0; i < 4; ++i) {
    const doc::PatternSlot& slot = doc.slots[i];
    // A channel at or past the ink plate count ignores its slot even when the slot holds a tile.
    if (i < plates && slot.tex && slot.tile) {
      s.views[1 + i] = *slot.tex;
      set_size(u, i, tile_size(*slot.tex, slot.tile.get()));
      u.scale[i] = slot.tile->stretch;
      // Angles are negated and turned into radians, so 15 degrees becomes about -0.2618.
      u.ang[i] = -angles[i] * deg;
      u.offx[i] = img.offX;
      u.offy[i] = img.offY;
      u.interp[i] = i < img.platePat.size() && linear(img.platePat[i]) ? 1 : 0;
      continue;
    }
    s.views[1 + i] = main.tex;
    set_size(u, i, main_size);
    u.scale[i] = main_scale;
    if (flow) {
      // A flow tile has the output's size and follows the image, so it is laid on it
      // unturned. Its rows run top-down like the image's while the screen's frame runs
      // upward: read upside down, tile row y falls on output row y.
      u.ang[i] = 0.0f;
      // This centres the tile: a 1000 x 600 render gives an offset of (500, 300).
      u.offx[i] = static_cast<float>(doc.render_w) / 2.0f;
      u.offy[i] = static_cast<float>(doc.render_h) / 2.0f;
      // One bit per channel, so channel 2 sets the value 4.
      u.flip_y |= 1 << i;
    } else {
      u.ang[i] = -angles[i] * deg;
      u.offx[i] = img.offX;
      u.offy[i] = img.offY;
    }
    // Main-tile channels follow the document pattern's interp, not any plate's.
    u.interp[i] = doc.state.pat.interp == "linear" ? 1 : 0;
  }

  const doc::PatternSlot& zone = doc.slots[doc::zone_slot];
  float scale_b = main_scale;
  bool linear_b = false;
  if (!flow && zone.tex && zone.tile) {
    s.views[5] = *zone.tex;
    u.szb = tile_size(*zone.tex, zone.tile.get());
    // A zoneZoom below 1 counts as 1, so pattern B can only be enlarged: stretch 2 and zoneZoom 3
    // give scale 6.
    scale_b = zone.tile->stretch * std::fmax(img.zoneZoom, 1.0f);
    // Any zoom past 1.01 forces linear reading of pattern B, whatever its own interp is.
    linear_b = img.zoneZoom > 1.01f || linear(img.zonePat);
    u.zone_mode = gpu::half_zone_code(img.zoneMode);
  } else {
    // zones take effect only once pattern B's tile exists, and never over a flow tile
    s.views[5] = main.tex;
    u.szb = main_size;
    u.zone_mode = 0;
  }
  // The zone parameters are written even when zone_mode is 0, and a zoneSize below 1 is raised to
  // 1.
  u.zone = {img.zoneRatio, img.zoneSoft, img.zoneSeed, std::fmax(img.zoneSize, 1.0f)};
  u.zone2 = {img.zoneCx, img.zoneCy, scale_b, linear_b ? 1.0f : 0.0f};
  u.zflags = {img.zoneDir == "v" ? 1 : 0, img.zoneInvert ? 1 : 0, 0, 0};
  u.zone3 = {img.zoneWidth, 0.0f, 0.0f, 0.0f};
  return s;
}

}  // namespace quorvane::engine
