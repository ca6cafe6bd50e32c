#include "core/field.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "core/grid.h"
#include "core/saturate.h"

namespace quorvane_core::field {
namespace {

constexpr std::uint32_t bucket_max = 1048575;  // 2^20 buckets

// Runs body(row) for every row in fixed chunks of about 64k cells. Each row is
// computed by one task in a fixed order, so the bits never depend on how many
// threads take part.
template <class Body>
void for_rows(std::size_t rows, std::size_t row_len, Body&& body) {
  const std::size_t grain = std::max<std::size_t>(1, 65536 / std::max<std::size_t>(row_len, 1));
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, rows, grain),
      [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t y = range.begin(); y != range.end(); ++y) body(y);
      },
      tbb::simple_partitioner());
}

// One stable counting-sort pass on bits [shift, shift + 10) of `key`: moves
// item k of `items` to its place in `sorted`. The input is cut into fixed
// chunks whose counts are taken in parallel; chunk c's items of a bucket go
// after those of chunks before it, so the result never depends on threads.
void radix_pass(std::span<const std::uint32_t> key, std::span<const std::uint32_t> items,
                std::span<std::uint32_t> sorted, unsigned shift) {
  constexpr std::size_t chunk = 65536;
  constexpr std::size_t radix = 1024;
  const std::size_t n = key.size();
  const std::size_t chunks = (n + chunk - 1) / chunk;
  std::vector<std::uint32_t> start(chunks * radix, 0);
  const auto each_chunk = [&](auto&& body) {
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, chunks, 1),
        [&](const tbb::blocked_range<std::size_t>& r) {
          for (std::size_t c = r.begin(); c != r.end(); ++c) body(c, c * chunk, std::min(n, (c + 1) * chunk));
        },
        tbb::simple_partitioner());
  };
  each_chunk([&](std::size_t c, std::size_t first, std::size_t last) {
    std::uint32_t* count = start.data() + c * radix;
    for (std::size_t k = first; k < last; ++k) ++count[(key[k] >> shift) & (radix - 1)];
  });
  std::uint32_t at = 0;
  for (std::size_t b = 0; b < radix; ++b) {
    for (std::size_t c = 0; c < chunks; ++c) {
      const std::uint32_t count = start[c * radix + b];
      start[c * radix + b] = at;
      at += count;
    }
  }
  each_chunk([&](std::size_t c, std::size_t first, std::size_t last) {
    std::uint32_t* next = start.data() + c * radix;
    for (std::size_t k = first; k < last; ++k) sorted[next[(key[k] >> shift) & (radix - 1)]++] = items[k];
  });
}

// The dot spacing the builder works with: at least 2 (NaN too), at most the
// largest honoured.
float bounded_spacing(float spacing) { return std::fmin(std::fmax(spacing, 2.0f), max_dot_spacing); }

struct MinMax {
  float lo = std::numeric_limits<float>::infinity();
  float hi = -std::numeric_limits<float>::infinity();
};

// NaN never wins a comparison, so NaN cells do not move either end.
MinMax min_max(std::span<const float> values) {
  MinMax m;
  for (const float v : values) {
    if (v < m.lo) m.lo = v;
    if (v > m.hi) m.hi = v;
  }
  return m;
}

