/*
 * Shared building blocks of the side panels: parameter rows with an animation marker, section
 * titles and separators, combos, rows of buttons that wrap, equal columns, text fields and the
 * frame of a side panel. They draw with Dear ImGui at the current cursor and report edits through
 * return values or references, leaving the caller to act. Some reach into imgui_internal window
 * state (WorkRect, ContentRegionRect, the DC cursor) to narrow the width a column's widgets see or
 * to draw across the window's clip, restoring or bounding each change within the call.
 * side_panel_begin must be followed by side_panel_end, since it leaves a child window, a group and
 * a style var open.
 */
#include "app/ui/panels.h"

#include <imgui_internal.h>

#include <algorithm>

#include "app/ui/widgets/bars.h"
#include "app/ui/widgets/ui.h"
#include "app/ui/widgets/text.h"
#include "core/pattern_mode.h"
#include "core/unicode.h"

namespace quorvane::panels {

using shell::Family;
using shell::Slot;
using widgets::Galley;
using widgets::text_galley;

float animation_end(float value, float min, float max) {
  // The track spans a quarter of the range upward when that stays in bounds, else downward,
  // floored at min; e.g. in 0..100, 30 ends at 55 and 90 ends at 65.
  const float r = (max - min) * 0.25f;
  return value + r <= max ? value + r : std::max(value - r, min);
}

bool is_animated(std::span<const AnimTrack> tracks, std::string_view id) {
  // A linear search by key; the tracks of one document are few.
  return std::any_of(tracks.begin(), tracks.end(), [id](const AnimTrack& t) { return t.key == id; });
}

void toggle_animation(std::vector<AnimTrack>& tracks, std::string_view id, std::string_view label, float value,
                      float min, float max) {
  // A second click on the same parameter removes every track with its key.
  if (is_animated(tracks, id)) {
    std::erase_if(tracks, [id](const AnimTrack& t) { return t.key == id; });
    return;
  }
  // A new track runs from the current value to animation_end's value and keeps the label shown in
  // the timeline.
  tracks.push_back({std::string(id), std::string(label), value, animation_end(value, min, max)});
}

std::string_view mode_label(std::string_view mode) {
  using quorvane_core::params::PatternMode;
  // Reaction-diffusion and any unknown mode name both fall through to "RD".
  switch (quorvane_core::params::pattern_mode(mode)) {
    case PatternMode::Am:
      return "AM";
    case PatternMode::Lines:
      return "Lines";
    case PatternMode::Rocker:
      return "Rocker";
    case PatternMode::Flow:
      return "Flow";
    case PatternMode::Spirals:
      return "Spiral";
    case PatternMode::BlueNoise:
      return "Blue";
    case PatternMode::ErrorDiffusion:
      return "ED";
    case PatternMode::Custom:
      return "Custom";
    case PatternMode::ReactionDiffusion:
    case PatternMode::Unknown:
      break;
  }
  return "RD";
}

bool param_row(const Ui& ui, const ThemePalette& palette, const shell::I18n& texts, std::vector<AnimTrack>& tracks,
               std::string_view id, std::string_view label, float& value, float min, float max, double step,
               std::string_view unit, float default_value) {
  // The marker's hit area is a 14 by 34 column left of the slider; the diamond is centred in its
  // width.
  const ImVec2 marker(14.0f, 34.0f);
  constexpr float diamond_y = 9.0f;  // level with the middle of the slider's label row
  constexpr float diamond_r = 5.0f;
  const bool animated = is_animated(tracks, id);

  // The parameter's ID scopes the "animate" marker and the slider, so rows with different ids
  // never clash.
  ImGui::PushID(id.data(), id.data() + id.size());
  // Six points between marker and slider; the vertical spacing is kept.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
  const widgets::Response m = widgets::interact(ImGui::GetID("animate"), marker);
  const ImVec2 c((m.min.x + m.max.x) * 0.5f, m.min.y + diamond_y);
  const ImVec2 top(c.x, c.y - diamond_r), right(c.x + diamond_r, c.y), bottom(c.x, c.y + diamond_r),
      left(c.x - diamond_r, c.y);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  // A filled accent diamond marks an animated parameter; otherwise an outline, accent while
  // hovered and faint otherwise.
  if (animated) {
    dl.AddQuadFilled(top, right, bottom, left, palette.im(Slot::Accent));
  } else {
    dl.AddQuad(top, right, bottom, left, palette.im(m.hovered ? Slot::Accent : Slot::Faint), 1.0f);
  }
  if (m.hovered)
    ImGui::SetTooltip("%s", animated ? "◆ animé : clic pour arrêter" : "◆ animer ce réglage dans la timeline");
  ImGui::SameLine();
  bool changed = widgets::param_slider(ui, palette, texts, label, value, unit, min, max, step, default_value);
  ImGui::PopStyleVar();
  ImGui::PopID();

  // The toggle runs after the slider, so a track started this frame begins at the value any drag
  // this frame left; the click also counts as a change.
  if (m.clicked) {
    toggle_animation(tracks, id, label, value, min, max);
    changed = true;
  }
  return changed;
}

void subsection_title(const Ui& ui, const ThemePalette& palette, std::string_view title) {
  constexpr float size_pt = 10.5f;
  // Both galleys are measured first so one Dummy reserves the whole title; they are then painted
  // side by side from the saved position, the name upper-cased with letter spacing 1.6.
  const Galley slash = text_galley(ui, "/ ", {Family::Mono, size_pt}, palette.im(Slot::Accent), 0.0f);
  const Galley name =
      text_galley(ui, quorvane_core::unicode::to_upper(title), {Family::Mono, size_pt}, palette.im(Slot::Text), 1.6f);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(slash.size.x + name.size.x, std::max(slash.size.y, name.size.y)));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  slash.paint(dl, pos);
  name.paint(dl, ImVec2(pos.x + slash.size.x, pos.y));
}

