/*
 * Turns a luminance image into a flow-line screening field. The image is box-reduced (downsample),
 * blurred with clamped edges and turned into a smoothed structure tensor (orientation), whose
 * doubled-angle direction and coherence a sampler interpolates and blends toward a fixed angle. A
 * Placer then lays evenly spaced streamlines over the full-resolution image, seeding at the
 * centre, then beside each accepted line and then on a coarse grid, with a bucket grid of samples
 * keeping the lines apart. field measures each pixel's distance to those lines into a height map
 * that peaks on them, can add a second, perpendicular set in the gaps, and to_field wraps the
 * result as a Field.
 */
#include "core/flow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <numbers>
#include <utility>

#include "core/saturate.h"

namespace quorvane_core::flow {
namespace {

// The largest spacing placement needs for a W x H image. At this spacing only
// one line fits, so a larger one changes nothing but how far a line may run
// over its own path; the bound keeps absurd spacings from files from making a
// line loop for billions of steps or a cap grow without end.
float spacing_bound(std::size_t W, std::size_t H) {
  // For example a 640 x 480 image bounds the spacing at 4 * 1120 = 4480 pixels.
  return 4.0f * (static_cast<float>(W) + static_cast<float>(H));
}

// D / cap, exactly 1 where the distance stayed at the cap, so a zero cap gives
// no NaN.
float ratio(float d, float cap) { return d >= cap ? 1.0f : d / cap; }

// The normalised Gaussian taps -R..R of one axis of length n. Taps beyond
// n - 1 cells read the edge pixel for every output, so they are folded into
// one weight per side, added first and last as their order in the full sum has them.
struct Kernel {
  std::vector<float> g;  // taps -r..r
  std::size_t r = 0;
  float left = 0.0f;   // sum of the taps below -(n - 1)
  float right = 0.0f;  // sum of the taps above n - 1
  bool tails = false;
};

// Example: n = 3 and a radius R = 5 keep taps -2..2 in g, fold taps -5..-3 into left and 3..5 into
// right, and set tails; with R <= n - 1 the kernel is the full one.
Kernel make_kernel(float sigma, std::size_t n) {
  const grid::Gaussian gauss = grid::gaussian_axis(sigma, true);
  const std::int64_t R = gauss.radius;
  const std::vector<float>& full = gauss.weights;

  Kernel k;
  const std::int64_t edge = static_cast<std::int64_t>(n) - 1;
  const std::int64_t r = std::min(R, edge);
  k.r = static_cast<std::size_t>(r);
  k.g.assign(full.begin() + (R - r), full.begin() + (R + r + 1));
  if (R > r) {
    k.tails = true;
    for (std::int64_t i = -R; i < -r; ++i) k.left += full[static_cast<std::size_t>(i + R)];
    for (std::int64_t i = r + 1; i <= R; ++i) k.right += full[static_cast<std::size_t>(i + R)];
  }
  return k;
}

// A flat grid reads as horizontal with coherence 0; so does a non-finite one.
void set_cell(Orientation& o, std::size_t i, float jxx, float jyy, float jxy) {
  // The three inputs are the smoothed structure tensor of one cell; (d, e) / m is the doubled
  // gradient angle, and the negation below turns it by 90 degrees, so (c2, s2) is the doubled
  // angle of the isophote, the direction along edges. A horizontal gradient (jxx = 1, jyy = jxy =
  // 0) gives c = -1, s = 0, so half the angle is 90 degrees: the line runs vertically, along the
  // edge.
  const float d = jxx - jyy;
  const float e = 2.0f * jxy;
  const float m = std::sqrt(d * d + e * e);
  float c = 1.0f;
  float s = 0.0f;
  if (m > 1e-12f) {
    c = -d / m;
    s = -e / m;
  }
  if (!std::isfinite(c) || !std::isfinite(s)) {
    c = 1.0f;
    s = 0.0f;
  }
  const float sum = jxx + jyy;
  // Coherence is the eigenvalue gap over their sum, 0 for no preferred direction up to 1 for a
  // single one; the example above gives 1 / 1 = 1.
  float coh = sum > 1e-9f ? m / sum : 0.0f;
  if (!std::isfinite(coh)) coh = 0.0f;
  o.c2[i] = c;
  o.s2[i] = s;
  o.coherence[i] = coh;
}

// One traced point: id is the line's index in lines_, index its step number along it, positive
// forward, negative backward and 0 at the seed.
struct Sample {
  float x;
  float y;
  std::uint32_t id;
  std::int32_t index;
};

// The state of one placement pass.
class Placer {
 public:
  // Every length here is in image pixels; k maps them to orientation cells through the sampler.
  Placer(const Orientation& o, std::size_t W, std::size_t H, const StreamlineParams& p, float k)
      : sampler_(make_sampler(o, k, p.coh_pow, p.angle)),
        W_(static_cast<float>(W)),
        H_(static_cast<float>(H)) {
    d_sep_ = std::fmin(std::fmax(p.sep, 2.0f), spacing_bound(W, H));
    d_test_ = d_sep_ / 2.0f;
    step_ = std::fmax(p.step, 0.5f);
    // A half line shorter than half a step gets no points; NaN counts as none.
    max_steps_ = sat_cast<std::int32_t>(std::round(p.max_len / step_));
    // Steps of a line's own recent samples that crowded ignores, about 2 * d_sep of path: d_sep 10
    // and step 1 give 22.
    window_ = static_cast<std::int64_t>(sat_cast<std::int32_t>(std::round(2.0f * d_sep_ / step_))) + 2;
    // A seed is tried beside every seed_every_-th point, about every half spacing: d_sep 10, step
    // 1 give every 5th point.
    seed_every_ = std::max(sat_cast<std::int32_t>(std::round(d_sep_ / step_ * 0.5f)), std::int32_t{1});
    // Buckets are d_sep wide, and both crowding limits stay below d_sep, so searching the 3 x 3
    // buckets around a point finds every sample close enough to count.
    gw_ = std::max(sat_cast<std::size_t>(std::ceil(W_ / d_sep_)), std::size_t{1});
    gh_ = std::max(sat_cast<std::size_t>(std::ceil(H_ / d_sep_)), std::size_t{1});
    buckets_.resize(gw_ * gh_);
  }

