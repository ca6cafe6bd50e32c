#include "app/engine/cpu_screen.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "app/engine/pattern_tile.h"
#include "app/engine/render.h"
#include "app/engine/shader_math.h"
#include "app/engine/tone.h"
#include "app/gpu/formats.h"
#include "core/row_kernel.h"
#include "core/curve.h"
#include "core/inks.h"
#include "core/plates.h"

// The loops below are written for the vectoriser: clamps as comparisons (which map to
// min and max instructions), no calls in the per-pixel arithmetic except where noted.
// This file is built without trapping-math semantics, which lets floor and float to
// integer conversions vectorise; it does not change any result. Each row loop is a
// function of its own over restrict-qualified arrays, with the values it reads passed
// by value: in a larger body the vectoriser gives up on loops that read a constant
// through a reference it cannot prove untouched by the stores.

// The row loops are also compiled for AVX2, picked at load time where the processor
// has it: twice the lanes, and the same operations, so the same results.
#define ROW_LOOP QUORVANE_ROW_KERNEL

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

// Dot-gain correction of a paper fraction. Small and copied by value into the loops
// that use it, so that no store to an output row can change it and the loops vectorise.
struct DotGain {
  float curve_lo;
  float curve_hi;
  float shadow;
  float high;
  bool shadow_on;
  bool high_on;

  explicit DotGain(const gpu::ToneUniform& tone)
      : curve_lo(tone.shadow < 0.0f ? -tone.shadow : 0.0f),
        curve_hi(tone.high > 0.0f ? 1.0f - tone.high : 1.0f),
        shadow(tone.shadow),
        high(tone.high),
        shadow_on(tone.shadow > 0.0f),
        high_on(tone.high < 0.0f) {}
};

// The correction with the program's two branches decided once per render: a lifted
// shadow and a capped highlight cost a division each, per density, when they are on.
template <bool Shadow, bool High>
struct Gain : DotGain {
  float curve(float t) const {
    if constexpr (Shadow) {
      const float a = t - shadow;
      t = (a > 0.0f ? a : 0.0f) / (1.0f - shadow);
    }
    if constexpr (High) {
      const float v = t / (1.0f + high);
      t = v < 1.0f ? v : 1.0f;
    }
    return curve_lo + t * (curve_hi - curve_lo);
  }
  float density(float coverage) const { return clamp01(1.0f - curve(1.0f - coverage)); }
};

// Calls f with the Gain of g's branches.
template <class F>
void with_gain(const DotGain& g, F&& f) {
  if (g.shadow_on) {
    if (g.high_on) return f(Gain<true, true>{g});
    return f(Gain<true, false>{g});
  }
  if (g.high_on) return f(Gain<false, true>{g});
  return f(Gain<false, false>{g});
}

// The Tone program's arithmetic from the image's colour to the tone chain's result.
struct ToneMath {
  gpu::ToneUniform u;
  float inv_gamma;
  float auto_inv_gamma;
  const std::uint8_t* curve_table;

  ToneMath(const gpu::ToneUniform& tone, const std::uint8_t* curve)
      : u(tone), inv_gamma(1.0f / tone.gamma), auto_inv_gamma(1.0f / tone.auto_gamma), curve_table(curve) {}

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

// Scratch rows, one set per thread.
struct Rows {
  std::vector<float> c0, c1, c2;        // tone colour after the tone chain
  std::vector<float> d0, d1, d2, d3;    // densities as stored (bytes / 255)
  std::vector<float> tx, ty;            // tile coordinates
  std::vector<std::int32_t> i00, i10, i01, i11;
  std::vector<float> wx, wy;
  std::array<std::vector<float>, 4> th;  // thresholds of each channel
  std::vector<float> thb;                // thresholds of pattern B
  std::vector<std::uint8_t> bits;
  std::vector<std::uint8_t> use_b;      // 1 where the zones pick pattern B

