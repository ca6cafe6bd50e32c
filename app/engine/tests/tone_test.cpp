// The tone pass: its record built from a document, and the program against a small
// CPU model of the same formulas, within 1 on 8-bit outputs. The warps are checked
// through their geometry; no test depends on the values of the hash noise.
#include "app/engine/tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "app/gpu/gpu.h"
#include "app/gpu/tests/gpu_fixture.h"
#include "app/gpu/tests/image_model.h"
#include "core/curve.h"
#include "core/inks.h"
#include "core/easing.h"
#include "core/params.h"

namespace quorvane::engine {
namespace {

using doc::Doc;
using doc::Source;
using gpu::GpuTexture;
using gpu::TextureFormat;
using gpu::ToneUniform;
using quorvane_core::params::State;
using Vec2 = std::array<float, 2>;
using Vec4 = std::array<float, 4>;

// ---------------------------------------------------------------------------------
// The record

TEST(ToneCodes, TextCodesAndTheirFallbacks) {
  struct Case {
    CodeTable table;
    const char* text;
    float code;
  };
  // Unknown text falls to 0 in every table, including a different case ("X") and the empty string.
  // Some tables map two texts to one code: "mix" and "nest" give 2, "center" and "edge" give 1,
  // "flow" and "echo" give 4.
  const Case cases[] = {
      {CodeTable::Mirror, "x", 1},        {CodeTable::Mirror, "y", 2},         {CodeTable::Mirror, "xy", 3},
      {CodeTable::Mirror, "kaleido", 4},  {CodeTable::Mirror, "off", 0},       {CodeTable::Mirror, "X", 0},
      {CodeTable::Polar, "wrap", 1},      {CodeTable::Polar, "unwrap", 2},     {CodeTable::Polar, "off", 0},
      {CodeTable::SliceDir, "v", 1},      {CodeTable::SliceDir, "g", 2},       {CodeTable::SliceDir, "h", 0},
      {CodeTable::SliceDir, "", 0},       {CodeTable::SliceLaw, "ramp", 1},    {CodeTable::SliceLaw, "zigzag", 2},
      {CodeTable::SliceLaw, "random", 0}, {CodeTable::SliceLaw, "saw", 0},     {CodeTable::CellEdge, "wrap", 1},
      {CodeTable::CellEdge, "paper", 2},  {CodeTable::CellEdge, "stretch", 0}, {CodeTable::EchoMode, "max", 0},
      {CodeTable::EchoMode, "add", 1},    {CodeTable::EchoMode, "nest", 2},    {CodeTable::EchoMode, "mix", 2},
      {CodeTable::AnimOrder, "index", 0}, {CodeTable::AnimOrder, "random", 2}, {CodeTable::AnimOrder, "center", 1},
      {CodeTable::AnimOrder, "edge", 1},  {CodeTable::WarpStage, "mirror", 0}, {CodeTable::WarpStage, "polar", 1},
      {CodeTable::WarpStage, "cells", 2}, {CodeTable::WarpStage, "slices", 3}, {CodeTable::WarpStage, "flow", 4},
      {CodeTable::WarpStage, "echo", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_code(c.table, c.text), c.code);
  }
}

TEST(ToneCodes, WarpCodesFollowTheCleanedOrder) {
  ImgParams img;
  EXPECT_EQ(warp_codes(img), (std::array<float, 5>{0, 1, 2, 3, 4}));
  img.warpOrder = {"flow", "slices", "bogus", "flow", "mirror"};
  // Stages named twice or unknown are dropped, here "bogus" and the second "flow". The stages left
  // unnamed follow in default order: flow 4, slices 3, mirror 0, then polar 1 and cells 2.
  EXPECT_EQ(warp_codes(img), (std::array<float, 5>{4, 3, 0, 1, 2}));
}

TEST(ToneCodes, ToneModeFromInkModeSeparationAndSource) {
  const Source grey = Source::from_rgba(1, 1, {90, 90, 90, 255}, "grey");
  const Source colour = Source::from_rgba(1, 1, {200, 20, 20, 255}, "colour");
  ASSERT_TRUE(grey.grey);
  ASSERT_FALSE(colour.grey);
  struct Case {
    const char* mode;
    const char* sep;
    const Source* source;
    std::int32_t want;
  };
  // "k" gives 0, and "cmyk" and "duo" give 1 whatever the separation. For spot: "tone" gives 3,
  // "color" gives 2 even on a grey source, and "auto" gives 3 on a grey source but 2 on colour or
  // with no source. An unknown separation gives 3.
  const Case cases[] = {
      {"k", "tone", &grey, 0},      {"cmyk", "tone", &grey, 1},   {"cmyk", "auto", &colour, 1},
      {"duo", "auto", &grey, 1},    {"spot", "auto", &grey, 3},   {"spot", "auto", &colour, 2},
      {"spot", "auto", nullptr, 2}, {"spot", "tone", &colour, 3}, {"spot", "tone", nullptr, 3},
      {"spot", "color", &grey, 2},  {"spot", "other", &grey, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.sep);
    ImgParams img;
    img.mode = c.mode;
    img.sep = c.sep;
    EXPECT_EQ(tone_mode(img, c.source), c.want);
  }
}

TEST(ToneCodes, UnderbaseChannelRightAfterTheInks) {
  struct Case {
    const char* mode;
    std::size_t inks;
    bool under;
    std::int32_t want;
  };
  // The underbase takes the channel after the inks: 1 in one-ink mode, and for spot max(inks, 1)
  // while that is at most 3. It is -1 when off, in "cmyk", or with four spot inks, which leave no
  // free channel.
  const Case cases[] = {
      {"k", 2, false, -1},  {"k", 2, true, 1},    {"cmyk", 0, true, -1}, {"spot", 0, true, 1},
      {"spot", 1, true, 1}, {"spot", 3, true, 3}, {"spot", 4, true, -1}, {"spot", 2, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.inks));
    ImgParams img;
    img.mode = c.mode;
    img.under = c.under;
    img.inks.resize(c.inks);
    EXPECT_EQ(underbase_channel(img), c.want);
  }
}

TEST(ToneRecord, ValuesFromTheDocument) {
  Doc d(State{}, "d");
  d.render_w = 640;
  d.render_h = 480;
  d.anim_progress = 0.25f;
  ToneUniform u = tone_uniform(d, false);
  EXPECT_EQ(u.size, (Vec2{640, 480}));
  EXPECT_FLOAT_EQ(u.contrast, 1.0f);
  EXPECT_EQ(u.mode, 0);
  EXPECT_EQ(u.under_ch, -1);
  // These defaults read: contrast factor 1, separation table side 24, full grey replacement, cells
  // off, slices off (-1) and echo off on a first pass. Progress is copied into anim[0]. The warp
  // order 0 to 4 is split over order and order2[0]. Spot tone bands are empty (0 to 1).
  EXPECT_EQ(u.lut_n, 24.0f);
  EXPECT_EQ(u.gcr, 1.0f);
  EXPECT_EQ(u.cell, (Vec4{}));
  EXPECT_EQ(u.slice[0], -1.0f);
  EXPECT_EQ(u.flow[0], 0.0f);
  EXPECT_EQ(u.echo[0], 0.0f);
  EXPECT_EQ(u.anim, (Vec4{0.25f, 0.0f, 1.0f, 3.0f}));
  EXPECT_EQ(u.order, (Vec4{0, 1, 2, 3}));
  EXPECT_EQ(u.order2, (Vec4{4, 0, 0, 0}));
  EXPECT_EQ(u.band_a, (Vec4{}));
  EXPECT_EQ(u.band_b, (Vec4{1, 1, 1, 1}));

  auto& img = d.state.img;
  img.contrast = -100;
  EXPECT_EQ(tone_uniform(d, false).contrast, 0.0f);
  img.contrast = 100;
  // Contrast +100 gives a factor of about 127.3, and -100 gives 0, which flattens the picture to
  // one grey.
  EXPECT_NEAR(tone_uniform(d, false).contrast, 127.3f, 0.05f);
  img.contrast = 0;

  // Automatic levels need both the setting and a source.
  img.autoTone = true;
  // Automatic levels with no source keep the identity scale of 1.
  EXPECT_EQ(tone_uniform(d, false).auto_scale, 1.0f);
  std::vector<std::uint8_t> px;
  // 64 greys from 60 to 123: the darkest is well above black, so the computed levels have a
  // positive lo.
  for (int i = 0; i < 64; ++i)
    px.insert(px.end(), {std::uint8_t(60 + i), std::uint8_t(60 + i), std::uint8_t(60 + i), 255});
  d.source = Source::from_rgba(8, 8, px, "s");
  // With true as second argument echo[0] is 1 here, where false gave 0 above; the levels come from
  // the source's own computed levels.
  u = tone_uniform(d, true);
  EXPECT_EQ(u.auto_lo, d.source->levels.lo);
  EXPECT_EQ(u.auto_scale, d.source->levels.scale);
  EXPECT_EQ(u.auto_gamma, d.source->levels.gamma);
  EXPECT_GT(u.auto_lo, 0.0f);
  EXPECT_EQ(u.echo[0], 1.0f);

  img.cells = true;
  img.cellCols = 2.5f;
  img.cellRows = 0.2f;
  img.cellContent = "piece";
  img.mirrorMode = "kaleido";
  img.kaleidoN = 1.0f;
  img.geomAngle = 90.0f;
  img.echoDecay = 3.0f;
  img.echoMode = "add";
  img.sliceDir = "v";
  d.state.batch.animEase = "bounce";
  d.state.batch.animOrder = "index";
  u = tone_uniform(d, false);
  // 2.5 columns round to 3 and 0.2 rows are raised to 1. Content "piece" gives 0 in cell[2]; the
  // model treats cell[2] > 0.5 as a whole-image copy per cell.
  EXPECT_EQ(u.cell, (Vec4{3, 1, 0, 1}));
  // Kaleidoscope is mirror code 4. kaleidoN 1 is raised to 2 segments, and 90 degrees is stored in
  // radians.
  EXPECT_EQ(u.geom[0], 4.0f);
  EXPECT_EQ(u.geom[1], 2.0f);
  EXPECT_FLOAT_EQ(u.geom[2], std::numbers::pi_v<float> / 2);
  // An echo decay of 3 is capped at 1, "add" is echo mode 1, "v" is slice direction 1, "index"
  // order is 0, and "bounce" is ease id 6.
  EXPECT_EQ(u.echo[3], 1.0f);
  EXPECT_EQ(u.echo2[2], 1.0f);
  EXPECT_EQ(u.slice2[1], 1.0f);
  EXPECT_EQ(u.anim[2], 0.0f);
  EXPECT_EQ(u.anim[3], 6.0f);
}

TEST(ToneRecord, TonesAndTableInSpotMode) {
  Doc d(State{}, "d");
  auto& img = d.state.img;
  img.mode = "spot";
  img.sep = "tone";
  ToneUniform u = tone_uniform(d, false);
  EXPECT_EQ(u.mode, 3);
  const auto bands = quorvane_core::inks::tone_bands(std::vector<std::string>{img.inks[0].hex, img.inks[1].hex});
  ASSERT_EQ(bands.size(), 2u);
  // Channels without an ink keep the empty band 0 to 1.
  EXPECT_EQ(u.band_a, (Vec4{bands[0].lo, bands[1].lo, 0, 0}));
  EXPECT_EQ(u.band_b, (Vec4{bands[0].hi, bands[1].hi, 1, 1}));

  img.sep = "color";
  // With a table texture set and the separation "color", mode 2 is chosen and lut_n is copied from
  // the document's 7 in place of the default 24.
  d.lut_tex = GpuTexture{};
  d.lut_n = 7;
  u = tone_uniform(d, false);
  EXPECT_EQ(u.mode, 2);
  EXPECT_EQ(u.lut_n, 7.0f);
  EXPECT_EQ(u.band_b, (Vec4{1, 1, 1, 1}));
}

// ---------------------------------------------------------------------------------
// CPU model of the program

using gpu::Image;

// One texel row of red values.
Image red_row(const std::vector<std::uint8_t>& b) {
  // A 1-row image whose red is byte / 255, matching the R8 curve texture of 256 x 1 that set_curve
  // uploads.
  Image im = gpu::blank(int(b.size()), 1);
  for (std::size_t i = 0; i < b.size(); ++i) im.px[i] = {float(b[i]) / 255.0f, 0, 0, 1};
  return im;
}

// Bilinear read in normalised coordinates from the CPU image model, standing in for the pass's
// linear clamp sampler.
Vec4 sample(const Image& im, Vec2 uv) { return gpu::bilinear(im, uv[0], uv[1]); }

// CPU copies of the five inputs, in the same order as the texture views that ToneTest::run binds.
struct Inputs {
  Image src;
  Image blur;
  Image lut;
  Image curve;
  Image prev;
};

float fract(float v) { return v - std::floor(v); }
float smoothstep(float lo, float hi, float x) {
  const float t = std::clamp((x - lo) / (hi - lo), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
// With lo >= hi the soft edge becomes a hard step at lo: x >= lo gives 1. Both equal and crossed
// edges rely on this.
float smooth_edge(float lo, float hi, float x) { return lo >= hi ? (x >= lo ? 1.0f : 0.0f) : smoothstep(lo, hi, x); }
// The angle at the exact origin is defined as 0, so the centre pixel of a kaleidoscope or polar
// warp has a fixed angle.
float angle_of(float x, float y) { return x == 0 && y == 0 ? 0.0f : std::atan2(y, x); }

// The program's formulas on the CPU, without the hash noise: configurations that
// would need it are refused, so no expectation rests on noise values.
class Model {
 public:
  // The model keeps references, so the uniform and the inputs must outlive it.
  Model(const ToneUniform& u, const Inputs& in) : u_(u), in_(in) {}

  // The density vector of the pixel at (x, y), and how close its warped position came to
  // the image border (a pixel that close may fall either way on another driver).
  Vec4 pixel(int x, int y, float* border = nullptr) const {
    const Vec2 pos{float(x) + 0.5f, float(y) + 0.5f};
    const Vec2 uv = warp({pos[0] / u_.size[0], pos[1] / u_.size[1]});
    if (border != nullptr) *border = border_distance(uv);
    // The bounds are inclusive, so clamped positions at exactly 0 or 1 still read the image.
    const bool inside = uv[0] >= 0 && uv[0] <= 1 && uv[1] >= 0 && uv[1] <= 1;
    std::array<float, 3> c{1, 1, 1};
    if (inside) c = levels(sample(in_.src, uv));
    if (u_.sharp > 0) {
      const auto b = levels(sample(in_.blur, uv));
      for (std::size_t k = 0; k < 3; ++k) c[k] = c[k] + u_.sharp * (c[k] - b[k]);
    }
    for (auto& v : c) {
      // Contrast pivots on 0.5 before brightness is added. With factor 0 and bright 0.1 every
      // value becomes 0.6.
      v = (v - 0.5f) * u_.contrast + 0.5f + u_.bright;
      v = std::pow(std::clamp(v, 0.0f, 1.0f), 1.0f / u_.gamma);
    }
    if (u_.curve_on == 1) {
      for (auto& v : c) v = sample(in_.curve, {v, 0.5f})[0];
    }
    if (u_.invert == 1) {
      for (auto& v : c) v = 1 - v;
    }
    // Rec. 709 luminance weights; spot tone bands and the underbase outside one-ink mode read
    // this.
    const float lum = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    Vec4 r{};
    if (u_.mode == 0) {
      // Only the red value counts in one-ink mode: grey 0.4 with the default curve gives density
      // 0.6.
      r = {1 - curve(c[0]), 0, 0, 0};
    } else if (u_.mode == 3) {
      // Each channel's coverage is the soft edge of its band over darkness, 1 - lum.
      for (std::size_t k = 0; k < 4; ++k) r[k] = density(smooth_edge(u_.band_a[k], u_.band_b[k], 1 - lum));
    } else if (u_.mode == 2) {
      const Vec4 cov = lut_lookup(c);
      for (std::size_t k = 0; k < 4; ++k) r[k] = density(cov[k]);
    } else {
      // Grey replacement: black = min(C, M, Y) * gcr, and the colour left over is rescaled by 1 -
      // black. Grey 0.4 at full replacement gives cmy 0.6, black 0.6 and colour (0.6 - 0.6) / 0.4
      // = 0. The 0.0001 floor avoids dividing by zero when black is 1.
      const std::array<float, 3> cmy{1 - c[0], 1 - c[1], 1 - c[2]};
      const float black = std::min({cmy[0], cmy[1], cmy[2]}) * u_.gcr;
      for (std::size_t k = 0; k < 3; ++k) {
        r[k] = density(std::clamp((cmy[k] - black) / std::max(0.0001f, 1 - black), 0.0f, 1.0f));
      }
      r[3] = density(black);
    }
    if (u_.under_ch >= 1 && u_.under_ch <= 3) {
      // The underbase reads red in one-ink mode and luminance otherwise. It replaces the density
      // of its channel and is not curved.
      r[std::size_t(u_.under_ch)] = smooth_edge(u_.under_lo, u_.under_hi, u_.mode == 0 ? c[0] : lum);
    }
    if (u_.echo[0] > 0.5f) echo(pos, r);
    return r;
  }

 private:
  // Distance of a position from the nearest border; a coordinate exactly at a border
  // (a clamped one) reads the same everywhere and does not count.
  static float border_distance(Vec2 uv) {
    float d = 1;
    for (const float v : uv) {
      if (v != 0 && v != 1) d = std::min({d, std::abs(v), std::abs(1 - v)});
    }
    return d;
  }

  // Width over height, with the height floored at 1. Warps use it to measure in pixel proportions.
  float asp() const { return u_.size[0] / std::max(u_.size[1], 1.0f); }

  std::array<float, 3> levels(const Vec4& s) const {
    std::array<float, 3> c{};
    for (std::size_t k = 0; k < 3; ++k) {
      // Defaults of lo 0, scale 1 and gamma 1 leave values unchanged.
      c[k] = std::pow(std::clamp((s[k] - u_.auto_lo) * u_.auto_scale, 0.0f, 1.0f), 1.0f / u_.auto_gamma);
    }
    return c;
  }

  // A positive shadow crushes tones below it to 0 and stretches the rest, and a negative highlight
  // stretches the top. A negative shadow lifts the floor to -shadow, and a positive highlight
  // lowers the ceiling to 1 - high. With shadow 0.1, t = 140 / 255 becomes (0.549 - 0.1) / 0.9 ≈
  // 0.499.
  float curve(float t) const {
    if (u_.shadow > 0) t = std::max(0.0f, t - u_.shadow) / (1 - u_.shadow);
    if (u_.high < 0) t = std::min(1.0f, t / (1 + u_.high));
    const float lo = u_.shadow < 0 ? -u_.shadow : 0.0f;
    const float hi = u_.high > 0 ? 1 - u_.high : 1.0f;
    return lo + t * (hi - lo);
  }
  // The curve acts on lightness, so density is one minus the curve of one minus coverage.
  float density(float coverage) const { return std::clamp(1 - curve(1 - coverage), 0.0f, 1.0f); }

  // The table is n slices of n x n side by side, n * n texels wide and n high. Blue chooses slice
  // s and the next one (clamped to n - 1), and the two reads are mixed by blue's fraction; red and
  // green address texel centres. With n = 6 and c = (1, 0, 0.5), p = (5, 0, 2.5), s = 2 and f =
  // 0.5, and the first read is at u = (12 + 5 + 0.5) / 36.
  Vec4 lut_lookup(const std::array<float, 3>& c) const {
    const float n = u_.lut_n;
    std::array<float, 3> p{};
    for (std::size_t k = 0; k < 3; ++k) p[k] = std::clamp(c[k], 0.0f, 1.0f) * (n - 1);
    const float s = std::floor(p[2]);
    const float f = p[2] - s;
    const float s2 = std::min(s + 1, n - 1);
    const Vec4 a = sample(in_.lut, {(s * n + p[0] + 0.5f) / (n * n), (p[1] + 0.5f) / n});
    const Vec4 b = sample(in_.lut, {(s2 * n + p[0] + 0.5f) / (n * n), (p[1] + 0.5f) / n});
    Vec4 out{};
    for (std::size_t k = 0; k < 4; ++k) out[k] = a[k] + (b[k] - a[k]) * f;
    return out;
  }

  // Maps the pixel into the previous pass: offset from the centre by echo2[0..1], divided by the
  // zoom echo[1] and rotated by echo[2], with aspect correction. Mode 2 mixes toward the previous
  // value only inside it; modes 1 and 0 read zeros outside, which leave r unchanged.
  void echo(Vec2 pos, Vec4& r) const {
    const float a = asp();
    const Vec2 c{u_.geom2[0], u_.geom2[1]};
    const float p0x = (pos[0] / u_.size[0] - c[0] - u_.echo2[0]) * a / u_.echo[1];
    const float p0y = (pos[1] / u_.size[1] - c[1] - u_.echo2[1]) / u_.echo[1];
    const float ca = std::cos(u_.echo[2]);
    const float sa = std::sin(u_.echo[2]);
    const Vec2 q{c[0] + (ca * p0x + sa * p0y) / a, c[1] + (-sa * p0x + ca * p0y)};
    const bool inside = q[0] >= 0 && q[0] <= 1 && q[1] >= 0 && q[1] <= 1;
    const int em = int(u_.echo2[2] + 0.5f);
    const Vec4 pv = inside ? sample(in_.prev, q) : Vec4{};
    for (std::size_t k = 0; k < 4; ++k) {
      if (em == 2) {
        if (inside) r[k] = r[k] + (pv[k] - r[k]) * u_.echo[3];
      } else if (em == 1) {
        r[k] = 1 - (1 - r[k]) * (1 - pv[k] * u_.echo[3]);
      } else if (em == 0) {
        r[k] = std::max(r[k], pv[k] * u_.echo[3]);
      }
    }
  }

  float ease(float id, float t) const { return quorvane_core::params::ease(id, t); }
  float stagger(float order) const {
    const float s = std::clamp(u_.anim[1], 0.0f, 1.0f);
    // Order shifts the start of the eased progress. With progress 0.6 and stagger 0.5, order 0
    // eases 0.9 and order 1 eases 0.4; with no stagger every item eases the progress itself.
    return ease(u_.anim[3], u_.anim[0] * (1 + s) - s * order);
  }
  float order_of(float idx, float count, float pos) const {
    const int o = int(u_.anim[2] + 0.5f);
    EXPECT_NE(o, 2) << "random order is hash noise";
    // Index order spreads items from 0 to 1. Centre order is twice the distance of the item's
    // middle from pos: item 0 of 4 about 0.5 gives |0.125 - 0.5| * 2 = 0.75.
    if (o == 0) return std::clamp(idx / std::max(count - 1, 1.0f), 0.0f, 1.0f);
    return std::clamp(std::abs((idx + 0.5f) / std::max(count, 1.0f) - pos) * 2, 0.0f, 1.0f);
  }

  // The fold is done in a frame centred on geom2 and rotated by geom[2], with x scaled by the
  // aspect so folds follow pixel proportions. Modes 1 to 3 mirror x, y or both. Mode 4 reduces the
  // angle into one of geom[1] segments, reflects it about the segment's middle and keeps the
  // length.
  Vec2 mirror(Vec2 uv) const {
    const int mm = int(u_.geom[0] + 0.5f);
    if (mm <= 0) return uv;
    const float a = asp();
    const float cx = u_.geom2[0];
    const float cy = u_.geom2[1];
    float px = (uv[0] - cx) * a;
    float py = uv[1] - cy;
    const float ca = std::cos(u_.geom[2]);
    const float sa = std::sin(u_.geom[2]);
    float qx = ca * px + sa * py;
    float qy = -sa * px + ca * py;
    if (mm == 1) {
      qx = std::abs(qx);
    } else if (mm == 2) {
      qy = std::abs(qy);
    } else if (mm == 3) {
      qx = std::abs(qx);
      qy = std::abs(qy);
    } else {
      const float seg = 6.2831853f / std::max(u_.geom[1], 2.0f);
      float ang = angle_of(qx, qy);
      ang = ang - seg * std::floor(ang / seg);
      ang = std::abs(ang - seg / 2);
      const float len = std::hypot(qx, qy);
      qx = std::cos(ang) * len;
      qy = std::sin(ang) * len;
    }
    px = ca * qx - sa * qy;
    py = sa * qx + ca * qy;
    if (mm == 4) {
      // A triangle wave keeps kaleidoscope reads inside the picture: 1.2 folds to 0.8 and -0.3 to
      // 0.3, which is why the frame fills with no paper.
      const auto fold = [](float v) { return 1 - std::abs(fract(v / 2) * 2 - 1); };
      px = (fold(cx + px / a) - cx) * a;
      py = fold(cy + py) - cy;
    }
    return {cx + px / a, cy + py};
  }

  Vec2 polar(Vec2 uv) const {
    const int pm = int(u_.geom[3] + 0.5f);
    const float a = asp();
    const float cx = u_.geom2[0];
    const float cy = u_.geom2[1];
    if (pm == 1) {
      const float px = (uv[0] - cx) * a;
      const float py = uv[1] - cy;
      const float r = std::hypot(px, py);
      // Wrap sends the angle about the centre to u (with twist adding geom2[2] * r) and the radius
      // to v, scaled by 2 / zoom and clamped. Unwrap is the reverse: u to an angle, v to a radius.
      return {fract(angle_of(px, py) / 6.2831853f + 0.5f + u_.geom2[2] * r),
              std::clamp(2 * r / u_.geom2[3], 0.0f, 1.0f)};
    }
    if (pm == 2) {
      const float ang = (uv[0] - 0.5f) * 6.2831853f + u_.geom2[2] * uv[1] * 6.2831853f;
      const float r = uv[1] * 0.5f * u_.geom2[3];
      return {cx + std::cos(ang) * r / a, cy + std::sin(ang) * r};
    }
    return uv;
  }

  Vec2 cells(Vec2 uv) const {
    // Fewer than one column means cells are off.
    if (u_.cell[0] < 1) return uv;
    EXPECT_TRUE(u_.cell3[0] == 1 && u_.cell2[3] == 0) << "cell zoom and jitter are hash noise";
    const Vec2 n{u_.cell[0], u_.cell[1]};
    const Vec2 idx{std::floor(uv[0] * n[0]), std::floor(uv[1] * n[1])};
    const Vec2 f{fract(uv[0] * n[0]), fract(uv[1] * n[1])};
    Vec2 p = uv;
    // For "piece" a cell keeps its own region of the picture about its centre. For the whole-image
    // content (cell[2] > 0.5) p is the position within the cell, so each cell shows a squeezed
    // copy: with 12 rows, uv.y = 0.1 is cell 1 and reads y = 0.2.
    Vec2 c{(idx[0] + 0.5f) / n[0], (idx[1] + 0.5f) / n[1]};
    if (u_.cell[2] > 0.5f) {
      p = f;
      c = {0.5f, 0.5f};
    }
    const float pr = stagger(order_of(idx[1] * n[0] + idx[0], n[0] * n[1], 0.5f));
    // Squeeze scales about the cell's centre, and skew shifts x by the row's position in the cell.
    // The staircase shifts move each row of cells right and each column down, all scaled by the
    // staggered progress pr.
    p[1] = c[1] + (p[1] - c[1]) * u_.cell3[1];
    p[0] = p[0] + u_.cell3[2] * pr * (f[1] - 0.5f) / (n[1] * asp());
    p[0] += idx[1] * u_.cell2[0] / n[0] * pr;
    p[1] += idx[0] * u_.cell2[1] / n[1] * pr;
    const int e = int(u_.cell3[3] + 0.5f);
    for (auto& v : p) {
      // Edge 0 clamps just inside the picture, and edge 1 wraps. Edge 2 leaves positions as they
      // are, so pixel() reads paper outside.
      if (e == 0) v = std::clamp(v, 0.0005f, 0.9995f);
      if (e == 1) v = fract(v);
    }
    return p;
  }

  float wave_weight(float along) const {
    // A width of 1 or more gives every band full weight. Narrower widths fade from 1 at slice[2]
    // to 0 at that distance: width 0.3 at pos 0.4 gives along 0.55 a weight of 1 - smoothstep(0,
    // 0.3, 0.15) = 0.5.
    if (!(u_.slice[3] < 1)) return 1;
    return 1 - smoothstep(0, std::max(u_.slice[3], 0.01f), std::abs(along - u_.slice[2]));
  }

  Vec2 slices(Vec2 uvin, Vec2 uv0) const {
    Vec2 uvw = uvin;
    // The zoom wave magnifies toward the band's centre line first. It applies even when slices are
    // off, as in the "zoom wave with slices off" variant.
    if (u_.slice2[3] > 1.001f) {
      const bool vertical = u_.slice2[1] > 0.5f && u_.slice2[1] < 1.5f;
      const float z = 1 + (u_.slice2[3] - 1) * wave_weight(vertical ? uvin[0] : uvin[1]);
      const Vec2 cb = vertical ? Vec2{u_.slice[2], 0.5f} : Vec2{0.5f, u_.slice[2]};
      uvw = {cb[0] + (uvin[0] - cb[0]) / z, cb[1] + (uvin[1] - cb[1]) / z};
    }
    if (u_.slice[0] <= 0) return uvw;
    const int dir = int(u_.slice2[1] + 0.5f);
    const int law = int(u_.slice2[2] + 0.5f);
    EXPECT_TRUE(dir != 2 && law != 0) << "random shifts and grids are hash noise";
    // Band membership comes from the unwarped position uv0, so earlier warps move the picture but
    // not the bands.
    const float along = dir == 1 ? uv0[0] : uv0[1];
    const float len = dir == 1 ? u_.size[0] : u_.size[1];
    const float idx = std::floor(along * len / u_.slice[1]);
    const float w = wave_weight(along);
    // Zigzag alternates +1 and -1 by band parity. Ramp grows with the distance from slice[2] and
    // saturates at ±1. With 2-row bands, y = 2 lies in band 1 and shifts by -slice[0].
    const float h = law == 1 ? std::clamp((along - u_.slice[2]) / std::max(u_.slice[3], 0.02f), -1.0f, 1.0f)
                             : 1.0f - 2.0f * float(int(idx) & 1);
    const float pr = stagger(order_of(idx, len / u_.slice[1], u_.slice[2]));
    const float off = h * u_.slice[0] * w * pr;
    if (dir == 1) return {uvw[0], uvw[1] + off};
    return {uvw[0] + off, uvw[1]};
  }

  Vec2 warp(Vec2 uv0) const {
    Vec2 uv = uv0;
    // Five stages run in the order of the record. Flow has no model and is allowed only with zero
    // amplitude.
    const std::array<float, 5> ops = {u_.order[0], u_.order[1], u_.order[2], u_.order[3], u_.order2[0]};
    for (const float v : ops) {
      switch (int(v + 0.5f)) {
        case 0:
          uv = mirror(uv);
          break;
        case 1:
          uv = polar(uv);
          break;
        case 2:
          uv = cells(uv);
          break;
        case 3:
          uv = slices(uv, uv0);
          break;
        case 4:
          EXPECT_LE(u_.flow[0], 0.0f) << "flow is hash noise";
          break;
        default:
          break;
      }
    }
    return uv;
  }

  const ToneUniform& u_;
  const Inputs& in_;
};

// ---------------------------------------------------------------------------------
// The program on the GPU

std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed, int lo = 0, int hi = 255) {
  // A fixed seed makes each input repeat from run to run; lo and hi are inclusive.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(lo, hi);
  std::vector<std::uint8_t> out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(d(rng));
  return out;
}

// RGBA pixels with red = green = blue, as the resampled image of one-ink mode.
std::vector<std::uint8_t> grey_rgba(const std::vector<std::uint8_t>& values) {
  std::vector<std::uint8_t> out;
  for (std::uint8_t v : values) out.insert(out.end(), {v, v, v, 255});
  return out;
}

// A horizontal ramp, darker to the right, with a little vertical variation.
std::vector<std::uint8_t> ramp_rgba(int w, int h) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Values fall from 240 at x = 0 to 40 at the right edge, with 5 added on odd rows. Blue is
      // 255 - v, so channel 2 rises left to right.
      const auto v = static_cast<std::uint8_t>(240 - (200 * x) / std::max(w - 1, 1) + (y % 2) * 5);
      out.insert(out.end(), {v, std::uint8_t(v / 2 + 60), std::uint8_t(255 - v), 255});
    }
  }
  return out;
}