  // Lines only grow, and every candidate seed is tried once: a trace from the centre, then all
  // seeds beside accepted lines, then grid seeds until one is accepted, whose neighbours are
  // drained again.
  std::vector<Polyline> run() {
    trace(W_ / 2.0f, H_ / 2.0f);
    // Grid cells are four spacings wide; a centre past the image is skipped, as with W = 100 and
    // cell 40, whose third column centre lies at 100.
    const float cell = 4.0f * d_sep_;
    const std::size_t cols = std::max(sat_cast<std::size_t>(std::ceil(W_ / cell)), std::size_t{1});
    const std::size_t rows = std::max(sat_cast<std::size_t>(std::ceil(H_ / cell)), std::size_t{1});
    const std::size_t seeds = cols * rows;
    std::size_t next = 0;
    for (;;) {
      drain();
      bool accepted = false;
      while (!accepted && next < seeds) {
        const std::size_t i = next++;
        const float x = cell * (static_cast<float>(i % cols) + 0.5f);
        const float y = cell * (static_cast<float>(i / cols) + 0.5f);
        if (x >= W_ || y >= H_) continue;
        accepted = trace(x, y);
      }
      // next never goes back, so the loop ends once every grid seed has been tried without an
      // acceptance.
      if (!accepted) break;
    }
    return std::move(lines_);
  }

 private:
  // Seeds from the accepted lines, oldest first, across each line on both sides.
  void drain() {
    while (!queue_.empty()) {
      // Copied, not referenced: trace appends to lines_, which may reallocate and move the line
      // being read.
      const Polyline line = lines_[queue_.front()];
      queue_.pop_front();
      const std::size_t n = line.size() / 2;
      // Each seed needs a following point to give the line's direction at p.
      for (std::size_t p = 0; p + 1 < n; p += static_cast<std::size_t>(seed_every_)) {
        const float x = line[2 * p];
        const float y = line[2 * p + 1];
        const float dx = line[2 * p + 2] - x;
        const float dy = line[2 * p + 3] - y;
        float len = std::sqrt(dx * dx + dy * dy);
        // A zero-length segment gives a zero normal instead of a division by zero; both seeds then
        // sit on the line's own point, where crowding rejects them.
        if (len == 0.0f) len = 1.0f;
        const float nx = -dy / len;
        const float ny = dx / len;
        trace(x + d_sep_ * nx, y + d_sep_ * ny);
        trace(x - d_sep_ * nx, y - d_sep_ * ny);
      }
    }
  }