// Offsets of the minimum dot and hole shapes; the first is the point itself.
struct Offset {
  int dx;
  int dy;
};
constexpr std::array<Offset, 4> footprint_4{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
constexpr std::array<Offset, 5> footprint_5{{{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
constexpr std::array<Offset, 9> footprint_9{
    {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}}};
constexpr std::array<Offset, 12> footprint_12{{{0, 0}, {1, 0}, {-1, 0}, {2, 0}, {0, 1}, {1, 1},
                                               {-1, 1}, {2, 1}, {0, -1}, {1, -1}, {0, 2}, {1, 2}}};

std::span<const Offset> footprint(std::uint32_t area) {
  switch (area) {
    case 4: return footprint_4;
    case 5: return footprint_5;
    case 9: return footprint_9;
    case 12: return footprint_12;
    default: return {};
  }
}

// Writes values just below (seeds, step -1e-6) or above (voids) the point's own
// value into its footprint, so the whole shape inks right after or before it.
void stamp_footprints(std::vector<float>& tie, std::size_t w, std::size_t h,
                      std::span<const Point> points, std::span<const Offset> shape, float step) {
  const grid::Torus<float> torus{tie, w, h};
  for (const Point& p : points) {
    const float f = torus.at(p.x, p.y);
    for (std::size_t k = 1; k < shape.size(); ++k) {
      torus.at(p.x + shape[k].dx, p.y + shape[k].dy) = f + static_cast<float>(k) * step;
    }
  }
}

// The cells of one axis that lie within `radius` of a coordinate on a torus of
// `side` cells: each cell once, all of them when the reach covers the side.
std::vector<std::size_t> reach(std::size_t at, std::size_t side, std::int64_t radius) {
  std::vector<std::size_t> cells;
  if (radius * 2 + 1 >= static_cast<std::int64_t>(side)) {
    cells.resize(side);
    for (std::size_t i = 0; i < side; ++i) cells[i] = i;
  } else {
    for (std::int64_t d = -radius; d <= radius; ++d) cells.push_back(grid::wrap(static_cast<std::int64_t>(at) + d, side));
  }
  return cells;
}

}  // namespace

std::vector<float> blur_t(std::span<const float> values, std::size_t w, std::size_t h, float sigma) {
  std::vector<float> out(values.begin(), values.end());
  if (!(sigma > 0.0f) || !grid::holds(values.size(), w, h)) return out;
  const grid::Gaussian gauss = grid::gaussian_axis(sigma, true);
  const int radius = gauss.radius;
  const std::vector<float>& kernel = gauss.weights;
  const std::size_t taps = kernel.size();

  std::vector<float> tmp(values.size());
  for_rows(h, w, [&](std::size_t y) {
    // The row padded with its own wrapped ends, so every tap is a plain index.
    std::vector<float> ext(w + taps - 1);
    const float* row = values.data() + y * w;
    std::size_t from = grid::wrap(-static_cast<std::int64_t>(radius), w);
    for (float& e : ext) {
      e = row[from];
      if (++from == w) from = 0;
    }
    // Tap by tap over the whole row: each cell still sums its taps from the
    // first to the last, and the inner loop runs along contiguous memory.
    float* dst = tmp.data() + y * w;
    std::fill(dst, dst + w, 0.0f);
    for (std::size_t t = 0; t < taps; ++t) {
      const float k = kernel[t];
      const float* src = ext.data() + t;
      for (std::size_t x = 0; x < w; ++x) dst[x] += k * src[x];
    }
  });
  for_rows(h, w, [&](std::size_t y) {
    float* dst = out.data() + y * w;
    std::fill(dst, dst + w, 0.0f);
    for (std::size_t t = 0; t < taps; ++t) {
      const std::size_t sy = grid::wrap(static_cast<std::int64_t>(y + t) - radius, h);
      const float* src = tmp.data() + sy * w;
      const float k = kernel[t];
      for (std::size_t x = 0; x < w; ++x) dst[x] += k * src[x];
    }
  });
  return out;
}

grid::Grid resample(std::span<const float> values, std::size_t w, std::size_t h, float s) {
  if (!grid::holds(values.size(), w, h)) return {};
  const auto new_side = [s](std::size_t side) {
    return std::max<std::size_t>(sat_cast<std::size_t>(std::round(s * static_cast<float>(side))), 8);
  };
  grid::Grid g{{}, new_side(w), new_side(h)};
  // Shrinking samples a blurred copy so that thin features do not alias.
  const std::vector<float> blurred = s < 1.0f ? blur_t(values, w, h, 0.5f / s) : std::vector<float>{};
  const std::span<const float> src = s < 1.0f ? std::span<const float>(blurred) : values;
  const float rx = static_cast<float>(w) / static_cast<float>(g.w);
  const float ry = static_cast<float>(h) / static_cast<float>(g.h);
  const bool bicubic = s > 1.0f;

  // Source positions and weights of one axis; cell centres map to cell centres.
  struct Taps {
    std::array<std::size_t, 4> at;
    std::array<float, 4> wt;
  };
  const auto taps_for = [bicubic](std::size_t i, float ratio, std::size_t side) {
    const float pos = ratio * (static_cast<float>(i) + 0.5f) - 0.5f;
    const float base = std::floor(pos);
    const float t = pos - base;
    const auto b = sat_cast<std::int64_t>(base);
    Taps taps{};
    if (bicubic) {
      for (std::size_t k = 0; k < 4; ++k) taps.at[k] = grid::wrap(b - 1 + static_cast<std::int64_t>(k), side);
      taps.wt = {t * t * (1.0f - t / 2.0f) - t / 2.0f, 1.5f * t * t * t - 2.5f * t * t + 1.0f,
                 t * (t * (2.0f - 1.5f * t) + 0.5f), t * t * (t / 2.0f - 0.5f)};
    } else {
      taps.at = {grid::wrap(b, side), grid::wrap(b + 1, side), 0, 0};
      taps.wt = {1.0f - t, t, 0.0f, 0.0f};
    }
    return taps;
  };
  std::vector<Taps> cols(g.w);
  for (std::size_t i = 0; i < g.w; ++i) cols[i] = taps_for(i, rx, w);

  g.values.resize(g.w * g.h);
  for_rows(g.h, g.w, [&](std::size_t j) {
    const Taps row = taps_for(j, ry, h);
    float* dst = g.values.data() + j * g.w;
    for (std::size_t i = 0; i < g.w; ++i) {
      const Taps& c = cols[i];
      if (bicubic) {
        float acc = 0.0f;
        for (std::size_t r = 0; r < 4; ++r) {
          const float* line = src.data() + row.at[r] * w;
          const float sum = c.wt[0] * line[c.at[0]] + c.wt[1] * line[c.at[1]] +
                            c.wt[2] * line[c.at[2]] + c.wt[3] * line[c.at[3]];
          acc = r == 0 ? row.wt[0] * sum : acc + row.wt[r] * sum;
        }
        dst[i] = acc;
      } else {
        const float* l0 = src.data() + row.at[0] * w;
        const float* l1 = src.data() + row.at[1] * w;
        dst[i] = row.wt[0] * (c.wt[0] * l0[c.at[0]] + c.wt[1] * l0[c.at[1]]) +
                 row.wt[1] * (c.wt[0] * l1[c.at[0]] + c.wt[1] * l1[c.at[1]]);
      }
    }
  });
  return g;
}

std::vector<std::uint32_t> order(std::span<const float> values, bool descending) {
  const std::size_t n = values.size();
  const MinMax m = min_max(values);
  const double factor = m.hi > m.lo ? 1048575.0 / static_cast<double>(m.hi - m.lo) : 1048575.0;
  std::vector<std::uint32_t> bucket(n);
  for_rows(n, 1, [&](std::size_t i) {
    const auto b = std::min(sat_cast<std::uint32_t>(factor * static_cast<double>(values[i] - m.lo)), bucket_max);
    bucket[i] = descending ? bucket_max - b : b;
  });
  // A stable counting sort over the 2^20 buckets, done as two stable passes
  // over 10 bits each (low, then high): the same order, with counts small
  // enough to stay in cache. Stability settles every remaining tie by index.
  std::vector<std::uint32_t> index(n);
  for_rows(n, 1, [&](std::size_t i) { index[i] = static_cast<std::uint32_t>(i); });
  std::vector<std::uint32_t> out(n);
  radix_pass(bucket, index, out, 0);
  std::vector<std::uint32_t> key(n);
  for_rows(n, 1, [&](std::size_t k) { key[k] = bucket[out[k]]; });
  radix_pass(key, out, index, 10);
  out.swap(index);
  return out;
}

std::vector<float> rank(std::span<const float> values) {
  const std::vector<std::uint32_t> o = order(values, true);
  const float n = static_cast<float>(values.size());
  std::vector<float> out(values.size());
  for_rows(o.size(), 1, [&](std::size_t k) { out[o[k]] = (static_cast<float>(k) + 0.5f) / n; });
  return out;
}

std::vector<Point> pick_points(std::span<const float> values, std::size_t w, std::size_t h,
                               bool maxima, float spacing) {
  if (!grid::holds(values.size(), w, h)) return {};
  const std::vector<std::uint32_t> candidates = order(values, maxima);
  // Every kept point blocks the cells closer than `spacing` on the torus, the
  // wrap included, so a candidate is tested in one lookup and the spacing holds
  // across the tile edge whatever the side.
  const float min_d2 = spacing * spacing;
  const float half_w = static_cast<float>(w) / 2.0f;
  const float half_h = static_cast<float>(h) / 2.0f;
  // A reach past the longer side already covers the whole tile.
  const std::int64_t radius = std::clamp<std::int64_t>(sat_cast<std::int64_t>(std::ceil(spacing)), 0,
                                                       static_cast<std::int64_t>(std::max(w, h)));
  std::vector<std::uint8_t> blocked(values.size(), 0);
  const grid::Torus<std::uint8_t> blocked_torus{blocked, w, h};
  std::vector<Point> out;
  const auto block_near = [&](Point p) {
    const std::vector<std::size_t> xs = reach(static_cast<std::size_t>(p.x), w, radius);
    for (const std::size_t y : reach(static_cast<std::size_t>(p.y), h, radius)) {
      float ddy = static_cast<float>(std::abs(static_cast<std::int64_t>(y) - p.y));
      if (ddy > half_h) ddy = static_cast<float>(h) - ddy;
      std::uint8_t* row = blocked.data() + y * w;
      for (const std::size_t x : xs) {
        float ddx = static_cast<float>(std::abs(static_cast<std::int64_t>(x) - p.x));
        if (ddx > half_w) ddx = static_cast<float>(w) - ddx;
        if (ddx * ddx + ddy * ddy < min_d2) row[x] = 1;
      }
    }
  };
  // When the disc is narrower than half the tile, every cell in it sits at
  // its plain offset, so the disc is one run per row, computed once.
  const std::int64_t side = 2 * radius + 1;
  const bool small_disc = side < static_cast<std::int64_t>(w) && side < static_cast<std::int64_t>(h);
  std::vector<std::int64_t> half_run;  // per dy: the run covers dx in [-a, a]; -1 for none
  if (small_disc) {
    for (std::int64_t dy = -radius; dy <= radius; ++dy) {
      const float fy = static_cast<float>(std::abs(dy));
      std::int64_t a = -1;
      while (a < radius) {
        const float fx = static_cast<float>(a + 1);
        if (!(fx * fx + fy * fy < min_d2)) break;
        ++a;
      }
      half_run.push_back(a);
    }
  }
  for (const std::uint32_t i : candidates) {
    if (blocked[i]) continue;
    const Point p{static_cast<std::int32_t>(i % w), static_cast<std::int32_t>(i / w)};
    out.push_back(p);
    blocked[i] = 1;
    if (!small_disc) {
      block_near(p);
      continue;
    }
    for (std::int64_t dy = -radius; dy <= radius; ++dy) {
      const std::int64_t a = half_run[static_cast<std::size_t>(dy + radius)];
      if (a < 0) continue;
      std::uint8_t* row = blocked_torus.row(p.y + dy);
      std::size_t x = grid::wrap(p.x - a, w);
      for (std::int64_t t = 0; t <= 2 * a; ++t) {
        row[x] = 1;
        if (++x == w) x = 0;
      }
    }
  }
  return out;
}

void tie_noise(std::span<float> values, std::uint32_t& state) {
  // mulberry32 advances its state by a constant, so draw i comes straight from
  // the start state and the cells can be filled in any order.
  const std::uint32_t start = state;
  for_rows(values.size(), 1, [&](std::size_t i) {
    std::uint32_t s = start + static_cast<std::uint32_t>(i) * 0x6D2B79F5u;
    values[i] += static_cast<float>(mulberry32(s)) * 0.0001f;
  });
  state = start + static_cast<std::uint32_t>(values.size()) * 0x6D2B79F5u;
}

void splat_gauss(std::span<float> energy, std::size_t w, std::size_t h, std::span<const Point> seeds,
                 std::span<const Point> voids, float spacing) {
  if (energy.size() != w * h || energy.empty()) return;
  const grid::Gaussian gauss = grid::gaussian_square(0.45f * bounded_spacing(spacing));
  const int radius = gauss.radius;
  const std::size_t side = static_cast<std::size_t>(2 * radius + 1);
  const std::vector<float>& kernel = gauss.weights;
  // The rows are cut into fixed bands; each band replays, in splat order, the
  // points that reach it and adds only into its own rows, so every cell sums
  // its terms in the same order whatever the number of threads.
  const std::size_t band_rows = std::max<std::size_t>(1, 65536 / w);
  const std::size_t bands = (h + band_rows - 1) / band_rows;
  const std::size_t total = seeds.size() + voids.size();
  const auto point = [&](std::size_t k) { return k < seeds.size() ? seeds[k] : voids[k - seeds.size()]; };
  std::vector<std::vector<std::uint32_t>> members(bands);
  for (std::size_t k = 0; k < total; ++k) {
    std::size_t y = grid::wrap(static_cast<std::int64_t>(point(k).y) - radius, h);
    for (std::size_t t = 0; t < side; ++t) {
      std::vector<std::uint32_t>& m = members[y / band_rows];
      if (m.empty() || m.back() != k) m.push_back(static_cast<std::uint32_t>(k));
      if (++y == h) y = 0;
    }
  }
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, bands, 1),
      [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t b = range.begin(); b != range.end(); ++b) {
          const std::size_t first = b * band_rows;
          const std::size_t last = std::min(first + band_rows, h);
          for (const std::uint32_t k : members[b]) {
            const Point p = point(k);
            const float sign = k < seeds.size() ? 1.0f : -1.0f;
            std::size_t y = grid::wrap(static_cast<std::int64_t>(p.y) - radius, h);
            for (std::size_t ty = 0; ty < side; ++ty) {
              if (y >= first && y < last) {
                float* row = energy.data() + y * w;
                const float* kr = kernel.data() + ty * side;
                std::size_t x = grid::wrap(static_cast<std::int64_t>(p.x) - radius, w);
                if (x + side <= w) {
                  float* cell = row + x;
                  for (std::size_t tx = 0; tx < side; ++tx) cell[tx] += sign * kr[tx];
                } else {
                  for (std::size_t tx = 0; tx < side; ++tx) {
                    row[x] += sign * kr[tx];
                    if (++x == w) x = 0;
                  }
                }
              }
              if (++y == h) y = 0;
            }
          }
        }
      },
      tbb::simple_partitioner());
}

