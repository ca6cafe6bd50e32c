#include "app/ui/widgets/list_row.h"

#include <algorithm>

#include "app/ui/widgets/text.h"
#include "core/unicode.h"

namespace quorvane::widgets {

using shell::Slot;

bool thumbnail_row(const Ui& ui, const ThemePalette& palette, std::optional<ImTextureID> thumbnail,
                   std::string_view label, std::string_view caption, bool selected) {
  constexpr float row_height = 36.0f;
  const ImVec2 box(36.0f, 24.0f);
  constexpr float inset = 8.0f;
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const Response r = interact(ImGui::GetID(label.data(), label.data() + label.size()), ImVec2(width, row_height));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (selected || r.hovered) dl.AddRectFilled(r.min, r.max, palette.im(Slot::Raised));
  dl.AddRectFilled(ImVec2(r.min.x, r.max.y - 1.0f), r.max, palette.im(Slot::Separator));

  const float mid = (r.min.y + r.max.y) * 0.5f;
  const ImVec2 box_min(r.min.x + inset, mid - box.y * 0.5f);
  const ImVec2 box_max(box_min.x + box.x, box_min.y + box.y);
  dl.AddRectFilled(box_min, box_max, white);
  if (thumbnail) dl.AddImage(*thumbnail, box_min, box_max);
  // the outline sits just outside the box
  inner_outline(dl, ImVec2(box_min.x - 1.0f, box_min.y - 1.0f), ImVec2(box_max.x + 1.0f, box_max.y + 1.0f),
                palette.im(Slot::Track));

  const Galley cap = text_galley(ui, quorvane_core::unicode::to_upper(caption), {Family::Mono, 8.5f},
                                 palette.im(Slot::WeakText), label_spacing);
  const float cap_x = r.max.x - inset - cap.size.x;
  cap.paint(dl, ImVec2(cap_x, mid - cap.size.y * 0.5f));
  const Galley name = text_galley(ui, label, {Family::Proportional, 12.0f}, palette.im(Slot::StrongText), 0.0f);
  const float name_x = box_max.x + inset;
  // a long label stops short of the caption
  dl.PushClipRect(ImVec2(name_x, r.min.y), ImVec2(std::max(name_x, cap_x - inset), r.max.y), true);
  name.paint(dl, ImVec2(name_x, mid - name.size.y * 0.5f));
  dl.PopClipRect();
  return r.clicked;
}

}  // namespace quorvane::widgets