  // Written so that NaN positions count as outside.
  bool inside(float x, float y) const { return x >= 0.0f && y >= 0.0f && x < W_ && y < H_; }

  // The bucket index is clamped into the grid, so a coordinate that rounds onto the far edge still
  // lands in the last bucket.
  std::size_t column(float x) const { return std::min(sat_cast<std::size_t>(std::floor(x / d_sep_)), gw_ - 1); }
  std::size_t row(float y) const { return std::min(sat_cast<std::size_t>(std::floor(y / d_sep_)), gh_ - 1); }

  // Whether any sample in the 3 x 3 buckets around (x, y) lies closer than
  // `limit`, except the recent samples of line `id` around `index`.
  bool crowded(float x, float y, float limit, bool exempt_own, std::uint32_t id, std::int32_t index) const {
    const std::size_t cx = column(x);
    const std::size_t cy = row(y);
    const std::size_t x0 = cx == 0 ? 0 : cx - 1;
    const std::size_t y0 = cy == 0 ? 0 : cy - 1;
    const std::size_t x1 = std::min(cx + 1, gw_ - 1);
    const std::size_t y1 = std::min(cy + 1, gh_ - 1);
    for (std::size_t by = y0; by <= y1; ++by) {
      for (std::size_t bx = x0; bx <= x1; ++bx) {
        for (const Sample& s : buckets_[by * gw_ + bx]) {
          // Exempt samples are compared by step distance, so points just behind on the same half,
          // or just across the seed on the other half (index 3 against -3), never end their own
          // line.
          if (exempt_own && s.id == id &&
              std::abs(static_cast<std::int64_t>(index) - static_cast<std::int64_t>(s.index)) < window_) {
            continue;
          }
          const float dx = s.x - x;
          const float dy = s.y - y;
          if (std::sqrt(dx * dx + dy * dy) < limit) return true;
        }
      }
    }
    return false;
  }

  // Every sample is bucketed once at its clamped cell; samples are never removed.
  void add(float x, float y, std::uint32_t id, std::int32_t index) {
    buckets_[row(y) * gw_ + column(x)].push_back(Sample{x, y, id, index});
  }

