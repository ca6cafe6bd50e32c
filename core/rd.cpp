#include "core/rd.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "core/row_kernel.h"
#include "core/field.h"
#include "core/grid.h"
#include "core/saturate.h"

namespace quorvane_core::rd {
namespace {

struct NamedRates {
  std::string_view name;
  Rates rates;
};

constexpr std::array<NamedRates, 18> kPresets{{
    {"worms", {0.046f, 0.065f, 0.5f}},
    {"thinworms", {0.046f, 0.065f, 0.35f}},
    {"fingerprints", {0.037f, 0.060f, 0.5f}},
    {"mazes", {0.029f, 0.057f, 0.5f}},
    {"stripes", {0.022f, 0.051f, 0.5f}},
    {"zebra", {0.030f, 0.057f, 0.5f}},
    {"coral", {0.0545f, 0.062f, 0.5f}},
    {"loops", {0.050f, 0.063f, 0.5f}},
    {"ripples", {0.062f, 0.061f, 0.5f}},
    {"spots", {0.0367f, 0.0649f, 0.5f}},
    {"solitons", {0.030f, 0.062f, 0.5f}},
    {"mixed", {0.034f, 0.063f, 0.5f}},
    {"bubbles", {0.039f, 0.058f, 0.5f}},
    {"honeycomb", {0.046f, 0.0594f, 0.5f}},
    {"cells", {0.030f, 0.055f, 0.5f}},
    {"turing", {0.042f, 0.059f, 0.5f}},
    {"chaos", {0.018f, 0.051f, 0.5f}},
    {"amoebas", {0.014f, 0.054f, 0.5f}},
}};

// Denormals appear where v decays towards 0 and would slow every step down
// many times; flushing them is what the GPU does too. Set per task, because
// the pool's threads do not share the control register.
class FlushDenormals {
 public:
#if defined(__SSE__)
  FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
  ~FlushDenormals() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
#endif
};

// Eight lanes of plain IEEE single-precision arithmetic: each lane computes
// exactly what the scalar code computes, so the results do not depend on
// which cells fall in a vector.
// Every helper taking these vectors is forced inline, so no vector ever
// crosses a call and the calling convention warning does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
using V8 = float __attribute__((vector_size(32)));
#define QV_INLINE [[gnu::always_inline]] inline

QV_INLINE V8 load8(const float* p) {
  V8 r;
  std::memcpy(&r, p, sizeof r);
  return r;
}

QV_INLINE void store8(float* p, const V8& x) { std::memcpy(p, &x, sizeof x); }

// Clamp to [0, 1]; a NaN becomes 0.
QV_INLINE float clamp01(float x) {
  const float lo = x > 0.0f ? x : 0.0f;
  return lo < 1.0f ? lo : 1.0f;
}

QV_INLINE V8 clamp01(const V8& x) {
  const V8 zero = {};
  const V8 one = zero + 1.0f;
  const V8 lo = x > zero ? x : zero;
  return lo < one ? lo : one;
}

// The nine-point Laplacian: edges 0.2, corners 0.05, centre -1.
template <class T>
QV_INLINE T laplacian(const T& l, const T& r, const T& up, const T& dn, const T& ul, const T& ur, const T& dl,
                      const T& dr, const T& c) {
  return 0.2f * (((l + r) + up) + dn) + 0.05f * (((ul + ur) + dl) + dr) - c;
}

// One cell's update from its 3 x 3 neighbourhood (rows above, centre, below;
// columns left, centre, right), for u and v.
template <class T>
QV_INLINE void update(const T (&u)[3][3], const T (&v)[3][3], float F, float FK, float Dv, T& u_out,
                   T& v_out) {
  const T lap_u = laplacian(u[1][0], u[1][2], u[0][1], u[2][1], u[0][0], u[0][2], u[2][0], u[2][2], u[1][1]);
  const T lap_v = laplacian(v[1][0], v[1][2], v[0][1], v[2][1], v[0][0], v[0][2], v[2][0], v[2][2], v[1][1]);
  const T uc = u[1][1];
  const T vc = v[1][1];
  const T r = uc * (vc * vc);
  // Du is 1: u + 1 * lap_u is u + lap_u exactly.
  u_out = clamp01(((uc + lap_u) - r) + F * (1.0f - uc));
  v_out = clamp01(((vc + Dv * lap_v) + r) - FK * vc);
}

// Rows above, at and below the row being computed, for one plane.
struct Rows {
  const float* up;
  const float* mid;
  const float* dn;
};

// A cell whose left or right neighbour wraps around the row.
QV_INLINE void edge_cell(const Rows& u, const Rows& v, std::size_t w, std::size_t x, float F, float FK,
                      float Dv, float& u_out, float& v_out) {
  const std::size_t xl = x == 0 ? w - 1 : x - 1;
  const std::size_t xr = x + 1 == w ? 0 : x + 1;
  const float uu[3][3] = {{u.up[xl], u.up[x], u.up[xr]}, {u.mid[xl], u.mid[x], u.mid[xr]}, {u.dn[xl], u.dn[x], u.dn[xr]}};
  const float vv[3][3] = {{v.up[xl], v.up[x], v.up[xr]}, {v.mid[xl], v.mid[x], v.mid[xr]}, {v.dn[xl], v.dn[x], v.dn[xr]}};
  update(uu, vv, F, FK, Dv, u_out, v_out);
}

template <class T>
QV_INLINE T load(const float* p) {
  if constexpr (std::is_same_v<T, V8>) {
    return load8(p);
  } else {
    return *p;
  }
}

template <class T>
QV_INLINE void inner_cell(const Rows& u, const Rows& v, std::size_t x, float F, float FK, float Dv,
                          T& u_out, T& v_out) {
  const T uu[3][3] = {{load<T>(u.up + x - 1), load<T>(u.up + x), load<T>(u.up + x + 1)},
                      {load<T>(u.mid + x - 1), load<T>(u.mid + x), load<T>(u.mid + x + 1)},
                      {load<T>(u.dn + x - 1), load<T>(u.dn + x), load<T>(u.dn + x + 1)}};
  const T vv[3][3] = {{load<T>(v.up + x - 1), load<T>(v.up + x), load<T>(v.up + x + 1)},
                      {load<T>(v.mid + x - 1), load<T>(v.mid + x), load<T>(v.mid + x + 1)},
                      {load<T>(v.dn + x - 1), load<T>(v.dn + x), load<T>(v.dn + x + 1)}};
  update(uu, vv, F, FK, Dv, u_out, v_out);
}

// One row of one step. Cloned for AVX2 where the processor has it; both
// clones compute the same IEEE operations (no fused multiply-add).
QUORVANE_ROW_KERNEL void step_row(
    const Rows& u, const Rows& v, float* u_out, float* v_out, std::size_t w, float F, float FK, float Dv) {
  edge_cell(u, v, w, 0, F, FK, Dv, u_out[0], v_out[0]);
  if (w == 1) return;
  std::size_t x = 1;
  for (; x + 8 < w; x += 8) {
    V8 a, b;
    inner_cell<V8>(u, v, x, F, FK, Dv, a, b);
    store8(u_out + x, a);
    store8(v_out + x, b);
  }
  for (; x + 1 < w; ++x) {
    inner_cell<float>(u, v, x, F, FK, Dv, u_out[x], v_out[x]);
  }
  edge_cell(u, v, w, w - 1, F, FK, Dv, u_out[w - 1], v_out[w - 1]);
}

}  // namespace

std::vector<float> init_rd(std::size_t w, std::size_t h, std::int64_t seed, float seeds, float noise) {
  const std::size_t n = w * h;
  if (n == 0) return {};
  std::vector<float> state(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    state[2 * i] = 1.0f;
    state[2 * i + 1] = 0.0f;
  }
  std::uint32_t st = seed_state(seed, seed_reaction_diffusion);
  auto set_cell = [&](std::size_t i) {
    state[2 * i] = 0.5f;
    state[2 * i + 1] = 0.25f + 0.25f * static_cast<float>(mulberry32(st));
  };

  // At most one disc per cell: the panels reach one per 300 cells, and a file
  // must not ask for billions.
  const float want = std::round(seeds * (static_cast<float>(n) / 1500.0f));
  const std::int64_t discs = std::clamp<std::int64_t>(sat_cast<std::int64_t>(want), 1, static_cast<std::int64_t>(n));
  for (std::int64_t d = 0; d < discs; ++d) {
    const auto cx = static_cast<std::int64_t>(std::floor(mulberry32(st) * static_cast<double>(w)));
    const auto cy = static_cast<std::int64_t>(std::floor(mulberry32(st) * static_cast<double>(h)));
    const auto R = static_cast<std::int64_t>(std::floor(mulberry32(st) * 3.0)) + 1;
    for (std::int64_t dy = -R; dy <= R; ++dy) {
      for (std::int64_t dx = -R; dx <= R; ++dx) {
        if (dx * dx + dy * dy > R * R) continue;
        set_cell(grid::wrap(cy + dy, h) * w + grid::wrap(cx + dx, w));
      }
    }
  }

  if (noise > 0.0f) {
    const float hit = noise * 0.1f;
    for (std::size_t i = 0; i < n; ++i) {
      if (hit > static_cast<float>(mulberry32(st))) set_cell(i);
    }
  }
  return state;
}

void step_rows(std::size_t w, std::size_t h, std::span<const float> u, std::span<const float> v,
               std::span<float> u_next, std::span<float> v_next, std::size_t row_begin,
               std::size_t row_end, Rates rates) {
  assert(u.size() == w * h && v.size() == w * h && u_next.size() == w * h && v_next.size() == w * h);
  assert(row_begin <= row_end && row_end <= h);
  const FlushDenormals flush;
  const float FK = rates.F + rates.K;
  for (std::size_t y = row_begin; y < row_end; ++y) {
    const std::size_t up = (y == 0 ? h - 1 : y - 1) * w;
    const std::size_t dn = (y + 1 == h ? 0 : y + 1) * w;
    const std::size_t mid = y * w;
    const Rows ru{u.data() + up, u.data() + mid, u.data() + dn};
    const Rows rv{v.data() + up, v.data() + mid, v.data() + dn};
    step_row(ru, rv, u_next.data() + mid, v_next.data() + mid, w, rates.F, FK, rates.Dv);
  }
}

Planes start_planes(std::size_t w, std::size_t h, std::int64_t seed, float seeds, float noise) {
  const std::vector<float> start = init_rd(w, h, seed, seeds, noise);
  const std::size_t n = start.size() / 2;
  Planes p{w, h, std::vector<float>(n), std::vector<float>(n)};
  for (std::size_t i = 0; i < n; ++i) {
    p.u[i] = start[2 * i];
    p.v[i] = start[2 * i + 1];
  }
  return p;
}

void advance(Planes& planes, std::size_t steps, Rates rates) {
  const std::size_t w = planes.w;
  const std::size_t h = planes.h;
  const std::size_t n = w * h;
  if (n == 0 || steps == 0) return;
  assert(planes.u.size() == n && planes.v.size() == n);
  std::vector<float> u_next(n), v_next(n);
  // Each row depends only on the previous state, so any split of the rows
  // gives the same result; bands of a few rows keep the scheduling cheap.
  // The affinity partitioner hands each thread the same rows at every step,
  // so a band stays in that core's cache.
  const std::size_t grain = std::max<std::size_t>(1, 8192 / w);
  tbb::affinity_partitioner affinity;
  for (std::size_t s = 0; s < steps; ++s) {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, h, grain),
        [&](const tbb::blocked_range<std::size_t>& r) {
          step_rows(w, h, planes.u, planes.v, u_next, v_next, r.begin(), r.end(), rates);
        },
        affinity);
    planes.u.swap(u_next);
    planes.v.swap(v_next);
  }
}

std::vector<float> simulate_cpu(std::size_t w, std::size_t h, std::int64_t seed, std::size_t steps,
                                float seeds, float noise, float F, float K, float Dv) {
  // Separate planes let a row's cells be computed eight at a time.
  Planes p = start_planes(w, h, seed, seeds, noise);
  advance(p, steps, Rates{F, K, Dv});
  return std::move(p.v);
}

std::optional<Rates> rd_preset(std::string_view name) {
  for (const NamedRates& p : kPresets) {
    if (p.name == name) return p.rates;
  }
  return std::nullopt;
}

std::size_t grid_side(std::size_t tile, float size) {
  const float s = std::fmin(std::fmax(size, 0.25f), 2.0f);
  const float g = std::round(static_cast<float>(tile) / s);
  return std::clamp<std::size_t>(sat_cast<std::size_t>(g), 16, kMaxGridSide);
}

std::size_t sim_steps(float time) {
  const std::size_t steps = sat_cast<std::size_t>(std::round(time * 1000.0f));
  return std::clamp<std::size_t>(steps, 100, kMaxSteps);
}

}  // namespace quorvane_core::rd
