/*
 * Backs the tone-curve editor: free functions convert between plot values and screen points and
 * edit the point list, and curve_editor calls them each frame from the toolkit's item state. A
 * press picks or inserts a point, and the held index is kept in the toolkit's state storage so
 * that later frames keep dragging it. On release the held point may be removed, and the stored
 * index is then reset. The plot is drawn from the list as edited this frame, the curve from the
 * renderer's lookup table.
 */
#include "app/ui/curve_editor.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/ui/widgets/ui.h"
#include "core/curve.h"

namespace quorvane::curve {
namespace {

using shell::Slot;

// Samples drawn of the curve; the polyline runs from sample 0 at the plot's left edge to sample
// 127 at its right.
constexpr std::size_t lut_size = 128;
constexpr float handle_side = 7.0f;
// "curve-drag" holds the index of the point held, or this while a press holds none.
constexpr int held_nothing = -1;
// ... and this when no press is going on.
constexpr int no_drag = -2;

float input_at(const Box& box, float x) { return std::clamp((x - box.left) / box.width, 0.0f, 1.0f); }
// Screen y grows downward, so the output is measured up from the bottom edge: with top 50 and
// height 100, y 75 gives 0.25.
float output_at(const Box& box, float y) { return std::clamp((box.bottom() - y) / box.height, 0.0f, 1.0f); }

}  // namespace

ImVec2 to_screen(const Box& box, Point p) {
  return ImVec2(box.left + box.width * p[0], box.bottom() - box.height * p[1]);
}

bool ensure_points(std::vector<Point>& points) {
  if (points.size() >= 2) return false;
  points = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  return true;
}

std::optional<std::size_t> pick(std::span<const Point> points, const Box& box, ImVec2 at) {
  std::optional<std::size_t> best;
  // Starting at pick_radius rather than at infinity means only a point strictly nearer than it can
  // win.
  float best_d = pick_radius;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const ImVec2 s = to_screen(box, points[i]);
    const float d = std::hypot(s.x - at.x, s.y - at.y);
    if (d < best_d) {  // strictly nearer: the lower index keeps a tie
      best_d = d;
      best = i;
    }
  }
  return best;
}

bool drag_to(std::vector<Point>& points, std::size_t i, const Box& box, ImVec2 at) {
  if (i >= points.size()) return false;
  const float y = output_at(box, at.y);
  const std::size_t last = points.size() - 1;
  if (i == 0) {
    points[i] = {0.0f, y};
  } else if (i == last) {
    points[i] = {1.0f, y};
  } else {
    // Example: neighbours at inputs 0.30 and 0.50 keep the point within 0.31..0.49; at 0.30 and
    // 0.305 the bounds come out as 0.31 and 0.295, which min and max put back in order.
    const float a = points[i - 1][0] + neighbour_gap;
    const float b = points[i + 1][0] - neighbour_gap;
    // Neighbours closer than twice the gap, or out of order, never invert the interval.
    points[i] = {std::clamp(input_at(box, at.x), std::min(a, b), std::max(a, b)), y};
  }
  return true;
}

bool release(std::vector<Point>& points, std::size_t i, const Box& box, ImVec2 at) {
  if (i == 0 || i + 1 >= points.size()) return false;
  // Only the height decides, so a release far to one side but level with the plot keeps the point;
  // with top 50 and height 100, y below 30 or above 170 removes it.
  if (!(at.y < box.top - removal_margin || at.y > box.bottom() + removal_margin)) return false;
  points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
  return true;
}

std::size_t insert_at(std::vector<Point>& points, const Box& box, ImVec2 at) {
  const Point p{input_at(box, at.x), output_at(box, at.y)};
  const auto after = std::find_if(points.begin(), points.end(), [&](const Point& q) { return q[0] > p[0]; });
  // Example with inputs 0, 0.5 and 1: a click at input 0.7 meets 1 as the first greater input and
  // goes to index 2; at input 1 nothing is greater, so it goes before the last point, also index
  // 2.
  std::size_t index = after == points.end() ? (points.empty() ? 0 : points.size() - 1)
                                            : static_cast<std::size_t>(after - points.begin());
  // Index 0 is lifted to 1 so a click at input 0 lands after the first point; the upper clamp then
  // handles short lists: one point gives index 1, an empty list 0.
  index = std::max<std::size_t>(index, 1);
  index = std::min(index, points.size());
  points.insert(points.begin() + static_cast<std::ptrdiff_t>(index), p);
  return index;
}