Threshold build_threshold(std::span<const float> values, std::size_t w, std::size_t h,
                          const ThresholdOptions& options) {
  if (!grid::holds(values.size(), w, h)) return {};
  const std::size_t n = values.size();
  std::uint32_t state = seed_state(options.seed, seed_tie_noise);

  const MinMax m = min_max(values);
  const float range = m.hi > m.lo ? m.hi - m.lo : 1.0f;
  std::vector<float> norm(n);
  for_rows(n, 1, [&](std::size_t i) {
    const float v = (values[i] - m.lo) / range;
    norm[i] = options.invert ? 1.0f - v : v;
  });
  std::vector<float> tie = norm;
  tie_noise(tie, state);

  const float strength = std::fmax(options.strength, 0.0f);
  const std::span<const Offset> shape = footprint(options.area);
  if (shape.empty() && !(strength > 0.0f)) return {rank(tie), 0, 0};
  if (!options.seeds_on && !options.voids_on) return {rank(tie), 0, 0};
  const float spacing = bounded_spacing(options.spacing);

  std::vector<Point> seeds;
  std::vector<Point> voids;
  if (options.seeds_on) seeds = pick_points(blur_t(norm, w, h, 0.8f), w, h, true, spacing);
  if (options.voids_on) {
    voids = pick_points(blur_t(norm, w, h, std::fmax(spacing * 0.5f, 1.0f)), w, h, false, spacing);
  }
  if (strength > 0.0f) {
    std::vector<float> energy(n, 0.0f);
    splat_gauss(energy, w, h, seeds, voids, spacing);
    for_rows(n, 1, [&](std::size_t i) { tie[i] += strength * energy[i]; });
  }
  if (!shape.empty()) {
    stamp_footprints(tie, w, h, seeds, shape, -0.000001f);
    stamp_footprints(tie, w, h, voids, shape, 0.000001f);
  }
  return {rank(tie), seeds.size(), voids.size()};
}

}  // namespace quorvane_core::field
