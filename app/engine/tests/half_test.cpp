// The Half pass's record and tiles chosen from a document: per-plate tiles, the main
// tile, flow tiles and the zones' second pattern.
#include "app/engine/half.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "core/field.h"

namespace quorvane::engine {
namespace {

using doc::Doc;
using gpu::GpuTexture;
using quorvane_core::params::PatParams;
using quorvane_core::params::State;

// Textures told apart by their width; no GPU needed to build a record.
GpuTexture marker(std::uint32_t w) { return GpuTexture{nullptr, gpu::TextureFormat::R16Float, w, 1, nullptr}; }

// A bare tile carrying only the size and stretch that half_setup copies into sz and scale.
std::shared_ptr<const quorvane_core::Tile> tile(std::size_t w, std::size_t h, float stretch) {
  auto t = std::make_shared<quorvane_core::Tile>();
  t->w = w;
  t->h = h;
  t->stretch = stretch;
  return t;
}

// Its main tile has a texture 100 wide, so a view of width 100 means the main tile. Its stretch of
// 1.5 turns up as a scale of 1.5.
Doc screened_doc() {
  Doc d(State{}, "doc");
  d.render_w = 600;
  d.render_h = 400;
  d.main_tile = doc::MainTile{"am", "", marker(100), tile(64, 32, 1.5f), nullptr, false};
  return d;
}

// Returns nothing when the document has no main tile.
TEST(HalfSetup, NothingWithoutAMainTile) {
  Doc d(State{}, "doc");
  EXPECT_FALSE(half_setup(d, marker(1)));
}

TEST(HalfSetup, PlatesTakeTheirOwnTileOnceItArrives) {
  Doc d = screened_doc();
  auto& img = d.state.img;
  img.mode = "spot";
  img.inks = {{"a", "#FF0000", 15.0f}, {"b", "#00FF00", 75.0f}};
  img.under = true;
  img.underAngle = 22.5f;
  img.offX = 10.0f;
  img.offY = -2.0f;
  PatParams linear;
  linear.interp = "linear";
  // Only plate 1 has its own pattern, with linear interpolation; the others fall back to the
  // document's nearest setting.
  img.platePat = {std::nullopt, linear, std::nullopt, std::nullopt};
  d.state.pat.interp = "nearest";
  // plate 1 has its own tile; plate 0's job has not finished (no texture yet)
  d.slots[1].tex = marker(201);
  d.slots[1].tile = tile(16, 8, 0.5f);
  // Slot 0 has a tile but no texture, so plate 0 must still screen with the main tile.
  d.slots[0].tile = tile(16, 8, 0.5f);
  // a slot beyond the ink plates is never used for a plate
  d.slots[2].tex = marker(202);
  d.slots[2].tile = tile(16, 8, 0.5f);

  const auto s = half_setup(d, marker(7));
  ASSERT_TRUE(s);
  const gpu::HalfUniform& u = s->uniform;
  // views[0] is the texture passed in; views[1] to views[4] are plates 0 to 3, shifted by one.
  // views[5] is pattern B.
  EXPECT_EQ(s->views[0].w, 7u);
  EXPECT_EQ(s->views[1].w, 100u);
  EXPECT_EQ(s->views[2].w, 201u);
  EXPECT_EQ(s->views[3].w, 100u);  // the underbase screens with the main tile
  EXPECT_EQ(s->views[4].w, 100u);
  EXPECT_EQ(u.size, (std::array<float, 2>{600, 400}));
  EXPECT_EQ(u.plates, 4);
  EXPECT_EQ(u.sz0, (std::array<float, 2>{64, 32}));
  EXPECT_EQ(u.sz1, (std::array<float, 2>{16, 8}));
  // Only plate 1 takes the 0.5 stretch of its slot's tile; every other entry keeps the main tile's
  // 1.5.
  EXPECT_EQ(u.scale, (std::array<float, 4>{1.5f, 0.5f, 1.5f, 1.5f}));
  constexpr float deg = std::numbers::pi_v<float> / 180.0f;
  // Angles are negated and turned into radians: -15 × π/180 = -0.2617994. Plate 2 is the underbase
  // and takes underAngle; the unused fourth plate stays at 0.
  EXPECT_FLOAT_EQ(u.ang[0], -15.0f * deg);
  EXPECT_FLOAT_EQ(u.ang[0], -0.2617994f);
  EXPECT_FLOAT_EQ(u.ang[1], -75.0f * deg);
  EXPECT_FLOAT_EQ(u.ang[2], -22.5f * deg);
  EXPECT_EQ(u.ang[3], 0.0f);
  // The document's offsets are copied to every plate unchanged.
  EXPECT_EQ(u.offx, (std::array<float, 4>{10, 10, 10, 10}));
  EXPECT_EQ(u.offy, (std::array<float, 4>{-2, -2, -2, -2}));
  // Plate 1's linear pattern gives 1; the nearest setting gives 0.
  EXPECT_EQ(u.interp, (std::array<std::int32_t, 4>{0, 1, 0, 0}));
  EXPECT_EQ(u.flip_y, 0);
  // no zone tile: pattern B is the main tile and zones are off
  EXPECT_EQ(s->views[5].w, 100u);
  EXPECT_EQ(u.zone_mode, 0);
}

TEST(HalfSetup, OneChannelWritesOnePlate) {
  Doc d = screened_doc();
  d.state.img.mode = "k";
  d.state.pat.interp = "linear";
  const auto s = half_setup(d, marker(7));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->uniform.plates, 1);
  EXPECT_EQ(s->uniform.interp, (std::array<std::int32_t, 4>{1, 1, 1, 1}));
}

// A flow tile is laid unturned and unscaled. Its offsets are half the 600 x 400 render, 300 and
// 200. Each of the four bits of flip_y is set for one plate.
TEST(HalfSetup, FlowTileLiesUnturnedOnTheOutput) {
  Doc d = screened_doc();
  d.main_tile->is_flow = true;
  d.state.img.mode = "cmyk";
  d.state.img.zoneMode = "wave";
  d.slots[doc::zone_slot].tex = marker(300);
  d.slots[doc::zone_slot].tile = tile(8, 8, 1.0f);
  const auto s = half_setup(d, marker(7));
  ASSERT_TRUE(s);
  const gpu::HalfUniform& u = s->uniform;
  EXPECT_EQ(u.scale, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(u.ang, (std::array<float, 4>{}));
  EXPECT_EQ(u.offx, (std::array<float, 4>{300, 300, 300, 300}));
  EXPECT_EQ(u.offy, (std::array<float, 4>{200, 200, 200, 200}));
  EXPECT_EQ(u.flip_y, 0b1111);
  // zones never apply over a flow tile
  EXPECT_EQ(u.zone_mode, 0);
  EXPECT_EQ(s->views[5].w, 100u);
  // Pattern B stays the main tile, at a scale of 1.
  EXPECT_EQ(u.zone2[2], 1.0f);
}

TEST(HalfSetup, ZonesSwitchToPatternB) {
  Doc d = screened_doc();
  auto& img = d.state.img;
  img.zoneMode = "radial";
  img.zoneRatio = 0.3f;
  img.zoneSoft = 0.1f;
  img.zoneSeed = 4.0f;
  img.zoneSize = 0.5f;
  img.zoneCx = 0.2f;
  img.zoneCy = 0.7f;
  img.zoneDir = "v";
  img.zoneInvert = true;
  img.zoneWidth = 0.25f;
  d.slots[doc::zone_slot].tex = marker(300);
  d.slots[doc::zone_slot].tile = tile(12, 6, 2.0f);
  struct Case {
    float zoom;
    const char* interp;
    float scale_b;
    float linear_b;
  };
  // scale_b is the zone tile's stretch of 2.0 times zoneZoom: 2.02 and 2.04. Under nearest,
  // linear_b turns on at 1.02 but not at 1.01; with linear it is always 1. At zoom 0.5 the
  // expected scale stays 2.0.
  const Case cases[] = {{1.0f, "nearest", 2.0f, 0.0f},
                        {1.01f, "nearest", 2.02f, 0.0f},
                        {1.02f, "nearest", 2.04f, 1.0f},
                        {0.5f, "linear", 2.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    img.zoneZoom = c.zoom;
    PatParams zone;
    zone.interp = c.interp;
    img.zonePat = zone;
    const auto s = half_setup(d, marker(7));
    ASSERT_TRUE(s);
    const gpu::HalfUniform& u = s->uniform;
    EXPECT_EQ(s->views[5].w, 300u);
    EXPECT_EQ(u.szb, (std::array<float, 2>{12, 6}));
    // "radial" maps to zone mode 5 here.
    EXPECT_EQ(u.zone_mode, 5);
    // The first three values are zoneRatio, zoneSoft and zoneSeed as set above.
    EXPECT_EQ(u.zone, (std::array<float, 4>{0.3f, 0.1f, 4.0f, 1.0f}));
    EXPECT_FLOAT_EQ(u.zone2[2], c.scale_b);
    EXPECT_EQ(u.zone2[3], c.linear_b);
    EXPECT_EQ(u.zone2[0], 0.2f);
    EXPECT_EQ(u.zone2[1], 0.7f);
    EXPECT_EQ(u.zflags, (std::array<std::int32_t, 4>{1, 1, 0, 0}));
    EXPECT_EQ(u.zone3[0], 0.25f);
  }
}

}  // namespace
}  // namespace quorvane::engine
