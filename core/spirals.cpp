/*
 * Places spiral centres on the W x H torus by dart throwing and shades each pixel with the pattern
 * of its nearest centre. place_spirals draws positions and per-spiral settings from one seeded
 * stream, rejecting darts too near a placed centre. spirals_field rebuilds the cell grid at the
 * same spacing, finds each pixel's nearest centre among nearby cells by torus offsets, and fills
 * rows in parallel. spiral_spacing bounds the dart count.
 */
#include "core/spirals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/field.h"
#include "core/grid.h"
#include "core/saturate.h"

namespace quorvane_core::spirals {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Spiral indices by grid cell. The cells divide the tile evenly, each at least
// `c` wide, so the 3 x 3 cells around a point hold every centre within c of it
// and the 5 x 5 cells every centre within 2c, near the tile edge as much as in
// the middle: the field stays seamless.
class Buckets {
 public:
  // gx_ is floor(W / c), at least 1, so each cell is at least c wide: W 100 and c 30 give 3 cells
  // of 33.3.
  Buckets(std::size_t W, std::size_t H, float c)
      : gx_(std::max<std::size_t>(sat_cast<std::size_t>(std::floor(static_cast<float>(W) / c)), 1)),
        gy_(std::max<std::size_t>(sat_cast<std::size_t>(std::floor(static_cast<float>(H) / c)), 1)),
        cw_(static_cast<float>(W) / static_cast<float>(gx_)),
        ch_(static_cast<float>(H) / static_cast<float>(gy_)),
        cells_(gx_ * gy_) {}

  // Grid column and row of a tile position; positions on the far edge wrap.
  std::size_t col(float x) const { return sat_cast<std::size_t>(std::floor(x / cw_)) % gx_; }
  std::size_t row(float y) const { return sat_cast<std::size_t>(std::floor(y / ch_)) % gy_; }

  void add(float x, float y, std::size_t index) { cells_[row(y) * gx_ + col(x)].push_back(index); }

  // Calls f(index) for the spirals of the (2r + 1)^2 cells around (cx, cy),
  // rows outer, columns inner, each cell in placement order; stops when f
  // returns true.
  template <class F>
  bool visit(std::size_t cx, std::size_t cy, int r, F&& f) const {
    // When the grid has fewer than 2r + 1 cells along an axis the same cell is visited more than
    // once; both callers give the same answer on repeats.
    const auto span = static_cast<std::size_t>(2 * r + 1);
    for (std::size_t ky = 0; ky < span; ++ky) {
      const std::size_t y = grid::wrap(static_cast<std::int64_t>(cy + ky) - r, gy_);
      for (std::size_t kx = 0; kx < span; ++kx) {
        const std::size_t x = grid::wrap(static_cast<std::int64_t>(cx + kx) - r, gx_);
        for (std::size_t i : cells_[y * gx_ + x]) {
          if (f(i)) return true;
        }
      }
    }
    return false;
  }

 private:
  std::size_t gx_, gy_;
  float cw_, ch_;
  std::vector<std::vector<std::size_t>> cells_;
};

// Offset along one axis of the torus of size `size`, taken the short way.
float torus_offset(float d, float size) {
  // On a 100-wide tile an offset of 70 becomes -30.
  if (d > size * 0.5f) return d - size;
  if (d < -(size * 0.5f)) return d + size;
  return d;
}

struct NamedSpiral {
  const char* name;
  float arms;
  bool armsRandom;
  float wrap;
  bool wrapRandom;
  const char* dir;
  bool align;
  float spacing;
  float radius;
};

// spiral_preset copies an entry field by field; the first entry with a matching name wins.
constexpr std::array<NamedSpiral, 8> kPresets{{
    {"stars", 8, false, 0, false, "cw", false, 40, 24},
    {"vinyl", 1, false, 50, false, "cw", true, 300, 300},
    {"whirls", 1, false, 30, false, "random", false, 60, 40},
    {"shells", 2, false, 25, true, "random", false, 70, 60},
    {"galaxies", 2, false, 14, false, "random", false, 90, 60},
    {"rosettes", 6, false, 4, false, "cw", true, 56, 32},
    {"pinwheels", 3, false, 8, false, "random", false, 48, 30},
    {"turbulence", 12, true, 30, true, "random", false, 40, 30},
}};

}  // namespace

std::size_t spiral_throws(std::size_t W, std::size_t H, float c) {
  // About 40 darts per c x c area plus 50: 512 x 512 with c 40 gives ceil(163.84 x 40) + 50 =
  // 6604.
  return sat_cast<std::size_t>(std::ceil(static_cast<float>(W * H) / (c * c) * 40.0f)) + 50;
}

float spiral_spacing(std::size_t W, std::size_t H, const SpiralParams& p) {
  float c = std::fmax(p.spacing, 4.0f);
  if (spiral_throws(W, H, c) <= kMaxThrows) return c;
  // The least spacing at which the darts fit: solved, then settled by the
  // last bits the float rounding may leave.
  c = std::sqrt(static_cast<float>(W * H) * 40.0f / static_cast<float>(kMaxThrows - 50));
  // The first loop raises c until the darts fit, the second lowers it while the next smaller float
  // still fits.
  const float inf = std::numeric_limits<float>::infinity();
  while (spiral_throws(W, H, c) > kMaxThrows) c = std::nextafter(c, inf);
  while (spiral_throws(W, H, std::nextafter(c, 0.0f)) <= kMaxThrows) c = std::nextafter(c, 0.0f);
  return c;
}

