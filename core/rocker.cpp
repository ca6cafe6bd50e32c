#include "core/rocker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "core/row_kernel.h"
#include "core/field.h"
#include "core/grid.h"
#include "core/saturate.h"

namespace quorvane_core::rocker {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// One dot shape for one sub-pixel offset of the dot centre: a square of
// (2R + 1)^2 weights, and per row the columns holding non-zero weights (the
// cut-off region is an ellipse, so they are contiguous).
struct Kernel {
  std::vector<float> weights;
  std::vector<int> first;  // per row, first non-zero column offset (> last when none)
  std::vector<int> last;
};

std::int64_t round_i64(double v) { return sat_cast<std::int64_t>(std::round(v)); }

// Eight lanes of plain single-precision arithmetic: each lane computes what
// the scalar loop computes, so the sums do not depend on which cells share a
// vector.
using V8 = float __attribute__((vector_size(32)));

// d[i] += amp * w[i] for i in [0, n). Inlined into each clone of stamp_band.
[[gnu::always_inline]] inline void add_scaled(float* d, const float* w, float amp, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    V8 a, b;
    std::memcpy(&a, d + i, sizeof a);
    std::memcpy(&b, w + i, sizeof b);
    a += amp * b;
    std::memcpy(d + i, &a, sizeof a);
  }
  for (; i < n; ++i) d[i] += amp * w[i];
}

// The settings as one call uses them: each value clamped and bounded, P not
// yet fitted to the budget.
struct Setup {
  std::size_t P = 1;
  float p = 1.5f;    // row pitch
  float pb = 0.45f;  // dot spacing along a row
  float sw = 0.3f;   // dot width across the row
  float sl = 0.3f;   // dot length along the row
  int R = 1;         // kernel radius
  float dv = 0.0f;   // depth variation
  float A = 0.0f;    // jitter amplitude
};

Setup setup(const RockerParams& params) {
  Setup s;
  s.P = std::clamp<std::size_t>(sat_cast<std::size_t>(std::round(params.passes)), 1, kMaxPasses);
  s.p = std::fmax(params.pitch, 1.5f);
  s.pb = s.p * std::fmax(params.bite, 0.3f);
  s.sw = std::fmin(std::fmax(s.p * params.width, 0.3f), s.p * kMaxWidth);
  s.sl = s.sw * std::fmin(std::fmax(params.elong, 1.0f), kMaxElong);
  s.R = std::min(sat_cast<int>(std::ceil(3.0f * s.sl)), kMaxKernelRadius);
  const float jit = std::fmin(std::fmax(params.jitter, 0.0f), 1.0f);
  s.dv = std::fmin(std::fmax(params.depthVar, 0.0f), 1.0f);
  s.A = s.p * jit;
  return s;
}

// Rows around a band whose dots can reach into it: the kernel radius, half
// the jitter and a margin for rounding.
double reach_of(const Setup& s) { return static_cast<double>(s.R) + 0.5 * static_cast<double>(s.A) + 2.0; }

// Rows per band of the parallel stamping. Each band replays the dots within
// the reach around it, so twice the reach keeps the replays to about as many
// as the band's own dots; at most 64 rows leave a 1024 tile 16 bands or more.
std::size_t band_rows(const Setup& s) {
  return std::clamp<std::size_t>(sat_cast<std::size_t>(2.0 * std::ceil(reach_of(s))), 32, 64);
}

// The work figure of one pass, in stamped weights: filling a kernel cell (an
// exponential) costs about 16 of them and placing a dot about 64, for every
// band that replays it (at most all of them). A pass lays |det| dots, at most
// W H / (p pb) + (W + H)(1/p + 1/pb)/2 + 1 once its four lattice numbers are
// rounded; each stamps the weights of its ellipse (the cut-off at q = 4.5
// gives semi-axes 3 sw and 3 sl, at most the kernel square) over 2R + 1 rows.
double pass_work(std::size_t W, std::size_t H, const Setup& s) {
  const double w = static_cast<double>(W), h = static_cast<double>(H);
  const double p = s.p, pb = s.pb;
  const double dots = w * h / (p * pb) + (w + h) * (1.0 / p + 1.0 / pb) / 2.0 + 1.0;
  const double side = 2.0 * s.R + 1.0;
  const double area = std::min(9.0 * std::numbers::pi * s.sw * s.sl, side * side);
  const double rows = static_cast<double>(band_rows(s));
  const double replays = std::fmin(1.0 + 2.0 * reach_of(s) / rows, std::ceil(h / rows));
  return 16.0 * 16.0 * side * side + dots * (area + side + 64.0 * replays);
}