// Keeps each input both as a CPU image for the model and as a GPU texture for the pass, so both
// read the same data. set_inputs must come first: the other setters use its w_ and h_.
class ToneTest : public gpu::GpuFixture {
 protected:
  // Uploads the inputs of a w x h render: the source, an optional blurred copy, the
  // curve table (identity unless given), the previous pass (zeros unless given) and the
  // separation table (the source again unless given).
  void set_inputs(int w, int h, const std::vector<std::uint8_t>& src) {
    w_ = w;
    h_ = h;
    in_.src = gpu::from_bytes(w, h, src);
    src_tex_ = gpu().upload_rgba(std::uint32_t(w), std::uint32_t(h), src);
    set_blur(src);
    std::vector<std::uint8_t> identity(256);
    for (int i = 0; i < 256; ++i) identity[std::size_t(i)] = std::uint8_t(i);
    set_curve(identity);
    set_prev(std::vector<std::uint8_t>(std::size_t(4 * w * h), 0));
    // Without a separation table the source stands in, so every binding of run stays valid.
    in_.lut = in_.src;
    lut_tex_ = src_tex_;
  }
  void set_blur(const std::vector<std::uint8_t>& b) {
    in_.blur = gpu::from_bytes(w_, h_, b);
    blur_tex_ = gpu().upload_rgba(std::uint32_t(w_), std::uint32_t(h_), b);
  }
  void set_curve(const std::vector<std::uint8_t>& table) {
    in_.curve = red_row(table);
    curve_tex_ = gpu().create_target(256, 1, TextureFormat::R8Unorm);
    gpu().write_texture(curve_tex_, table);
  }
  void set_prev(const std::vector<std::uint8_t>& b) {
    in_.prev = gpu::from_bytes(w_, h_, b);
    prev_tex_ = gpu().upload_rgba(std::uint32_t(w_), std::uint32_t(h_), b);
  }
  void set_lut(const quorvane_core::inks::InkLut& lut) {
    in_.lut = gpu::from_bytes(int(lut.width), int(lut.height), lut.data);
    lut_tex_ = gpu().upload_rgba(lut.width, lut.height, lut.data);
  }

