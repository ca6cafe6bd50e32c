#pragma once
// The tone-curve editor: a plot of the image's tone curve through its control points
// (input tone across, output tone up, both 0..1), on which the user drags points, adds
// one with a double click and removes an inner point by dragging it off the plot. The
// geometry and the edits are plain functions over the point list; `curve_editor` draws
// the plot and feeds them the pointer.
#include <imgui.h>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "app/ui/widgets/ui.h"

namespace quorvane::curve {

using Point = std::array<float, 2>;  // (input, output), each 0..1

// The plot on the screen, in points.
struct Box {
  float left = 0.0f;
  float top = 0.0f;
  float width = 1.0f;
  float height = 1.0f;
  float right() const { return left + width; }
  float bottom() const { return top + height; }
};

inline constexpr float max_width = 290.0f;      // the plot's widest
inline constexpr float pick_radius = 10.0f;     // a press picks a point nearer than this
inline constexpr float removal_margin = 20.0f;  // released farther above or below the plot: removed
inline constexpr float neighbour_gap = 0.01f;   // an inner point stays this far inside its neighbours

// Where point `p` is drawn: (left + width x, bottom - height y).
ImVec2 to_screen(const Box& box, Point p);

// A list of fewer than two points becomes the identity [(0, 0), (1, 1)]; true then.
bool ensure_points(std::vector<Point>& points);

// The point a press at `at` takes hold of: the nearest one on the screen closer than
// pick_radius, the lower index among equally near ones; nothing when none is that close.
std::optional<std::size_t> pick(std::span<const Point> points, const Box& box, ImVec2 at);

// Moves point `i` under the pointer at `at`: the output from the height, clamped to
// 0..1; the first point stays at input 0, the last at input 1, an inner point between
// its neighbours' inputs with neighbour_gap to spare. False, and nothing moves, when `i`
// is not an index of the list.
bool drag_to(std::vector<Point>& points, std::size_t i, const Box& box, ImVec2 at);

// Releases point `i` at `at`: an inner point released more than removal_margin above or
// below the plot is removed (true); end points and out-of-range indexes never are.
bool release(std::vector<Point>& points, std::size_t i, const Box& box, ImVec2 at);

// A double click at `at` adds the point under it, clamped to the plot, before the first
// point of greater input (before the last point when there is none), never before the
// first point. The index it went to.
std::size_t insert_at(std::vector<Point>& points, const Box& box, ImVec2 at);

// The plot at the cursor, min(available width, max_width) x `height` points: the field
// colour, a 4 x 4 grid, the outline, the curve as the renderer samples it and a handle
// per point, the held one in the accent. Presses, drags, releases and double clicks
// edit `points` in place; the point held lives in the toolkit's memory under
// "curve-drag" between frames. True when the list changed this frame, which is every
// frame while a point is held.
bool curve_editor(const widgets::Ui& ui, const widgets::ThemePalette& palette, std::vector<Point>& points,
                  float height);

}  // namespace quorvane::curve
