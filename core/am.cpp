/*
 * Builds threshold tiles for amplitude-modulated screening. am_field either samples a spot
 * function over a tile of whole cells, or, for shapes starting with "bayer", spreads one Bayer
 * matrix over a single cell. bayer_order reads the order from the name's suffix, bayer builds the
 * matrix, bayer_field scales it to pixels, and spot gives each pixel's value from its place inside
 * its cell.
 */
#include "core/am.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "core/saturate.h"

namespace quorvane_core::am {
namespace {

// The order after "bayer": an unsigned decimal with an optional leading "+";
// 8 when it is missing, not a number or does not fit.
std::size_t bayer_order(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::size_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars leaves n unchanged when it fails, and this line catches every failure. An empty
  // suffix, trailing characters or a number that does not fit all give 8, so "bayer" and "bayer4x"
  // both mean 8.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) n = 8;
  return std::clamp<std::size_t>(n, 2, kMaxBayerOrder);
}

AmField bayer_field(std::size_t order, float b) {
  const std::vector<std::vector<std::uint32_t>> m = bayer(order);
  const std::size_t S = sat_cast<std::size_t>(std::round(b));
  const float fs = static_cast<float>(S), fn = static_cast<float>(order);
  AmField f{std::vector<float>(S * S), S, S};
  for (std::size_t y = 0; y < S; ++y) {
    // Each matrix row covers S / order pixel rows: with order 4 and S 8, rows 0-1 read r 0 and
    // rows 6-7 read r 3. The min keeps float rounding from reaching order. For an order that is
    // not a power of two, only the top-left order-by-order corner of the larger matrix is read.
    const std::size_t r = std::min(sat_cast<std::size_t>(std::floor(static_cast<float>(y) / fs * fn)), order - 1);
    for (std::size_t x = 0; x < S; ++x) {
      const std::size_t c = std::min(sat_cast<std::size_t>(std::floor(static_cast<float>(x) / fs * fn)), order - 1);
      // Negated so that entry 0 becomes the highest value.
      f.values[y * S + x] = -static_cast<float>(m[r][c]);
    }
  }
  return f;
}

// u and v run from -1 to 1 across one cell and are 0 at its centre. Most shapes return 1 there and
// fall toward the edges, "invround" is the reverse, and unknown names end in the round dot.
float spot(std::string_view shape, float u, float v, float a) {
  const float au = std::fabs(u), av = std::fabs(v);
  if (shape == "line") return 1.0f - av;
  if (shape == "cross") return std::max(1.0f - au, 1.0f - av) - 0.25f * std::min(au, av);
  if (shape == "invround") return u * u + v * v - 1.0f;
  if (shape == "ellipse") return 1.0f - ((v * v) / a + a * (u * u)) / 1.3f;
  if (shape == "diamond") return 1.0f - 0.7071f * (au + av);
  if (shape == "square") return 1.0f - std::max(au, av);
  // Both branches give 0 on the diamond's edge, for example at (1, 0). The outer branch falls to
  // -1 at a cell corner.
  if (shape == "euclid") {
    if (au + av <= 1.0f) return 1.0f - (u * u + v * v);
    return (au - 1.0f) * (au - 1.0f) + (av - 1.0f) * (av - 1.0f) - 1.0f;
  }
  return 1.0f - (u * u + v * v);
}

}  // namespace

std::vector<std::vector<std::uint32_t>> bayer(std::size_t n) {
  n = std::min(n, kMaxBayerOrder);
  std::vector<std::vector<std::uint32_t>> m{{0}};
  // Doubles the side from 1 until it reaches n, so n = 5 gives 8.
  while (m.size() < n) {
    const std::size_t s = m.size();
    std::vector<std::vector<std::uint32_t>> next(2 * s, std::vector<std::uint32_t>(2 * s));
    for (std::size_t j = 0; j < s; ++j) {
      for (std::size_t k = 0; k < s; ++k) {
        // For each old entry e, the four quadrants of the doubled matrix hold 4e, 4e+2, 4e+3 and
        // 4e+1, so {{0}} becomes {{0, 2}, {3, 1}}. The quadrants take distinct residues mod 4, so
        // each value appears once.
        const std::uint32_t e = 4 * m[j][k];
        next[j][k] = e;
        next[j][k + s] = e + 2;
        next[j + s][k] = e + 3;
        next[j + s][k + s] = e + 1;
      }
    }
    m = std::move(next);
  }
  return m;
}

AmField am_field(const AmParams& am) {
  // fmax returns 2 for a NaN cell.
  const float b = std::fmin(std::fmax(am.cell, 2.0f), kMaxCell);
  const std::string_view shape = am.shape;
  if (shape.size() >= 5 && shape.starts_with("bayer")) return bayer_field(bayer_order(shape.substr(5)), b);

  // k whole cells fit along about 64 pixels, and P = S / k stretches the period so they tile
  // without a seam. Cell 10 gives k 6, S 60, P 10; cell 9.5 gives k 7, S 67, P about 9.57; cell
  // 100 gives k 1, S 100.
  const float k = std::fmax(std::round(64.0f / b), 1.0f);
  const std::size_t S = sat_cast<std::size_t>(std::round(b * k));
  const float P = static_cast<float>(S) / k;
  const float a = am.aspect > 0.0f ? am.aspect : 1.6f;
  AmField f{std::vector<float>(S * S), S, S};
  for (std::size_t y = 0; y < S; ++y) {
    // The pixel centre, taken modulo the period, is mapped to [-1, 1) within its cell.
    const float v = std::fmod(static_cast<float>(y) + 0.5f, P) / P * 2.0f - 1.0f;
    for (std::size_t x = 0; x < S; ++x) {
      const float u = std::fmod(static_cast<float>(x) + 0.5f, P) / P * 2.0f - 1.0f;
      f.values[y * S + x] = spot(shape, u, v, a);
    }
  }
  return f;
}

}  // namespace quorvane_core::am
