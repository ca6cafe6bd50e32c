#include "core/inks.h"

#include <algorithm>
#include <cmath>

#include "core/saturate.h"
#include "core/unicode.h"

namespace quorvane_core::inks {
namespace {

// Parses an unsigned 32-bit number in base 16 with an optional leading '+'.
std::optional<std::uint32_t> parse_hex_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char ch : s) {
    int digit = 0;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10;
    } else if (ch >= 'A' && ch <= 'F') {
      digit = ch - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * 16u + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

float luminance(const Rgb& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

// `p` filtered in channel c by every ink but `skip`, in ink order: with the paper
// colour as `p` and no ink skipped, the printed linear colour.
float filter_channel(float p, std::span<const Rgb> inks, std::span<const float> u, int c, std::size_t skip) {
  for (std::size_t i = 0; i < inks.size(); ++i) {
    if (i == skip) continue;
    p *= 1.0f - u[i] * (1.0f - inks[i][c]);
  }
  return p;
}

// Solves a * x = b in place (a is m x m, row-major) by Gaussian elimination
// with partial pivoting; zero pivots count as 1e-9 so the result stays finite.
void gauss_solve(std::vector<float>& a, std::vector<float>& b, std::vector<float>& x) {
  const std::size_t m = b.size();
  const auto at = [&](std::size_t r, std::size_t c) -> float& { return a[r * m + c]; };
  const auto guard = [](float p) { return p == 0.0f ? 1e-9f : p; };
  for (std::size_t l = 0; l < m; ++l) {
    std::size_t pivot = l;
    for (std::size_t r = l + 1; r < m; ++r) {
      if (std::fabs(at(r, l)) > std::fabs(at(pivot, l))) pivot = r;
    }
    if (pivot != l) {
      for (std::size_t c = 0; c < m; ++c) std::swap(at(l, c), at(pivot, c));
      std::swap(b[l], b[pivot]);
    }
    const float diag = guard(at(l, l));
    for (std::size_t r = l + 1; r < m; ++r) {
      const float f = at(r, l) / diag;
      for (std::size_t c = l; c < m; ++c) at(r, c) -= f * at(l, c);
      b[r] -= f * b[l];
    }
  }
  x.assign(m, 0.0f);
  for (std::size_t l = m; l-- > 0;) {
    float s = b[l];
    for (std::size_t c = l + 1; c < m; ++c) s -= at(l, c) * x[c];
    x[l] = s / guard(at(l, l));
  }
}

}  // namespace

Rgb hex_rgb(std::string_view text) {
  std::string_view s = unicode::trim(text);
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  const std::optional<std::uint32_t> parsed =
      s.size() == 3 ? parse_hex_u32(double_chars(s)) : parse_hex_u32(s);
  const std::uint32_t v = parsed.value_or(0);
  return {static_cast<float>((v >> 16) & 255u) / 255.0f, static_cast<float>((v >> 8) & 255u) / 255.0f,
          static_cast<float>(v & 255u) / 255.0f};
}

std::string double_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    unicode::next_code_point(text, pos);
    const std::string_view ch = text.substr(begin, pos - begin);
    out.append(ch);
    out.append(ch);
  }
  return out;
}

float srgb_to_linear(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

std::vector<Rgb> linear_inks(std::span<const std::string> hexes) {
  std::vector<Rgb> out;
  for (const std::string& hex : hexes.first(std::min<std::size_t>(hexes.size(), 4))) {
    const Rgb c = hex_rgb(hex);
    out.push_back({srgb_to_linear(c[0]), srgb_to_linear(c[1]), srgb_to_linear(c[2])});
  }
  return out;
}

std::vector<std::size_t> sort_by_luminance(std::span<const Rgb> linear_colors) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < linear_colors.size(); ++i) {
    // Insert after every index at least as bright, so equal luminances keep their order.
    std::size_t j = order.size();
    while (j > 0 && luminance(linear_colors[order[j - 1]]) < luminance(linear_colors[i])) --j;
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(j), i);
  }
  return order;
}