  // Traces one line both ways from a seed; keeps it when it has 3 points or
  // more. The samples of a dropped line stay and keep blocking.
  bool trace(float x0, float y0) {
    if (!inside(x0, y0)) return false;
    // A seed must clear every sample, its own line's included, by 0.95 d_sep, while a growing line
    // only stops within d_test_ = d_sep / 2, so lines may close in to half the spacing.
    if (crowded(x0, y0, 0.95f * d_sep_, false, 0, 0)) return false;
    // The id is the index the line takes in lines_ if it is kept.
    const std::uint32_t id = static_cast<std::uint32_t>(lines_.size());
    add(x0, y0, id, 0);

    const Dir start = sample_orientation(sampler_, x0, y0);
    std::vector<float> halves[2];
    for (int half = 0; half < 2; ++half) {
      const float sense = half == 0 ? 1.0f : -1.0f;
      float L = sense * start.x;
      float K = sense * start.y;
      float x = x0;
      float y = y0;
      std::vector<float>& pts = halves[half];
      for (std::int32_t i = 0; i < max_steps_; ++i) {
        // Midpoint step: the direction is read half a step ahead along the current heading, then
        // the full step is taken along it.
        const float p = x + L * step_ * 0.5f;
        const float q = y + K * step_ * 0.5f;
        if (!inside(p, q)) break;
        // The sampled direction carries no sign, since it comes from a doubled angle; the flip
        // below keeps the heading continuous.
        Dir u = sample_orientation(sampler_, p, q);
        if (L * u.x + K * u.y < 0.0f) u = Dir{-u.x, -u.y};  // never turn back
        L = u.x;
        K = u.y;
        x += step_ * L;
        y += step_ * K;
        if (!inside(x, y)) break;
        const std::int32_t index = half == 0 ? i + 1 : -(i + 1);
        // index is positive on the forward half and negative on the backward one, matching the
        // exemption in crowded.
        if (crowded(x, y, d_test_, true, id, index)) break;
        pts.push_back(x);
        pts.push_back(y);
        add(x, y, id, index);
      }
    }

    const std::vector<float>& back = halves[1];
    const std::vector<float>& fwd = halves[0];
    // Counts floats, which come in pairs: the seed and one forward point (4) are dropped, one
    // point on each side (6) is kept.
    if (back.size() + 2 + fwd.size() <= 5) return false;
    Polyline line;
    line.reserve(back.size() + 2 + fwd.size());
    // The backward half was traced away from the seed, so its pairs are copied in reverse to make
    // one line running from its back end through the seed to its front.
    for (std::size_t j = back.size(); j >= 2; j -= 2) {
      line.push_back(back[j - 2]);
      line.push_back(back[j - 1]);
    }
    line.push_back(x0);
    line.push_back(y0);
    line.insert(line.end(), fwd.begin(), fwd.end());
    // Queued so that drain seeds neighbours beside it later.
    queue_.push_back(lines_.size());
    lines_.push_back(std::move(line));
    return true;
  }