// One pass's lattice and draws.
struct Pass {
  std::int64_t a1 = 0, h1 = 0, a2 = 0, h2 = 0, det = 0;
  double fu = 0.0, fv = 0.0;
  float g = 1.0f;
  std::uint32_t salt = 0;
  std::int64_t j0 = 0, j1 = -1, m0 = 0, m1 = -1;  // lattice rows and columns covering the tile
};

// The floor of a / m for m > 0.
std::int64_t floor_div(std::int64_t a, std::int64_t m) {
  const std::int64_t q = a / m;
  return (a % m != 0 && a < 0) ? q - 1 : q;
}

// A run of lattice columns M, inclusive.
struct Span {
  std::int64_t first, last;
};

// (r + step) mod m for r and step in [0, m).
std::size_t step_mod(std::size_t r, std::size_t step, std::size_t m) {
  r += step;
  return r >= m ? r - m : r;
}

// Rows of the tile a band covers, [y0, y1).
struct Band {
  std::int64_t y0, y1;
};

// Kernel k (of 16) of a pass: the dot shape for the centre offset
// ((k mod 4 + 0.5) / 4, (k div 4 + 0.5) / 4) within its pixel.
Kernel build_kernel(const Pass& ps, double W, double H, const Setup& s, std::size_t k) {
  auto unit = [](double x, double y) {
    const double len = std::fmax(std::sqrt(x * x + y * y), 1e-12);
    return std::array<double, 2>{x / len, y / len};
  };
  const auto e1 = unit(static_cast<double>(ps.a1) / W, static_cast<double>(ps.h1) / H);
  const auto e2 = unit(static_cast<double>(ps.a2) / W, static_cast<double>(ps.h2) / H);
  const float across = 2.0f * (s.sw * s.sw);
  const float along = 2.0f * (s.sl * s.sl);
  const int R = s.R;
  const int side = 2 * R + 1;
  Kernel kern;
  kern.weights.assign(static_cast<std::size_t>(side * side), 0.0f);
  kern.first.assign(static_cast<std::size_t>(side), R + 1);
  kern.last.assign(static_cast<std::size_t>(side), -R - 1);
  const double ox = (static_cast<double>(k % 4) + 0.5) / 4.0, oy = (static_cast<double>(k / 4) + 0.5) / 4.0;
  for (int j = -R; j <= R; ++j) {
    for (int i = -R; i <= R; ++i) {
      const double dx = i - ox, dy = j - oy;
      const double c1 = e1[0] * dx + e1[1] * dy;
      const double c2 = e2[0] * dx + e2[1] * dy;
      const float q = static_cast<float>(c1 * c1) / across + static_cast<float>(c2 * c2) / along;
      if (!(q <= 4.5f)) continue;
      const float w = std::exp(-q);
      if (w == 0.0f) continue;
      kern.weights[static_cast<std::size_t>((j + R) * side + (i + R))] = w;
      const auto row = static_cast<std::size_t>(j + R);
      kern.first[row] = std::min(kern.first[row], i);
      kern.last[row] = std::max(kern.last[row], i);
    }
  }
  return kern;
}

// Unjittered dot rows y within [0, H) whose dots can reach a band: the band
// widened by the reach on both sides, wrapped around the tile.
struct Windows {
  std::array<std::array<double, 2>, 3> at{};
  std::size_t count = 0;

  Windows(Band band, double reach, double H) {
    const double lo = static_cast<double>(band.y0) - reach, hi = static_cast<double>(band.y1) + reach;
    if (hi - lo >= H) {
      at[count++] = {0.0, H};
      return;
    }
    at[count++] = {std::fmax(lo, 0.0), std::fmin(hi, H)};
    if (lo < 0.0) at[count++] = {lo + H, H};
    if (hi > H) at[count++] = {0.0, hi - H};
  }

  bool contains(double y) const {
    for (std::size_t k = 0; k < count; ++k) {
      if (y >= at[k][0] && y < at[k][1]) return true;
    }
    return false;
  }
};

