/*
 * Draws a thumbnail list row, and works out which rows of a long list fall inside the current
 * window's clip rectangle. thumbnail_row claims its rectangle first, then paints in layers:
 * highlight, bottom separator, white box with thumbnail and outline, right-aligned caption, then
 * the label clipped short of the caption. RowsInView is built before a list's rows are drawn and
 * moves the cursor to the first row in view. close() is called after them and puts the cursor and
 * the window's content extent where drawing every row would have left them.
 */
#include "app/ui/widgets/list_row.h"

#include <algorithm>
#include <cmath>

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
  // The row's identifier is hashed from the label's bytes alone, so rows in one scope need
  // distinct labels.
  const Response r = interact(ImGui::GetID(label.data(), label.data() + label.size()), ImVec2(width, row_height));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (selected || r.hovered) dl.AddRectFilled(r.min, r.max, palette.im(Slot::Raised));
  // The separator is the row's bottom point, painted over the highlight so it stays visible on
  // selected rows.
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
  // The caption is placed before the label so that the label's clip can end `inset` points before
  // it.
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

RowsInView::RowsInView(std::size_t count, float height, float spacing)
    : top_left_(ImGui::GetCursorScreenPos()), count_(count), height_(height), pitch_(height + spacing) {
  const ImRect& clip = ImGui::GetCurrentWindow()->ClipRect;
  const float rows = static_cast<float>(count_);
  // The rows wholly above the view (their spacing aside), and those that start above
  // its bottom.
  const float above = clip.Min.y - top_left_.y - height_;
  const float before_bottom = clip.Max.y - top_left_.y;
  first_ = above < 0.0f ? 0 : static_cast<std::size_t>(std::min(std::floor(above / pitch_) + 1.0f, rows));
  end_ = before_bottom <= 0.0f ? 0 : static_cast<std::size_t>(std::min(std::ceil(before_bottom / pitch_), rows));
  // first_ never exceeds end_, so a loop from first() to end() is empty, not reversed.
  end_ = std::max(first_, end_);
  // The skipped rows above still take their room: the cursor lands where row first_ would start.
  ImGui::SetCursorScreenPos(ImVec2(top_left_.x, top_left_.y + static_cast<float>(first_) * pitch_));
}

void RowsInView::close() const {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // This bottom includes the spacing after the last row, as each row's pitch does.
  const float bottom = top_left_.y + static_cast<float>(count_) * pitch_;
  window->DC.CursorPos = ImVec2(top_left_.x, bottom);
  // The content reaches the last row's bottom, the spacing after it left out, as a
  // row drawn there would have it.
  if (count_ > 0) window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, bottom - (pitch_ - height_));
}

}  // namespace quorvane::widgets