std::vector<float> solve(std::span<const Rgb> inks, const Rgb& paper, const Rgb& target,
                         std::optional<std::span<const float>> start) {
  const std::size_t m = inks.size();
  std::vector<float> u(m, 0.3f);
  if (start) std::copy_n(start->begin(), std::min(m, start->size()), u.begin());
  if (m == 0) return u;

  std::vector<float> jac(3 * m);  // row c, column l
  std::vector<float> a(m * m);
  std::vector<float> b(m);
  std::vector<float> delta;
  for (int iter = 0; iter < 14; ++iter) {
    std::array<float, 3> e{};
    for (int c = 0; c < 3; ++c) e[c] = filter_channel(paper[c], inks, u, c, m) - target[c];
    if (e[0] * e[0] + e[1] * e[1] + e[2] * e[2] < 1e-7f) break;

    for (int c = 0; c < 3; ++c) {
      for (std::size_t l = 0; l < m; ++l) {
        jac[c * m + l] = filter_channel(-(1.0f - inks[l][c]) * paper[c], inks, u, c, l);
      }
    }
    for (std::size_t j = 0; j < m; ++j) {
      for (std::size_t k = 0; k < m; ++k) {
        a[j * m + k] = jac[j] * jac[k] + jac[m + j] * jac[m + k] + jac[2 * m + j] * jac[2 * m + k];
      }
      a[j * m + j] += 0.002f;
      b[j] = -(e[0] * jac[j] + e[1] * jac[m + j] + e[2] * jac[2 * m + j]);
    }
    gauss_solve(a, b, delta);

    float largest = 0.0f;
    for (const float d : delta) largest = std::fmax(largest, std::fabs(d));
    if (largest > 0.5f) {
      const float f = 0.5f / largest;
      for (float& d : delta) d *= f;
    }
    for (std::size_t i = 0; i < m; ++i) u[i] = std::clamp(u[i] + delta[i], 0.0f, 1.0f);
  }
  return u;
}

InkLut build_lut(std::span<const std::string> hexes, std::string_view paper_hex, std::uint32_t n) {
  const std::vector<Rgb> inks = linear_inks(hexes);
  const Rgb paper_srgb = hex_rgb(paper_hex);
  const Rgb paper = {srgb_to_linear(paper_srgb[0]), srgb_to_linear(paper_srgb[1]), srgb_to_linear(paper_srgb[2])};
  const std::size_t nn = n;
  InkLut lut;
  lut.n = n;
  lut.width = n * n;
  lut.height = n;
  lut.data.assign(nn * nn * nn * 4, 0);

  // A one-point grid stands for black alone rather than dividing by zero.
  const auto level = [n](std::uint32_t i) {
    return n > 1 ? srgb_to_linear(static_cast<float>(i) / static_cast<float>(n - 1)) : 0.0f;
  };
  std::vector<float> prev;
  for (std::uint32_t bi = 0; bi < n; ++bi) {
    for (std::uint32_t gi = 0; gi < n; ++gi) {
      for (std::uint32_t ri = 0; ri < n; ++ri) {
        const Rgb target = {level(ri), level(gi), level(bi)};
        // Neighbours along red need nearly the same coverages: start from the last solve.
        std::vector<float> u = ri == 0 ? solve(inks, paper, target)
                                       : solve(inks, paper, target, std::span<const float>(prev));
        std::uint8_t* texel = &lut.data[4 * (ri + nn * bi + nn * nn * gi)];
        for (std::size_t i = 0; i < u.size(); ++i) texel[i] = sat_cast<std::uint8_t>(std::round(u[i] * 255.0f));
        prev = std::move(u);
      }
    }
  }
  return lut;
}

std::vector<ToneBand> tone_bands(std::span<const std::string> hexes) {
  const std::vector<Rgb> inks = linear_inks(hexes);
  const std::size_t c = inks.size();
  if (c == 0) return {};
  if (c == 1) return {ToneBand{0.0f, 1.0f}};
  const std::vector<std::size_t> order = sort_by_luminance(inks);
  std::vector<ToneBand> bands(c);
  for (std::size_t j = 0; j < c; ++j) {
    const float x = static_cast<float>(j) / static_cast<float>(c - 1);
    bands[order[j]] = ToneBand{0.43f * x + 0.02f, 0.42f * x + 0.55f};
  }
  return bands;
}

}  // namespace quorvane_core::inks
