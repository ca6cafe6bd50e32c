/*
 * Splits the window into rectangles by cutting strips off one shrinking free rectangle. Each
 * take_* helper clamps the requested size to what is left, returns the strip and shrinks `free` in
 * place. So the order of calls in frame_layout decides which regions keep their size when the
 * window is small. The canvas is then cut from the central panel by the same helpers.
 */
#include "app/ui/layout.h"

#include <algorithm>

namespace quorvane::ui {
namespace {

// Cuts a strip of `size` points (at most what is left) off one side of `free`.
Rect take_top(Rect& free, float size) {
  // Clamping to 0..free.h keeps an oversized or negative request from leaving a negative height;
  // e.g. asking 50 with 30 left gives a 30-point strip and leaves 0.
  const float h = std::clamp(size, 0.0f, free.h);
  const Rect strip{free.x, free.y, free.w, h};
  free.y += h;
  free.h -= h;
  return strip;
}

Rect take_bottom(Rect& free, float size) {
  const float h = std::clamp(size, 0.0f, free.h);
  free.h -= h;
  return {free.x, free.y + free.h, free.w, h};
}

Rect take_left(Rect& free, float size) {
  const float w = std::clamp(size, 0.0f, free.w);
  const Rect strip{free.x, free.y, w, free.h};
  free.x += w;
  free.w -= w;
  return strip;
}

Rect take_right(Rect& free, float size) {
  const float w = std::clamp(size, 0.0f, free.w);
  free.w -= w;
  return {free.x + free.w, free.y, w, free.h};
}

}  // namespace

float timeline_height(bool open, std::size_t tracks) {
  if (!open) return 40.0f;
  // Example: 3 tracks give 218 + 3 × 44 = 350 points; 8 tracks are capped at five, giving 438.
  return 218.0f + 44.0f * static_cast<float>(std::min<std::size_t>(tracks, 5));
}

FrameLayout frame_layout(const LayoutInput& in) {
  Rect free{0.0f, 0.0f, std::max(in.width, 0.0f), std::max(in.height, 0.0f)};
  FrameLayout out;
  out.header = take_top(free, header_height);
  out.tabs = take_top(free, tabs_height);
  out.toolbar = take_top(free, toolbar_height);
  out.status = take_bottom(free, status_height);
  if (in.left) out.left = take_left(free, side_panel_width);
  if (in.right) out.right = take_right(free, side_panel_width);
  if (in.timeline) {
    // The gap below the timeline belongs to its strip.
    Rect strip = take_bottom(free, *in.timeline + timeline_gap);
    out.timeline = take_top(strip, *in.timeline);
  }
  out.central = free;
  // The side margin is dropped next to a shown panel and kept where the panel is hidden; the top
  // and bottom margins always apply.
  const float left = in.left ? 0.0f : central_margin;
  const float right = in.right ? 0.0f : central_margin;
  Rect canvas = free;
  take_top(canvas, central_margin);
  take_bottom(canvas, central_margin);
  take_left(canvas, left);
  take_right(canvas, right);
  out.canvas = canvas;
  return out;
}

}  // namespace quorvane::ui
