/*
 * Draws each bar and chip layout straight onto the window's draw list, with clickable areas from
 * `sense` whose IDs are the item index under a scope pushed per widget, then a Dummy over the
 * whole so the caller's layout moves past it. Labels are shaped into galleys, fitted to their room
 * with an ellipsis, clipped to their rectangle, centred and given a tooltip on hover. Tab segments
 * and grid chips are matched by value, row chips by index.
 */
#include "app/ui/widgets/bars.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/ui/widgets/text.h"
#include "core/unicode.h"

namespace quorvane::widgets {

using shell::Slot;
using quorvane_core::unicode::to_upper;

namespace {

constexpr float bar_height = 32.0f;
// The least room between a chip's or segment's label and its sides; a label that
// needs more in a fixed width ends with an ellipsis.
constexpr float chip_label_inset = 4.0f;
// Room on each side of a tab segment's or row chip's label before it is fitted; the grid uses
// chip_label_inset instead.
constexpr float label_inset = 4.0f;

}  // namespace

bool segmented_bar(const Ui& ui, const ThemePalette& palette, std::span<const ComboOption> items, std::string& value) {
  // At least 1, so an exhausted region still gives a positive bar and segment width.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // The dark fill goes down first, so the selected segment's panel fill, labels and dividers all
  // lie over it.
  dl.AddRectFilled(origin, ImVec2(origin.x + width, origin.y + bar_height), tab_bar_fill);
  // With no items only the empty fill shows, and the Dummy still reserves the bar's space.
  if (items.empty()) {
    ImGui::Dummy(ImVec2(width, bar_height));
    return false;
  }
  // Example: a 300 pt bar with three items gives 100 pt segments at origin.x, +100 and +200; x0
  // stays fractional so the segments cover the width exactly.
  const float seg = width / static_cast<float>(items.size());
  std::optional<std::size_t> picked;
  ImGui::PushID("segments");
  for (std::size_t i = 0; i < items.size(); ++i) {
    const float x0 = origin.x + seg * static_cast<float>(i);
    const Response r = sense(ImGui::GetCurrentWindow()->GetID(static_cast<int>(i)), ImVec2(x0, origin.y),
                             ImVec2(x0 + seg, origin.y + bar_height));
    // Every segment whose value matches is highlighted; none is if nothing matches.
    const bool selected = items[i].value == value;
    if (selected) {
      dl.AddRectFilled(r.min, r.max, palette.im(Slot::Panel));
      // The accent stripe is 2 pt high, from 1 to 3 pt below the segment's top.
      dl.AddRectFilled(ImVec2(r.min.x, r.min.y + 1.0f), ImVec2(r.max.x, r.min.y + 3.0f), palette.im(Slot::Accent));
    }
    // The label is uppercased, drawn in strong ink when selected or hovered, and fitted to the
    // segment less an inset on each side, never below 1.
    const Galley g = text_galley(ui, to_upper(items[i].label), {Family::Mono, 11.0f},
                                 palette.im(selected || r.hovered ? Slot::StrongText : Slot::Text), label_spacing)
                         .fitted(std::max(seg - 2.0f * label_inset, 1.0f));
    dl.PushClipRect(r.min, r.max, true);
    g.paint_centred(dl, ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f));
    dl.PopClipRect();
    g.tooltip_when(r.hovered);
    // Dividers go only at the left edge of each segment after the first, rounded to a whole
    // coordinate so the 1 pt line stays sharp.
    if (i > 0) {
      const float x = std::round(x0);
      dl.AddRectFilled(ImVec2(x, r.min.y), ImVec2(x + 1.0f, r.max.y), palette.im(Slot::Edge));
    }
    // The click is only remembered: `value` changes after the loop, so every segment of this frame
    // compares with the same old value.
    if (r.clicked && !selected) picked = i;
  }
  ImGui::PopID();
  // The 1 pt bottom edge is drawn last, over every segment's fill, within the 32 pt height.
  dl.AddRectFilled(ImVec2(origin.x, origin.y + bar_height - 1.0f), ImVec2(origin.x + width, origin.y + bar_height),
                   palette.im(Slot::Edge));
  // the bar as a whole is the last item, for the caller's layout and queries
  ImGui::Dummy(ImVec2(width, bar_height));
  if (!picked) return false;
  value = items[*picked].value;
  return true;
}

// Example: height 24 gives 10 pt; 28 or 32 gives 11.
float chip_text_pt(float height) { return height < 28.0f ? 10.0f : 11.0f; }