  explicit Rows(std::size_t w)
      : c0(w), c1(w), c2(w), d0(w), d1(w), d2(w), d3(w), tx(w), ty(w), i00(w), i10(w), i01(w), i11(w), wx(w),
        wy(w), th{std::vector<float>(w), std::vector<float>(w), std::vector<float>(w), std::vector<float>(w)},
        thb(w), bits(w), use_b(w) {}
};

// Tile coordinates of the pixels of row y for one channel.
ROW_LOOP void tile_coords(const Placement& pl, const gpu::HalfUniform& u, std::size_t w, std::uint32_t y, Rows& r) {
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

// values[idx[x]] into out[x].
ROW_LOOP void gather(const float* __restrict values, const std::int32_t* __restrict idx, std::size_t w,
                     float* __restrict out) {
  for (std::size_t x = 0; x < w; ++x) out[x] = values[idx[x]];
}

// The texel indices of a nearest, repeating read of a tw x th tile at tile coordinates
// (tx, ty), with `floor` the floor function of the processor at hand.
template <class Floor>
[[gnu::always_inline]] inline void nearest_indices(Floor floor, int tw, int th, std::size_t w,
                                                   const float* __restrict tx, const float* __restrict ty,
                                                   std::int32_t* __restrict idx) {
  const float fw = static_cast<float>(tw);
  const float fh = static_cast<float>(th);
  for (std::size_t x = 0; x < w; ++x) {
    const float u = tx[x] - floor(tx[x]);
    const float v = ty[x] - floor(ty[x]);
    // fractions in [0, 1) times the size; a NaN coordinate reads texel 0
    float xf = u * fw;
    float yf = v * fh;
    xf = xf > 0.0f ? xf : 0.0f;
    yf = yf > 0.0f ? yf : 0.0f;
    xf = xf < fw - 1.0f ? xf : fw - 1.0f;
    yf = yf < fh - 1.0f ? yf : fh - 1.0f;
    idx[x] = static_cast<std::int32_t>(yf) * tw + static_cast<std::int32_t>(xf);
  }
}

void nearest_indices_base(int tw, int th, std::size_t w, const float* tx, const float* ty, std::int32_t* idx) {
  nearest_indices([](float v) { return floor_exact(v); }, tw, th, w, tx, ty, idx);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// With AVX2 (and so SSE4.1) floor is one instruction, which vectorises where
// floor_exact's selects no longer do. The two differ only in the sign of a zero
// result, which the fraction's clamp to 0 removes: the same indices.
[[gnu::target("avx2")]] void nearest_indices_avx2(int tw, int th, std::size_t w, const float* tx, const float* ty,
                                                  std::int32_t* idx) {
  nearest_indices([](float v) { return std::floor(v); }, tw, th, w, tx, ty, idx);
}
bool has_avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

// The thresholds of row y's pixels through a nearest, repeating read.
void thresholds_nearest(const HostTile& t, std::size_t w, Rows& r, float* __restrict out) {
  std::int32_t* idx = r.i00.data();
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  if (has_avx2()) {
    nearest_indices_avx2(t.w, t.h, w, r.tx.data(), r.ty.data(), idx);
  } else {
    nearest_indices_base(t.w, t.h, w, r.tx.data(), r.ty.data(), idx);
  }
#else
  nearest_indices_base(t.w, t.h, w, r.tx.data(), r.ty.data(), idx);
#endif
  gather(t.values.data(), idx, w, out);
}

// The four texel indices and the weights of a bilinear, repeating read of a tw x th
// tile at tile coordinates (tx, ty), with `floor` as for nearest_indices.
template <class Floor>
[[gnu::always_inline]] inline void linear_indices(Floor floor, int tw, int th, std::size_t w,
                                                  const float* __restrict tx, const float* __restrict ty,
                                                  float* __restrict wx, float* __restrict wy,
                                                  std::int32_t* __restrict i00, std::int32_t* __restrict i10,
                                                  std::int32_t* __restrict i01, std::int32_t* __restrict i11) {
  const float fw = static_cast<float>(tw);
  const float fh = static_cast<float>(th);
  for (std::size_t x = 0; x < w; ++x) {
    const float u = tx[x] - floor(tx[x]);
    const float v = ty[x] - floor(ty[x]);
    const float X = u * fw - 0.5f;
    const float Y = v * fh - 0.5f;
    float x0 = floor(X);
    float y0 = floor(Y);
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
}

void linear_indices_base(int tw, int th, std::size_t w, Rows& r) {
  linear_indices([](float v) { return floor_exact(v); }, tw, th, w, r.tx.data(), r.ty.data(), r.wx.data(),
                 r.wy.data(), r.i00.data(), r.i10.data(), r.i01.data(), r.i11.data());
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// As nearest_indices_avx2; a fraction's zero of either sign gives the same X and Y.
[[gnu::target("avx2")]] void linear_indices_avx2(int tw, int th, std::size_t w, Rows& r) {
  linear_indices([](float v) { return std::floor(v); }, tw, th, w, r.tx.data(), r.ty.data(), r.wx.data(),
                 r.wy.data(), r.i00.data(), r.i10.data(), r.i01.data(), r.i11.data());
}
#endif

// The bilinear mix of the four texels at each pixel's indices.
ROW_LOOP void bilinear_gather(const float* __restrict values, const std::int32_t* __restrict i00,
                              const std::int32_t* __restrict i10, const std::int32_t* __restrict i01,
                              const std::int32_t* __restrict i11, const float* __restrict wx,
                              const float* __restrict wy, std::size_t w, float* __restrict out) {
  for (std::size_t x = 0; x < w; ++x) {
    const float a = values[i00[x]] + (values[i10[x]] - values[i00[x]]) * wx[x];
    const float b = values[i01[x]] + (values[i11[x]] - values[i01[x]]) * wx[x];
    out[x] = a + (b - a) * wy[x];
  }
}

// The same through a bilinear, repeating read.
void thresholds_linear(const HostTile& t, std::size_t w, Rows& r, float* __restrict out) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  if (has_avx2()) {
    linear_indices_avx2(t.w, t.h, w, r);
  } else {
    linear_indices_base(t.w, t.h, w, r);
  }
#else
  linear_indices_base(t.w, t.h, w, r);
#endif
  bilinear_gather(t.values.data(), r.i00.data(), r.i10.data(), r.i01.data(), r.i11.data(), r.wx.data(), r.wy.data(),
                  w, out);
}

// ---- the Tone program's image warps, one position at a time ----

constexpr float tau = 6.2831853f;

struct V2 {
  float x = 0.0f;
  float y = 0.0f;
};
inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, V2 b) { return {a.x * b.x, a.y * b.y}; }
inline V2 operator/(V2 a, V2 b) { return {a.x / b.x, a.y / b.y}; }
inline V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
inline V2 operator/(V2 a, float s) { return {a.x / s, a.y / s}; }
inline V2 floor2(V2 a) { return {std::floor(a.x), std::floor(a.y)}; }
inline V2 fract2(V2 a) { return {shader::fract(a.x), shader::fract(a.y)}; }
inline float length2(V2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline float clampf(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }
inline float mixf(float a, float b, float t) { return a * (1.0f - t) + b * t; }
inline float smoothstepf(float e0, float e1, float x) {
  const float t = clampf((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
inline float hash2v(V2 p) { return shader::hash2(p.x, p.y); }
inline int code(float v) { return static_cast<int>(v + 0.5f); }

// atan(y, x) is undefined at the origin; the centre reads angle 0.
inline float angle_of(V2 p) { return (p.x == 0.0f && p.y == 0.0f) ? 0.0f : std::atan2(p.y, p.x); }

struct Warps {
  gpu::ToneUniform u;

  float aspect() const { return u.size[0] / std::fmax(u.size[1], 1.0f); }

  // The program's easing curves by id, as it computes them (the elastic one with the
  // renderer's sine): every float step is the program's, whatever the core's easing does.
  static float ease(float id, float t0) {
    const float t = clampf(t0, 0.0f, 1.0f);
    const int k = code(id);
    if (k == 0) return t;
    if (k == 1) return t * t * t;
    if (k == 2) {
      const float s = 1.0f - t;
      return 1.0f - s * s * s;
    }
    if (k == 4) {
      const float c1 = 1.70158f;
      const float v = t - 1.0f;
      return 1.0f + (c1 + 1.0f) * (v * v * v) + c1 * (v * v);
    }
    if (k == 5) {
      if (t <= 0.0f || t >= 1.0f) return t;
      return std::exp2(-10.0f * t) * shader::sin((10.0f * t - 0.75f) * 2.0943951f) + 1.0f;
    }
    if (k == 6) {
      const float n = 7.5625f;
      const float d = 2.75f;
      if (t < 1.0f / d) return n * (t * t);
      if (t < 2.0f / d) {
        const float v = t - 1.5f / d;
        return n * (v * v) + 0.75f;
      }
      if (t < 2.5f / d) {
        const float v = t - 2.25f / d;
        return n * (v * v) + 0.9375f;
      }
      const float v = t - 2.625f / d;
      return n * (v * v) + 0.984375f;
    }
    if (k == 7) return std::fmin(std::floor(6.0f * t), 5.0f) / 5.0f;
    if (t < 0.5f) return 4.0f * (t * t * t);
    const float p = 2.0f - 2.0f * t;
    return 1.0f - p * p * p / 2.0f;
  }

  float order_of(float idx, float count, float pos, float seed) const {
    const int o = code(u.anim[2]);
    if (o == 0) return clampf(idx / std::fmax(count - 1.0f, 1.0f), 0.0f, 1.0f);
    if (o == 2) return shader::fract(shader::sin(idx * 91.7f + seed * 13.1f) * 43758.5453f);
    return clampf(std::fabs((idx + 0.5f) / std::fmax(count, 1.0f) - pos) * 2.0f, 0.0f, 1.0f);
  }

  float stagger(float order) const {
    const float s = clampf(u.anim[1], 0.0f, 1.0f);
    return ease(u.anim[3], u.anim[0] * (1.0f + s) - s * order);
  }

  V2 mirror(V2 uv0) const {
    const int mm = code(u.geom[0]);
    if (mm <= 0) return uv0;
    const V2 c{u.geom2[0], u.geom2[1]};
    const V2 k{aspect(), 1.0f};
    V2 p = (uv0 - c) * k;
    const float ca = shader::cos(u.geom[2]);
    const float sa = shader::sin(u.geom[2]);
    V2 q{ca * p.x + sa * p.y, -sa * p.x + ca * p.y};
    if (mm == 1) {
      q.x = std::fabs(q.x);
    } else if (mm == 2) {
      q.y = std::fabs(q.y);
    } else if (mm == 3) {
      q = {std::fabs(q.x), std::fabs(q.y)};
    } else {
      const float seg = tau / std::fmax(u.geom[1], 2.0f);
      float a = angle_of(q);
      a = a - seg * std::floor(a / seg);
      a = std::fabs(a - seg / 2.0f);
      q = V2{shader::cos(a), shader::sin(a)} * length2(q);
    }
    p = {ca * q.x - sa * q.y, sa * q.x + ca * q.y};
    if (mm == 4) {
      // mirrored repetition folds the kaleidoscope into the frame
      const V2 f = fract2((c + p / k) / 2.0f);
      const V2 m{1.0f - std::fabs(f.x * 2.0f - 1.0f), 1.0f - std::fabs(f.y * 2.0f - 1.0f)};
      p = (m - c) * k;
    }
    return c + p / k;
  }

  V2 polar(V2 uv0) const {
    const int pm = code(u.geom[3]);
    const V2 c{u.geom2[0], u.geom2[1]};
    const V2 k{aspect(), 1.0f};
    if (pm == 1) {
      const V2 p = (uv0 - c) * k;
      const float r = length2(p);
      const float a = angle_of(p);
      return {shader::fract(a / tau + 0.5f + u.geom2[2] * r), clampf(2.0f * r / u.geom2[3], 0.0f, 1.0f)};
    }
    if (pm == 2) {
      const float a = (uv0.x - 0.5f) * tau + u.geom2[2] * uv0.y * tau;
      const float r = uv0.y * 0.5f * u.geom2[3];
      return c + V2{shader::cos(a) * r, shader::sin(a) * r} / k;
    }
    return uv0;
  }

  V2 cells(V2 uv0) const {
    if (u.cell[0] < 1.0f) return uv0;
    const V2 n{u.cell[0], u.cell[1]};
    const V2 idx = floor2(uv0 * n);
    const V2 f = fract2(uv0 * n);
    const float seed = u.cell[3];
    V2 p = uv0;
    V2 c = (idx + V2{0.5f, 0.5f}) / n;
    if (u.cell[2] > 0.5f) {
      p = f;
      c = {0.5f, 0.5f};
    }
    const float touched = hash2v(idx + V2{3.1f * seed, 1.7f * seed}) <= u.cell2[2] ? 1.0f : 0.0f;
    const float pr = stagger(order_of(idx.y * n.x + idx.x, n.x * n.y, 0.5f, seed));
    const float z = 1.0f + (u.cell3[0] - 1.0f) * hash2v(idx + V2{5.3f * seed, 2.0f}) * touched * pr;
    p = c + (p - c) / z;
    p.y = c.y + (p.y - c.y) * u.cell3[1];
    p.x = p.x + u.cell3[2] * pr * (f.y - 0.5f) / (n.y * aspect());
    p = p + V2{idx.y * u.cell2[0] / n.x, idx.x * u.cell2[1] / n.y} * pr;
    const V2 j = V2{hash2v(idx + V2{seed, 9.0f}) * 2.0f - 1.0f, hash2v(idx + V2{7.0f, seed}) * 2.0f - 1.0f};
    p = p + j * (u.cell2[3] * touched * pr) / n;
    const int e = code(u.cell3[3]);
    if (e == 0) {
      p = {clampf(p.x, 0.0005f, 0.9995f), clampf(p.y, 0.0005f, 0.9995f)};
    } else if (e == 1) {
      p = fract2(p);
    }
    return p;
  }

  // Falls from 1 at the wave centre to 0 at its width; 1 everywhere for widths of 1 or more.
  float wave_weight(float along) const {
    if (!(u.slice[3] < 1.0f)) return 1.0f;
    return 1.0f - smoothstepf(0.0f, std::fmax(u.slice[3], 0.01f), std::fabs(along - u.slice[2]));
  }

  V2 wave_zoom(V2 uv0) const {
    if (u.slice2[3] <= 1.001f) return uv0;
    const bool vertical = u.slice2[1] > 0.5f && u.slice2[1] < 1.5f;
    const float z = 1.0f + (u.slice2[3] - 1.0f) * wave_weight(vertical ? uv0.x : uv0.y);
    const V2 cb = vertical ? V2{u.slice[2], 0.5f} : V2{0.5f, u.slice[2]};
    return cb + (uv0 - cb) / z;
  }

  V2 slices(V2 uvin, V2 uv0) const {
    const V2 uvw = wave_zoom(uvin);
    if (u.slice[0] <= 0.0f) return uvw;
    const int dir = code(u.slice2[1]);
    const int law = code(u.slice2[2]);
    float along = uv0.y;
    float len = u.size[1];
    float across = uv0.x;
    float len2 = u.size[0];
    if (dir == 1) {
      along = uv0.x;
      len = u.size[0];
      across = uv0.y;
      len2 = u.size[1];
    }
    const float idx = std::floor(along * len / u.slice[1]);
    const float idx2 = dir == 2 ? std::floor(across * len2 / u.slice[1]) : 0.0f;
    const float w = wave_weight(along);
    float h = shader::hash1(idx + 57.0f * idx2 + 7.0f * u.slice2[0]) * 2.0f - 1.0f;
    if (law == 1) {
      h = clampf((along - u.slice[2]) / std::fmax(u.slice[3], 0.02f), -1.0f, 1.0f);
    } else if (law == 2) {
      h = 1.0f - 2.0f * static_cast<float>(static_cast<int>(idx + idx2) & 1);
    }
    const float pr = stagger(order_of(idx, len / u.slice[1], u.slice[2], u.slice2[0]));
    const float off = h * u.slice[0] * w * pr;
    if (dir == 1) return {uvw.x, uvw.y + off};
    if (dir == 2) {
      const float h2 = shader::hash1(31.0f * idx2 + 3.0f * idx + 11.0f * u.slice2[0]) * 2.0f - 1.0f;
      return uvw + V2{off, h2 * u.slice[0] * w * pr};
    }
    return {uvw.x + off, uvw.y};
  }

  static float vnoise(V2 p) {
    const V2 i = floor2(p);
    const V2 f = fract2(p);
    const V2 s{f.x * f.x * (3.0f - 2.0f * f.x), f.y * f.y * (3.0f - 2.0f * f.y)};
    const float a = hash2v(i);
    const float b = hash2v(i + V2{1.0f, 0.0f});
    const float c = hash2v(i + V2{0.0f, 1.0f});
    const float d = hash2v(i + V2{1.0f, 1.0f});
    return mixf(mixf(a, b, s.x), mixf(c, d, s.x), s.y);
  }

  static float fbm(V2 p) {
    return 0.57f * vnoise(p) + 0.29f * vnoise(p * 2.03f + V2{5.2f, 1.3f}) + 0.14f * vnoise(p * 4.11f + V2{9.7f, 3.1f});
  }

  V2 flow(V2 uv0) const {
    if (u.flow[0] <= 0.0f) return uv0;
    const V2 size{u.size[0], u.size[1]};
    const V2 q = (uv0 * size) / u.flow[1] + V2{17.3f, 5.9f} * u.flow[2] + V2{3.0f, 1.3f} * u.flow[3];
    V2 d{fbm(q) * 2.0f - 1.0f, fbm(q + V2{19.1f, 7.7f}) * 2.0f - 1.0f};
    if (u.flow2[0] > 0.0f) {
      const float a = u.flow2[0] * tau * fbm(q * 0.5f + V2{3.3f, 8.8f});
      const float ca = shader::cos(a);
      const float sa = shader::sin(a);
      d = {ca * d.x - sa * d.y, sa * d.x + ca * d.y};
    }
    // the amplitude is a fraction of the width: the same pixel distance in x and y
    return uv0 + d * u.flow[0] * V2{1.0f, aspect()};
  }

  int op_at(int k) const { return code(k < 4 ? u.order[static_cast<std::size_t>(k)] : u.order2[0]); }

  V2 stage(int op, V2 uv, V2 uv0) const {
    if (op == 0) return mirror(uv);
    if (op == 1) return polar(uv);
    if (op == 2) return cells(uv);
    if (op == 3) return slices(uv, uv0);
    return uv;
  }

  // The stages in the record's order, flow at its own place.
  V2 warp(V2 uv0) const {
    int flow_at = 5;
    for (int k = 4; k >= 0; --k) {
      if (op_at(k) == 4) flow_at = k;
    }
    V2 uv = uv0;
    for (int k = 0; k < flow_at; ++k) uv = stage(op_at(k), uv, uv0);
    if (flow_at < 5) uv = flow(uv);
    for (int k = flow_at + 1; k < 5; ++k) uv = stage(op_at(k), uv, uv0);
    return uv;
  }
};

// Share of pattern B at the pixel at `pos` (0 is pattern A, 1 is B), from its stored
// densities `d`.
float zone_mix(const gpu::HalfUniform& u, V2 pos, std::array<float, 4> d) {
  const V2 uv = pos / V2{u.size[0], u.size[1]};
  float along = uv.y;
  float len = u.size[1];
  if (u.zflags[0] == 1) {
    along = uv.x;
    len = u.size[0];
  }
  const float ratio = u.zone[0];
  const float soft = std::fmax(u.zone[1], 0.001f);
  float m = 0.0f;
  if (u.zone_mode == 1) {
    const float idx = std::floor(along * len / u.zone[3]);
    m = shader::hash2(idx, 7.0f * u.zone[2]) <= ratio ? 1.0f : 0.0f;
  } else if (u.zone_mode == 2) {
    const float ph = shader::fract(along * len / (2.0f * u.zone[3]));
    m = ph <= ratio ? 1.0f : 0.0f;
  } else if (u.zone_mode == 3) {
    m = smoothstepf(ratio - soft, ratio + soft, std::fmax(std::fmax(d[0], d[1]), std::fmax(d[2], d[3])));
  } else if (u.zone_mode == 4) {
    m = smoothstepf(ratio - soft, ratio + soft, along);
  } else if (u.zone_mode == 5) {
    const V2 c{u.zone2[0], u.zone2[1]};
    m = smoothstepf(ratio - soft, ratio + soft, length2((uv - c) * V2{u.size[0] / std::fmax(u.size[1], 1.0f), 1.0f}));
  } else if (u.zone_mode == 6) {
    const float half_w = std::fmax(u.zone3[0], 0.01f) / 2.0f;
    m = 1.0f - smoothstepf(half_w - soft, half_w + soft, std::fabs(along - ratio));
  }
  if (u.zflags[1] == 1) m = 1.0f - m;
  return m;
}

// ---- the stages of one row: each loop on its own, over plain arrays ----

// The colour of a row after the tone chain without sharpening, a table per byte; an R8
// texture reads (r, 0, 0).
ROW_LOOP void colour_plain(const float* __restrict chain, const std::uint8_t* __restrict in, std::size_t bpt, std::size_t w,
                  float* __restrict c0, float* __restrict c1, float* __restrict c2) {
  if (bpt == 4) {
    for (std::size_t x = 0; x < w; ++x) {
      c0[x] = chain[in[x * 4]];
      c1[x] = chain[in[x * 4 + 1]];
      c2[x] = chain[in[x * 4 + 2]];
    }
    return;
  }
  const float zero = chain[0];
  for (std::size_t x = 0; x < w; ++x) {
    c0[x] = chain[in[x]];
    c1[x] = zero;
    c2[x] = zero;
  }
}

// The same with sharpening against the blurred row `bl`: only the levels are a table.
void colour_sharp(const ToneMath& m, const float* __restrict levels, const std::uint8_t* __restrict in,
                  const std::uint8_t* __restrict bl, std::size_t bpt, std::size_t w, float* __restrict c0,
                  float* __restrict c1, float* __restrict c2) {
  const float sharp = m.u.sharp;
  const auto one = [&](std::uint8_t a, std::uint8_t b) {
    const float c = levels[a];
    return m.finish(c + sharp * (c - levels[b]));
  };
  if (bpt == 4) {
    for (std::size_t x = 0; x < w; ++x) {
      c0[x] = one(in[x * 4], bl[x * 4]);
      c1[x] = one(in[x * 4 + 1], bl[x * 4 + 1]);
      c2[x] = one(in[x * 4 + 2], bl[x * 4 + 2]);
    }
    return;
  }
  const float zero = one(0, 0);
  for (std::size_t x = 0; x < w; ++x) {
    c0[x] = one(in[x], bl[x]);
    c1[x] = zero;
    c2[x] = zero;
  }
}

// Separation into densities, one function per ink mode.
template <class G>
ROW_LOOP void separate_one_ink(const G g, std::size_t w, const float* __restrict c0, float* __restrict d0,
                      float* __restrict d1, float* __restrict d2, float* __restrict d3) {
  for (std::size_t x = 0; x < w; ++x) {
    d0[x] = 1.0f - g.curve(c0[x]);
    d1[x] = 0.0f;
    d2[x] = 0.0f;
    d3[x] = 0.0f;
  }
}

template <class G>
ROW_LOOP void separate_bands(const G g, const std::array<float, 4> band_a, const std::array<float, 4> band_b,
                    std::size_t w, const float* __restrict c0, const float* __restrict c1,
                    const float* __restrict c2, float* __restrict d0, float* __restrict d1, float* __restrict d2,
                    float* __restrict d3) {
  for (std::size_t x = 0; x < w; ++x) {
    const float d = 1.0f - luminance(c0[x], c1[x], c2[x]);
    d0[x] = g.density(smooth_edge(band_a[0], band_b[0], d));
    d1[x] = g.density(smooth_edge(band_a[1], band_b[1], d));
    d2[x] = g.density(smooth_edge(band_a[2], band_b[2], d));
    d3[x] = g.density(smooth_edge(band_a[3], band_b[3], d));
  }
}

template <class G>
void separate_lut(const G g, const CpuScreen& s, std::size_t w, const float* __restrict c0,
                  const float* __restrict c1, const float* __restrict c2, float* __restrict d0, float* __restrict d1,
                  float* __restrict d2, float* __restrict d3) {
  const float n = s.tone.lut_n;
  for (std::size_t x = 0; x < w; ++x) {
    const float pr = clamp01(c0[x]) * (n - 1.0f);
    const float pg = clamp01(c1[x]) * (n - 1.0f);
    const float pb = clamp01(c2[x]) * (n - 1.0f);
    const float sl = std::floor(pb);
    const float f = pb - sl;
    const float s2 = std::fmin(sl + 1.0f, n - 1.0f);
    const auto a = sample_linear_rgba(s.lut, s.lut_w, s.lut_h, (sl * n + pr + 0.5f) / (n * n), (pg + 0.5f) / n);
    const auto b = sample_linear_rgba(s.lut, s.lut_w, s.lut_h, (s2 * n + pr + 0.5f) / (n * n), (pg + 0.5f) / n);
    d0[x] = g.density(a[0] + (b[0] - a[0]) * f);
    d1[x] = g.density(a[1] + (b[1] - a[1]) * f);
    d2[x] = g.density(a[2] + (b[2] - a[2]) * f);
    d3[x] = g.density(a[3] + (b[3] - a[3]) * f);
  }
}

template <class G>
ROW_LOOP void separate_process(const G g, const float gcr, std::size_t w, const float* __restrict c0,
                      const float* __restrict c1, const float* __restrict c2, float* __restrict d0,
                      float* __restrict d1, float* __restrict d2, float* __restrict d3) {
  for (std::size_t x = 0; x < w; ++x) {
    const float cr = 1.0f - c0[x];
    const float cg = 1.0f - c1[x];
    const float cb = 1.0f - c2[x];
    float k = cg < cb ? cg : cb;
    k = cr < k ? cr : k;
    k = k * gcr;
    float den = 1.0f - k;
    den = 0.0001f > den ? 0.0001f : den;
    d0[x] = g.density(clamp01((cr - k) / den));
    d1[x] = g.density(clamp01((cg - k) / den));
    d2[x] = g.density(clamp01((cb - k) / den));
    d3[x] = g.density(k);
  }
}

// The underbase's density from the colour's lightness (its first channel for one ink).
ROW_LOOP void underbase(const float lo, const float hi, const bool one_ink, std::size_t w, const float* __restrict c0,
               const float* __restrict c1, const float* __restrict c2, float* __restrict dst) {
  if (one_ink) {
    for (std::size_t x = 0; x < w; ++x) dst[x] = smooth_edge(lo, hi, c0[x]);
    return;
  }
  for (std::size_t x = 0; x < w; ++x) dst[x] = smooth_edge(lo, hi, luminance(c0[x], c1[x], c2[x]));
}

// Densities stored as 8-bit values into channel c of `out` (texels of bpt bytes), and
// `d` set to what the screen reads back from them.
ROW_LOOP void store_densities(std::size_t w, std::size_t bpt, std::size_t c, float* __restrict d, std::uint8_t* __restrict q,
                     std::uint8_t* __restrict out) {
  for (std::size_t x = 0; x < w; ++x) {
    q[x] = unorm8(d[x]);
    d[x] = static_cast<float>(q[x]) / 255.0f;
  }
  for (std::size_t x = 0; x < w; ++x) out[x * bpt + c] = q[x];
}

// The same for all four channels of RGBA texels at once.
ROW_LOOP void store_densities_rgba(std::size_t w, float* __restrict d0, float* __restrict d1, float* __restrict d2,
                          float* __restrict d3, std::uint8_t* __restrict out) {
  for (std::size_t x = 0; x < w; ++x) {
    const std::uint8_t q0 = unorm8(d0[x]);
    const std::uint8_t q1 = unorm8(d1[x]);
    const std::uint8_t q2 = unorm8(d2[x]);
    const std::uint8_t q3 = unorm8(d3[x]);
    d0[x] = static_cast<float>(q0) / 255.0f;
    d1[x] = static_cast<float>(q1) / 255.0f;
    d2[x] = static_cast<float>(q2) / 255.0f;
    d3[x] = static_cast<float>(q3) / 255.0f;
    out[x * 4] = q0;
    out[x * 4 + 1] = q1;
    out[x * 4 + 2] = q2;
    out[x * 4 + 3] = q3;
  }
}

// 255 where the density is strictly above the threshold, else 0, into channel c.
ROW_LOOP void screen_channel(std::size_t w, std::size_t bpt, std::size_t c, const float* __restrict d,
                    const float* __restrict th, std::uint8_t* __restrict out) {
  for (std::size_t x = 0; x < w; ++x) out[x * bpt + c] = d[x] > th[x] ? 255 : 0;
}

// The same for all four channels of RGBA texels at once.
ROW_LOOP void screen_rgba(std::size_t w, const std::array<const float*, 4>& dens, const std::array<const float*, 4>& ths,
                 std::uint8_t* __restrict out) {
  const float* __restrict d0 = dens[0];
  const float* __restrict d1 = dens[1];
  const float* __restrict d2 = dens[2];
  const float* __restrict d3 = dens[3];
  const float* __restrict t0 = ths[0];
  const float* __restrict t1 = ths[1];
  const float* __restrict t2 = ths[2];
  const float* __restrict t3 = ths[3];
  for (std::size_t x = 0; x < w; ++x) {
    out[x * 4] = d0[x] > t0[x] ? 255 : 0;
    out[x * 4 + 1] = d1[x] > t1[x] ? 255 : 0;
    out[x * 4 + 2] = d2[x] > t2[x] ? 255 : 0;
    out[x * 4 + 3] = d3[x] > t3[x] ? 255 : 0;
  }
}

// What a document asks of the CPU screen beyond the plain tone chain and one pattern;
// the row work is compiled once per combination, so a plain document's loops carry
// none of the others' code.
struct Features {
  bool warped = false;
  bool sharp = false;
  bool echo = false;
  bool zones = false;
};

// Everything a row of the screen reads, prepared once per render.
struct Kernel {
  const CpuScreen& s;
  std::span<const std::uint8_t> src;
  std::span<const std::uint8_t> blurred;
  std::size_t w;
  std::size_t bpt;
  ToneMath m;
  DotGain gain;
  Warps warps;
  std::array<float, 256> levels{};
  std::array<float, 256> chain{};
  float outside = 1.0f;  // the tone chain's result for paper outside the image
  std::array<const HostTile*, 4> tile_of{};
  std::array<Placement, 4> place{};
  std::array<Placement, 4> place_b{};
  const HostTile* tile_b = nullptr;
  int channels = 4;

  Kernel(const CpuScreen& screen, std::span<const std::uint8_t> source, std::span<const std::uint8_t> blur)
      : s(screen),
        src(source),
        blurred(blur),
        w(screen.w),
        bpt(screen.bytes_per_texel),
        m(screen.tone, screen.curve.data()),
        gain(screen.tone),
        warps{screen.tone} {
    // Without sharpening a colour channel is a function of its byte: the whole chain
    // from levels to inversion is a table. With it, only the levels are.
    for (int v = 0; v < 256; ++v) {
      levels[std::size_t(v)] = m.levels(static_cast<float>(v) / 255.0f);
      chain[std::size_t(v)] = m.finish(levels[std::size_t(v)]);
    }
    // outside the image (where a warp leads) the colour is paper white before the levels
    outside = m.finish(1.0f);
  }

  // The colour of row y through the warps, read from the image one position at a time.
  template <bool Sharp>
  void colour_warped(Rows& r, std::uint32_t y) const {
    const gpu::ToneUniform& u = s.tone;
    const float fy = static_cast<float>(y) + 0.5f;
    for (std::size_t x = 0; x < w; ++x) {
      const V2 uv0{(static_cast<float>(x) + 0.5f) / u.size[0], fy / u.size[1]};
      const V2 uv = warps.warp(uv0);
      // outside the image the paper stays bare; a NaN position counts as outside
      const bool inside = uv.x >= 0.0f && uv.y >= 0.0f && uv.x <= 1.0f && uv.y <= 1.0f;
      std::array<std::uint8_t, 3> a{};
      std::array<std::uint8_t, 3> b{};
      for (std::uint32_t c = 0; c < 3; ++c) {
        if (c >= bpt) break;
        if (inside) a[c] = shader::bilinear8(src.data(), s.w, s.h, static_cast<std::uint32_t>(bpt), c, uv.x, uv.y);
        if (Sharp && std::isfinite(uv.x) && std::isfinite(uv.y)) {
          b[c] = shader::bilinear8(blurred.data(), s.w, s.h, static_cast<std::uint32_t>(bpt), c,
                                   clampf(uv.x, -1.0f, 2.0f), clampf(uv.y, -1.0f, 2.0f));
        }
      }
      const auto colour = [&](std::size_t c) {
        if (!Sharp) return inside ? chain[a[c]] : outside;
        const float base = inside ? levels[a[c]] : 1.0f;
        return m.finish(base + u.sharp * (base - levels[b[c]]));
      };
      r.c0[x] = colour(0);
      r.c1[x] = colour(1);
      r.c2[x] = colour(2);
    }
  }

  // The echo: the previous pass's stored densities `prev`, scaled by the echo zoom about
  // the centre, moved and turned, blended into the row's densities.
  void echo(Rows& r, std::uint32_t y, const std::uint8_t* prev) const {
    const gpu::ToneUniform& u = s.tone;
    const std::array<float*, 4> dens = {r.d0.data(), r.d1.data(), r.d2.data(), r.d3.data()};
    const float asp = warps.aspect();
    const V2 centre{u.geom2[0], u.geom2[1]};
    const float ca = shader::cos(u.echo[2]);
    const float sa = shader::sin(u.echo[2]);
    const int em = code(u.echo2[2]);
    const float decay = u.echo[3];
    const float fy = static_cast<float>(y) + 0.5f;
    for (std::size_t x = 0; x < w; ++x) {
      const V2 pos{static_cast<float>(x) + 0.5f, fy};
      const V2 p0 = (pos / V2{u.size[0], u.size[1]} - centre - V2{u.echo2[0], u.echo2[1]}) * V2{asp, 1.0f} / u.echo[1];
      const V2 p1{ca * p0.x + sa * p0.y, -sa * p0.x + ca * p0.y};
      const V2 q = centre + p1 / V2{asp, 1.0f};
      const bool q_inside = q.x >= 0.0f && q.y >= 0.0f && q.x <= 1.0f && q.y <= 1.0f;
      for (std::size_t c = 0; c < bpt; ++c) {
        const float pv = q_inside ? static_cast<float>(shader::bilinear8(prev, s.w, s.h, static_cast<std::uint32_t>(bpt),
                                                                         static_cast<std::uint32_t>(c), q.x, q.y)) /
                                        255.0f
                                  : 0.0f;
        float& rv = dens[c][x];
        if (em == 2) {
          if (q_inside) rv = mixf(rv, pv, decay);
        } else if (em == 1) {
          rv = 1.0f - (1.0f - rv) * (1.0f - pv * decay);
        } else if (em == 0) {
          rv = std::fmax(rv, pv * decay);
        }
      }
    }
  }

  // The densities of row y into the rows' d0..d3, as stored (bytes / 255), and into
  // `out`; `prev` is the previous echo pass's densities, or null on the first pass.
  template <Features F>
  void tone_row(Rows& r, std::uint32_t y, const std::uint8_t* prev, std::uint8_t* out) const {
    const gpu::ToneUniform& u = s.tone;
    const std::size_t row = std::size_t(y) * w * bpt;
    float* c0 = r.c0.data();
    float* c1 = r.c1.data();
    float* c2 = r.c2.data();
    if constexpr (F.warped) {
      colour_warped<F.sharp>(r, y);
    } else if constexpr (F.sharp) {
      colour_sharp(m, levels.data(), src.data() + row, blurred.data() + row, bpt, w, c0, c1, c2);
    } else {
      colour_plain(chain.data(), src.data() + row, bpt, w, c0, c1, c2);
    }

    float* d0 = r.d0.data();
    float* d1 = r.d1.data();
    float* d2 = r.d2.data();
    float* d3 = r.d3.data();
    with_gain(gain, [&](const auto g) {
      if (u.mode == 0) {
        separate_one_ink(g, w, c0, d0, d1, d2, d3);
      } else if (u.mode == 3) {
        separate_bands(g, u.band_a, u.band_b, w, c0, c1, c2, d0, d1, d2, d3);
      } else if (u.mode == 2) {
        separate_lut(g, s, w, c0, c1, c2, d0, d1, d2, d3);
      } else {
        separate_process(g, u.gcr, w, c0, c1, c2, d0, d1, d2, d3);
      }
    });
    if (u.under_ch >= 1 && u.under_ch <= 3) {
      float* dst = u.under_ch == 1 ? d1 : u.under_ch == 2 ? d2 : d3;
      underbase(u.under_lo, u.under_hi, u.mode == 0, w, c0, c1, c2, dst);
    }
    if constexpr (F.echo) {
      if (prev != nullptr) echo(r, y, prev);
    }

    // stored as 8-bit densities, and read back as such by the screen
    const std::array<float*, 4> dens = {d0, d1, d2, d3};
    if (bpt == 4) {
      store_densities_rgba(w, d0, d1, d2, d3, out);
    } else {
      for (std::size_t c = 0; c < bpt; ++c) store_densities(w, bpt, c, dens[c], r.bits.data(), out);
    }
    if (bpt == 1) {
      // an R8 texture reads (r, 0, 0, 1)
      std::fill(r.d1.begin(), r.d1.end(), 0.0f);
      std::fill(r.d2.begin(), r.d2.end(), 0.0f);
      std::fill(r.d3.begin(), r.d3.end(), 1.0f);
    }
  }

  // Row y's densities (in the rows, from tone_row) against the threshold tiles into
  // the bitmap row `out`.
  template <Features F>
  void screen_row(Rows& r, std::uint32_t y, std::uint8_t* out) const {
    const std::array<const float*, 4> dens = {r.d0.data(), r.d1.data(), r.d2.data(), r.d3.data()};
    if constexpr (F.zones) {
      // share of pattern B at each pixel, then a per-pixel draw against it
      const float fy = static_cast<float>(y) + 0.5f;
      for (std::size_t x = 0; x < w; ++x) {
        const V2 pos{static_cast<float>(x) + 0.5f, fy};
        const float mb = zone_mix(s.half, pos, {dens[0][x], dens[1][x], dens[2][x], dens[3][x]});
        r.use_b[x] = shader::hash2(std::floor(pos.x) + 0.37f, std::floor(pos.y) + 0.11f) < mb ? 1 : 0;
      }
    }
    for (int c = 0; c < channels; ++c) {
      const std::size_t ci = std::size_t(c);
      const Placement& pl = place[ci];
      std::vector<float>& th = r.th[ci];
      tile_coords(pl, s.half, w, y, r);
      if (pl.linear) {
        thresholds_linear(*tile_of[ci], w, r, th.data());
      } else {
        thresholds_nearest(*tile_of[ci], w, r, th.data());
      }
      if constexpr (F.zones) {
        const Placement& pb = place_b[ci];
        tile_coords(pb, s.half, w, y, r);
        if (pb.linear) {
          thresholds_linear(*tile_b, w, r, r.thb.data());
        } else {
          thresholds_nearest(*tile_b, w, r, r.thb.data());
        }
        for (std::size_t x = 0; x < w; ++x) th[x] = r.use_b[x] != 0 ? r.thb[x] : th[x];
      }
    }
    if (channels == 4 && bpt == 4) {
      screen_rgba(w, dens, {r.th[0].data(), r.th[1].data(), r.th[2].data(), r.th[3].data()}, out);
    } else {
      for (int c = 0; c < channels; ++c) {
        const std::size_t ci = std::size_t(c);
        screen_channel(w, bpt, ci, dens[ci], r.th[ci].data(), out);
      }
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
};

// Every echo pass but the last into `out`, then the last with the screen into
// `tone_out` and `bitmap`, with the row work compiled for the features F.
template <Features F>
void run_passes(const Kernel& k, std::uint32_t passes, std::array<gpu::HostBytes, 2>& scratch,
                std::span<std::uint8_t> tone_out, std::span<std::uint8_t> bitmap) {
  const std::size_t w = k.w;
  const std::size_t bpt = k.bpt;
  const auto row_range = tbb::blocked_range<std::uint32_t>(0, k.s.h, rows_per_task);
  // scratch rows made once per thread, not per task (a task never waits for another,
  // so no two tasks on one thread use them at once)
  tbb::enumerable_thread_specific<Rows> rows([w] { return Rows(w); });
  const std::uint8_t* prev = nullptr;
  for (std::uint32_t pass = 0; pass + 1 < passes; ++pass) {
    std::uint8_t* out = scratch[pass % 2].data();
    tbb::parallel_for(row_range, [&](const tbb::blocked_range<std::uint32_t>& range) {
      Rows& r = rows.local();
      for (std::uint32_t y = range.begin(); y < range.end(); ++y) {
        k.tone_row<F>(r, y, prev, out + std::size_t(y) * w * bpt);
      }
    });
    prev = out;
  }
  tbb::parallel_for(row_range, [&](const tbb::blocked_range<std::uint32_t>& range) {
    Rows& r = rows.local();
    for (std::uint32_t y = range.begin(); y < range.end(); ++y) {
      const std::size_t row = std::size_t(y) * w * bpt;
      k.tone_row<F>(r, y, prev, tone_out.data() + row);
      k.screen_row<F>(r, y, bitmap.data() + row);
    }
  });
}

// run_passes compiled for the features f.
template <Features F = Features{}, int N = 0>
void dispatch(const Features f, const Kernel& k, std::uint32_t passes, std::array<gpu::HostBytes, 2>& scratch,
              std::span<std::uint8_t> tone_out, std::span<std::uint8_t> bitmap) {
  if constexpr (N == 4) {
    run_passes<F>(k, passes, scratch, tone_out, bitmap);
  } else {
    constexpr auto with = [](Features g, bool on) {
      if (N == 0) g.warped = on;
      if (N == 1) g.sharp = on;
      if (N == 2) g.echo = on;
      if (N == 3) g.zones = on;
      return g;
    };
    const bool on = N == 0 ? f.warped : N == 1 ? f.sharp : N == 2 ? f.echo : f.zones;
    if (on) {
      dispatch<with(F, true), N + 1>(f, k, passes, scratch, tone_out, bitmap);
    } else {
      dispatch<with(F, false), N + 1>(f, k, passes, scratch, tone_out, bitmap);
    }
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

bool screen_path_forced() {
  const char* forced = std::getenv("QUORVANE_SCREEN");
  return forced != nullptr && (std::string_view(forced) == "cpu" || std::string_view(forced) == "gpu");
}

bool cpu_screen_carries(const gpu::ToneUniform&, const gpu::HalfUniform&, std::uint32_t tone_passes) {
  return tone_passes >= 1;
}

bool cpu_screen_faster(const gpu::ToneUniform& tone, const gpu::HalfUniform& half, std::uint32_t tone_passes) {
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
  s.tone_passes = tone_passes;
  if (half.zone_mode > 0) {
    s.zone_tile = doc.slots[doc::zone_slot].tile;
    if (!s.zone_tile) return std::nullopt;
  }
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
  const std::size_t bytes = std::size_t(s.w) * s.h * s.bytes_per_texel;
  const bool sharp = s.tone.sharp > 0.0f;
  if (src.size() < bytes || tone_out.size() < bytes || bitmap.size() < bytes || (sharp && blurred.size() < bytes)) {
    return;
  }
  Kernel k(s, src, blurred);

  // Tiles as the GPU holds them; channels sharing a tile share its copy.
  std::map<const quorvane_core::Tile*, HostTile> tiles;
  const auto host = [&](const quorvane_core::Tile* t) {
    auto it = tiles.find(t);
    if (it == tiles.end()) it = tiles.emplace(t, host_tile(*t)).first;
    return &it->second;
  };
  const std::array<const std::array<float, 2>*, 4> sizes = {&s.half.sz0, &s.half.sz1, &s.half.sz2, &s.half.sz3};
  k.channels = s.half.plates == 1 ? 1 : 4;
  const bool zones = s.half.zone_mode > 0 && s.zone_tile;
  k.tile_b = zones ? host(s.zone_tile.get()) : nullptr;
  for (std::size_t i = 0; i < 4; ++i) {
    k.tile_of[i] = host(s.tiles[i].get());
    // the program turns by the cosine and sine it computes itself
    const float c = shader::cos(s.half.ang[i]);
    const float sn = shader::sin(s.half.ang[i]);
    Placement& pl = k.place[i];
    pl.c = c;
    pl.s = sn;
    pl.scale = s.half.scale[i];
    pl.offx = s.half.offx[i];
    pl.offy = s.half.offy[i];
    pl.sx = (*sizes[i])[0];
    pl.sy = (*sizes[i])[1];
    pl.flip = ((s.half.flip_y >> i) & 1) == 1;
    pl.linear = s.half.interp[i] == 1;
    Placement& b = k.place_b[i];
    b = pl;
    b.scale = s.half.zone2[2];
    b.sx = s.half.szb[0];
    b.sy = s.half.szb[1];
    b.flip = false;
    b.linear = s.half.zone2[3] > 0.5f;
  }

  // Echo passes: each blends the previous pass's stored densities, so all but the
  // last run on their own into scratch buffers; the last one is screened row by row.
  const std::uint32_t passes = std::max<std::uint32_t>(s.tone_passes, 1);
  std::array<gpu::HostBytes, 2> scratch;
  if (passes > 1) {
    for (gpu::HostBytes& b : scratch) b.resize(bytes);
  }
  Features f;
  f.warped = (gpu::tone_variant(s.tone) & 0x1fu) != 0x1fu;
  f.sharp = sharp;
  f.echo = passes > 1;
  f.zones = zones;
  dispatch(f, k, passes, scratch, tone_out, bitmap);
}

}  // namespace quorvane::engine