  // A document whose render size is the inputs' size.
  Doc doc() const {
    Doc d(State{}, "test");
    d.render_w = std::uint32_t(w_);
    d.render_h = std::uint32_t(h_);
    return d;
  }

  std::vector<std::uint8_t> run(const ToneUniform& u, TextureFormat format = TextureFormat::Rgba8Unorm) {
    const GpuTexture target = gpu().create_target(std::uint32_t(w_), std::uint32_t(h_), format);
    const std::array views = {src_tex_, blur_tex_, lut_tex_, curve_tex_, prev_tex_};
    // The view order must match Inputs and the model. One linear clamp sampler serves all views.
    // An R8 target reads back one byte per pixel.
    EXPECT_TRUE(gpu().run_pass<gpu::PassKind::Tone>(u, views, std::array{gpu::Sampler::LinearClamp}, target));
    return gpu().readback(target);
  }

  // The model's bytes, for comparison within 1; pixels whose warped position lies
  // within `margin` of the border are marked to skip.
  std::vector<int> model(const ToneUniform& u, float margin = 0.0f) const {
    const Model m(u, in_);
    std::vector<int> out;
    for (int y = 0; y < h_; ++y) {
      for (int x = 0; x < w_; ++x) {
        float border = 1;
        const Vec4 r = m.pixel(x, y, &border);
        for (float v : r) out.push_back(border < margin ? -1 : int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)));
      }
    }
    return out;
  }

  void expect_model(const ToneUniform& u, float margin = 0.0f) { expect_near(run(u), model(u, margin)); }

  // A named change of the image settings.
  struct Variant {
    const char* name;
    std::function<void(ImgParams&)> set;
  };

  // Each variant of `base` against the model, skipping reads at the border.
  void expect_variants(const ImgParams& base, std::span<const Variant> variants) {
    for (const Variant& v : variants) {
      SCOPED_TRACE(v.name);
      Doc d = doc();
      d.state.img = base;
      v.set(d.state.img);
      expect_model(tone_uniform(d, false), 0.002f);
    }
  }

  static std::vector<int> ints(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

  static void expect_near(const std::vector<std::uint8_t>& got, const std::vector<int>& want) {
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    std::size_t where = 0;
    std::size_t compared = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (want[i] < 0) continue;
      ++compared;
      const int d = std::abs(int(got[i]) - want[i]);
      if (d > worst) {
        worst = d;
        where = i;
      }
    }
    // Requiring more than half the components compared keeps a wide margin from passing a test on
    // almost no pixels.
    EXPECT_GT(compared, got.size() / 2) << "too few pixels compared";
    EXPECT_LE(worst, 1) << "pixel " << where / 4 << " channel " << where % 4 << ": " << int(got[where]) << " against "
                        << want[where];
  }

  // Four colours without grey replacement: densities are linear in the colour, so the
  // 8-bit steps of filtered reads between texels are not magnified. The warp tests
  // read between texels.
  static void linear_colours(Doc& d) {
    d.state.img.mode = "cmyk";
    d.state.img.gcr = 0;
  }

  // Horizontal bands of `rows` rows, even bands shifted right and odd bands left by
  // `percent` of the width, over the whole picture.
  static void zigzag_bands(ImgParams& img, float rows, float percent) {
    img.slices = true;
    img.sliceLaw = "zigzag";
    img.sliceSize = rows;
    img.sliceAmp = percent;
    // A width of 1 gives every band full weight (see wave_weight), so the shift is the same over
    // the whole picture.
    img.sliceWidth = 1;
  }

  // A document over a w x h ramp, in linear colours.
  Doc ramp_doc(int w, int h) {
    set_inputs(w, h, ramp_rgba(w, h));
    Doc d = doc();
    linear_colours(d);
    return d;
  }

  // Component k of pixel (x, y) of an RGBA readback.
  int at(const std::vector<std::uint8_t>& bytes, int x, int y, int k) const {
    return bytes[std::size_t(4 * (y * w_ + x) + k)];
  }

  int w_ = 0;
  int h_ = 0;
  Inputs in_;
  GpuTexture src_tex_, blur_tex_, lut_tex_, curve_tex_, prev_tex_;
};