  OrientationSampler sampler_;
  float W_;
  float H_;
  float d_sep_ = 2.0f;
  float d_test_ = 1.0f;
  float step_ = 1.0f;
  std::int32_t max_steps_ = 0;
  // Step-index distance within which a line's own samples do not stop it.
  std::int64_t window_ = 0;
  std::int32_t seed_every_ = 1;
  std::size_t gw_ = 1;
  std::size_t gh_ = 1;
  std::vector<std::vector<Sample>> buckets_;
  std::vector<Polyline> lines_;
  std::deque<std::size_t> queue_;  // indices into lines_ whose seeds are still to try
};

}  // namespace

// One reduction step per 768 pixels of the longer side, rounded and at least 1: 1000 gives 1, 1152
// gives 2, 3000 gives 4.
std::size_t reduction(std::size_t w, std::size_t h) {
  const float side = static_cast<float>(std::max(w, h));
  return std::max(sat_cast<std::size_t>(std::round(side / 768.0f)), std::size_t{1});
}

// Box average over k x k blocks; rows and columns beyond a whole block are dropped (w = 1001, k =
// 4 gives 250 columns), and an image smaller than one block gives an empty grid.
grid::Grid downsample(std::span<const float> src, std::size_t w, std::size_t h, std::size_t k) {
  if (!grid::holds(src.size(), w, h)) return {};
  if (k <= 1) return grid::Grid{std::vector<float>(src.begin(), src.end()), w, h};
  const std::size_t ow = w / k;
  const std::size_t oh = h / k;
  if (ow == 0 || oh == 0) return {};
  const float kk = static_cast<float>(k);
  const float inv = 1.0f / (kk * kk);
  grid::Grid out{std::vector<float>(ow * oh), ow, oh};
  for (std::size_t y = 0; y < oh; ++y) {
    for (std::size_t x = 0; x < ow; ++x) {
      float sum = 0.0f;
      for (std::size_t j = 0; j < k; ++j) {
        const float* row = &src[(y * k + j) * w + x * k];
        for (std::size_t i = 0; i < k; ++i) sum += row[i];
      }
      out.values[y * ow + x] = sum * inv;
    }
  }
  return out;
}

std::vector<float> blur_clamp(std::span<const float> src, std::size_t w, std::size_t h, float sigma) {
  if (!grid::holds(src.size(), w, h)) return {};
  std::vector<float> out(src.begin(), src.end());
  // A sigma of 0.01 or less, or NaN, leaves the values unchanged.
  if (!(sigma > 0.01f)) return out;

  // Horizontal: each row padded with copies of its edge pixels; the taps run
  // in the outer loop so every output sums in tap order and the inner loop vectorises.
  const Kernel kx = make_kernel(sigma, w);
  std::vector<float> tmp(w * h);
  // Each row is padded with kx.r copies of its edge pixels on each side, so every tap reads pad
  // directly without clamping.
  std::vector<float> pad(w + 2 * kx.r);
  for (std::size_t y = 0; y < h; ++y) {
    const float* row = &src[y * w];
    for (std::size_t p = 0; p < pad.size(); ++p) {
      const std::size_t x = p < kx.r ? 0 : std::min(p - kx.r, w - 1);
      pad[p] = row[x];
    }
    float* t = &tmp[y * w];
    if (kx.tails) {
      // The folded left tail starts every sum, so the result matches the unfolded kernel's order
      // of additions.
      for (std::size_t x = 0; x < w; ++x) t[x] = kx.left * row[0];
    } else {
      std::fill(t, t + w, 0.0f);
    }
    for (std::size_t i = 0; i < kx.g.size(); ++i) {
      const float g = kx.g[i];
      const float* s = &pad[i];
      for (std::size_t x = 0; x < w; ++x) t[x] += g * s[x];
    }
    if (kx.tails) {
      for (std::size_t x = 0; x < w; ++x) t[x] += kx.right * row[w - 1];
    }
  }

  // Vertical: whole rows accumulate, again in tap order per output.
  const Kernel ky = make_kernel(sigma, h);
  const std::int64_t r = static_cast<std::int64_t>(ky.r);
  const std::int64_t last = static_cast<std::int64_t>(h) - 1;
  for (std::size_t y = 0; y < h; ++y) {
    float* o = &out[y * w];
    if (ky.tails) {
      for (std::size_t x = 0; x < w; ++x) o[x] = ky.left * tmp[x];
    } else {
      std::fill(o, o + w, 0.0f);
    }
    for (std::int64_t i = -r; i <= r; ++i) {
      const float g = ky.g[static_cast<std::size_t>(i + r)];
      // Rows beyond the edges read the first or last row, the same clamp the horizontal pass gets
      // from its padding.
      const std::size_t sy = static_cast<std::size_t>(std::clamp(static_cast<std::int64_t>(y) + i, std::int64_t{0}, last));
      const float* s = &tmp[sy * w];
      for (std::size_t x = 0; x < w; ++x) o[x] += g * s[x];
    }
    if (ky.tails) {
      const float* s = &tmp[static_cast<std::size_t>(last) * w];
      for (std::size_t x = 0; x < w; ++x) o[x] += ky.right * s[x];
    }
  }
  return out;
}

// The result holds, per cell, the doubled-angle direction along edges and the coherence, both from
// the gradient tensor smoothed by sigma_tensor; a grid whose size does not match gives an empty
// Orientation.
Orientation orientation(std::span<const float> lum, std::size_t w, std::size_t h, float sigma_pre,
                        float sigma_tensor) {
  if (!grid::holds(lum.size(), w, h)) return {};
  const std::size_t n = w * h;
  std::vector<float> jxx(n);
  std::vector<float> jyy(n);
  std::vector<float> jxy(n);
  {
    // Scoped so the blurred copy is freed before the three tensor blurs.
    const std::vector<float> b = blur_clamp(lum, w, h, sigma_pre);
    for (std::size_t y = 0; y < h; ++y) {
      // Central differences with edge neighbours clamped, so a border cell gets half its one-sided
      // difference.
      const std::size_t up = y == 0 ? 0 : y - 1;
      const std::size_t down = std::min(y + 1, h - 1);
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t left = x == 0 ? 0 : x - 1;
        const std::size_t right = std::min(x + 1, w - 1);
        const float gx = (b[y * w + right] - b[y * w + left]) * 0.5f;
        const float gy = (b[down * w + x] - b[up * w + x]) * 0.5f;
        const std::size_t i = y * w + x;
        jxx[i] = gx * gx;
        jyy[i] = gy * gy;
        jxy[i] = gx * gy;
      }
    }
  }
  // The tensor products are blurred rather than the gradients, so opposite gradients along one
  // edge reinforce instead of cancelling.
  jxx = blur_clamp(jxx, w, h, sigma_tensor);
  jyy = blur_clamp(jyy, w, h, sigma_tensor);
  jxy = blur_clamp(jxy, w, h, sigma_tensor);

