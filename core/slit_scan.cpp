/*
 * Builds slit-scanned frames from a ring of recent RGB frames. push_frame keeps the ring at one
 * frame size and at most span + 1 frames. slit_scan_frame copies the newest frame, then overwrites
 * pixels, or whole rows, with the bytes of older frames chosen by a per-pixel delay whose source
 * the direction text picks. Rows are filled in parallel, each task writing only its own rows of
 * the copy.
 */
#include "core/slit_scan.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/saturate.h"

namespace quorvane_core::slit {
namespace {

enum class Dir { Rows, Columns, Radial, Luma };

// Any text other than "h", "radial" and "luma", "v" included, gives Rows.
Dir dir_of(std::string_view dir) {
  if (dir == "h") return Dir::Columns;
  if (dir == "radial") return Dir::Radial;
  if (dir == "luma") return Dir::Luma;
  return Dir::Rows;
}

// Rows handed to one task: enough work to outweigh the scheduling.
constexpr std::size_t row_grain = 8;

}  // namespace

std::uint32_t slit_span(float slit_span) {
  // sat_cast turns NaN into 0, which the clamp raises to 1.
  return std::clamp(sat_cast<std::uint32_t>(std::round(slit_span)), 1u, max_span);
}

std::uint64_t ring_bytes(std::uint32_t w, std::uint32_t h, std::uint32_t span) {
  // The first factor is 64-bit, so the whole product is formed in 64 bits.
  return (std::uint64_t{span} + 1) * w * h * 3;
}

void push_frame(FrameRing& ring, Frame frame, std::uint32_t span) {
  // A frame of a new size empties the ring, so every stored frame matches the newest.
  if (!ring.empty() && ring.back().size() != frame.size()) ring.clear();
  ring.push_back(std::move(frame));
  // A span of 0 keeps two frames, as a span of 1 does.
  const std::size_t keep = std::size_t{std::max(span, 1u)} + 1;
  while (ring.size() > keep) ring.pop_front();
}

Frame slit_scan_frame(const FrameRing& ring, std::uint32_t w, std::uint32_t h, std::uint32_t span,
                      std::string_view dir, bool invert) {
  if (ring.empty()) return {};
  const Frame& newest = ring.back();
  Frame out = newest;
  const std::size_t row_bytes = std::size_t{w} * 3;
  const std::size_t bytes = row_bytes * h;
  // With no older frame, or a newest frame too short for w x h, the copy is returned untouched.
  if (ring.size() == 1 || bytes == 0 || newest.size() < bytes) return out;

  // The frame `m` steps older than the newest, or null when it is too short to read.
  const std::size_t len = ring.size();
  std::vector<const std::uint8_t*> older(len, nullptr);
  for (std::size_t m = 0; m < len; ++m) {
    const Frame& f = ring[len - 1 - m];
    if (f.size() >= bytes) older[m] = f.data();
  }
  const float s = static_cast<float>(std::max(span, 1u));
  // For span 10 and t 0.5 the delay is 5; with only 3 frames in the ring it is cut to 2.
  const auto delay = [&](float t) -> std::size_t {
    if (invert) t = 1.0f - t;
    const std::size_t k = sat_cast<std::size_t>(std::round(t * s));  // NaN and negatives give 0
    return std::min(k, len - 1);
  };
  const Dir d = dir_of(dir);
  const float cx = static_cast<float>(w) / 2.0f;
  const float cy = static_cast<float>(h) / 2.0f;
  const float e = std::max(std::sqrt(cx * cx + cy * cy), 1.0f);
  // A width of 1 uses 1 here, so t is 0 rather than a division by zero.
  const float last_col = static_cast<float>(std::max(w, 2u) - 1);
  const float last_row = static_cast<float>(std::max(h, 2u) - 1);

  // Column delays are the same on every row, so they are worked out once.
  std::vector<std::size_t> column_delay;
  if (d == Dir::Columns) {
    column_delay.resize(w);
    for (std::uint32_t x = 0; x < w; ++x) column_delay[x] = delay(static_cast<float>(x) / last_col);
  }

  std::uint8_t* const dst = out.data();
  const std::uint8_t* const now = newest.data();
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, h, row_grain), [&](const tbb::blocked_range<std::uint32_t>& r) {
    for (std::uint32_t y = r.begin(); y != r.end(); ++y) {
      const std::size_t row = y * row_bytes;
      if (d == Dir::Rows) {
        const std::size_t m = delay(static_cast<float>(y) / last_row);
        if (m > 0 && older[m] != nullptr) std::memcpy(dst + row, older[m] + row, row_bytes);
        continue;
      }
      const float dy = static_cast<float>(y) - cy;
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::size_t at = row + std::size_t{x} * 3;
        std::size_t m = 0;
        if (d == Dir::Columns) {
          m = column_delay[x];
        } else if (d == Dir::Radial) {
          const float dx = static_cast<float>(x) - cx;
          m = delay(std::min(std::sqrt(dy * dy + dx * dx) / e, 1.0f));
        } else {
          // Luma is read from the newest frame, not from out, so pixels already replaced do not
          // change later delays; black gives t 1 and the full span.
          const float luma = 0.2126f * static_cast<float>(now[at]) + 0.7152f * static_cast<float>(now[at + 1]) +
                             0.0722f * static_cast<float>(now[at + 2]);
          m = delay(1.0f - luma / 255.0f);
        }
        if (m > 0 && older[m] != nullptr) std::memcpy(dst + at, older[m] + at, 3);
      }
    }
  });
  return out;
}

}  // namespace quorvane_core::slit