TEST_F(ToneTest, DefaultsInOneInkModeGiveOneMinusLightness) {
  const auto values = random_bytes(5 * 3, 7);
  set_inputs(5, 3, grey_rgba(values));
  const ToneUniform u = tone_uniform(doc(), false);
  const auto got = run(u);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Default one-ink mode: density = 255 - grey value, and the other channels stay 0.
    EXPECT_NEAR(got[4 * i], 255 - values[i], 1) << "pixel " << i;
    EXPECT_EQ(got[4 * i + 1], 0);
    EXPECT_EQ(got[4 * i + 2], 0);
    EXPECT_EQ(got[4 * i + 3], 0);
  }
  // A single-channel target keeps the red density alone.
  const auto red = run(u, TextureFormat::R8Unorm);
  ASSERT_EQ(red.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(red[i], got[4 * i]) << "pixel " << i;
}

TEST_F(ToneTest, ContrastAtBothEnds) {
  set_inputs(9, 4, grey_rgba(random_bytes(36, 11)));
  Doc d = doc();
  d.state.img.contrast = -100;
  d.state.img.bright = 10;
  const auto flat = run(tone_uniform(d, false));
  // Factor 0: a uniform grey of 0.5 + bright.
  for (int y = 0; y < h_; ++y) {
    // A factor of 0 and bright 10 (0.1) give grey 0.6 everywhere, so the density is 255 - 153 =
    // 102.
    for (int x = 0; x < w_; ++x) EXPECT_NEAR(at(flat, x, y, 0), 255 - 153, 1);
  }
  d.state.img.bright = 0;
  d.state.img.contrast = 100;
  expect_model(tone_uniform(d, false));
  // Around mid grey the slope of about 127 still shows in the model's terms.
  std::vector<std::uint8_t> mids = {126, 127, 128, 129, 120, 135};
  set_inputs(6, 1, grey_rgba(mids));
  d = doc();
  d.state.img.contrast = 100;
  expect_model(tone_uniform(d, false));
}

