#pragma once
// The program's mark: a dark rounded tile with a green stroke slanting down to the
// left, broken at the middle line. Drawn in the header bar and the about window.
#include <imgui.h>

#include <array>
#include <optional>

namespace quorvane::widgets {

// The tile's corner radius for a mark `width` points wide: round(12 x width / 64), at most 255.
float logo_corner_radius(float width);

// The two green quadrilaterals (lower stroke, upper stroke), corner by corner (top
// left, top right, bottom right, bottom left), for a mark drawn in a square whose
// top-left corner is `origin`, `width` points wide.
std::array<std::array<ImVec2, 4>, 2> logo_strokes(ImVec2 origin, float width);

// Draws the mark over the square `min`..`max`, with a 1 pt inner border in `border`
// when given.
void draw_logo(ImDrawList& painter, ImVec2 min, ImVec2 max, std::optional<ImU32> border);

}  // namespace quorvane::widgets