// The lattice columns M of lattice row u = fu + J whose points fall in the
// windows, ascending, each run widened by two against rounding and overlaps
// merged, so every point is visited once and then tested exactly. Returns
// the number of runs.
[[gnu::always_inline]] inline std::size_t column_spans(const Pass& ps, const Windows& windows, double u, double H,
                                                       std::array<Span, 3>& spans) {
  const double a1 = static_cast<double>(ps.a1), det = static_cast<double>(ps.det);
  // y = (v a1 - u a2) H / det with v = fv + M.
  const double base = (ps.fv * a1 - u * static_cast<double>(ps.a2)) * H / det;
  if (ps.a1 == 0) {
    if (!windows.contains(base)) return 0;
    spans[0] = {ps.m0, ps.m1};
    return 1;
  }
  const double slope = a1 * H / det;
  std::size_t n = 0;
  for (std::size_t k = 0; k < windows.count; ++k) {
    const double ma = (windows.at[k][0] - base) / slope, mb = (windows.at[k][1] - base) / slope;
    const auto first = std::max(sat_cast<std::int64_t>(std::floor(std::fmin(ma, mb))) - 2, ps.m0);
    const auto last = std::min(sat_cast<std::int64_t>(std::ceil(std::fmax(ma, mb))) + 2, ps.m1);
    if (first <= last) spans[n++] = {first, last};
  }
  for (std::size_t k = 1; k < n; ++k) {
    for (std::size_t m = k; m > 0 && spans[m].first < spans[m - 1].first; --m) std::swap(spans[m], spans[m - 1]);
  }
  std::size_t merged = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (merged > 0 && spans[k].first <= spans[merged - 1].last + 1) {
      spans[merged - 1].last = std::max(spans[merged - 1].last, spans[k].last);
    } else {
      spans[merged++] = spans[k];
    }
  }
  return merged;
}

// Adds amp times the kernel centred on pixel (cx, cy) into the tile rows of
// `band`, wrapping around the W x H tile: kernel rows ascending, then columns,
// as one plain sweep over the dot would.
[[gnu::always_inline]] inline void stamp_dot(const Kernel& kern, int R, std::int64_t cx, std::int64_t cy, float amp,
                                             Band band, std::size_t W, std::size_t H, float* values) {
  const auto iW = static_cast<std::int64_t>(W), iH = static_cast<std::int64_t>(H);
  const auto side = static_cast<std::size_t>(2 * R + 1);
  // Dots clear of the side edges skip the wrap-around arithmetic; the sums
  // are made in the same order either way.
  const bool inside = cx - R >= 0 && cx + R < iW;
  // Kernel row j lands on tile row cy + j - t H for the whole number t that
  // brings it into the band; t ascending keeps j ascending.
  for (std::int64_t t = floor_div(cy - R, iH); t <= floor_div(cy + R, iH); ++t) {
    const std::int64_t shift = t * iH;
    const std::int64_t jlo = std::max<std::int64_t>(-R, shift + band.y0 - cy);
    const std::int64_t jhi = std::min<std::int64_t>(R, shift + band.y1 - 1 - cy);
    for (std::int64_t j = jlo; j <= jhi; ++j) {
      const auto row = static_cast<std::size_t>(j + R);
      const int i0 = kern.first[row], i1 = kern.last[row];
      if (i0 > i1) continue;
      const float* kw = kern.weights.data() + row * side + static_cast<std::size_t>(R);
      float* dst = values + (cy + j - shift) * iW;
      if (inside) {
        // Whole vectors where the kernel square has room: the weights beyond
        // the dot's run are zero and amp is never negative, so the extra
        // cells each gain +0 and keep their value.
        const int n = i1 - i0 + 1, padded = (n + 7) / 8 * 8;
        const int start = std::min(i0, R + 1 - padded);
        if (start >= -R) {
          add_scaled(dst + cx + start, kw + start, amp, static_cast<std::size_t>(padded));
        } else {
          add_scaled(dst + cx + i0, kw + i0, amp, static_cast<std::size_t>(n));
        }
        continue;
      }
      std::size_t col = grid::wrap(cx + i0, W);
      for (int i = i0; i <= i1; ++i) {
        dst[col] += amp * kw[i];
        if (++col == W) col = 0;
      }
    }
  }
}