TEST_F(ToneTest, AdjustmentsMatchTheModel) {
  struct Case {
    const char* name;
    std::function<void(Doc&)> set;
  };
  std::vector<std::uint8_t> levels_px;
  for (int i = 0; i < 64; ++i) {
    // Red runs from 50 to 176, green is 20 higher and blue 30 lower; the lowest blue is 50 - 30 =
    // 20, so no byte wraps.
    const auto v = static_cast<std::uint8_t>(50 + 2 * i);
    levels_px.insert(levels_px.end(), {v, std::uint8_t(v + 20), std::uint8_t(v - 30), 255});
  }
  const Source levelled = Source::from_rgba(8, 8, levels_px, "levels");
  // Levels other than identity make the "levels need the setting" case tell the setting apart.
  ASSERT_NE(levelled.levels, quorvane_core::levels::AutoLevels{});
  std::vector<std::array<float, 2>> s_curve = {{0, 0}, {0.3f, 0.15f}, {0.7f, 0.85f}, {1, 1}};
  const Case cases[] = {
      {"automatic levels",
       [&](Doc& d) {
         d.state.img.autoTone = true;
         d.source = levelled;
       }},
      {"levels need the setting", [&](Doc& d) { d.source = levelled; }},
      {"brightness and gamma",
       [](Doc& d) {
         d.state.img.bright = -15;
         d.state.img.gamma = 1.8f;
       }},
      {"gamma floor", [](Doc& d) { d.state.img.gamma = 0.0f; }},
      {"tone curve",
       [&](Doc& d) {
         d.state.img.curveOn = true;
         d.state.img.curve = s_curve;
       }},
      {"invert", [](Doc& d) { d.state.img.invert = true; }},
      {"shadows", [](Doc& d) { d.state.img.shadows = 10; }},
      {"highlights", [](Doc& d) { d.state.img.highlights = 10; }},
      {"negative dot gain",
       [](Doc& d) {
         d.state.img.shadows = -20;
         d.state.img.highlights = -25;
       }},
      {"sharpen", [](Doc& d) { d.state.img.sharpen = 80; }},
  };
  set_inputs(8, 8, levels_px);
  // A blur unrelated to the source makes sharpening change every pixel visibly.
  set_blur(random_bytes(4 * 64, 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Doc d = doc();
    c.set(d);
    // The S curve uploaded here stays bound for later cases, but they leave curveOn off, so it is
    // not read.
    if (d.state.img.curveOn) set_curve(quorvane_core::curve::curve_lut(d.state.img.curve, 256));
    expect_model(tone_uniform(d, false));
  }
}

TEST_F(ToneTest, ShadowAndHighlightGainInOneInkMode) {
  // Lightness 0.05 and 0.1 are in the shadows; 0.55 is above them.
  set_inputs(3, 1, grey_rgba({13, 25, 140}));
  Doc d = doc();
  d.state.img.shadows = 10;
  auto got = run(tone_uniform(d, false));
  // With shadows 10, lightness 0.05 and 0.1 fall to 0 and give full density. 140 / 255 gives 1 -
  // 0.499 ≈ 0.50, or 128.
  EXPECT_EQ(at(got, 0, 0, 0), 255);
  EXPECT_GE(at(got, 1, 0, 0), 254);
  EXPECT_NEAR(at(got, 2, 0, 0), std::lround(255 * (1 - (140 / 255.0 - 0.1) / 0.9)), 1);
  d.state.img.shadows = 0;
  d.state.img.highlights = 10;
  set_inputs(3, 1, grey_rgba({255, 250, 0}));
  got = run(tone_uniform(d, false));
  // Highlights 10 lower white's curve value to 0.9, a density of 0.1 * 255 ≈ 26; black keeps 255.
  EXPECT_NEAR(at(got, 0, 0, 0), 26, 1);
  EXPECT_GE(at(got, 1, 0, 0), 25);
  EXPECT_EQ(at(got, 2, 0, 0), 255);
}

TEST_F(ToneTest, FourColourSeparationAndGreyReplacement) {
  std::vector<std::uint8_t> px = {255, 0, 0, 255, 30, 200, 90, 255, 102, 102, 102, 255, 250, 240, 10, 255};
  set_inputs(4, 1, px);
  Doc d = doc();
  d.state.img.mode = "cmyk";
  d.state.img.gcr = 0;
  auto got = run(tone_uniform(d, false));
  for (int x = 0; x < 4; ++x) {
    // Without replacement each colour density is 255 minus its component, and black stays 0.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(at(got, x, 0, k), 255 - px[std::size_t(4 * x + k)], 1);
    EXPECT_EQ(at(got, x, 0, 3), 0) << "no black without replacement";
  }
  d.state.img.gcr = 100;
  got = run(tone_uniform(d, false));
  // Grey of lightness 0.4: black 0.6 and no colour.
  EXPECT_NEAR(at(got, 2, 0, 3), 153, 1);
  for (int k = 0; k < 3; ++k) EXPECT_LE(at(got, 2, 0, k), 1);
  expect_model(tone_uniform(d, false));
  d.state.img.gcr = 55;
  d.state.img.highlights = 5;
  expect_model(tone_uniform(d, false));
}

TEST_F(ToneTest, SpotInksByTableOrByToneBands) {
  const auto colours = random_bytes(4 * 6 * 5, 21);
  set_inputs(6, 5, colours);
  std::vector<std::string> hexes = {"#FF48B0", "#0078BF", "#FFE800"};
  // A table of side 6 for three inks over the paper colour; the document's lut_n must match it.
  set_lut(quorvane_core::inks::build_lut(hexes, "#F5F0E6", 6));
  Doc d = doc();
  auto& img = d.state.img;
  img.mode = "spot";
  img.inks = {{"Pink", hexes[0], 45}, {"Blue", hexes[1], 75}, {"Yellow", hexes[2], 15}};
  d.lut_tex = lut_tex_;
  d.lut_n = 6;
  // "auto" with a colour source separates through the table.
  d.source = Source::from_rgba(6, 5, colours, "colour");
  ASSERT_FALSE(d.source->grey);
  ToneUniform u = tone_uniform(d, false);
  ASSERT_EQ(u.mode, 2);
  expect_model(u);
  img.shadows = 8;
  expect_model(tone_uniform(d, false));
  img.shadows = 0;

  // "auto" with a grey source screens by tone bands.
  d.source = Source::from_rgba(1, 1, {80, 80, 80, 255}, "grey");
  u = tone_uniform(d, false);
  ASSERT_EQ(u.mode, 3);
  expect_model(u);

  // One ink covers the whole range: coverage smoothstep(0, 1, 1 - luminance).
  img.inks.resize(1);
  u = tone_uniform(d, false);
  ASSERT_EQ(u.band_a[0], 0.0f);
  ASSERT_EQ(u.band_b[0], 1.0f);
  const auto got = run(u);
  for (int y = 0; y < h_; ++y) {
    for (int x = 0; x < w_; ++x) {
      const auto& s = in_.src.at(x, y);
      const float dark = 1 - (0.2126f * s[0] + 0.7152f * s[1] + 0.0722f * s[2]);
      EXPECT_NEAR(at(got, x, y, 0), std::lround(255 * smoothstep(0, 1, dark)), 1);
    }
  }
}

TEST_F(ToneTest, WhiteUnderbase) {
  set_inputs(8, 2, grey_rgba(random_bytes(16, 5)));
  Doc d = doc();
  auto& img = d.state.img;
  img.under = true;
  auto got = run(tone_uniform(d, false));
  for (int y = 0; y < h_; ++y) {
    for (int x = 0; x < w_; ++x) {
      const float l = in_.src.at(x, y)[0];
      EXPECT_NEAR(at(got, x, y, 0), std::lround(255 * (1 - l)), 1);
      // The default edges are checked here as 0.1 and 0.95 on lightness.
      EXPECT_NEAR(at(got, x, y, 1), std::lround(255 * smoothstep(0.1f, 0.95f, l)), 1);
    }
  }
  // Two spot inks: the underbase follows them in channel 2, from the luminance.
  img.mode = "spot";
  img.sep = "tone";
  img.underLo = 0.3f;
  img.underHi = 0.7f;
  ToneUniform u = tone_uniform(d, false);
  // Two default spot inks occupy channels 0 and 1, so the underbase goes to 2.
  ASSERT_EQ(u.under_ch, 2);
  expect_model(u);
}

TEST_F(ToneTest, UnderbaseWithEqualOrCrossedEdgesIsAHardStep) {
  // Lightness 0.4, 0.6, 0.75, 0.9.
  set_inputs(4, 1, grey_rgba({102, 153, 191, 230}));
  Doc d = doc();
  auto& img = d.state.img;
  img.under = true;
  struct Case {
    float lo, hi;
    std::array<int, 4> want;
  };
  // Equal edges at 0.5 step at 0.5: 0.4 gives 0 and the rest 255. Crossed edges step at lo = 0.8,
  // so only 0.9 gives 255.
  const Case cases[] = {{0.5f, 0.5f, {0, 255, 255, 255}}, {0.8f, 0.2f, {0, 0, 0, 255}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lo);
    img.underLo = c.lo;
    img.underHi = c.hi;
    const auto got = run(tone_uniform(d, false));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(at(got, x, 0, 1), c.want[std::size_t(x)]) << "pixel " << x;
  }
}

TEST_F(ToneTest, EchoBlendsThePreviousPassOnlyAfterTheFirst) {
  set_inputs(12, 8, ramp_rgba(12, 8));
  set_prev(random_bytes(4 * 12 * 8, 17));
  Doc d = doc();
  auto& img = d.state.img;
  img.mode = "cmyk";
  img.echoOn = true;
  img.echoZoom = 0.7f;
  img.echoRot = 20;
  img.echoDx = 6;
  img.echoDy = -4;
  img.echoDecay = 0.6f;
  // The first pass of a sequence ignores the previous one.
  const auto first = run(tone_uniform(d, false));
  img.echoOn = false;
  // With false, an echo setting makes no difference from echo off.
  EXPECT_EQ(first, run(tone_uniform(d, false)));
  img.echoOn = true;
  for (const char* mode : {"nest", "add", "max"}) {
    SCOPED_TRACE(mode);
    img.echoMode = mode;
    const ToneUniform u = tone_uniform(d, true);
    const auto got = run(u);
    // The previous pass is random and non-zero, so every mode must change the output.
    EXPECT_NE(got, first);
    expect_near(got, model(u, 0.0f));
  }
}

TEST_F(ToneTest, PositionsOutsideTheImageReadWhitePaper) {
  // Bands of one row shifted by 60 % of the width: the right part of even rows and
  // the left part of odd rows read outside the image.
  const int w = 20;
  // Lightness 20 / 255 lies below the underbase's start.
  set_inputs(w, 4, grey_rgba(std::vector<std::uint8_t>(std::size_t(w * 4), 20)));
  Doc d = doc();
  auto& img = d.state.img;
  img.under = true;
  zigzag_bands(img, 1, 60);
  const ToneUniform u = tone_uniform(d, false);
  const auto got = run(u);
  for (int x = 0; x < w; ++x) {
    const float ux = (float(x) + 0.5f) / float(w);
    for (int y = 0; y < 4; ++y) {
      const float read = ux + (y % 2 == 0 ? 0.6f : -0.6f);
      // Reads within 0.03 of an edge may land either side on a given driver and are skipped.
      if (std::abs(read) < 0.03f || std::abs(read - 1) < 0.03f) continue;
      const bool outside = read < 0 || read > 1;
      SCOPED_TRACE("pixel " + std::to_string(x) + "," + std::to_string(y));
      EXPECT_NEAR(at(got, x, y, 0), outside ? 0 : 235, 1);
      EXPECT_NEAR(at(got, x, y, 1), outside ? 255 : 0, 1);
    }
  }
  expect_model(u, 0.03f);
}

// ---------------------------------------------------------------------------------
// Warps

TEST_F(ToneTest, WarpsThatDoNothingLeaveThePicture) {
  Doc d = ramp_doc(10, 6);
  const auto plain = run(tone_uniform(d, false));
  expect_near(plain, model(tone_uniform(d, false)));
  auto& img = d.state.img;
  // Cells showing their own piece, with no other cell setting, and stages with zero effect.
  img.cells = true;
  img.cellContent = "piece";
  img.flowOn = true;
  img.flowAmp = 0;
  img.slices = true;
  img.sliceAmp = 0;
  img.polarMode = "none";
  // Each stage is on but has zero effect, so the output must equal the plain picture within 1.
  expect_near(run(tone_uniform(d, false)), ints(plain));
}

TEST_F(ToneTest, MirrorFoldsAboutTheCentre) {
  const int w = 16;
  const int h = 10;
  Doc d = ramp_doc(w, h);
  auto& img = d.state.img;
  img.mirrorMode = "x";
  const auto got = run(tone_uniform(d, false));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      // Mirror x about the default centre makes column x match column w - 1 - x in every channel.
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(at(got, x, y, k), at(got, w - 1 - x, y, k), 1);
    }
  }
  expect_near(got, model(tone_uniform(d, false)));
  struct Case {
    const char* mode;
    float angle, cx, cy;
  };
  const Case cases[] = {
      {"y", 0, 0.5f, 0.5f}, {"xy", 30, 0.4f, 0.6f}, {"x", -50, 0.3f, 0.5f}, {"kaleido", 10, 0.45f, 0.55f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    img.mirrorMode = c.mode;
    img.geomAngle = c.angle;
    img.geomCx = c.cx;
    img.geomCy = c.cy;
    expect_model(tone_uniform(d, false), 0.002f);
  }
}

