#include "app/engine/cpu_screen.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "app/engine/pattern_tile.h"
#include "app/engine/render.h"
#include "app/engine/tone.h"
#include "app/gpu/formats.h"
#include "core/curve.h"
#include "core/inks.h"
#include "core/plates.h"

// The loops below are written for the vectoriser: clamps as comparisons (which map to
// min and max instructions), no calls in the per-pixel arithmetic except where noted.
// This file is built without trapping-math semantics, which lets floor and float to
// integer conversions vectorise; it does not change any result.

namespace quorvane::engine {
namespace {

// Rows per task: enough work to amortise the scheduling, small enough to balance.
constexpr std::size_t rows_per_task = 8;

inline float clamp01(float v) {
  v = v > 0.0f ? v : 0.0f;  // NaN becomes 0
  return v < 1.0f ? v : 1.0f;
}

// floor(v), exactly, in operations that vectorise on every x86-64 processor (std::floor
// needs SSE4.1): truncation corrected downward. Values of magnitude 2^23 or more are
// whole already and are their own floor, as is a NaN.
inline float floor_exact(float v) {
  constexpr float whole = 8388608.0f;
  const bool small = v > -whole && v < whole;
  const float c = small ? v : 0.0f;
  const float t = static_cast<float>(static_cast<std::int32_t>(c));
  const float f = t > c ? t - 1.0f : t;
  return small ? f : v;
}

// An 8-bit unsigned normalised value of v, as a render target stores it.
inline std::uint8_t unorm8(float v) { return static_cast<std::uint8_t>(static_cast<int>(clamp01(v) * 255.0f + 0.5f)); }

// GLSL smoothstep with the edges in any order (the program's smooth_edge).
inline float smooth_edge(float lo, float hi, float x) {
  // both sides computed and one chosen: a select, which vectorises, not a branch
  const float t = clamp01((x - lo) / (hi - lo));
  const float smooth = t * t * (3.0f - 2.0f * t);
  const float step = x >= lo ? 1.0f : 0.0f;
  return lo >= hi ? step : smooth;
}

inline float luminance(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// The Tone program's arithmetic after the image has been read. It holds copies of
// the values it reads, so that a copy on a task's stack aliases no output row.
struct ToneMath {
  gpu::ToneUniform u;
  float inv_gamma;
  float auto_inv_gamma;
  float curve_lo;
  float curve_hi;
  float shadow;
  float high;
  // as floats, compared in the loops: a select on a bool flag does not vectorise
  float shadow_on;
  float high_on;
  const std::uint8_t* curve_table;

  ToneMath(const gpu::ToneUniform& tone, const std::uint8_t* curve)
      : u(tone),
        inv_gamma(1.0f / tone.gamma),
        auto_inv_gamma(1.0f / tone.auto_gamma),
        curve_lo(tone.shadow < 0.0f ? -tone.shadow : 0.0f),
        curve_hi(tone.high > 0.0f ? 1.0f - tone.high : 1.0f),
        shadow(tone.shadow),
        high(tone.high),
        shadow_on(tone.shadow > 0.0f ? 1.0f : 0.0f),
        high_on(tone.high < 0.0f ? 1.0f : 0.0f),
        curve_table(curve) {}

  float levels(float c) const { return std::pow(clamp01((c - u.auto_lo) * u.auto_scale), auto_inv_gamma); }

  // The tone curve's table read through a linear, clamped sampler.
  float sample_curve(float c) const {
    const float x = c * 256.0f - 0.5f;
    const float x0 = std::floor(x);
    const float f = x - x0;
    const int i0 = std::clamp(static_cast<int>(std::clamp(x0, -1.0f, 256.0f)), 0, 255);
    const int i1 = std::clamp(static_cast<int>(std::clamp(x0, -1.0f, 256.0f)) + 1, 0, 255);
    const float a = static_cast<float>(curve_table[i0]) / 255.0f;
    const float b = static_cast<float>(curve_table[i1]) / 255.0f;
    return a + (b - a) * f;
  }

  // Levels already applied: sharpening's result on to contrast, gamma, curve, inversion.
  float finish(float c) const {
    c = (c - 0.5f) * u.contrast + 0.5f + u.bright;
    c = std::pow(clamp01(c), inv_gamma);
    if (u.curve_on == 1) c = sample_curve(c);
    if (u.invert == 1) c = 1.0f - c;
    return c;
  }

  // Dot-gain correction of a paper fraction; the program's branches as selects.
  float curve(float t) const {
    const float a = t - shadow;
    const float lifted = (a > 0.0f ? a : 0.0f) / (1.0f - shadow);
    t = shadow_on > 0.0f ? lifted : t;
    const float v = t / (1.0f + high);
    const float capped = v < 1.0f ? v : 1.0f;
    t = high_on > 0.0f ? capped : t;
    return curve_lo + t * (curve_hi - curve_lo);
  }
  float density(float coverage) const { return clamp01(1.0f - curve(1.0f - coverage)); }
};

// A bilinear, clamped read of an RGBA8 table of w x h texels at normalised (s, t).
std::array<float, 4> sample_linear_rgba(const std::vector<std::uint8_t>& tex, std::uint32_t w, std::uint32_t h,
                                        float s, float t) {
  const float x = s * static_cast<float>(w) - 0.5f;
  const float y = t * static_cast<float>(h) - 0.5f;
  const float x0 = std::floor(x);
  const float y0 = std::floor(y);
  const float fx = x - x0;
  const float fy = y - y0;
  const auto at = [&](float xi, float yi, int c) {
    const int ix = std::clamp(static_cast<int>(std::clamp(xi, -1.0f, static_cast<float>(w))), 0, int(w) - 1);
    const int iy = std::clamp(static_cast<int>(std::clamp(yi, -1.0f, static_cast<float>(h))), 0, int(h) - 1);
    return static_cast<float>(tex[4 * (std::size_t(iy) * w + std::size_t(ix)) + std::size_t(c)]) / 255.0f;
  };
  std::array<float, 4> out{};
  for (int c = 0; c < 4; ++c) {
    const float a = at(x0, y0, c) + (at(x0 + 1.0f, y0, c) - at(x0, y0, c)) * fx;
    const float b = at(x0, y0 + 1.0f, c) + (at(x0 + 1.0f, y0 + 1.0f, c) - at(x0, y0 + 1.0f, c)) * fx;
    out[std::size_t(c)] = a + (b - a) * fy;
  }
  return out;
}

// A threshold tile as the GPU holds it: half floats, read back as floats.
struct HostTile {
  std::vector<float> values;
  int w = 1;
  int h = 1;
};

HostTile host_tile(const quorvane_core::Tile& t) {
  HostTile out;
  out.w = static_cast<int>(std::max<std::size_t>(t.w, 1));
  out.h = static_cast<int>(std::max<std::size_t>(t.h, 1));
  const std::size_t n = std::size_t(out.w) * std::size_t(out.h);
  out.values.assign(n, 0.0f);
  for (std::size_t i = 0; i < std::min(n, t.data.size()); ++i) {
    out.values[i] = float_from_half(gpu::half_from_float(t.data[i]));
  }
  return out;
}

// The placement of one channel's tile: the Half program's coords() with the rotation's
// cosine and sine taken once.
struct Placement {
  float c = 1.0f;
  float s = 0.0f;
  float scale = 1.0f;
  float offx = 0.0f;
  float offy = 0.0f;
  float sx = 1.0f;
  float sy = 1.0f;
  bool flip = false;
  bool linear = false;
};

// Per-task scratch rows.
struct Rows {
  std::vector<float> c0, c1, c2;        // tone colour after the tone chain
  std::vector<float> d0, d1, d2, d3;    // densities as stored (bytes / 255)
  std::vector<float> tx, ty;            // tile coordinates
  std::vector<std::int32_t> i00, i10, i01, i11;
  std::vector<float> wx, wy;
  std::vector<std::uint8_t> bits;

  explicit Rows(std::size_t w)
      : c0(w), c1(w), c2(w), d0(w), d1(w), d2(w), d3(w), tx(w), ty(w), i00(w), i10(w), i01(w), i11(w), wx(w),
        wy(w), bits(w) {}
};

// Tile coordinates of the pixels of row y for one channel.
void tile_coords(const Placement& pl, const gpu::HalfUniform& u, std::size_t w, std::uint32_t y, Rows& r) {
  const float half_w = u.size[0] / 2.0f;
  const float py = u.size[1] / 2.0f - (static_cast<float>(y) + 0.5f);
  const float c = pl.c, s = pl.s, scale = pl.scale, offx = pl.offx, offy = pl.offy, sx = pl.sx, sy = pl.sy;
  const float flip = pl.flip ? -1.0f : 1.0f;
  float* __restrict tx = r.tx.data();
  float* __restrict ty = r.ty.data();
  // an int counter: its conversion to float vectorises, a size_t's does not
  const int n = static_cast<int>(w);
  for (int x = 0; x < n; ++x) {
    const float px = (static_cast<float>(x) + 0.5f) - half_w;
    const float qx = (c * px - s * py) / scale + offx;
    const float qy = (s * px + c * py) / scale + offy;
    tx[x] = qx / sx;
    // negation is exact, so a product with -1 is the program's t.y = -t.y
    ty[x] = flip * (qy / sy);
  }
}

// The thresholds of row y's pixels through a nearest, repeating read; `dens` against
// them into bits (1 where the density is strictly greater).
void screen_nearest(const HostTile& t, std::size_t w, Rows& r, const float* dens) {
  const float fw = static_cast<float>(t.w);
  const float fh = static_cast<float>(t.h);
  const int tw = t.w;
  const float* __restrict tx = r.tx.data();
  const float* __restrict ty = r.ty.data();
  std::int32_t* __restrict idx = r.i00.data();
  for (std::size_t x = 0; x < w; ++x) {
    const float u = tx[x] - floor_exact(tx[x]);
    const float v = ty[x] - floor_exact(ty[x]);
    // fractions in [0, 1) times the size; a NaN coordinate reads texel 0
    float xf = u * fw;
    float yf = v * fh;
    xf = xf > 0.0f ? xf : 0.0f;
    yf = yf > 0.0f ? yf : 0.0f;
    xf = xf < fw - 1.0f ? xf : fw - 1.0f;
    yf = yf < fh - 1.0f ? yf : fh - 1.0f;
    idx[x] = static_cast<std::int32_t>(yf) * tw + static_cast<std::int32_t>(xf);
  }
  const float* __restrict values = t.values.data();
  std::uint8_t* __restrict bits = r.bits.data();
  for (std::size_t x = 0; x < w; ++x) bits[x] = dens[x] > values[idx[x]] ? 1 : 0;
}

// The same through a bilinear, repeating read.
void screen_linear(const HostTile& t, std::size_t w, Rows& r, const float* dens) {
  const float fw = static_cast<float>(t.w);
  const float fh = static_cast<float>(t.h);
  const int tw = t.w;
  const int th = t.h;
  const float* __restrict tx = r.tx.data();
  const float* __restrict ty = r.ty.data();
  float* __restrict wx = r.wx.data();
  float* __restrict wy = r.wy.data();
  std::int32_t* __restrict i00 = r.i00.data();
  std::int32_t* __restrict i10 = r.i10.data();
  std::int32_t* __restrict i01 = r.i01.data();
  std::int32_t* __restrict i11 = r.i11.data();
  for (std::size_t x = 0; x < w; ++x) {
    const float u = tx[x] - floor_exact(tx[x]);
    const float v = ty[x] - floor_exact(ty[x]);
    const float X = u * fw - 0.5f;
    const float Y = v * fh - 0.5f;
    float x0 = floor_exact(X);
    float y0 = floor_exact(Y);
    wx[x] = X - x0;
    wy[x] = Y - y0;
    // x0 in -1 .. w - 1: -1 wraps to the last column, x0 + 1 past the last to 0
    x0 = x0 > -1.0f ? x0 : -1.0f;
    y0 = y0 > -1.0f ? y0 : -1.0f;
    x0 = x0 < fw - 1.0f ? x0 : fw - 1.0f;
    y0 = y0 < fh - 1.0f ? y0 : fh - 1.0f;
    std::int32_t ix0 = static_cast<std::int32_t>(x0);
    std::int32_t iy0 = static_cast<std::int32_t>(y0);
    std::int32_t ix1 = ix0 + 1;
    std::int32_t iy1 = iy0 + 1;
    ix0 = ix0 < 0 ? tw - 1 : ix0;
    iy0 = iy0 < 0 ? th - 1 : iy0;
    ix1 = ix1 >= tw ? 0 : ix1;
    iy1 = iy1 >= th ? 0 : iy1;
    i00[x] = iy0 * tw + ix0;
    i10[x] = iy0 * tw + ix1;
    i01[x] = iy1 * tw + ix0;
    i11[x] = iy1 * tw + ix1;
  }
  const float* values = t.values.data();
  for (std::size_t x = 0; x < w; ++x) {
    const float a = values[r.i00[x]] + (values[r.i10[x]] - values[r.i00[x]]) * r.wx[x];
    const float b = values[r.i01[x]] + (values[r.i11[x]] - values[r.i01[x]]) * r.wx[x];
    r.bits[x] = dens[x] > a + (b - a) * r.wy[x] ? 1 : 0;
  }
}

}  // namespace

float float_from_half(std::uint16_t h) {
  const std::uint32_t sign = (h & 0x8000u) ? 1u : 0u;
  const int exp = (h >> 10) & 0x1f;
  const std::uint32_t mant = h & 0x3ffu;
  float v;
  if (exp == 0) {
    v = std::ldexp(static_cast<float>(mant), -24);
  } else if (exp == 31) {
    v = mant != 0 ? std::nanf("") : INFINITY;
  } else {
    v = std::ldexp(static_cast<float>(mant | 0x400u), exp - 25);
  }
  return sign ? -v : v;
}

ScreenPath screen_path_for(std::string_view forced, std::string_view renderer) {
  if (forced == "cpu") return ScreenPath::Cpu;
  if (forced == "gpu") return ScreenPath::Gpu;
  return rd_path_for("", renderer) == RdPath::Cpu ? ScreenPath::Cpu : ScreenPath::Gpu;
}

ScreenPath screen_path(const gpu::Gpu& gpu) {
  const char* forced = std::getenv("QUORVANE_SCREEN");
  return screen_path_for(forced != nullptr ? forced : "", gpu.renderer());
}

bool cpu_screen_carries(const gpu::ToneUniform& tone, const gpu::HalfUniform& half, std::uint32_t tone_passes) {
  // the Tone variant leaves out every warp stage, and the Half variant the zones
  constexpr std::uint32_t no_warps = 0x1f;
  return tone_passes == 1 && (gpu::tone_variant(tone) & no_warps) == no_warps && (gpu::half_variant(half) & 1u) != 0;
}

std::optional<CpuScreen> cpu_screen_setup(const doc::Doc& doc, const gpu::ToneUniform& tone,
                                          const gpu::HalfUniform& half, std::uint32_t tone_passes) {
  if (!cpu_screen_carries(tone, half, tone_passes) || !doc.main_tile) return std::nullopt;
  CpuScreen s;
  s.tone = tone;
  s.half = half;
  s.w = doc.render_w;
  s.h = doc.render_h;
  s.bytes_per_texel = doc.single_channel ? 1 : 4;
  const ImgParams& img = doc.state.img;
  const std::size_t plates = quorvane_core::params::ink_plate_count(img);
  for (std::size_t i = 0; i < 4; ++i) {
    const doc::PatternSlot& slot = doc.slots[i];
    // the choice half_setup makes
    s.tiles[i] = i < plates && slot.tex && slot.tile ? slot.tile : doc.main_tile->tile;
    if (!s.tiles[i]) return std::nullopt;
  }
  if (tone.mode == 2) {
    const std::vector<std::string> hexes = ink_hex_list(img.inks, 4);
    const std::string paper = underbase_channel(img) >= 0 ? "#FFFFFF" : img.paper;
    quorvane_core::inks::InkLut lut =
        quorvane_core::inks::build_lut(hexes, paper, static_cast<std::uint32_t>(tone.lut_n));
    if (lut.data.size() < std::size_t{4} * lut.width * lut.height || lut.width == 0) return std::nullopt;
    s.lut = std::move(lut.data);
    s.lut_w = lut.width;
    s.lut_h = lut.height;
  }
  s.curve = quorvane_core::curve::curve_lut(img.curve, 256);
  if (s.curve.size() < 256) return std::nullopt;
  return s;
}

void run_cpu_screen(const CpuScreen& s, std::span<const std::uint8_t> src, std::span<const std::uint8_t> blurred,
                    std::span<std::uint8_t> tone_out, std::span<std::uint8_t> bitmap) {
  const std::size_t width = s.w;
  const std::size_t texel_bytes = s.bytes_per_texel;
  const std::size_t bytes = width * s.h * texel_bytes;
  const bool sharp = s.tone.sharp > 0.0f;
  if (src.size() < bytes || tone_out.size() < bytes || bitmap.size() < bytes || (sharp && blurred.size() < bytes)) {
    return;
  }
  const ToneMath m(s.tone, s.curve.data());
  const gpu::ToneUniform& u = s.tone;

  // Without sharpening a colour channel is a function of its byte: the whole chain
  // from levels to inversion is a table. With it, only the levels are.
  std::array<float, 256> levels{};
  std::array<float, 256> chain{};
  for (int v = 0; v < 256; ++v) {
    levels[std::size_t(v)] = m.levels(static_cast<float>(v) / 255.0f);
    chain[std::size_t(v)] = m.finish(levels[std::size_t(v)]);
  }

  // Tiles as the GPU holds them; channels sharing a tile share its copy.
  std::map<const quorvane_core::Tile*, HostTile> tiles;
  std::array<const HostTile*, 4> tile_of{};
  std::array<Placement, 4> place{};
  const std::array<const std::array<float, 2>*, 4> sizes = {&s.half.sz0, &s.half.sz1, &s.half.sz2, &s.half.sz3};
  const int channels = s.half.plates == 1 ? 1 : 4;
  for (std::size_t i = 0; i < 4; ++i) {
    const quorvane_core::Tile* t = s.tiles[i].get();
    auto it = tiles.find(t);
    if (it == tiles.end()) it = tiles.emplace(t, host_tile(*t)).first;
    tile_of[i] = &it->second;
    Placement& pl = place[i];
    pl.c = std::cos(s.half.ang[i]);
    pl.s = std::sin(s.half.ang[i]);
    pl.scale = s.half.scale[i];
    pl.offx = s.half.offx[i];
    pl.offy = s.half.offy[i];
    pl.sx = (*sizes[i])[0];
    pl.sy = (*sizes[i])[1];
    pl.flip = ((s.half.flip_y >> i) & 1) == 1;
    pl.linear = s.half.interp[i] == 1;
  }

  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, s.h, rows_per_task), [&](const tbb::blocked_range<std::uint32_t>& range) {
    // copies on this task's stack, which no output row can alias (a captured
    // reference would be read again after every store)
    const std::size_t w = width;
    const std::size_t bpt = texel_bytes;
    Rows r(w);
    const ToneMath tm = m;
    const std::array<float, 4> band_a = u.band_a;
    const std::array<float, 4> band_b = u.band_b;
    const float gcr = u.gcr;
    const float under_lo = u.under_lo;
    const float under_hi = u.under_hi;
    const bool one_ink = u.mode == 0;
    for (std::uint32_t y = range.begin(); y < range.end(); ++y) {
      const std::uint8_t* in = src.data() + std::size_t(y) * w * bpt;
      // the colour after the tone chain; an R8 texture reads (r, 0, 0)
      if (!sharp) {
        for (std::size_t x = 0; x < w; ++x) {
          r.c0[x] = chain[in[x * bpt]];
          r.c1[x] = bpt == 4 ? chain[in[x * 4 + 1]] : chain[0];
          r.c2[x] = bpt == 4 ? chain[in[x * 4 + 2]] : chain[0];
        }
      } else {
        const std::uint8_t* bl = blurred.data() + std::size_t(y) * w * bpt;
        const auto one = [&](std::uint8_t a, std::uint8_t b) {
          const float c = levels[a];
          return m.finish(c + u.sharp * (c - levels[b]));
        };
        for (std::size_t x = 0; x < w; ++x) {
          r.c0[x] = one(in[x * bpt], bl[x * bpt]);
          r.c1[x] = bpt == 4 ? one(in[x * 4 + 1], bl[x * 4 + 1]) : one(0, 0);
          r.c2[x] = bpt == 4 ? one(in[x * 4 + 2], bl[x * 4 + 2]) : one(0, 0);
        }
      }

      // separation into densities
      float* __restrict d0 = r.d0.data();
      float* __restrict d1 = r.d1.data();
      float* __restrict d2 = r.d2.data();
      float* __restrict d3 = r.d3.data();
      const float* __restrict c0 = r.c0.data();
      const float* __restrict c1 = r.c1.data();
      const float* __restrict c2 = r.c2.data();
      if (u.mode == 0) {
        for (std::size_t x = 0; x < w; ++x) {
          d0[x] = 1.0f - tm.curve(c0[x]);
          d1[x] = 0.0f;
          d2[x] = 0.0f;
          d3[x] = 0.0f;
        }
      } else if (u.mode == 3) {
        for (std::size_t x = 0; x < w; ++x) {
          const float d = 1.0f - luminance(c0[x], c1[x], c2[x]);
          d0[x] = tm.density(smooth_edge(band_a[0], band_b[0], d));
          d1[x] = tm.density(smooth_edge(band_a[1], band_b[1], d));
          d2[x] = tm.density(smooth_edge(band_a[2], band_b[2], d));
          d3[x] = tm.density(smooth_edge(band_a[3], band_b[3], d));
        }
      } else if (u.mode == 2) {
        const float n = u.lut_n;
        for (std::size_t x = 0; x < w; ++x) {
          const float pr = clamp01(c0[x]) * (n - 1.0f);
          const float pg = clamp01(c1[x]) * (n - 1.0f);
          const float pb = clamp01(c2[x]) * (n - 1.0f);
          const float sl = std::floor(pb);
          const float f = pb - sl;
          const float s2 = std::fmin(sl + 1.0f, n - 1.0f);
          const auto a = sample_linear_rgba(s.lut, s.lut_w, s.lut_h, (sl * n + pr + 0.5f) / (n * n), (pg + 0.5f) / n);
          const auto b = sample_linear_rgba(s.lut, s.lut_w, s.lut_h, (s2 * n + pr + 0.5f) / (n * n), (pg + 0.5f) / n);
          d0[x] = tm.density(a[0] + (b[0] - a[0]) * f);
          d1[x] = tm.density(a[1] + (b[1] - a[1]) * f);
          d2[x] = tm.density(a[2] + (b[2] - a[2]) * f);
          d3[x] = tm.density(a[3] + (b[3] - a[3]) * f);
        }
      } else {
        for (std::size_t x = 0; x < w; ++x) {
          const float cr = 1.0f - c0[x];
          const float cg = 1.0f - c1[x];
          const float cb = 1.0f - c2[x];
          float k = cg < cb ? cg : cb;
          k = cr < k ? cr : k;
          k = k * gcr;
          float den = 1.0f - k;
          den = 0.0001f > den ? 0.0001f : den;
          d0[x] = tm.density(clamp01((cr - k) / den));
          d1[x] = tm.density(clamp01((cg - k) / den));
          d2[x] = tm.density(clamp01((cb - k) / den));
          d3[x] = tm.density(k);
        }
      }
      if (u.under_ch >= 1 && u.under_ch <= 3) {
        float* __restrict dst = u.under_ch == 1 ? d1 : u.under_ch == 2 ? d2 : d3;
        for (std::size_t x = 0; x < w; ++x) {
          const float l = one_ink ? c0[x] : luminance(c0[x], c1[x], c2[x]);
          dst[x] = smooth_edge(under_lo, under_hi, l);
        }
      }

      // stored as 8-bit densities, and read back as such by the screen
      std::uint8_t* tone_row = tone_out.data() + std::size_t(y) * w * bpt;
      std::array<float*, 4> dens = {d0, d1, d2, d3};
      for (std::size_t c = 0; c < bpt; ++c) {
        float* __restrict d = dens[c];
        std::uint8_t* __restrict q = r.bits.data();
        for (std::size_t x = 0; x < w; ++x) {
          q[x] = unorm8(d[x]);
          d[x] = static_cast<float>(q[x]) / 255.0f;
        }
        for (std::size_t x = 0; x < w; ++x) tone_row[x * bpt + c] = q[x];
      }
      if (bpt == 1) {
        // an R8 texture reads (r, 0, 0, 1)
        std::fill(r.d1.begin(), r.d1.end(), 0.0f);
        std::fill(r.d2.begin(), r.d2.end(), 0.0f);
        std::fill(r.d3.begin(), r.d3.end(), 1.0f);
      }

      std::uint8_t* out = bitmap.data() + std::size_t(y) * w * bpt;
      for (int c = 0; c < channels; ++c) {
        const Placement& pl = place[std::size_t(c)];
        tile_coords(pl, s.half, w, y, r);
        if (pl.linear) {
          screen_linear(*tile_of[std::size_t(c)], w, r, dens[std::size_t(c)]);
        } else {
          screen_nearest(*tile_of[std::size_t(c)], w, r, dens[std::size_t(c)]);
        }
        for (std::size_t x = 0; x < w; ++x) out[x * bpt + std::size_t(c)] = static_cast<std::uint8_t>(r.bits[x] * 255);
      }
      if (channels == 1 && bpt == 4) {
        // written as (bit, 0, 0, 1)
        for (std::size_t x = 0; x < w; ++x) {
          out[x * 4 + 1] = 0;
          out[x * 4 + 2] = 0;
          out[x * 4 + 3] = 255;
        }
      }
    }
  });
}

}  // namespace quorvane::engine