// Stamps every dot of `ps` that reaches the rows of `band`, in the order of
// the whole pass (J, then M, ascending), so each cell sums the same terms in
// the same order as one plain sweep over the pass. Returns the dots whose
// lattice point lies in the band's rows. Cloned for AVX2 where the processor
// has it; both clones make the same IEEE operations (no fused multiply-add).
QUORVANE_ROW_KERNEL std::size_t stamp_band(
    const Pass& ps, const std::array<Kernel, 16>& kernels, const Setup& s, std::size_t W, std::size_t H, Band band,
    float* values) {
  const double dW = static_cast<double>(W), dH = static_cast<double>(H), det = static_cast<double>(ps.det);
  const std::int64_t adet = ps.det < 0 ? -ps.det : ps.det;
  const auto a1 = static_cast<double>(ps.a1), a2 = static_cast<double>(ps.a2);
  const auto h1 = static_cast<double>(ps.h1), h2 = static_cast<double>(ps.h2);
  const double A = static_cast<double>(s.A);
  const Windows windows(band, reach_of(s), dH);
  // The dot hash's place within the period, (J h2 - M h1, M a1 - J a2)
  // mod |det|, follows M by whole steps.
  const auto period = static_cast<std::size_t>(adet);
  const std::size_t alpha_step = grid::wrap(-ps.h1, period), beta_step = grid::wrap(ps.a1, period);
  std::size_t count = 0;
  std::array<Span, 3> spans{};
  for (std::int64_t J = ps.j0; J <= ps.j1; ++J) {
    const double u = ps.fu + static_cast<double>(J);
    const std::size_t nspan = column_spans(ps, windows, u, dH, spans);
    for (std::size_t k = 0; k < nspan; ++k) {
      std::size_t alpha = grid::wrap(J * ps.h2 - spans[k].first * ps.h1, period);
      std::size_t beta = grid::wrap(spans[k].first * ps.a1 - J * ps.a2, period);
      for (std::int64_t M = spans[k].first; M <= spans[k].last;
           ++M, alpha = step_mod(alpha, alpha_step, period), beta = step_mod(beta, beta_step, period)) {
        const double v = ps.fv + static_cast<double>(M);
        double y = (v * a1 - u * a2) * dH / det;
        if (!(y >= 0.0 && y < dH)) continue;
        double x = (u * h2 - v * h1) * dW / det;
        if (!(x >= 0.0 && x < dW)) continue;
        if (y >= static_cast<double>(band.y0) && y < static_cast<double>(band.y1)) ++count;

        // The hash depends only on the dot's place within one period, so a
        // dot seen again across the tile's wrap gets the same jitter and depth.
        std::uint32_t h = static_cast<std::uint32_t>(beta) * 0x27D4EB2Fu +
                          static_cast<std::uint32_t>(alpha) * 0x165667B1u + ps.salt;
        h ^= h >> 13;
        h *= 0x4BF19F61u;
        h ^= h >> 16;
        x += (static_cast<double>(h & 1023u) / 1023.0 - 0.5) * A;
        y += (static_cast<double>((h >> 10) & 1023u) / 1023.0 - 0.5) * A;
        const float amp = ps.g * (1.0f - s.dv * static_cast<float>((h >> 20) & 1023u) / 1023.0f);

        const double flx = std::floor(x), fly = std::floor(y);
        const int xi = std::min(static_cast<int>(std::floor(4.0 * (x - flx))), 3);
        const int yi = std::min(static_cast<int>(std::floor(4.0 * (y - fly))), 3);
        stamp_dot(kernels[static_cast<std::size_t>(4 * yi + xi)], s.R, static_cast<std::int64_t>(flx),
                  static_cast<std::int64_t>(fly), amp, band, W, H, values);
      }
    }
  }
  return count;
}

struct NamedRocker {
  const char* name;
  float passes, pitch, bite, width, elong, jitter, depthVar;
};

constexpr std::array<NamedRocker, 5> kPresets{{
    {"fine", 32, 3, 1, 0.34f, 1.4f, 0.3f, 0.4f},
    {"classic", 24, 4, 1, 0.32f, 1.6f, 0.25f, 0.35f},
    {"coarse", 16, 7, 1.1f, 0.3f, 1.8f, 0.3f, 0.4f},
    {"sparse", 6, 5, 1, 0.3f, 2, 0.15f, 0.3f},
    {"velvet", 48, 3.5f, 0.8f, 0.36f, 1.3f, 0.45f, 0.5f},
}};

}  // namespace