TEST_F(ToneTest, KaleidoscopeFillsTheFrame) {
  const int w = 24;
  const int h = 16;
  // A dark picture: any paper in the output would be a gap.
  std::vector<std::uint8_t> px;
  for (int i = 0; i < w * h; ++i) px.insert(px.end(), {std::uint8_t(20 + i % 90), 30, 40, 255});
  set_inputs(w, h, px);
  Doc d = doc();
  auto& img = d.state.img;
  img.mirrorMode = "kaleido";
  img.kaleidoN = 6;
  img.geomCx = 0.3f;
  const ToneUniform u = tone_uniform(d, false);
  const auto got = run(u);
  for (int y = 0; y < h; ++y) {
    // The densities of this picture are 146 to 235, so a value of 100 or less means paper leaked
    // in.
    for (int x = 0; x < w; ++x) EXPECT_GT(at(got, x, y, 0), 100) << "paper at " << x << "," << y;
  }
  expect_near(got, model(u));
}

TEST_F(ToneTest, PolarWrapAndUnwrap) {
  Doc d = ramp_doc(16, 12);
  auto& img = d.state.img;
  struct Case {
    const char* mode;
    float twist, zoom;
  };
  for (const Case& c :
       {Case{"wrap", 0, 1}, Case{"wrap", 0.3f, 1.5f}, Case{"unwrap", 0, 1}, Case{"unwrap", 0.2f, 0.8f}}) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.twist));
    img.polarMode = c.mode;
    img.polarTwist = c.twist;
    img.polarZoom = c.zoom;
    // Pixels beside the seam of the angle may read either edge of the picture.
    const ToneUniform u = tone_uniform(d, false);
    auto want = model(u, 0.002f);
    for (int y = 0; y < h_; ++y) {
      for (int x = 0; x < w_; ++x) {
        const float px = (float(x) + 0.5f) / float(w_) - 0.5f;
        const float py = (float(y) + 0.5f) / float(h_) - 0.5f;
        // In wrap mode the left half near the centre's row lies at an angle near ±π, where u jumps
        // between 0 and 1.
        if (std::string(c.mode) == "wrap" && px < 0 && std::abs(py) < 0.1f) {
          for (int k = 0; k < 4; ++k) want[std::size_t(4 * (y * w_ + x) + k)] = -1;
        }
      }
    }
    expect_near(run(u), want);
  }
}