std::vector<Spiral> place_spirals(std::size_t W, std::size_t H, const SpiralParams& p, std::int64_t seed) {
  std::vector<Spiral> placed;
  if (W == 0 || H == 0) return placed;
  const float c = spiral_spacing(W, H, p);
  Buckets buckets(W, H, c);
  // Every draw comes from this state in a fixed order per dart: x, y, then direction, phase, arms
  // and wrap only when their settings ask for a draw. A rejected dart still uses its two draws.
  std::uint32_t st = seed_state(seed, seed_spirals);
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);
  // Centres closer than about 0.77 c reject the dart; that is within c, so the 3 x 3 cells hold
  // every such centre.
  const float reject = 0.6f * (c * c);
  const std::size_t tries = spiral_throws(W, H, c);
  for (std::size_t t = 0; t < tries; ++t) {
    const float x = fw * static_cast<float>(mulberry32(st));
    const float y = fh * static_cast<float>(mulberry32(st));
    const bool crowded = buckets.visit(buckets.col(x), buckets.row(y), 1, [&](std::size_t i) {
      float dx = std::fabs(placed[i].x - x);
      float dy = std::fabs(placed[i].y - y);
      // Distances are taken across the tile edge when shorter, so crowding is judged on the torus.
      if (dx > fw * 0.5f) dx = fw - dx;
      if (dy > fh * 0.5f) dy = fh - dy;
      return dx * dx + dy * dy < reject;
    });
    if (crowded) continue;
    Spiral s;
    s.x = x;
    s.y = y;
    if (p.dir == "cw") {
      s.dir = 1.0f;
    } else if (p.dir == "ccw") {
      s.dir = -1.0f;
    } else {
      s.dir = mulberry32(st) < 0.5 ? 1.0f : -1.0f;
    }
    s.phase = p.align ? 0.0f : static_cast<float>(mulberry32(st)) * kTwoPi;
    // Random arms take floor(arms u) + 1: arms 12 and u 0.5 give 7.
    s.arms = p.armsRandom ? std::floor(p.arms * static_cast<float>(mulberry32(st))) + 1.0f : p.arms;
    s.wrap = p.wrapRandom ? p.wrap * static_cast<float>(mulberry32(st)) : p.wrap;
    buckets.add(x, y, placed.size());
    placed.push_back(s);
  }
  return placed;
}

SpiralField spirals_field(std::size_t W, std::size_t H, const SpiralParams& p, std::int64_t seed) {
  SpiralField out;
  const std::vector<Spiral> placed = place_spirals(W, H, p, seed);
  out.count = placed.size();
  out.values.assign(W * H, 0.0f);
  if (placed.empty()) return out;
  // The buckets of place_spirals are local to it, so they are rebuilt here at the same spacing;
  // indices refer to placed.
  Buckets buckets(W, H, spiral_spacing(W, H, p));
  for (std::size_t i = 0; i < placed.size(); ++i) buckets.add(placed[i].x, placed[i].y, i);
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);
  const float R = std::fmax(p.radius, 1.0f);
  const float soft = 0.25f * R + 1.0f;
  const auto fill_row = [&](std::size_t py) {
    const float y = static_cast<float>(py);
    const std::size_t row = buckets.row(y);
    for (std::size_t px = 0; px < W; ++px) {
      const float x = static_cast<float>(px);
      const Spiral* best = nullptr;
      float best_d2 = 0.0f, kx = 0.0f, ky = 0.0f;
      // The 5 x 5 cells cover every centre within 2c; a pixel with none in them keeps 0.
      buckets.visit(buckets.col(x), row, 2, [&](std::size_t i) {
        const float ox = torus_offset(x - placed[i].x, fw);
        const float oy = torus_offset(y - placed[i].y, fh);
        const float d2 = ox * ox + oy * oy;
        // The strict comparison keeps the first centre in visit order on a tie.
        if (best == nullptr || d2 < best_d2) {
          best = &placed[i];
          best_d2 = d2;
          kx = ox;
          ky = oy;
        }
        return false;
      });
      if (best == nullptr) continue;
      const float d = std::sqrt(kx * kx + ky * ky);
      const float a = std::atan2(ky, kx);
      // Full strength inside R, then an exponential fall with scale soft: R 24 gives soft 7, and d
      // 31 gives exp(-1), about 0.37.
      const float fall = d < R ? 1.0f : std::exp(-(d - R) / soft);
      // The arms term turns with the angle and the wrap term with d / R, signed by dir, so the
      // value lies in [-1, 1] scaled by fall.
      out.values[py * W + px] = std::cos(best->arms * (a + best->phase) + (d / R) * (best->dir * best->wrap)) * fall;
    }
  };
  // The grain gives tasks of about 16384 pixels, one row at least; W is above 0 here since an
  // empty placement returned earlier.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, H, std::max<std::size_t>(1, 16384 / W)),
                    [&](const tbb::blocked_range<std::size_t>& rows) {
                      for (std::size_t py = rows.begin(); py != rows.end(); ++py) fill_row(py);
                    });
  return out;
}

std::optional<SpiralParams> spiral_preset(std::string_view name) {
  for (const NamedSpiral& n : kPresets) {
    if (name != n.name) continue;
    SpiralParams p;
    p.preset = n.name;
    p.arms = n.arms;
    p.armsRandom = n.armsRandom;
    p.wrap = n.wrap;
    p.wrapRandom = n.wrapRandom;
    p.dir = n.dir;
    p.align = n.align;
    p.spacing = n.spacing;
    p.radius = n.radius;
    return p;
  }
  return std::nullopt;
}

}  // namespace quorvane_core::spirals
