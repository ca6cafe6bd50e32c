/*
 * Builds a per-pixel field for engraved line patterns. Each value is a cosine across rows, moved
 * by wrapping noise, optionally crossed near its troughs by a second set of lines and roughened by
 * more noise. toroidal_noise fills a random grid from the shared generator state and interpolates
 * it with wraparound. lines_field draws all of its noise in a fixed order before filling rows in
 * parallel, so a seed always yields the same field. Named presets supply ready parameter sets.
 */
#include "core/lines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "core/field.h"
#include "core/saturate.h"

namespace quorvane_core::lines {
namespace {

constexpr float pi = std::numbers::pi_v<float>;
constexpr float two_pi = 2.0f * pi;

// Whole count of at least 1: round(v), half away from zero.
std::size_t whole_count(float v) {
  return std::max<std::size_t>(sat_cast<std::size_t>(std::round(v)), 1);
}

// One axis of the cosine interpolation: the two grid cells around a sample and
// the weight of the second.
struct Blend {
  std::size_t lo;
  std::size_t hi;
  float t;
};

Blend blend_at(std::size_t i, std::size_t size, std::size_t cells) {
  const float s = (static_cast<float>(i) / static_cast<float>(size)) * static_cast<float>(cells);
  const float base = std::floor(s);
  // lo wraps modulo cells, so the last cell blends back into cell 0 and the noise tiles.
  const std::size_t lo = sat_cast<std::size_t>(base) % cells;
  // For i 7, size 10 and 4 cells, s is 2.8, giving lo 2, hi 3 and t about 0.905.
  return {lo, (lo + 1) % cells, (1.0f - std::cos((s - base) * pi)) * 0.5f};
}

struct Preset {
  std::string_view name;
  float period, wavAmp, wavScale, irregular, cross;
  std::string_view crossDir;
  float crossRatio;
};
constexpr std::array<Preset, 6> presets{{
    {"fine", 6.0f, 0.0f, 40.0f, 0.0f, 0.0f, "90", 1.0f},
    {"wavy", 8.0f, 3.0f, 40.0f, 0.1f, 0.0f, "90", 1.0f},
    {"hatch", 8.0f, 1.0f, 40.0f, 0.0f, 0.6f, "90", 1.0f},
    {"burin", 5.0f, 2.0f, 30.0f, 0.15f, 0.4f, "135", 1.4f},
    {"woodcut", 14.0f, 6.0f, 60.0f, 0.3f, 0.0f, "90", 1.0f},
    {"diagonal", 8.0f, 1.0f, 40.0f, 0.0f, 0.7f, "45", 1.0f},
}};

enum class CrossDir { Vertical, Diagonal, Antidiagonal };

}  // namespace

std::vector<float> toroidal_noise(std::size_t W, std::size_t H, std::uint32_t& state, float cx, float cy) {
  const std::size_t gx = whole_count(cx);
  const std::size_t gy = whole_count(cy);
  std::vector<float> grid(gx * gy);
  // The grid is drawn before the empty-size check, so the generator state advances the same amount
  // even when W or H is zero.
  for (float& g : grid) g = 2.0f * static_cast<float>(mulberry32(state)) - 1.0f;

  std::vector<float> out(W * H);
  if (W == 0 || H == 0) return out;
  // Column blends depend only on x, so they are computed once and reused for every row.
  std::vector<Blend> cols(W);
  for (std::size_t x = 0; x < W; ++x) cols[x] = blend_at(x, W, gx);
  for (std::size_t y = 0; y < H; ++y) {
    const Blend r = blend_at(y, H, gy);
    const float* g0 = grid.data() + r.lo * gx;
    const float* g1 = grid.data() + r.hi * gx;
    float* dst = out.data() + y * W;
    for (std::size_t x = 0; x < W; ++x) {
      const Blend& c = cols[x];
      dst[x] = (1.0f - r.t) * ((1.0f - c.t) * g0[c.lo] + c.t * g0[c.hi]) +
               r.t * ((1.0f - c.t) * g1[c.lo] + c.t * g1[c.hi]);
    }
  }
  return out;
}

LinesField lines_field(std::size_t W, std::size_t H, const LinesParams& lines, std::int64_t seed) {
  std::uint32_t state = seed_state(seed, seed_lines);
  const float fw = static_cast<float>(W);
  const float fh = static_cast<float>(H);
  const float ws = std::fmax(lines.wavScale, 4.0f);

  // The draw order is part of the pattern: waves first, then roughness.
  const bool waves = lines.wavAmp > 0.0f;
  std::vector<float> wave_a;
  std::vector<float> wave_b;
  if (waves) {
    // The second octave is 2.3 times denser and is mixed in below at a quarter weight.
    wave_a = toroidal_noise(W, H, state, fw / ws, fh / ws);
    wave_b = toroidal_noise(W, H, state, (fw / ws) * 2.3f, (fh / ws) * 2.3f);
  }
  LinesField out;
  // A height of 600 with period 6 gives 100 lines. An integral count makes the cosine repeat
  // exactly over the height.
  out.count = whole_count(fh / std::fmax(lines.period, 2.0f));
  const bool rough_on = lines.irregular > 0.0f;
  std::vector<float> rough;
  if (rough_on) {
    // The roughness grid has half the wave density. Because it is drawn after the waves, turning
    // waves on or off changes the roughness pattern.
    rough = toroidal_noise(W, H, state, std::fmax(fw / (ws + ws), 1.0f), std::fmax(fh / (ws + ws), 1.0f));
  }
  const bool cross_on = lines.cross > 0.0f && lines.crossDir != "none";
  const float ratio = lines.crossRatio > 0.0f ? lines.crossRatio : 1.0f;
  // A width of 800 with period 8 and ratio 1 gives 100 crossing lines.
  const float nc = static_cast<float>(whole_count(fw / std::fmax(lines.period * ratio, 2.0f)));
  // Any direction other than "90" or "45", such as "135", is antidiagonal. "none" has already
  // disabled crossing.
  const CrossDir dir = lines.crossDir == "90"   ? CrossDir::Vertical
                       : lines.crossDir == "45" ? CrossDir::Diagonal
                                                : CrossDir::Antidiagonal;
  const float freq = two_pi * static_cast<float>(out.count);

  out.values.resize(W * H);
  if (W == 0 || H == 0) return out;
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, H, std::max<std::size_t>(1, 16384 / W)),
      [&](const tbb::blocked_range<std::size_t>& rows) {
        for (std::size_t y = rows.begin(); y != rows.end(); ++y) {
          const float fy = static_cast<float>(y);
          for (std::size_t x = 0; x < W; ++x) {
            const std::size_t i = y * W + x;
            const float fx = static_cast<float>(x);
            const float off = waves ? lines.wavAmp * (0.75f * wave_a[i] + 0.25f * wave_b[i]) : 0.0f;
            float v = std::cos(freq * (fy + off) / fh);
            if (cross_on) {
              float k = 0.0f;
              switch (dir) {
                case CrossDir::Vertical: k = (fx - off) * nc / fw; break;
                case CrossDir::Diagonal: k = ((fx - off) / fw + (fy + off) / fh) * nc; break;
                case CrossDir::Antidiagonal: k = ((fx - off) / fw - (fy + off) / fh) * nc; break;
              }
              // Crossing lines only near the troughs of the base lines, which ink last.
              const float m = std::clamp((0.3f - v) / 0.6f, 0.0f, 1.0f);
              // At a trough, v -1 with cross 0.6 then ranges from -1.9 to -0.7.
              v = v + (lines.cross * m * std::cos(two_pi * k) - (lines.cross * 0.5f) * m);
            }
            if (rough_on) v = v + lines.irregular * rough[i];
            out.values[i] = v;
          }
        }
      },
      tbb::simple_partitioner());
  return out;
}

std::optional<LinesParams> lines_preset(std::string_view name) {
  for (const Preset& p : presets) {
    // Names must match exactly, and the first match wins.
    if (p.name == name) {
      return LinesParams{std::string(p.name), p.period,   p.wavAmp,  p.wavScale,
                         p.irregular,        p.cross,    std::string(p.crossDir), p.crossRatio};
    }
  }
  return std::nullopt;
}

std::string lines_status(std::size_t count) { return std::to_string(count) + " lignes"; }

}  // namespace quorvane_core::lines
