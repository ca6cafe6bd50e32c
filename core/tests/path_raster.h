#pragma once
// A small rasteriser of the program's SVG path data, independent of the writer: the
// even-odd fill of "M", "L", "Q" and "Z" commands with absolute coordinates, measured
// as the share of 8 x 8 samples per pixel inside. Tests use it to compare written
// outlines with the plates they were traced from.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane_test {

// Coverage in [0, 1] of each pixel of a w x h grid (row-major) by the path `d`, whose
// point (ox, oy) lands on the grid's top-left corner. Unknown commands are skipped.
inline std::vector<float> path_coverage(std::string_view d, std::size_t w, std::size_t h, float ox = 0.0f,
                                        float oy = 0.0f) {
  constexpr int kSamples = 8;
  struct Seg {
    float x0, y0, x1, y1;
  };
  std::vector<Seg> segs;
  std::size_t pos = 0;
  const auto number = [&]() {
    while (pos < d.size() && d[pos] == ' ') ++pos;
    float v = 0.0f;
    const auto r = std::from_chars(d.data() + pos, d.data() + d.size(), v);
    pos = static_cast<std::size_t>(r.ptr - d.data());
    return v;
  };
  float sx = 0.0f, sy = 0.0f, cx = 0.0f, cy = 0.0f;
  const auto line_to = [&](float x, float y) {
    segs.push_back({cx - ox, cy - oy, x - ox, y - oy});
    cx = x;
    cy = y;
  };
  while (pos < d.size()) {
    const char c = d[pos++];
    if (c == 'M') {
      if (cx != sx || cy != sy) line_to(sx, sy);  // an open subpath is filled as if closed
      sx = cx = number();
      sy = cy = number();
    } else if (c == 'L') {
      const float x = number(), y = number();
      line_to(x, y);
    } else if (c == 'Q') {
      const float qx = number(), qy = number(), x = number(), y = number();
      const float x0 = cx, y0 = cy;
      constexpr int kSteps = 16;
      for (int k = 1; k <= kSteps; ++k) {
        const float t = static_cast<float>(k) / kSteps, u = 1.0f - t;
        line_to(u * u * x0 + 2 * u * t * qx + t * t * x, u * u * y0 + 2 * u * t * qy + t * t * y);
      }
    } else if (c == 'Z') {
      line_to(sx, sy);
    }
  }
  if (cx != sx || cy != sy) line_to(sx, sy);

  // Crossings of each sample row with the outline, then spans between pairs of them.
  const std::size_t rows = h * kSamples;
  std::vector<std::vector<float>> crossings(rows);
  for (const Seg& s : segs) {
    if (s.y0 == s.y1) continue;
    const float lo = std::min(s.y0, s.y1), hi = std::max(s.y0, s.y1);
    // sample row r lies at y = (r + 0.5) / kSamples; a row is crossed when lo <= y < hi
    const double first = std::ceil(static_cast<double>(lo) * kSamples - 0.5);
    const double last = std::ceil(static_cast<double>(hi) * kSamples - 0.5) - 1.0;
    for (double r = std::max(first, 0.0); r <= last && r < static_cast<double>(rows); ++r) {
      const float y = static_cast<float>((r + 0.5) / kSamples);
      crossings[static_cast<std::size_t>(r)].push_back(s.x0 + (y - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0));
    }
  }
  std::vector<float> cover(w * h, 0.0f);
  const float unit = 1.0f / (kSamples * kSamples);
  const double columns = static_cast<double>(w) * kSamples;
  for (std::size_t r = 0; r < rows; ++r) {
    std::vector<float>& xs = crossings[r];
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
      const double from = std::max(std::ceil(static_cast<double>(xs[i]) * kSamples - 0.5), 0.0);
      const double to = std::min(std::ceil(static_cast<double>(xs[i + 1]) * kSamples - 0.5), columns);
      for (double k = from; k < to; ++k) cover[r / kSamples * w + static_cast<std::size_t>(k) / kSamples] += unit;
    }
  }
  return cover;
}

// How rasterised outlines differ from the mask they came from (0 = ink): pixels whose
// coverage lies on the other side of one half, and among them those away from the
// mask's edges (no neighbour, diagonals included, of the other kind; outside is paper).
struct RasterDiff {
  std::size_t differing = 0;
  std::size_t off_edge = 0;
  std::size_t first_off_edge = SIZE_MAX;  // pixel index of the first one, for messages
};

inline RasterDiff compare_with_mask(std::span<const float> cover, std::span<const std::uint8_t> mask,
                                    std::size_t w, std::size_t h) {
  const auto ink = [&](std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < static_cast<std::int64_t>(w) && y < static_cast<std::int64_t>(h) &&
           mask[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] < 128;
  };
  RasterDiff diff;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const bool want = ink(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
      if ((cover[y * w + x] >= 0.5f) == want) continue;
      ++diff.differing;
      bool edge = false;
      for (int j = -1; j <= 1 && !edge; ++j) {
        for (int i = -1; i <= 1 && !edge; ++i) {
          edge = ink(static_cast<std::int64_t>(x) + i, static_cast<std::int64_t>(y) + j) != want;
        }
      }
      if (!edge) {
        if (diff.off_edge == 0) diff.first_off_edge = y * w + x;
        ++diff.off_edge;
      }
    }
  }
  return diff;
}

}  // namespace quorvane_test