  Orientation o{std::vector<float>(n), std::vector<float>(n), std::vector<float>(n), w, h};
  for (std::size_t i = 0; i < n; ++i) set_cell(o, i, jxx[i], jyy[i], jxy[i]);
  return o;
}

// Non-finite angles become 0, a non-finite or nonpositive k becomes 1, and a negative or NaN
// coherence power becomes 0.
OrientationSampler make_sampler(const Orientation& grid, float k, float coh_pow, float angle) {
  const float a = std::isfinite(angle) ? angle : 0.0f;
  const float kk = std::isfinite(k) && k > 0.0f ? k : 1.0f;
  // C to a negative power exceeds 1 and is infinite where C is 0; following
  // the image fully (power 0) is the sound end of that range.
  const float p = std::fmax(coh_pow, 0.0f);
  // The fallback angle is stored doubled, as the grid's directions are, so both blend in the same
  // space.
  return OrientationSampler{grid, kk, p, std::cos(2.0f * a), std::sin(2.0f * a)};
}

Dir sample_orientation(const OrientationSampler& s, float x, float y) {
  const Orientation& o = s.grid;
  if (o.w == 0 || o.h == 0 || o.c2.size() != o.w * o.h || o.s2.size() != o.c2.size() ||
      o.coherence.size() != o.c2.size()) {
    // Without a usable grid the fallback angle is returned, folded to its half-turn form.
    const float t = std::atan2(s.fallback_s2, s.fallback_c2) / 2.0f;
    return Dir{std::cos(t), std::sin(t)};
  }
  // The upper bound keeps fx below 1 and the second tap inside the grid.
  const float hi_u = std::fmax(static_cast<float>(o.w) - 1.001f, 0.0f);
  const float hi_v = std::fmax(static_cast<float>(o.h) - 1.001f, 0.0f);
  // Image pixel centres map onto cell centres: with k = 4, x = 2 gives u = 0 and x = 6 gives u =
  // 1.
  const float u = std::fmax(std::fmin(x / s.k - 0.5f, hi_u), 0.0f);
  const float v = std::fmax(std::fmin(y / s.k - 0.5f, hi_v), 0.0f);
  const float fi = std::floor(u);
  const float fj = std::floor(v);
  const float fx = u - fi;
  const float fy = v - fj;
  const std::size_t i = std::min(sat_cast<std::size_t>(fi), o.w - 1);
  const std::size_t j = std::min(sat_cast<std::size_t>(fj), o.h - 1);
  // A grid one cell wide or high repeats its edge, as the blur does.
  const std::size_t i1 = std::min(i + 1, o.w - 1);
  const std::size_t j1 = std::min(j + 1, o.h - 1);
  const float w00 = (1.0f - fx) * (1.0f - fy);
  const float w10 = fx * (1.0f - fy);
  const float w01 = fy * (1.0f - fx);
  const float w11 = fx * fy;
  const std::size_t a = j * o.w + i;
  const std::size_t b = j * o.w + i1;
  const std::size_t c = j1 * o.w + i;
  const std::size_t d = j1 * o.w + i1;
  const auto lerp = [&](const std::vector<float>& f) {
    return w00 * f[a] + w10 * f[b] + w01 * f[c] + w11 * f[d];
  };
  const float C = lerp(o.coherence);
  const float cc = lerp(o.c2);
  const float ss = lerp(o.s2);
  // q is how far the image's direction wins over the fallback: coherence 0.5 at power 2 gives
  // 0.25; power 0 gives 1 everywhere, even where the coherence is 0.
  const float q = std::pow(C, s.coh_pow);
  const float c2 = q * cc + (1.0f - q) * s.fallback_c2;
  const float s2 = q * ss + (1.0f - q) * s.fallback_s2;
  const float t = std::atan2(s2, c2) / 2.0f;
  return Dir{std::cos(t), std::sin(t)};
}