namespace {
// The face's text starts this far in from the left edge and ends before the arrow's box.
constexpr float combo_text_inset = 6.0f;
constexpr float combo_arrow_box = 16.0f;
// The face's text: monospace 11 pt.
constexpr widgets::Font combo_face_font{Family::Mono, 11.0f};

// The row width a labelled combo decides its arrangement on: the window's width with its
// vertical scroll bar, so that a row never moves when a longer or shorter content elsewhere
// brings the bar or takes it away.
float steady_width(float width) {
  // E.g. width 300 in a window that may scroll but shows no bar now, with a 14-point bar, gives
  // 286; a window without a scroll bar keeps 300.
  const ImGuiWindow& window = *ImGui::GetCurrentWindow();
  const bool may_scroll = (window.Flags & ImGuiWindowFlags_NoScrollbar) == 0;
  return may_scroll && !window.ScrollbarY ? width - ImGui::GetStyle().ScrollbarSize : width;
}

float longest_label(const Ui& ui, std::span<const ComboOption> entries) {
  float longest = 0.0f;
  for (const ComboOption& e : entries)
    longest = std::max(longest, text_galley(ui, e.label, combo_face_font, 0, 0.0f).size.x);
  return longest;
}
}  // namespace

float combo_face_width(const Ui& ui, std::span<const ComboOption> entries) {
  // The width a face needs to show its longest entry whole: that entry plus 6 points of inset and
  // the 16-point arrow box.
  return longest_label(ui, entries) + combo_text_inset + combo_arrow_box;
}

void labelled_combo(const Ui& ui, const ThemePalette& palette, std::string_view label,
                    std::span<const ComboOption> entries, std::string& current, bool& changed, float group_label_w) {
  // The row takes all of the available width.
  labelled_combo_sized(ui, palette, label, entries, current, changed, ImGui::GetContentRegionAvail().x,
                       group_label_w);
}

float combo_label_width(const Ui& ui, std::string_view label) {
  // Uses the same face and size as combo_row's label, so callers can find the widest label of a
  // group and pass it as group_label_w.
  return text_galley(ui, label, {Family::Proportional, 12.0f}, 0, 0.0f).size.x;
}