std::optional<std::size_t> chip_row(const Ui& ui, const ThemePalette& palette, std::span<const std::string> labels,
                                    std::size_t selected, std::optional<float> chip_width, float height) {
  const float size_pt = chip_text_pt(height);
  std::vector<std::string> caps;
  std::vector<float> widths;
  // Starts at 2 for the 1 pt margin on each side that the row's outline encloses; x starts 1 pt in
  // for the same reason.
  float total = 2.0f;
  for (const std::string& l : labels) {
    caps.push_back(to_upper(l));
    // Without a fixed width a chip is its uppercase label's measured width plus 24: a label 40 pt
    // wide makes a 64 pt chip, so only fixed widths ever shorten a label. The ink 0 only measures.
    const float w = chip_width ? *chip_width
                               : text_galley(ui, caps.back(), {Family::Mono, size_pt}, 0, label_spacing).size.x + 24.0f;
    widths.push_back(w);
    total += w;
  }
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  std::optional<std::size_t> clicked;
  float x = origin.x + 1.0f;
  ImGui::PushID("chips");
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // Chips keep a 1 pt margin top and bottom; flooring the bottom at 1 below keeps a tiny height
    // from putting it above the top.
    const Response r = sense(ImGui::GetCurrentWindow()->GetID(static_cast<int>(i)), ImVec2(x, origin.y + 1.0f),
                             ImVec2(x + widths[i], origin.y + std::max(height - 1.0f, 1.0f)));
    // An out-of-range `selected` leaves every chip unselected.
    const bool is_selected = i == selected;
    ImU32 ink = palette.im(Slot::Text);
    Family family = Family::Mono;
    if (is_selected) {
      dl.AddRectFilled(r.min, r.max, palette.im(Slot::Accent));
      ink = dark_ink;
      family = Family::MonoBold;
    } else if (r.hovered) {
      dl.AddRectFilled(r.min, r.max, palette.im(Slot::Field));
      ink = palette.im(Slot::StrongText);
    }
    // Ink and family chosen above go into the galley, so a selected chip's label is bold and dark
    // on the accent.
    const Galley g = text_galley(ui, caps[i], {family, size_pt}, ink, label_spacing)
                         .fitted(std::max(widths[i] - 2.0f * label_inset, 1.0f));
    dl.PushClipRect(r.min, r.max, true);
    g.paint_centred(dl, ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f));
    dl.PopClipRect();
    g.tooltip_when(r.hovered);
    // A 1 pt separator on each chip's right edge except the last, whose edge the outline draws.
    if (i + 1 < labels.size())
      dl.AddRectFilled(ImVec2(r.max.x - 1.0f, r.min.y), ImVec2(r.max.x, r.max.y), palette.im(Slot::Border));
    // A click on the selected chip returns nothing, so callers see only changes.
    if (r.clicked && !is_selected) clicked = i;
    x += widths[i];
  }
  ImGui::PopID();
  inner_outline(dl, origin, ImVec2(origin.x + total, origin.y + height), palette.im(Slot::Border));
  // Reserves the row's total width, margins included, whatever the available width.
  ImGui::Dummy(ImVec2(total, height));
  return clicked;
}

std::optional<std::string> chip_grid(const Ui& ui, const ThemePalette& palette, std::span<const ComboOption> items,
                                     std::string_view current) {
  constexpr float gap = 4.0f;
  constexpr float chip_height = 24.0f;
  constexpr float text_pt = 10.5f;
  const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // Three chips and two 4 pt gaps fill the width: 308 pt available gives chips (308 − 8) / 3 = 100
  // pt wide, at 0, 104 and 208, the last ending at 308.
  const float chip_w = std::max((avail - 8.0f) / 3.0f, 1.0f);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 pad = ImGui::GetStyle().FramePadding;

  // Lay the chips out first, left to right, a chip that does not fit in what is left
  // of a line starting the next one.
  std::vector<Galley> labels;
  std::vector<ImVec2> mins;
  std::vector<ImVec2> maxs;
  float x = 0.0f;
  float y = 0.0f;
  float bottom = 0.0f;
  for (const ComboOption& item : items) {
    const bool is_current = item.value == current;
    // The colour is fixed into the galley here, so the current chip's label is measured and
    // painted in dark ink; labels keep their case and get no extra spacing.
    labels.push_back(text_galley(ui, item.label, {Family::Proportional, text_pt},
                                 is_current ? dark_ink : palette.im(Slot::Text), 0.0f));
    // a chip widens only for a label that does not fit in its width with a little room
    const ImVec2 size(std::max(chip_w, labels.back().size.x + 2.0f * chip_label_inset),
                      std::max(chip_height, labels.back().size.y + 2.0f * pad.y));
    // A line breaks only when something is already on it, so a chip wider than the whole width
    // takes a line of its own; the 0.5 lets the third 100 pt chip ending at 308 fit despite
    // rounding.
    if (x > 0.0f && x + size.x > avail + 0.5f) {
      x = 0.0f;
      // The next line starts a gap below the lowest chip laid so far.
      y = bottom + gap;
    }
    mins.emplace_back(origin.x + x, origin.y + y);
    maxs.emplace_back(origin.x + x + size.x, origin.y + y + size.y);
    x += size.x + gap;
    bottom = std::max(bottom, y + size.y);
  }
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  std::optional<std::string> clicked;
  ImGui::PushID("chip-grid");
  // Second pass: sensing and drawing happen only once every chip's place is known.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool is_current = items[i].value == current;
    const Response r = sense(ImGui::GetCurrentWindow()->GetID(static_cast<int>(i)), mins[i], maxs[i]);
    dl.AddRectFilled(r.min, r.max, palette.im(is_current ? Slot::Accent : Slot::Background));
    inner_outline(dl, r.min, r.max, palette.im(is_current ? Slot::Accent : Slot::Border));
    dl.PushClipRect(r.min, r.max, true);
    labels[i].paint_centred(dl, ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f));
    dl.PopClipRect();
    // Unlike the bar and the row, a click on the current chip is reported too.
    if (r.clicked) clicked = items[i].value;
  }
  ImGui::PopID();
  // Reserves the full width and the laid-out height; no items gives height 0.
  ImGui::Dummy(ImVec2(avail, bottom));
  return clicked;
}

void progress_bar(const Ui& ui, const ThemePalette& palette, float fraction) {
  (void)ui;
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // The Dummy comes after reading the cursor, so `o` is the top of the reserved 3 pt slot.
  ImGui::Dummy(ImVec2(width, 3.0f));
  // The NaN test comes first because std::clamp passes NaN through, every comparison with it being
  // false.
  const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(o, ImVec2(o.x + width, o.y + 3.0f), palette.im(Slot::Track));
  // The accent goes only over a positive fraction: 0.5 on a 200 pt bar fills the first 100 pt.
  if (f > 0.0f) dl.AddRectFilled(o, ImVec2(o.x + f * width, o.y + 3.0f), palette.im(Slot::Accent));
}

}  // namespace quorvane::widgets
