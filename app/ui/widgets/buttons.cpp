/*
 * Draws buttons onto the window's draw list: text and icon buttons share a base frame (fill, inner
 * outline, centred label), icons being painted from rectangles over a frame with no text, while
 * card buttons carry uppercase mono labels, primary ones on the accent. The size functions measure
 * with the same galleys the drawing uses, so callers can lay out before drawing. `interact` turns
 * the size into the button's rectangle and its hover and click state, keyed by an ID hashed from a
 * string.
 */
#include "app/ui/widgets/buttons.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/ui/widgets/text.h"
#include "core/unicode.h"

namespace quorvane::widgets {

using shell::Slot;

namespace {

// Base buttons are at least 30 pt each way, so icon buttons without text are 30 pt squares.
constexpr float base_min_side = 30.0f;
constexpr float base_text_pt = 14.0f;
constexpr float glyph_side = 14.0f;

// The label clipped to the button, centred.
void paint_label(ImDrawList& dl, const Galley& g, const Response& r) {
  dl.PushClipRect(r.min, r.max, true);
  g.paint_centred(dl, ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f));
  dl.PopClipRect();
}

// The base button's frame around `text` in `family` (empty for icon buttons).
Response base(const Ui& ui, const ThemePalette& palette, std::string_view id, std::string_view text, Family family,
              bool enabled) {
  // Measured at the same 14 pt as base_button_size, so the frame and the label agree; disabled
  // buttons get faint ink.
  const Galley g = text_galley(ui, text, {family, base_text_pt}, palette.im(enabled ? Slot::Text : Slot::Faint), 0.0f);
  const ImVec2 size = base_button_size(ui, text, family);
  // The ID hashes the id string's bytes; text buttons pass their text, so texts must differ within
  // an ID scope, while icon buttons pass a fixed "##" name.
  const Response r = interact(ImGui::GetID(id.data(), id.data() + id.size()), size, enabled);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(r.min, r.max, palette.im(Slot::Background));
  inner_outline(dl, r.min, r.max, palette.im(Slot::Border));
  // Icon buttons pass no text and paint their glyph after this returns.
  if (!text.empty()) paint_label(dl, g, r);
  return r;
}

ImU32 glyph_colour(const ThemePalette& palette, const Response& r, bool enabled) {
  if (!enabled) return palette.im(Slot::Faint);
  return palette.im(r.hovered ? Slot::StrongText : Slot::Text);
}

// The top-left corner of the glyph square centred on the button, the centre on whole
// physical pixels so that 1 point lines stay sharp.
ImVec2 glyph_origin(const Response& r) {
  // Points per physical pixel, at least 1.
  const float ppp = std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f);
  // Example: at scale 2 a centre at 15.3 becomes round(30.6) / 2 = 15.5, a whole pixel; the square
  // then starts 7 pt to the left, at 8.5, also a whole pixel.
  const float cx = std::round((r.min.x + r.max.x) * 0.5f * ppp) / ppp;
  const float cy = std::round((r.min.y + r.max.y) * 0.5f * ppp) / ppp;
  return ImVec2(cx - glyph_side * 0.5f, cy - glyph_side * 0.5f);
}

// The least room kept between a card button's label and its sides.
constexpr float card_label_inset = 6.0f;

// `c` with its opacity multiplied by `alpha`.
ImU32 faded(ImU32 c, float alpha) {
  if (alpha >= 1.0f) return c;
  // Scales the alpha byte, rounding: 255 × 0.6 = 153, plus 0.5 truncates to 153.
  const auto a = static_cast<unsigned>(static_cast<float>((c >> IM_COL32_A_SHIFT) & 0xFF) * alpha + 0.5f);
  // Only the alpha bits are replaced; the colour channels stay as they were.
  return (c & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
}

Galley card_label(const Ui& ui, std::string_view label, bool primary, ImU32 ink) {
  return text_galley(ui, quorvane_core::unicode::to_upper(label), {primary ? Family::MonoBold : Family::Mono, 11.0f},
                     ink, label_spacing);
}

ImVec2 card_size(const Galley& g, float height) {
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  // The label plus the theme's padding on each side; the height is at least `height`.
  return ImVec2(g.size.x + 2.0f * pad.x, std::max(height, g.size.y + 2.0f * pad.y));
}

}  // namespace

ImVec2 card_button_size(const Ui& ui, std::string_view label, bool primary, float height) {
  // Ink 0 only serves measuring.
  return card_size(card_label(ui, label, primary, 0), height);
}

ImVec2 base_button_size(const Ui& ui, std::string_view text, Family family) {
  const Galley g = text_galley(ui, text, {family, base_text_pt}, 0, 0.0f);
  // no horizontal padding; the theme's vertical padding around the text
  const float pad_y = ImGui::GetStyle().FramePadding.y;
  // Example: text 60 × 16 pt with 4 pt vertical padding gives 60 × 30, since 16 + 8 is under the
  // 30 pt minimum.
  return ImVec2(std::max(base_min_side, g.size.x), std::max(base_min_side, g.size.y + 2.0f * pad_y));
}