bool curve_editor(const widgets::Ui&, const widgets::ThemePalette& palette, std::vector<Point>& points,
                  float height) {
  // Repairing a short list counts as a change, so the caller sees the identity curve it did not
  // have before.
  bool changed = ensure_points(points);
  // The width and height are kept at least 1 so input_at and output_at never divide by zero.
  const float width = std::max(std::min(ImGui::GetContentRegionAvail().x, max_width), 1.0f);
  ImGui::InvisibleButton("##curve", ImVec2(width, std::max(height, 1.0f)));
  widgets::name_item("curve");
  const ImVec2 min = ImGui::GetItemRectMin();
  const Box box{min.x, min.y, width, std::max(height, 1.0f)};

  ImGuiStorage& memory = *ImGui::GetStateStorage();
  const ImGuiID drag_key = ImGui::GetID("curve-drag");
  // Read before this frame's press is handled, so the handle highlight follows the hold as it
  // stood at the start of the frame.
  const int held_before = memory.GetInt(drag_key, no_drag);
  const ImGuiIO& io = ImGui::GetIO();
  // Without a valid pointer position, no pick, insert, drag or removal takes place this frame.
  const bool pointer = ImGui::IsMousePosValid();
  const ImVec2 at = io.MousePos;

  if (pointer && ImGui::IsItemActivated()) {
    if (io.MouseDoubleClicked[ImGuiMouseButton_Left]) {
      // The second press of a double click adds a point and holds none, so the new
      // point is not dragged by the press that made it.
      insert_at(points, box, at);
      memory.SetInt(drag_key, held_nothing);
      changed = true;
    } else {
      const auto held = pick(points, box, at);
      memory.SetInt(drag_key, held ? static_cast<int>(*held) : held_nothing);
    }
  }
  const int held = memory.GetInt(drag_key, no_drag);
  // This also runs on the press frame, so a picked point jumps under the pointer at once; drag_to
  // returns true for any valid index, which marks every held frame as changed.
  if (pointer && ImGui::IsItemActive() && held >= 0)
    changed |= drag_to(points, static_cast<std::size_t>(held), box, at);
  if (ImGui::IsItemDeactivated()) {
    if (pointer && held >= 0) changed |= release(points, static_cast<std::size_t>(held), box, at);
    // The reset happens even when the pointer is invalid, so the next press starts from no_drag.
    memory.SetInt(drag_key, no_drag);
  }

  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 max(box.right(), box.bottom());
  dl.AddRectFilled(min, max, palette.im(Slot::Field));
  const ImU32 grid = palette.im(Slot::Edge);
  for (int k = 1; k <= 3; ++k) {
    // The three inner grid lines sit at the quarters, floored to whole points and drawn as
    // one-point-wide rectangles.
    const float x = std::floor(box.left + box.width * static_cast<float>(k) / 4.0f);
    const float y = std::floor(box.top + box.height * static_cast<float>(k) / 4.0f);
    dl.AddRectFilled(ImVec2(x, box.top), ImVec2(x + 1.0f, box.bottom()), grid);
    dl.AddRectFilled(ImVec2(box.left, y), ImVec2(box.right(), y + 1.0f), grid);
  }
  widgets::inner_outline(dl, min, max, palette.im(Slot::Border));

  const std::vector<std::uint8_t> table = quorvane_core::curve::curve_lut(points, lut_size);
  std::array<ImVec2, lut_size> line;
  // The loop is bounded by both sizes, so a shorter table draws only the samples it has.
  for (std::size_t i = 0; i < lut_size && i < table.size(); ++i) {
    line[i] = ImVec2(box.left + box.width * static_cast<float>(i) / static_cast<float>(lut_size - 1),
                     box.bottom() - box.height * static_cast<float>(table[i]) / 255.0f);
  }
  dl.AddPolyline(line.data(), static_cast<int>(std::min(table.size(), lut_size)), palette.im(Slot::Accent),
                 ImDrawFlags_None, 1.5f);

  for (std::size_t i = 0; i < points.size(); ++i) {
    const ImVec2 c = to_screen(box, points[i]);
    const float r = handle_side * 0.5f;
    const bool lit = held_before >= 0 && static_cast<std::size_t>(held_before) == i;
    dl.AddRectFilled(ImVec2(c.x - r, c.y - r), ImVec2(c.x + r, c.y + r),
                     palette.im(lit ? Slot::Accent : Slot::StrongText));
  }
  return changed;
}

}  // namespace quorvane::curve