namespace {
// labelled_combo_sized, giving where the face (the part that opens the list) landed.
ImRect combo_row(const Ui& ui, const ThemePalette& palette, std::string_view label,
                 std::span<const ComboOption> entries, std::string& current, bool& changed, float width,
                 float group_label_w) {
  constexpr float height = 28.0f;
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The face shows the text of the entry matching current.
  const std::string face(widgets::combo_face_text(entries, current));
  // IDs are scoped by the label; named_combo pushes its name on top for combos without a label.
  ImGui::PushID(label.data(), label.data() + label.size());
  if (!label.empty()) {
    const Galley g = text_galley(ui, label, {Family::Proportional, 12.0f}, palette.im(Slot::Text), 0.0f);
    // The label stands beside the face while the face keeps room for its longest entry;
    // otherwise it takes a line of its own above, and the face the whole width.
    const float longest =
        std::max(text_galley(ui, face, combo_face_font, 0, 0.0f).size.x, longest_label(ui, entries));
    // label_w only decides whether the face fits beside the label; the Dummy beside it reserves
    // the label's own width.
    const float label_w = std::max(g.size.x, group_label_w);
    // E.g. width 300 with a 14-point bar not yet shown, label 80 and spacing 8: 286 − 80 − 8 − 6 −
    // 16 = 176 points for the longest entry.
    const float beside =
        steady_width(width) - label_w - ImGui::GetStyle().ItemSpacing.x - combo_text_inset - combo_arrow_box;
    if (longest <= beside) {
      ImGui::Dummy(ImVec2(g.size.x, height));
      g.paint(*ImGui::GetWindowDrawList(), ImVec2(start.x, start.y + (height - g.size.y) * 0.5f));
      ImGui::SameLine();
    } else {
      ImGui::Dummy(g.size);
      g.paint(*ImGui::GetWindowDrawList(), start);
    }
  }
  const ImVec2 face_min = ImGui::GetCursorScreenPos();
  // The face runs from wherever the cursor landed to the row's right end, at least 1 point wide.
  const float face_w = std::max(start.x + width - face_min.x, 1.0f);
  const ImVec2 face_max(face_min.x + face_w, face_min.y + height);
  ImDrawList& parent = *ImGui::GetWindowDrawList();

  // One fill in every state; the outline is drawn below, by state.
  for (const ImGuiCol col : {ImGuiCol_FrameBg, ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_Button,
                             ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
    ImGui::PushStyleColor(col, palette.im(Slot::Field));
  ImGui::PushStyleColor(ImGuiCol_Text, palette.im(Slot::StrongText));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, (height - ImGui::GetFontSize()) * 0.5f));
  ImGui::SetNextItemWidth(face_w);
  widgets::log_item(ImGui::GetID("##combo"), face_min, face_max);
  // The face's text is painted below in its own font: a font pushed around BeginCombo
  // would be popped inside the pop-up window once it opens. Lists of up to 20 entries
  // open whole, without a scroll bar. The arrow is drawn below too, in a narrower box
  // than the toolkit's square one, so that long labels keep their room.
  const bool open = ImGui::BeginCombo("##combo", "", ImGuiComboFlags_HeightLarge | ImGuiComboFlags_NoArrowButton);
  // the face is the last item until the pop-up begins
  const bool hovered = !open && ImGui::IsItemHovered();
  const bool active = !open && ImGui::IsItemActive();
  // Seven colours were pushed: the six fills and the text.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(7);
  // Room for the text between the inset and the arrow box, at least 1 point.
  const float text_room = std::max(face_w - combo_text_inset - combo_arrow_box, 1.0f);
  const Galley shown =
      text_galley(ui, face, combo_face_font, palette.im(Slot::StrongText), 0.0f).fitted(text_room);
  const float text_x = face_min.x + combo_text_inset;
  // The clip keeps the painted text out of the arrow box as well.
  parent.PushClipRect(face_min, ImVec2(std::max(text_x + text_room, face_min.x), face_max.y), true);
  shown.paint(parent, ImVec2(text_x, face_min.y + (height - shown.size.y) * 0.5f));
  parent.PopClipRect();
  shown.tooltip_when(hovered);
  {
    // a downward triangle centred in the arrow box
    const float cx = face_max.x - combo_arrow_box * 0.5f - 1.0f;
    const float cy = (face_min.y + face_max.y) * 0.5f;
    constexpr float half_w = 5.0f;
    constexpr float half_h = 3.5f;
    parent.AddTriangleFilled(ImVec2(cx - half_w, cy - half_h), ImVec2(cx + half_w, cy - half_h),
                             ImVec2(cx, cy + half_h), palette.im(Slot::StrongText));
  }
  // Accent while the list is open or the face is held, border while hovered, track otherwise.
  const Slot outline = open || active ? Slot::Accent : hovered ? Slot::Border : Slot::Track;
  widgets::inner_outline(parent, face_min, face_max, palette.im(outline));

  if (open) {
    ImGui::PushFont(ui.font(Family::Proportional, 12.0f));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Picking the entry already selected reports no change; the selected entry takes default
      // focus so keyboard navigation starts there.
      const bool selected = entries[i].value == current;
      ImGui::PushID(static_cast<int>(i));
      const bool picked = ImGui::Selectable(entries[i].label.c_str(), selected);
      widgets::log_last_item();
      // Each option is named by its stored value.
      widgets::name_item("option:" + entries[i].value);
      if (picked && !selected) {
        current = entries[i].value;
        changed = true;
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::PopFont();
    ImGui::EndCombo();
  }
  ImGui::PopID();
  // The face's rectangle, for callers that name or place things by it.
  return ImRect(face_min, face_max);
}
}  // namespace

void labelled_combo_sized(const Ui& ui, const ThemePalette& palette, std::string_view label,
                          std::span<const ComboOption> entries, std::string& current, bool& changed, float width,
                          float group_label_w) {
  (void)combo_row(ui, palette, label, entries, current, changed, width, group_label_w);
}

void row_caption(const Ui& ui, const ThemePalette& palette, std::string_view text, float width, float height) {
  const Galley g = text_galley(ui, text, {Family::Proportional, 12.0f}, palette.im(Slot::Text), 0.0f);
  // A positive width is used as given, a negative one means all the available width, and zero
  // means the text's own width.
  const float w = width > 0.0f ? width : width < 0.0f ? ImGui::GetContentRegionAvail().x : g.size.x;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // The reserved width is at least 1 point; the text is centred vertically in height.
  ImGui::Dummy(ImVec2(std::max(w, 1.0f), height));
  g.paint(*ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + (height - g.size.y) * 0.5f));
}

