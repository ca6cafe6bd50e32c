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

// Damped Gauss-Newton on the ink model; keeps its work buffers between solves.
class Solver {
 public:
  Solver(std::span<const Rgb> inks, const Rgb& paper)
      : inks_(inks), paper_(paper), m_(inks.size()), jac_(3 * m_), a_(m_ * m_), b_(m_) {}

  // Improves the coverages `u` (one per ink) towards `target`, at most 14 steps.
  void run(const Rgb& target, std::span<float> u) {
    const std::size_t m = m_;
    if (m == 0) return;
    for (int iter = 0; iter < 14; ++iter) {
      std::array<float, 3> e{};
      for (int c = 0; c < 3; ++c) e[c] = filter_channel(paper_[c], inks_, u, c, m) - target[c];
      if (e[0] * e[0] + e[1] * e[1] + e[2] * e[2] < 1e-7f) break;

      for (int c = 0; c < 3; ++c) {
        for (std::size_t l = 0; l < m; ++l) {
          jac_[c * m + l] = filter_channel(-(1.0f - inks_[l][c]) * paper_[c], inks_, u, c, l);
        }
      }
      for (std::size_t j = 0; j < m; ++j) {
        for (std::size_t k = 0; k < m; ++k) {
          a_[j * m + k] = jac_[j] * jac_[k] + jac_[m + j] * jac_[m + k] + jac_[2 * m + j] * jac_[2 * m + k];
        }
        a_[j * m + j] += 0.002f;
        b_[j] = -(e[0] * jac_[j] + e[1] * jac_[m + j] + e[2] * jac_[2 * m + j]);
      }
      gauss_solve(a_, b_, delta_);

      // A limited step keeps the fit from leaping across the clamp at 0 and 1.
      float largest = 0.0f;
      for (const float d : delta_) largest = std::fmax(largest, std::fabs(d));
      if (largest > 0.5f) {
        const float f = 0.5f / largest;
        for (float& d : delta_) d *= f;
      }
      for (std::size_t i = 0; i < m; ++i) u[i] = std::clamp(u[i] + delta_[i], 0.0f, 1.0f);
    }
  }

 private:
  std::span<const Rgb> inks_;
  Rgb paper_;
  std::size_t m_;
  std::vector<float> jac_;  // 3 rows (channels) by m columns (inks)
  std::vector<float> a_;
  std::vector<float> b_;
  std::vector<float> delta_;
};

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
  std::vector<float> u(inks.size(), 0.3f);
  if (start) std::copy_n(start->begin(), std::min(u.size(), start->size()), u.begin());
  Solver(inks, paper).run(target, u);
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
  Solver solver(inks, paper);
  std::vector<float> u(inks.size());
  for (std::uint32_t bi = 0; bi < n; ++bi) {
    for (std::uint32_t gi = 0; gi < n; ++gi) {
      for (std::uint32_t ri = 0; ri < n; ++ri) {
        // Neighbours along red need nearly the same coverages: each row of
        // solves starts cold, then from the previous result.
        if (ri == 0) std::fill(u.begin(), u.end(), 0.3f);
        solver.run({level(ri), level(gi), level(bi)}, u);
        std::uint8_t* texel = &lut.data[4 * (ri + nn * bi + nn * nn * gi)];
        for (std::size_t i = 0; i < u.size(); ++i) texel[i] = sat_cast<std::uint8_t>(std::round(u[i] * 255.0f));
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