RockerPlan rocker_plan(std::size_t W, std::size_t H, const RockerParams& params) {
  const Setup s = setup(params);
  const double per_pass = pass_work(W, H, s);
  const double fit = std::floor(kWorkBudget / per_pass);
  const std::size_t P = fit >= static_cast<double>(s.P) ? s.P : std::max<std::size_t>(sat_cast<std::size_t>(fit), 1);
  return {P, static_cast<double>(P) * per_pass};
}

RockerField rocker_field(std::size_t W, std::size_t H, const RockerParams& params, std::int64_t seed) {
  RockerField out;
  Setup s = setup(params);
  s.P = rocker_plan(W, H, params).passes;
  const std::size_t P = s.P;
  out.passes = P;
  out.values.assign(W * H, 0.0f);

  // Every draw first, in the order of one plain sweep: the passes then run
  // one after the other without touching the generator.
  std::uint32_t st = seed_state(seed, seed_rocker);
  const float theta0 = kPi * static_cast<float>(mulberry32(st));
  const double dW = static_cast<double>(W), dH = static_cast<double>(H);
  std::vector<Pass> passes;
  for (std::size_t D = 0; D < P; ++D) {
    const float r = static_cast<float>(mulberry32(st));
    const float theta = theta0 + static_cast<float>(D) * kPi / static_cast<float>(P) + 0.04f * (r - 0.5f);
    const double sn = std::sin(static_cast<double>(theta)), cs = std::cos(static_cast<double>(theta));
    Pass ps;
    ps.a1 = round_i64(-dW * sn / s.p);
    ps.h1 = round_i64(dH * cs / s.p);
    ps.a2 = round_i64(dW * cs / s.pb);
    ps.h2 = round_i64(dH * sn / s.pb);
    ps.det = ps.a1 * ps.h2 - ps.a2 * ps.h1;
    if (ps.det == 0) continue;
    ps.fu = mulberry32(st);
    ps.fv = mulberry32(st);
    ps.g = 1.0f - 0.2f * static_cast<float>(mulberry32(st));
    ps.salt = static_cast<std::uint32_t>(D + 1) * 0x4BF19F61u;
    const auto lo = [](std::int64_t a, std::int64_t b) { return static_cast<double>(std::min({std::int64_t{0}, a, b, a + b})); };
    const auto hi = [](std::int64_t a, std::int64_t b) { return static_cast<double>(std::max({std::int64_t{0}, a, b, a + b})); };
    ps.j0 = static_cast<std::int64_t>(std::floor(lo(ps.a1, ps.h1) - ps.fu)) - 1;
    ps.j1 = static_cast<std::int64_t>(std::ceil(hi(ps.a1, ps.h1) - ps.fu)) + 1;
    ps.m0 = static_cast<std::int64_t>(std::floor(lo(ps.a2, ps.h2) - ps.fv)) - 1;
    ps.m1 = static_cast<std::int64_t>(std::ceil(hi(ps.a2, ps.h2) - ps.fv)) + 1;
    passes.push_back(ps);
  }
  if (W == 0 || H == 0) return out;

  // Bands of fixed height: the split decides nothing but which thread adds
  // into which rows.
  const std::size_t rows = band_rows(s);
  const std::size_t bands = (H + rows - 1) / rows;
  std::vector<std::size_t> counts(bands);
  for (const Pass& ps : passes) {
    std::array<Kernel, 16> kernels;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, kernels.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t k = r.begin(); k != r.end(); ++k) kernels[k] = build_kernel(ps, dW, dH, s, k);
    });
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, bands, 1),
        [&](const tbb::blocked_range<std::size_t>& r) {
          for (std::size_t b = r.begin(); b != r.end(); ++b) {
            const auto y0 = static_cast<std::int64_t>(b * rows);
            const auto y1 = static_cast<std::int64_t>(std::min(H, (b + 1) * rows));
            counts[b] = stamp_band(ps, kernels, s, W, H, Band{y0, y1}, out.values.data());
          }
        },
        tbb::simple_partitioner());
    for (const std::size_t c : counts) out.dots += c;
  }
  return out;
}

std::optional<RockerParams> rocker_preset(std::string_view name) {
  for (const NamedRocker& n : kPresets) {
    if (name != n.name) continue;
    return RockerParams{n.name, n.passes, n.pitch, n.bite, n.width, n.elong, n.jitter, n.depthVar};
  }
  return std::nullopt;
}

}  // namespace quorvane_core::rocker
