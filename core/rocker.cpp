#include "core/rocker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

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

std::array<Kernel, 16> build_kernels(std::int64_t a1, std::int64_t h1, std::int64_t a2, std::int64_t h2,
                                     double W, double H, float sw, float sl, int R) {
  auto unit = [](double x, double y) {
    const double len = std::fmax(std::sqrt(x * x + y * y), 1e-12);
    return std::array<double, 2>{x / len, y / len};
  };
  const auto e1 = unit(static_cast<double>(a1) / W, static_cast<double>(h1) / H);
  const auto e2 = unit(static_cast<double>(a2) / W, static_cast<double>(h2) / H);
  const float across = 2.0f * (sw * sw);
  const float along = 2.0f * (sl * sl);
  const int side = 2 * R + 1;
  std::array<Kernel, 16> kernels;
  for (int yi = 0; yi < 4; ++yi) {
    for (int xi = 0; xi < 4; ++xi) {
      Kernel& k = kernels[static_cast<std::size_t>(4 * yi + xi)];
      k.weights.assign(static_cast<std::size_t>(side * side), 0.0f);
      k.first.assign(static_cast<std::size_t>(side), R + 1);
      k.last.assign(static_cast<std::size_t>(side), -R - 1);
      const double ox = (xi + 0.5) / 4.0, oy = (yi + 0.5) / 4.0;
      for (int j = -R; j <= R; ++j) {
        for (int i = -R; i <= R; ++i) {
          const double dx = i - ox, dy = j - oy;
          const double c1 = e1[0] * dx + e1[1] * dy;
          const double c2 = e2[0] * dx + e2[1] * dy;
          const float q = static_cast<float>(c1 * c1) / across + static_cast<float>(c2 * c2) / along;
          if (!(q <= 4.5f)) continue;
          const float w = std::exp(-q);
          if (w == 0.0f) continue;
          k.weights[static_cast<std::size_t>((j + R) * side + (i + R))] = w;
          const auto row = static_cast<std::size_t>(j + R);
          k.first[row] = std::min(k.first[row], i);
          k.last[row] = std::max(k.last[row], i);
        }
      }
    }
  }
  return kernels;
}

std::int64_t round_i64(double v) { return sat_cast<std::int64_t>(std::round(v)); }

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