bool named_combo(const Ui& ui, const ThemePalette& palette, std::string_view name, std::string_view label,
                 std::span<const ComboOption> entries, std::string& current) {
  bool changed = false;
  // Combos without a label are told apart by their names.
  ImGui::PushID(name.data(), name.data() + name.size());
  const ImRect face =
      combo_row(ui, palette, label, entries, current, changed, ImGui::GetContentRegionAvail().x, 0.0f);
  ImGui::PopID();
  // The face, not the row: a label on a line of its own above would take a click.
  widgets::name_rect(name, face.Min, face.Max);
  return changed;
}

// E.g. needed {50, 60, 200}, avail 300, gap 6: equal is (300 − 12) / 3 = 96 but 200 exceeds it.
// Line one takes 50 and 60 (116; adding 200 would need 322), part (300 − 6) / 2 = 147 fits both,
// so each is 147. Line two holds 200 alone and gets 300.
std::vector<float> column_widths(std::span<const float> needed, float avail, float gap) {
  const std::size_t n = needed.size();
  // Each width starts at 1; empty input gives an empty result.
  std::vector<float> out(n, 1.0f);
  if (n == 0) return out;
  const float equal = std::max((avail - gap * static_cast<float>(n - 1)) / static_cast<float>(n), 1.0f);
  if (std::all_of(needed.begin(), needed.end(), [&](float w) { return w <= equal; })) {
    std::fill(out.begin(), out.end(), equal);
    return out;
  }
  // Lines of as many buttons as fit at the width they need, in order; each line then
  // fills the whole width, in equal parts when they fit so.
  std::size_t first = 0;
  while (first < n) {
    std::size_t end = first + 1;
    float used = needed[first];
    while (end < n && used + gap + needed[end] <= avail) used += gap + needed[end++];
    const std::size_t k = end - first;
    const float gaps = gap * static_cast<float>(k - 1);
    const float part = std::max((avail - gaps) / static_cast<float>(k), 1.0f);
    const bool equal_parts = std::all_of(needed.begin() + first, needed.begin() + end, [&](float w) { return w <= part; });
    // E.g. a line {250, 40} at 300 and gap 6 uses 296; 250 exceeds the part of 147, so each gets 4
    // / 2 = 2 more: 252 and 42, which with the gap fill exactly 300. A lone button wider than
    // avail is cut to avail.
    const float extra = std::max(avail - used, 0.0f) / static_cast<float>(k);
    for (std::size_t i = first; i < end; ++i) out[i] = equal_parts ? part : std::min(needed[i] + extra, avail);
    first = end;
  }
  return out;
}