TEST_F(ToneTest, CellsOfTheWholeImageRepeatIt) {
  // One column of 12 rows: twelve copies of the picture, squeezed, stacked downward.
  const int w = 8;
  const int h = 24;
  Doc d = ramp_doc(w, h);
  auto& img = d.state.img;
  img.cells = true;
  img.cellCols = 1;
  img.cellRows = 12;
  img.cellContent = "tile";
  const ToneUniform u = tone_uniform(d, false);
  const auto got = run(u);
  expect_near(got, model(u));
  // Each two-row cell shows the same copy.
  for (int y = 2; y < h; ++y) {
    // With 24 rows in 12 cells each cell is 2 pixels high, so every row repeats row y mod 2.
    for (int x = 0; x < w; ++x) EXPECT_NEAR(at(got, x, y, 0), at(got, x, y % 2, 0), 1);
  }
  // Staircase, squeeze, skew and edges, all without the random parts.
  const Variant variants[] = {
      {"staircase with wrapped edges",
       [](ImgParams& i) {
         i.cellCols = 3;
         i.cellRows = 4;
         i.cellShiftX = 20;
         i.cellShiftY = 30;
         i.cellEdge = "wrap";
       }},
      {"squeeze and skew, stretched",
       [](ImgParams& i) {
         i.cellCols = 2;
         i.cellRows = 3;
         i.cellSqueeze = 0.6f;
         i.cellSkew = 40;
       }},
      {"pieces on paper",
       [](ImgParams& i) {
         i.cellContent = "piece";
         i.cellCols = 2;
         i.cellRows = 2;
         i.cellShiftX = 25;
         i.cellEdge = "paper";
       }},
  };
  expect_variants(img, variants);
}