// W and H are the full image size; k tells how many image pixels one orientation cell spans.
std::vector<Polyline> streamlines(const Orientation& orientation, std::size_t W, std::size_t H,
                                  const StreamlineParams& params, float k) {
  if (W == 0 || H == 0) return {};
  return Placer(orientation, W, H, params, k).run();
}

// Distance from each pixel centre to the nearest line vertex, capped; only the box of radius
// ceil(cap) around each vertex is visited (cap 2.5 gives up to 7 x 7 pixels), and pixels beyond
// every box keep the cap. A NaN cap counts as 0.
std::vector<float> distance_field(const std::vector<Polyline>& lines, std::size_t W, std::size_t H,
                                  float cap) {
  if (std::isnan(cap)) cap = 0.0f;
  std::vector<float> out(W * H, cap);
  if (W == 0 || H == 0) return out;
  const float r = std::ceil(cap);
  const std::int64_t last_x = static_cast<std::int64_t>(W) - 1;
  const std::int64_t last_y = static_cast<std::int64_t>(H) - 1;
  for (const Polyline& line : lines) {
    for (std::size_t p = 0; p + 1 < line.size(); p += 2) {
      const float px = line[p];
      const float py = line[p + 1];
      const std::int64_t j0 = std::max(sat_cast<std::int64_t>(std::floor(py - r)), std::int64_t{0});
      const std::int64_t j1 = std::min(sat_cast<std::int64_t>(std::ceil(py + r)), last_y);
      const std::int64_t i0 = std::max(sat_cast<std::int64_t>(std::floor(px - r)), std::int64_t{0});
      const std::int64_t i1 = std::min(sat_cast<std::int64_t>(std::ceil(px + r)), last_x);
      for (std::int64_t j = j0; j <= j1; ++j) {
        const float dy = static_cast<float>(j) + 0.5f - py;
        float* row = &out[static_cast<std::size_t>(j) * W];
        for (std::int64_t i = i0; i <= i1; ++i) {
          const float dx = static_cast<float>(i) + 0.5f - px;
          const float d = std::sqrt(dy * dy + dx * dx);
          if (d < row[i]) row[i] = d;
        }
      }
    }
  }
  return out;
}

// Blur sigmas are converted to reduced-grid cells by dividing by k and capped at kMaxBlur;
// spacings stay in image pixels, within [2, the lower of spacing_bound and kMaxSpacing].
Extents extents(std::size_t w, std::size_t h, const FlowParams& params, float scale) {
  Extents e;
  e.k = reduction(w, h);
  const float kf = static_cast<float>(e.k);
  // Written so that a NaN sigma stays NaN, which blurs nothing.
  const auto bounded_blur = [](float sigma) { return sigma > kMaxBlur ? kMaxBlur : sigma; };
  e.sigma_pre = bounded_blur(scale * params.blur / kf);
  e.sigma_tensor = bounded_blur(scale * params.smooth / kf);
  const float bound = std::fmin(spacing_bound(w, h), kMaxSpacing);
  e.sep = std::fmin(std::fmax(scale * params.sep, 2.0f), bound);
  // A nonpositive or NaN ratio gives the second set the first set's spacing; sep2 is not raised to
  // 2 here, as the Placer's own clamp does that.
  const float r = params.crossRatio > 0.0f ? params.crossRatio : 1.0f;
  e.sep2 = std::fmin(e.sep * r, bound);
  e.cross = params.cross > 0.0f;
  return e;
}