std::optional<std::size_t> columns_row(const Ui& ui, const ThemePalette& palette,
                                       std::span<const ColumnButton> entries, float height) {
  constexpr float gap = 6.0f;
  if (entries.empty()) return std::nullopt;
  const float avail = ImGui::GetContentRegionAvail().x;
  std::vector<float> widths;
  // Each button is measured by its label and accent, as card_button will draw it.
  for (const ColumnButton& e : entries) widths.push_back(widgets::card_label_width(ui, e.label, e.accent));
  const std::vector<float> laid = column_widths(widths, avail, gap);
  std::optional<std::size_t> clicked;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(gap, ImGui::GetStyle().ItemSpacing.y));
  float x = 0.0f;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // a button that does not fit after the previous one starts the next line
    if (i > 0 && x + laid[i] <= avail + 0.5f) ImGui::SameLine();
    if (i == 0 || x + laid[i] > avail + 0.5f) x = 0.0f;
    x += laid[i] + gap;
    ImGui::PushID(static_cast<int>(i));
    const ColumnButton& e = entries[i];
    // clicked holds the index of the last clicked button; each button's ID is its index.
    if (widgets::card_button(ui, palette, e.label, e.accent, e.enabled, laid[i], height).clicked) clicked = i;
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  return clicked;
}

void equal_columns(std::size_t count, float gap, const std::function<void(std::size_t)>& body) {
  if (count == 0) return;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float n = static_cast<float>(count);
  // E.g. 300 points for 2 columns with a 6-point gap gives 147 each; never less than 1.
  const float width = std::max((ImGui::GetContentRegionAvail().x - gap * (n - 1.0f)) / n, 1.0f);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // The available width is measured to the end of these two rectangles; each column
  // ends them at its own right edge while it draws.
  const ImRect work = window->WorkRect;
  const ImRect content = window->ContentRegionRect;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) ImGui::SameLine();
    const float x = start.x + (width + gap) * static_cast<float>(i);
    ImGui::SetCursorScreenPos(ImVec2(x, start.y));
    // The column's widgets see their available width end at the column's right edge.
    window->WorkRect.Max.x = window->ContentRegionRect.Max.x = x + width;
    ImGui::BeginGroup();
    body(i);
    ImGui::EndGroup();
    // Both rectangles are restored after each column, and so after the last, leaving the window as
    // it was.
    window->WorkRect = work;
    window->ContentRegionRect = content;
  }
}

TextFieldResponse text_field(const Ui& ui, const ThemePalette& palette, std::string& text, std::string_view hint,
                             float width, std::size_t limit) {
  (void)ui;
  // The field is 28 points high: the vertical padding centres one line of the current font in it.
  constexpr float height = 28.0f;
  ImGui::PushStyleColor(ImGuiCol_FrameBg, palette.im(Slot::Field));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, (height - ImGui::GetFontSize()) * 0.5f));
  ImGui::SetNextItemWidth(width);
  const std::string hint_text(hint);
  TextFieldResponse r;
  // A buffer of the limit's size, which the toolkit never grows.
  std::string buffer(quorvane_core::unicode::cut_utf8(text, limit));
  // limit + 1 bytes leave room for the terminator, so the field holds at most limit bytes; the
  // text is first cut to the limit by cut_utf8.
  buffer.resize(limit + 1, '\0');
  r.changed = ImGui::InputTextWithHint("##text", hint_text.c_str(), buffer.data(), buffer.size());
  // text is replaced only on a change, with the buffer's content up to its first NUL.
  if (r.changed) text.assign(buffer.c_str());
  widgets::log_last_item();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  // Popping the style adds no item, so these queries still refer to the text field.
  r.lost_focus = ImGui::IsItemDeactivated();
  r.active = ImGui::IsItemActive();
  const bool lit = r.active || ImGui::IsItemHovered();
  // The outline is drawn over the field's own rectangle: accent while edited or hovered, track
  // otherwise.
  widgets::inner_outline(*ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                         palette.im(lit ? Slot::Accent : Slot::Track));
  return r;
}

// An owning copy of the translation.
std::string tr_owned(const shell::I18n& texts, std::string_view key) { return std::string(texts.t(key)); }