TEST_F(ToneTest, ZigzagSlicesShiftAlternateBands) {
  const int w = 40;
  const int h = 8;
  Doc d = ramp_doc(w, h);
  auto& img = d.state.img;
  zigzag_bands(img, 2, 10);
  const ToneUniform u = tone_uniform(d, false);
  const auto got = run(u);
  expect_near(got, model(u, 0.002f));
  // Bands 0 and 1 are 2 * 0.1 of the width apart: 8 pixels.
  for (int x = 0; x + 8 < w; ++x) EXPECT_NEAR(at(got, x + 8, 2, 2), at(got, x, 0, 2), 1) << x;

  const Variant variants[] = {
      {"fading away from the wave centre",
       [](ImgParams& i) {
         i.sliceWidth = 0.3f;
         i.slicePos = 0.4f;
       }},
      {"ramp law, vertical",
       [](ImgParams& i) {
         i.sliceLaw = "ramp";
         i.sliceDir = "v";
         i.sliceWidth = 0.5f;
       }},
      {"zoom wave",
       [](ImgParams& i) {
         i.sliceZoom = 2.5f;
         i.sliceWidth = 0.35f;
       }},
      {"zoom wave with slices off",
       [](ImgParams& i) {
         i.slices = false;
         i.sliceZoom = 3;
         i.sliceDir = "v";
       }},
  };
  expect_variants(img, variants);
}

TEST_F(ToneTest, WarpOrderDecidesWhatTheBandsCut) {
  const int w = 32;
  const int h = 8;
  Doc d = ramp_doc(w, h);
  auto& img = d.state.img;
  img.mirrorMode = "x";
  zigzag_bands(img, 2, 15);
  const auto symmetric = [&](const std::vector<std::uint8_t>& got) {
    int worst = 0;
    for (int y = 0; y < h; ++y) {
      // Channel 2 rises left to right on the ramp, so any asymmetry shows there.
      for (int x = 0; x < w / 2; ++x) worst = std::max(worst, std::abs(at(got, x, y, 2) - at(got, w - 1 - x, y, 2)));
    }
    return worst <= 1;
  };
  // Mirror first: both halves of a row reach the same folded position before the
  // row's band moves it, so rows stay symmetric. Slices first: the band moves the
  // position before the fold, which then mirrors about a moved axis.
  img.warpOrder = {"mirror", "slices"};
  ToneUniform u = tone_uniform(d, false);
  const auto mirror_first = run(u);
  expect_near(mirror_first, model(u, 0.002f));
  EXPECT_TRUE(symmetric(mirror_first));
  img.warpOrder = {"slices", "mirror"};
  u = tone_uniform(d, false);
  const auto slices_first = run(u);
  expect_near(slices_first, model(u, 0.002f));
  EXPECT_FALSE(symmetric(slices_first));

  // Flow likewise: after the fold it moves both halves alike, before it it does not.
  img.slices = false;
  img.flowOn = true;
  img.flowAmp = 6;
  img.flowScale = 8;
  img.warpOrder = {"mirror", "flow"};
  EXPECT_TRUE(symmetric(run(tone_uniform(d, false))));
  img.warpOrder = {"flow", "mirror"};
  EXPECT_FALSE(symmetric(run(tone_uniform(d, false))));
  img.warpOrder = {"polar", "cells", "slices", "mirror", "flow"};
  // Here mirror comes after slices and before flow; slices are off, so the rows stay symmetric.
  EXPECT_TRUE(symmetric(run(tone_uniform(d, false))));
}

TEST_F(ToneTest, AnimationProgressMovesCellsAndSlices) {
  const int w = 24;
  const int h = 8;
  Doc d = ramp_doc(w, h);
  auto& img = d.state.img;
  const auto still = run(tone_uniform(d, false));
  img.cells = true;
  img.cellContent = "piece";
  img.cellCols = 1;
  img.cellRows = 4;
  img.cellShiftX = 30;
  img.cellEdge = "wrap";
  d.state.batch.animEase = "linear";
  // Progress 0 moves nothing; progress 1 with no stagger moves every cell fully.
  d.anim_progress = 0;
  // Progress 0 scales every shift by ease(0), which for "linear" is 0.
  expect_near(run(tone_uniform(d, false)), ints(still));
  d.anim_progress = 1;
  ToneUniform u = tone_uniform(d, false);
  expect_model(u, 0.002f);
  // With a stagger by index, later cells lag behind.
  d.anim_progress = 0.6f;
  d.state.batch.animStagger = 0.5f;
  d.state.batch.animOrder = "index";
  expect_model(tone_uniform(d, false), 0.002f);
  d.state.batch.animOrder = "center";
  d.state.batch.animEase = "out";
  expect_model(tone_uniform(d, false), 0.002f);
}

// The curves of the program read through the shift of zigzag slices: band 0 moves
// right and band 1 left by a quarter of the width times the eased progress.
TEST_F(ToneTest, EasingCurvesAgreeWithTheCore) {
  const int w = 64;
  Doc d = ramp_doc(w, 2);
  auto& img = d.state.img;
  zigzag_bands(img, 1, 25);
  const char* names[] = {"linear", "in", "out", "inout", "overshoot", "elastic", "bounce", "steps"};
  for (const char* name : names) {
    d.state.batch.animEase = name;
    for (const float t : {0.2f, 0.45f, 0.7f, 0.9f}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(t));
      d.anim_progress = t;
      const ToneUniform u = tone_uniform(d, false);
      ASSERT_EQ(u.anim[3], quorvane_core::params::ease_id(name));
      // A wider margin of 0.01 covers the larger moves of overshoot and elastic near the edges.
      expect_model(u, 0.01f);
    }
  }
}

TEST_F(ToneTest, FlowMovesPixelsNoFurtherThanItsAmplitude) {
  const int w = 48;
  const int h = 24;
  // A pure horizontal ramp: a move of dx pixels changes the value by dx * step.
  std::vector<std::uint8_t> px;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) px.insert(px.end(), {std::uint8_t(10 + 5 * x), 0, 0, 255});
  }
  set_inputs(w, h, px);
  Doc d = doc();
  auto& img = d.state.img;
  img.flowOn = true;
  img.flowAmp = 5;  // 2.4 pixels
  img.flowScale = 12;
  const auto got = run(tone_uniform(d, false));
  int moved = 0;
  // Away from the border, where a move may read paper.
  for (int y = 3; y < h - 3; ++y) {
    for (int x = 3; x < w - 3; ++x) {
      const int plain = 255 - (10 + 5 * x);
      const int d_out = std::abs(at(got, x, y, 0) - plain);
      // The amplitude of 5 moves at most 0.05 * 48 = 2.4 pixels. At 5 per pixel that bounds the
      // change by ceil(12) + 1 = 13.
      EXPECT_LE(d_out, int(std::ceil(0.05f * w * 5)) + 1) << x << "," << y;
      if (d_out > 1) ++moved;
    }
  }
  // At least one pixel must move, or the bound would hold with flow doing nothing.
  EXPECT_GT(moved, 0);
}

}  // namespace
}  // namespace quorvane::engine