Response card_button(const Ui& ui, const ThemePalette& palette, std::string_view label, bool primary, bool enabled,
                     float width, float height) {
  // A disabled primary button is faded with the toolkit's disabled opacity: its fill
  // and ink are otherwise those of an enabled one. A normal one has its weak label.
  const float alpha = primary && !enabled ? ImGui::GetStyle().DisabledAlpha : 1.0f;
  // A primary label is dark ink whether enabled or not, faded by `alpha`; a normal one turns weak
  // when disabled.
  const ImU32 ink = faded(primary ? dark_ink : palette.im(enabled ? Slot::Text : Slot::WeakText), alpha);
  const Galley whole = card_label(ui, label, primary, ink);
  // A positive `width` fixes both sides; otherwise the button takes the label's natural size.
  const ImVec2 size = width > 0.0f ? ImVec2(width, height) : card_size(whole, height);
  // The label's text is the ID, so two card buttons with the same label in one scope share their
  // state.
  const Response r = interact(ImGui::GetID(label.data(), label.data() + label.size()), size, enabled);
  // a label wider than a fixed width ends with an ellipsis, the whole of it in a tooltip
  const Galley g = whole.fitted(std::max(size.x - 2.0f * card_label_inset, 1.0f));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(r.min, r.max, faded(palette.im(primary ? Slot::Accent : Slot::Background), alpha));
  inner_outline(dl, r.min, r.max, faded(palette.im(primary ? Slot::Accent : Slot::Border), alpha));
  // A second outline in the accent over the border marks hover on enabled normal buttons only.
  if (!primary && enabled && r.hovered) inner_outline(dl, r.min, r.max, palette.im(Slot::Accent));
  paint_label(dl, g, r);
  g.tooltip_when(ImGui::IsItemHovered());
  return r;
}

float card_label_width(const Ui& ui, std::string_view label, bool primary) {
  // The least width at which a card button's label fits without an ellipsis: the label plus 6 pt
  // on each side.
  return card_label(ui, label, primary, 0).size.x + 2.0f * card_label_inset;
}

Response button_base(const Ui& ui, const ThemePalette& palette, std::string_view text, bool enabled) {
  // The text serves as both ID and label, in the proportional family.
  return base(ui, palette, text, text, Family::Proportional, enabled);
}

Response icon_button_a(const Ui& ui, const ThemePalette& palette, bool enabled) {
  const Response r = base(ui, palette, "##fit", "", Family::Proportional, enabled);
  const ImU32 c = glyph_colour(palette, r, enabled);
  const ImVec2 o = glyph_origin(r);
  const float s = glyph_side;
  constexpr float arm = 4.0f;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const auto bar = [&](float x0, float y0, float x1, float y1) {
    dl.AddRectFilled(ImVec2(o.x + x0, o.y + y0), ImVec2(o.x + x1, o.y + y1), c);
  };
  // Each corner is two 1 pt bars 4 pt long along the square's edges: the top left is 0..4 across
  // the top and 0..4 down the side.
  bar(0, 0, arm, 1);  // top left
  bar(0, 0, 1, arm);
  bar(s - arm, 0, s, 1);  // top right
  bar(s - 1, 0, s, arm);
  bar(0, s - 1, arm, s);  // bottom left
  bar(0, s - arm, 1, s);
  bar(s - arm, s - 1, s, s);  // bottom right
  bar(s - 1, s - arm, s, s);
  return r;
}

Response icon_button_b(const Ui& ui, const ThemePalette& palette, bool enabled) {
  const Response r = base(ui, palette, "##half", "", Family::Proportional, enabled);
  const ImU32 c = glyph_colour(palette, r, enabled);
  const ImVec2 o = glyph_origin(r);
  const ImVec2 end(o.x + glyph_side, o.y + glyph_side);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  inner_outline(dl, o, end, c);
  // Over the outlined square, the right half from 7 pt across is filled solid.
  dl.AddRectFilled(ImVec2(o.x + glyph_side * 0.5f, o.y), end, c);
  return r;
}

Response icon_button_die(const Ui& ui, const ThemePalette& palette, bool enabled) {
  const Response r = base(ui, palette, "##die", "", Family::Proportional, enabled);
  const ImU32 c = glyph_colour(palette, r, enabled);
  const ImVec2 o = glyph_origin(r);
  const ImVec2 centre(o.x + glyph_side * 0.5f, o.y + glyph_side * 0.5f);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  inner_outline(dl, o, ImVec2(o.x + glyph_side, o.y + glyph_side), c);
  constexpr float pip = 2.0f;
  constexpr float apart = 3.0f;
  // Five pips, four at ±3 pt diagonally around the centre and one on it, each a 2 pt square
  // centred on its point.
  for (const ImVec2 at : {ImVec2(-apart, -apart), ImVec2(apart, -apart), ImVec2(0.0f, 0.0f), ImVec2(-apart, apart),
                          ImVec2(apart, apart)}) {
    const ImVec2 min(centre.x + at.x - pip * 0.5f, centre.y + at.y - pip * 0.5f);
    dl.AddRectFilled(min, ImVec2(min.x + pip, min.y + pip), c);
  }
  return r;
}

Response icon_button_c(const Ui& ui, const ThemePalette& palette, std::string_view glyph, bool enabled) {
  // The glyph is the ID and the label, in the mono family; icon_button_d below does the same in
  // the proportional one.
  return base(ui, palette, glyph, glyph, Family::Mono, enabled);
}

Response icon_button_d(const Ui& ui, const ThemePalette& palette, std::string_view glyph, bool enabled) {
  return base(ui, palette, glyph, glyph, Family::Proportional, enabled);
}

}  // namespace quorvane::widgets