void section_begin(const Ui& ui, const ThemePalette& palette, std::string_view title) {
  // Every section starts 8 points lower; the title and 4 more points below it are added only when
  // a title is given.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 8.0f);
  if (title.empty()) return;
  subsection_title(ui, palette, title);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4.0f);
}

void section_end(const ThemePalette& palette) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The cursor stands one item spacing below the section's last item.
  const float content_bottom = window->DC.CursorPos.y - ImGui::GetStyle().ItemSpacing.y;
  // E.g. cursor at 200 with spacing 8: content ends at 192, the line covers 204..205 and the
  // cursor moves to 205.
  const float line_y = content_bottom + 12.0f;
  const float x0 = window->Pos.x;
  const float x1 = window->Pos.x + window->Size.x;
  ImDrawList& dl = *window->DrawList;
  // the window clips its content inside half its padding; the line runs edge to edge
  dl.PushClipRect(window->OuterRectClipped.Min, window->OuterRectClipped.Max, false);
  dl.AddRectFilled(ImVec2(x0, line_y), ImVec2(x1, line_y + 1.0f), palette.im(Slot::Separator));
  dl.PopClipRect();
  // The cursor is moved below the line without an item, and CursorMaxPos raised, so the window's
  // content size includes the line.
  window->DC.CursorPos.y = line_y + 1.0f;
  window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, line_y + 1.0f);
}

void gap(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

bool side_panel_begin(const Ui& ui, const ThemePalette& palette, Side side, std::span<const ComboOption> tabs,
                      std::string& tab) {
  constexpr float margin = 10.0f;  // from the region's edges, but for the side facing the canvas
  const ImVec2 pos = ImGui::GetWindowPos();
  const ImVec2 size = ImGui::GetWindowSize();
  // Top and bottom keep the margin always; of the sides, only the one away from the canvas does.
  const float left = side == Side::Left ? margin : 0.0f;
  const float right = side == Side::Right ? margin : 0.0f;
  const ImVec2 frame_min(pos.x + left, pos.y + margin);
  // The max calls keep the frame from turning inside out in a very small window.
  const ImVec2 frame_max(std::max(pos.x + size.x - right, frame_min.x), std::max(pos.y + size.y - margin, frame_min.y));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(frame_min, frame_max, palette.im(Slot::Panel));
  widgets::inner_outline(dl, frame_min, frame_max, palette.im(Slot::Edge));

  // The content lies inside the outline and fills the whole frame.
  const ImVec2 inner_min(frame_min.x + 1.0f, frame_min.y + 1.0f);
  const ImVec2 inner_size(std::max(frame_max.x - frame_min.x - 2.0f, 0.0f),
                          std::max(frame_max.y - frame_min.y - 2.0f, 0.0f));
  ImGui::SetCursorScreenPos(inner_min);
  // Zero vertical spacing so the tab bar and the scroll area meet; popped by side_panel_end.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(inner_size.x);
  ImGui::PushID("tabs");
  // The tab bar lives in a child 32 points high without a scroll bar.
  ImGui::BeginChild("bar", ImVec2(inner_size.x, 32.0f), false, ImGuiWindowFlags_NoScrollbar);
  const bool changed = widgets::segmented_bar(ui, palette, tabs, tab);
  widgets::name_item(side == Side::Left ? "leftTabs" : "rightTabs");
  ImGui::EndChild();
  ImGui::PopID();
  ImGui::PopItemWidth();

  const float bar_bottom = ImGui::GetCursorScreenPos().y;
  // The scroll area fills the rest of the inner frame below the bar, at least 1 point high.
  const ImVec2 scroll_size(inner_size.x, std::max(inner_min.y + inner_size.y - bar_bottom, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(section_margin_x, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  // A child without a border ignores window padding unless AlwaysUseWindowPadding is set; the
  // transparent background lets the panel's fill show through.
  ImGui::BeginChild("scroll", scroll_size, false, ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  // The scroll child stays open for the panel's content until side_panel_end.
  return changed;
}

void side_panel_end() {
  // Closes, in reverse order, the scroll child, the group and the item-spacing var left open by
  // side_panel_begin.
  ImGui::EndChild();
  ImGui::EndGroup();
  ImGui::PopStyleVar();
}

}  // namespace quorvane::panels