// A cost estimate per image pixel: the prefilter blur once and the tensor blur three times on the
// reduced grid, scaled down by k * k, plus one line pass, or two with the cross set.
double work_per_pixel(std::size_t w, std::size_t h, const Extents& e) {
  const double k = static_cast<double>(std::max<std::size_t>(e.k, 1));
  const double gw = std::floor(static_cast<double>(w) / k), gh = std::floor(static_cast<double>(h) / k);
  // Taps of one axis: a kernel wider than the axis folds into 2n - 1 taps.
  const auto taps = [](float sigma, double n) {
    if (!(sigma > 0.01f) || n < 1.0) return 0.0;
    return std::fmin(2.0 * std::ceil(3.0 * static_cast<double>(sigma)) + 1.0, 2.0 * n - 1.0);
  };
  const double blurs = taps(e.sigma_pre, gw) + taps(e.sigma_pre, gh) +
                       3.0 * (taps(e.sigma_tensor, gw) + taps(e.sigma_tensor, gh));
  // The box side matches distance_field's box for a cap of sep / 2; sep 10 gives side 11 and 0.2 *
  // 121 + 36 = 60.2.
  const auto pass = [](float sep) {
    const double d = sep, side = 2.0 * std::ceil(d / 2.0) + 1.0;
    return 2.0 / d * side * side + 36.0;
  };
  return blurs / (k * k) + pass(e.sep) + (e.cross ? pass(e.sep2) : 0.0);
}

// Gives a height map of w * h values that is 1 on the lines and falls to -1 at half the spacing;
// input whose size does not match gives all -1 and no lines.
FlowResult field(std::span<const float> luma, std::size_t w, std::size_t h, const FlowParams& params,
                 float scale, float angle) {
  if (!grid::holds(luma.size(), w, h)) return FlowResult{std::vector<float>(w * h, -1.0f), 0};

  const Extents e = extents(w, h, params, scale);
  const float kf = static_cast<float>(e.k);
  const grid::Grid reduced = downsample(luma, w, h, e.k);
  const Orientation orient = orientation(reduced.values, reduced.w, reduced.h, e.sigma_pre, e.sigma_tensor);

  const float max_len = scale * params.maxLen;
  const float d = e.sep;
  const std::vector<Polyline> lines1 =
      streamlines(orient, w, h, StreamlineParams{d, 1.0f, max_len, angle, params.cohPow}, kf);
  const float cap1 = d / 2.0f;
  std::vector<float> v = distance_field(lines1, w, h, cap1);
  // With sep 8 the cap is 4: a pixel 2 away gets 1 - 2 * 0.5 = 0, and one 4 or more away gets -1.
  for (float& x : v) x = 1.0f - 2.0f * ratio(x, cap1);

  FlowResult result{std::move(v), lines1.size()};
  if (!e.cross) return result;

  // Any finite strength keeps the field finite; far above what the panels set.
  const float cross = std::fmin(params.cross, 1e6f);
  // Negating the doubled angle adds 180 degrees to it, turning every direction by 90; the fallback
  // angle turns by the same amount below.
  Orientation turned = orient;
  for (float& c : turned.c2) c = -c;
  for (float& s : turned.s2) s = -s;
  const float d2 = e.sep2;
  const std::vector<Polyline> lines2 = streamlines(
      turned, w, h, StreamlineParams{d2, 1.0f, max_len, angle + std::numbers::pi_v<float> / 2.0f, params.cohPow},
      kf);
  const float cap2 = d2 / 2.0f;
  const std::vector<float> D2 = distance_field(lines2, w, h, cap2);
  for (std::size_t i = 0; i < result.values.size(); ++i) {
    float& x = result.values[i];
    const float t = 1.0f - 2.0f * ratio(D2[i], cap2);
    // m is 0 where the first field is 0.3 or more, near its lines, and 1 at -0.3 or less, so cross
    // lines show only in the gaps.
    const float m = std::clamp((0.3f - x) / 0.6f, 0.0f, 1.0f);
    // Adds cross * m * (t - 0.5): with cross 1 and x = -1, a pixel on a cross line rises to -0.5
    // and one away from them sinks to -2.5, so values may leave [-1, 1].
    x = x + cross * m * t - 0.5f * cross * m;
  }
  result.lines += lines2.size();
  return result;
}

// The status carries the total line count of both sets; the field keeps the image size at scale 1.
Field to_field(FlowResult result, std::size_t w, std::size_t h) {
  const std::string status = std::to_string(result.lines) + " lignes";
  return Field{std::move(result.values), status, w, h, 1.0f};
}

}  // namespace quorvane_core::flow
