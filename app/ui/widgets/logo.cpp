/*
 * Draws the program's mark as a filled rounded tile, then an optional outline, then two green
 * quadrilaterals. Their corners come from fixed design points, mapped onto a 64-unit grid and
 * scaled by width / 64.
 */
#include "app/ui/widgets/logo.h"

#include <algorithm>
#include <cmath>

#include "app/ui/widgets/ui.h"

namespace quorvane::widgets {

namespace {

// The mark's design points, and how they map onto its 64 x 64 grid.
const ImVec2 design_origin(84.54f, 0.76f);
// A design point p maps to (p - design_origin) × design_scale + grid_offset on the grid, so
// design_origin itself lands on (20.55, 9.0).
constexpr float design_scale = 0.8752f;
const ImVec2 grid_offset(20.55f, 9.0f);
const std::array<std::array<ImVec2, 4>, 2> design = {{
    {{{91.38f, 27.04f}, {97.62f, 27.04f}, {91.16f, 53.32f}, {84.54f, 53.32f}}},
    {{{104.46f, 0.76f}, {110.71f, 0.76f}, {104.25f, 27.04f}, {97.62f, 27.04f}}},
}};

}  // namespace

float logo_corner_radius(float width) { return std::min(std::round(12.0f * width / 64.0f), 255.0f); }

std::array<std::array<ImVec2, 4>, 2> logo_strokes(ImVec2 origin, float width) {
  // s turns grid units into points; a 20 point mark gives s = 0.3125.
  const float s = width / 64.0f;
  std::array<std::array<ImVec2, 4>, 2> out{};
  for (std::size_t q = 0; q < design.size(); ++q) {
    for (std::size_t i = 0; i < 4; ++i) {
      const ImVec2 p = design[q][i];
      out[q][i] = ImVec2(origin.x + ((p.x - design_origin.x) * design_scale + grid_offset.x) * s,
                         origin.y + ((p.y - design_origin.y) * design_scale + grid_offset.y) * s);
    }
  }
  return out;
}

void draw_logo(ImDrawList& painter, ImVec2 min, ImVec2 max, std::optional<ImU32> border) {
  const float width = max.x - min.x;
  const float radius = logo_corner_radius(width);
  painter.AddRectFilled(min, max, dark_ink, radius);
  // The outline is drawn over the fill, and the strokes come last so that neither covers them.
  if (border) painter.AddRect(min, max, *border, radius, 0, 1.0f);
  for (const auto& quad : logo_strokes(min, width))
    painter.AddQuadFilled(quad[0], quad[1], quad[2], quad[3], logo_green);
}

}  // namespace quorvane::widgets