RockerField rocker_field(std::size_t W, std::size_t H, const RockerParams& params, std::int64_t seed) {
  RockerField out;
  const std::size_t P = std::clamp<std::size_t>(sat_cast<std::size_t>(std::round(params.passes)), 1, kMaxPasses);
  const float p = std::fmax(params.pitch, 1.5f);
  const float pb = p * std::fmax(params.bite, 0.3f);
  const float sw = std::fmin(std::fmax(p * params.width, 0.3f), p * kMaxWidth);
  const float sl = sw * std::fmin(std::fmax(params.elong, 1.0f), kMaxElong);
  const int R = std::min(sat_cast<int>(std::ceil(3.0f * sl)), kMaxKernelRadius);
  const int side = 2 * R + 1;
  const float jit = std::fmin(std::fmax(params.jitter, 0.0f), 1.0f);
  const float dv = std::fmin(std::fmax(params.depthVar, 0.0f), 1.0f);
  const float A = p * jit;
  out.passes = P;
  out.values.assign(W * H, 0.0f);

  std::uint32_t st = seed_state(seed, seed_rocker);
  const float theta0 = kPi * static_cast<float>(mulberry32(st));
  const double dW = static_cast<double>(W), dH = static_cast<double>(H);
  const auto iW = static_cast<std::int64_t>(W), iH = static_cast<std::int64_t>(H);
  const grid::Torus<float> torus{out.values, W, H};
  for (std::size_t D = 0; D < P; ++D) {
    const float r = static_cast<float>(mulberry32(st));
    const float theta = theta0 + static_cast<float>(D) * kPi / static_cast<float>(P) + 0.04f * (r - 0.5f);
    const double s = std::sin(static_cast<double>(theta)), c = std::cos(static_cast<double>(theta));
    const std::int64_t a1 = round_i64(-dW * s / p);
    const std::int64_t h1 = round_i64(dH * c / p);
    const std::int64_t a2 = round_i64(dW * c / pb);
    const std::int64_t h2 = round_i64(dH * s / pb);
    const std::int64_t det = a1 * h2 - a2 * h1;
    if (det == 0) continue;
    const std::int64_t adet = det < 0 ? -det : det;
    const auto kernels = build_kernels(a1, h1, a2, h2, dW, dH, sw, sl, R);

    const double fu = mulberry32(st);
    const double fv = mulberry32(st);
    const float g = 1.0f - 0.2f * static_cast<float>(mulberry32(st));
    const auto lo = [](std::int64_t a, std::int64_t b) { return static_cast<double>(std::min({std::int64_t{0}, a, b, a + b})); };
    const auto hi = [](std::int64_t a, std::int64_t b) { return static_cast<double>(std::max({std::int64_t{0}, a, b, a + b})); };
    const auto j0 = static_cast<std::int64_t>(std::floor(lo(a1, h1) - fu)) - 1;
    const auto j1 = static_cast<std::int64_t>(std::ceil(hi(a1, h1) - fu)) + 1;
    const auto m0 = static_cast<std::int64_t>(std::floor(lo(a2, h2) - fv)) - 1;
    const auto m1 = static_cast<std::int64_t>(std::ceil(hi(a2, h2) - fv)) + 1;
    const auto salt = static_cast<std::uint32_t>(D + 1) * 0x4BF19F61u;

    for (std::int64_t J = j0; J <= j1; ++J) {
      for (std::int64_t M = m0; M <= m1; ++M) {
        const double u = fu + static_cast<double>(J), v = fv + static_cast<double>(M);
        double y = (v * static_cast<double>(a1) - u * static_cast<double>(a2)) * dH / static_cast<double>(det);
        if (!(y >= 0.0 && y < dH)) continue;
        double x = (u * static_cast<double>(h2) - v * static_cast<double>(h1)) * dW / static_cast<double>(det);
        if (!(x >= 0.0 && x < dW)) continue;

        // The hash depends only on the dot's place within one period, so a
        // dot seen again across the tile's wrap gets the same jitter and depth.
        const auto alpha = static_cast<std::uint32_t>(grid::wrap(J * h2 - M * h1, static_cast<std::size_t>(adet)));
        const auto beta = static_cast<std::uint32_t>(grid::wrap(M * a1 - J * a2, static_cast<std::size_t>(adet)));
        std::uint32_t h = beta * 0x27D4EB2Fu + alpha * 0x165667B1u + salt;
        h ^= h >> 13;
        h *= 0x4BF19F61u;
        h ^= h >> 16;
        x += (static_cast<double>(h & 1023u) / 1023.0 - 0.5) * A;
        y += (static_cast<double>((h >> 10) & 1023u) / 1023.0 - 0.5) * A;
        const float amp = g * (1.0f - dv * static_cast<float>((h >> 20) & 1023u) / 1023.0f);

        const double flx = std::floor(x), fly = std::floor(y);
        const int xi = std::min(static_cast<int>(std::floor(4.0 * (x - flx))), 3);
        const int yi = std::min(static_cast<int>(std::floor(4.0 * (y - fly))), 3);
        const Kernel& k = kernels[static_cast<std::size_t>(4 * yi + xi)];
        const auto cx = static_cast<std::int64_t>(flx), cy = static_cast<std::int64_t>(fly);
        // Dots clear of the edges skip the wrap-around arithmetic; the sums
        // are made in the same order either way.
        const bool inside = cx - R >= 0 && cx + R < iW && cy - R >= 0 && cy + R < iH;
        for (int j = -R; j <= R; ++j) {
          const auto row = static_cast<std::size_t>(j + R);
          const int i0 = k.first[row], i1 = k.last[row];
          if (i0 > i1) continue;
          const float* kw = k.weights.data() + row * static_cast<std::size_t>(side) + R;
          if (inside) {
            float* dst = out.values.data() + (cy + j) * iW + cx;
            for (int i = i0; i <= i1; ++i) dst[i] += amp * kw[i];
          } else {
            float* dst = torus.row(cy + j);
            for (int i = i0; i <= i1; ++i) dst[grid::wrap(cx + i, W)] += amp * kw[i];
          }
        }
        ++out.dots;
      }
    }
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
