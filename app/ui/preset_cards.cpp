/*
 * Draws the Presets tab with Dear ImGui in three parts: the source chips and search row, a
 * two-column grid of library cards, and the detail of the selected preset followed by the save row
 * and the collection and reset buttons. `presets_library_ui` runs them in that order and passes
 * one `PresetsResponse` that every section writes into. Clicks become response fields or queued
 * `AppAction`s. The grid asks the view's `cards_in_view` callback only for the rows in view, so
 * making cards and thumbnails grows with the visible rows, not with `card_count`. Shapes and text
 * are drawn straight into the window's draw list, over rectangles reserved by `interact`, `Dummy`
 * or the row helpers.
 */
#include "app/ui/preset_cards.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "app/ui/panels.h"
#include "app/ui/widgets/bars.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/list_row.h"
#include "app/ui/widgets/text.h"
#include "app/ui/widgets/values.h"
#include "core/unicode.h"

namespace quorvane::panels {
namespace {

using shell::AppAction;
using shell::Family;
using shell::Slot;
using ui::LibraryCard;

constexpr float chip_height = 26.0f;
constexpr float search_room = 98.0f;  // the scope combo and the gap before it
constexpr float scope_width = 92.0f;
// With `thumb_bottom` at 63, this leaves 41 points under the thumbnail for the name, centred 12
// points down, and the tag, centred 28 points down.
constexpr float card_height = 104.0f;
constexpr float thumb_bottom = 63.0f;  // the thumbnail area's bottom, from the card's top
constexpr float card_gap = 6.0f;


// Ends a section `bottom` points below its last item with a 1 point line of `slot` across
// the whole window, the cursor `advance` points below the line's top.
void section_rule(const widgets::ThemePalette& palette, Slot slot, float bottom, float advance) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The cursor sits one `ItemSpacing.y` below the last item's bottom, so subtracting that spacing
  // finds the bottom. With the cursor at 300, spacing 4 and `bottom` 8, the line lands at 304.
  const float line_y = window->DC.CursorPos.y - ImGui::GetStyle().ItemSpacing.y + bottom;
  ImDrawList& dl = *window->DrawList;
  // Clipping to the outer rectangle lets the line span the full window width, past the content
  // padding.
  dl.PushClipRect(window->OuterRectClipped.Min, window->OuterRectClipped.Max, false);
  dl.AddRectFilled(ImVec2(window->Pos.x, line_y), ImVec2(window->Pos.x + window->Size.x, line_y + 1.0f),
                   palette.im(slot));
  dl.PopClipRect();
  // The cursor is moved by hand, so `CursorMaxPos` is raised as well; otherwise the window's
  // content size, and so its scrolling, would end above the line.
  window->DC.CursorPos.y = line_y + advance;
  window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, line_y + 1.0f);
}

void paint_centred_v(ImDrawList& dl, const widgets::Galley& g, float x, float centre_y) {
  // `x` is the left edge; lifting the top by half the galley's height centres it on `centre_y`.
  g.paint(dl, ImVec2(x, centre_y - g.size.y * 0.5f));
}

// --- Sources and search -------------------------------------------------------------

void sources_section(const widgets::Ui& ui, const widgets::ThemePalette& palette, const PresetsView& v,
                     PresetsResponse& out) {
  const shell::I18n& t = *v.texts;
  const std::vector<std::string> labels = library_source_labels(t, v.factory_count, v.user_count);
  // The three chips split the width equally once 2 points are held back: 302 points give 100 per
  // chip.
  const float chip_width = (ImGui::GetContentRegionAvail().x - 2.0f) / 3.0f;
  // A clicked chip's index maps back through `sources`, in the same order that
  // `library_source_index` and `library_source_labels` use.
  if (const auto i = widgets::chip_row(ui, palette, labels, library_source_index(v.lib_tab), chip_width, chip_height)) {
    constexpr std::string_view sources[] = {"factory", "user", "recent"};
    out.lib_tab = std::string(sources[*i]);
  }
  gap(6.0f);
  // The field stops `search_room` short of the edge, so the scope combo fits after it on the same
  // line.
  text_field(ui, palette, *v.search, t.t("search"), ImGui::GetContentRegionAvail().x - search_room, search_limit);
  ImGui::SameLine();
  const std::vector<ComboOption> scopes = {
      {"all", tr_owned(t, "scopeAny")}, {"pat", tr_owned(t, "scopePat")}, {"full", tr_owned(t, "scopeAll")}};
  // The combo edits a local copy, and the response gets the scope only when it changed; the view's
  // `string_view` is never written.
  std::string scope(v.lib_scope);
  bool changed = false;
  labelled_combo_sized(ui, palette, "", scopes, scope, changed, scope_width);
  if (changed) out.lib_scope = std::move(scope);
}

// --- The grid -----------------------------------------------------------------------

void library_card(const widgets::Ui& ui, const widgets::ThemePalette& palette, const PresetsView& v,
                  const LibraryCard& card, const std::optional<ImTextureID>& thumbnail, float width,
                  PresetsResponse& out) {
  const shell::I18n& t = *v.texts;
  // Both the id and the source go into the widget ID, so a user preset and a factory preset with
  // the same id still get distinct IDs. They are popped right after `interact` because the rest
  // only draws.
  ImGui::PushID(card.id.c_str());
  ImGui::PushID(card.is_user ? "user" : "factory");
  const widgets::Response r = widgets::interact(ImGui::GetID("card"), ImVec2(width, card_height));
  ImGui::PopID();
  ImGui::PopID();
  const bool selected = v.selected && *v.selected == card.id;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 min = r.min, max = r.max;
  dl.AddRectFilled(min, max, palette.im(Slot::Field));
  // Hovered or selected cards get an accent outline; selection adds a second one 1 point inside
  // it, so the outline is 2 points thick.
  widgets::inner_outline(dl, min, max, palette.im(selected || r.hovered ? Slot::Accent : Slot::Track));
  if (selected)
    widgets::inner_outline(dl, ImVec2(min.x + 1.0f, min.y + 1.0f), ImVec2(max.x - 1.0f, max.y - 1.0f),
                           palette.im(Slot::Accent));

  // The thumbnail area sits inside the 1-point outline and runs from the top down to
  // `thumb_bottom`. It is filled white first, then the image or a centred ellipsis goes on top.
  const ImVec2 area_min(min.x + 1.0f, min.y + 1.0f), area_max(max.x - 1.0f, min.y + thumb_bottom);
  dl.AddRectFilled(area_min, area_max, widgets::white);
  if (thumbnail) {
    dl.AddImage(*thumbnail, area_min, area_max);
  } else {
    widgets::text_galley(ui, "…", {Family::Mono, 10.0f}, palette.im(Slot::WeakText), 0.0f)
        .paint_centred(dl, ImVec2((area_min.x + area_max.x) * 0.5f, (area_min.y + area_max.y) * 0.5f));
  }
  const float left = min.x + 7.0f;
  // Texts keep 7 points from both sides; a longer name ends with an ellipsis and shows
  // whole in a tooltip.
  const float room = std::max(width - 14.0f, 1.0f);
  const widgets::Galley name =
      widgets::text_galley(ui, card.name, {Family::Proportional, 11.0f}, palette.im(Slot::StrongText), 0.0f)
          .fitted(room);
  const std::string tag = quorvane_core::unicode::to_upper(t.t(ui::library_tag_key(card)));
  // The clip keeps the fitted name and tag inside the card.
  dl.PushClipRect(min, max, true);
  paint_centred_v(dl, name, left, area_max.y + 12.0f);
  paint_centred_v(dl, widgets::text_galley(ui, tag, {Family::Mono, 8.5f}, palette.im(Slot::WeakText), 0.8f).fitted(room),
                  left, area_max.y + 28.0f);
  dl.PopClipRect();
  name.tooltip_when(r.hovered);

  // The double-click is checked first, so it queues an apply of the whole preset (`false` is the
  // pattern-only flag). A single click only sets `selected`.
  if (r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    if (card.is_user) {
      out.actions.emplace_back(AppAction::ApplyUserPreset{card.id, false});
    } else {
      out.actions.emplace_back(AppAction::ApplyFactoryPreset{card.id, false});
    }
  } else if (r.clicked) {
    out.selected = card.id;
  }
}

void grid_section(const widgets::Ui& ui, const widgets::ThemePalette& palette, const PresetsView& v,
                  PresetsResponse& out) {
  section_begin(ui, palette, "");
  // With no matching cards, a note takes the grid's place and no rows are made.
  if (v.card_count == 0) {
    widgets::note_label(ui, palette, v.texts->t("libEmpty"));
  } else {
    ImGui::PushID("cards");
    // The same gap both ways puts `card_gap` between the two columns (through `SameLine`) and
    // between the rows.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(card_gap, card_gap));
    // Two cards and one gap fill the row: 306 points give two 150-point cards.
    const float width = (ImGui::GetContentRegionAvail().x - card_gap) / 2.0f;
    // Two cards a row; only the rows in view are made and drawn.
    const widgets::RowsInView rows((v.card_count + 1) / 2, card_height, card_gap);
    // `first` is always even because it comes from a row index. The count covers whole rows, so on
    // a last row with one card it can ask for one card more than exists.
    const std::size_t first = rows.first() * 2;
    const ui::CardsInView shown = v.cards_in_view(first, (rows.end() - rows.first()) * 2);
    for (std::size_t i = 0; i < shown.cards.size(); ++i) {
      // An odd absolute index is the right-hand column and stays on the line of its left
      // neighbour.
      if ((first + i) % 2 == 1) ImGui::SameLine();
      const std::optional<ImTextureID> none;
      // `thumbnails` may be shorter than `cards`; a card without an entry is drawn with the
      // placeholder.
      library_card(ui, palette, v, shown.cards[i], i < shown.thumbnails.size() ? shown.thumbnails[i] : none, width,
                   out);
    }
    rows.close();
    ImGui::PopStyleVar();
    ImGui::PopID();
  }
  // The rule goes 8 points below the last card or the note, and the cursor is left at the line's
  // top.
  section_rule(palette, Slot::Edge, 8.0f, 0.0f);
}

// --- The detail ---------------------------------------------------------------------

// The tag at the right end of the title row: capitals in a 17 point box outlined in the
// source's colours.
void source_tag(const widgets::Ui& ui, const widgets::ThemePalette& palette, std::string_view tag, bool is_user,
                float right, float centre_y) {
  // User tags use the plain text and border colours; factory tags use the accent for both.
  const ImU32 text = palette.im(is_user ? Slot::Text : Slot::Accent);
  const ImU32 outline = palette.im(is_user ? Slot::Border : Slot::Accent);
  const widgets::Galley g =
      widgets::text_galley(ui, quorvane_core::unicode::to_upper(tag), {Family::Mono, 9.0f}, text, 0.8f);
  // The box is the text's width plus 6 points on each side and 17 points tall, centred on
  // `centre_y` and ending at `right`.
  const ImVec2 min(right - (g.size.x + 12.0f), centre_y - 8.5f), max(right, centre_y + 8.5f);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  widgets::inner_outline(dl, min, max, outline);
  g.paint_centred(dl, ImVec2((min.x + max.x) * 0.5f, centre_y));
}

void preset_title_row(const widgets::Ui& ui, const widgets::ThemePalette& palette, const PresetDetail& d) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // the name ends before the tag, with an ellipsis when it is longer
  const float tag_w = widgets::text_galley(ui, quorvane_core::unicode::to_upper(d.tag), {Family::Mono, 9.0f}, 0, 0.8f)
                          .size.x + 12.0f;
  const widgets::Galley name =
      widgets::text_galley(ui, d.name, {Family::Proportional, 12.0f}, palette.im(Slot::StrongText), 0.0f)
          .fitted(std::max(width - tag_w - 6.0f, 1.0f));
  // The 17-point floor fits the tag box. The `Dummy` reserves the row, so hovering and the cursor
  // advance work for the drawn name.
  const float height = std::max(name.size.y, 17.0f);
  ImGui::Dummy(ImVec2(width, height));
  name.tooltip_when(ImGui::IsItemHovered());
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  paint_centred_v(dl, name, pos.x, pos.y + height * 0.5f);
  source_tag(ui, palette, d.tag, d.is_user, pos.x + width, pos.y + height * 0.5f);
}

// A monospace 10 point text wrapped to the available width, in the weak text colour.
void description(const widgets::Ui& ui, const widgets::ThemePalette& palette, std::string_view text) {
  // 10 points is the face's em; the toolkit takes the size that gives it.
  const shell::SizedFont font = ui.sized(Family::Mono, 10.0f);
  const float wrap = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const char* end = text.data() + text.size();
  // The same wrap width goes to measuring and to `AddText`, so the block `Dummy` reserves matches
  // what is drawn.
  const ImVec2 extent = font.font->CalcTextSizeA(font.size, FLT_MAX, wrap, text.data(), end);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(extent);
  ImGui::GetWindowDrawList()->AddText(font.font, font.size, pos, palette.im(Slot::WeakText), text.data(), end, wrap);
}

AppAction apply(const PresetDetail& d, bool pattern_only) {
  if (d.is_user) return AppAction::ApplyUserPreset{d.id, pattern_only};
  return AppAction::ApplyFactoryPreset{d.id, pattern_only};
}

void save_preset_row(const widgets::Ui& ui, const widgets::ThemePalette& palette, const PresetsView& v,
                     PresetsResponse& out) {
  const shell::I18n& t = *v.texts;
  ImGui::PushID("save");
  // Only the horizontal spacing changes, to 6 points between the field and "+"; the field leaves
  // 36 points for the button.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
  const TextFieldResponse field = text_field(ui, palette, *v.preset_name, tr_owned(t, "savePreset") + "…",
                                             ImGui::GetContentRegionAvail().x - 36.0f, name_limit);
  ImGui::SameLine();
  const bool enabled = can_save_preset(*v.preset_name);
  const widgets::Response plus = widgets::button_base(ui, palette, "+", enabled);
  if (enabled && plus.hovered) ImGui::SetTooltip("%s", tr_owned(t, "savePreset").c_str());
  ImGui::PopStyleVar();
  ImGui::PopID();
  // A blank name never saves. Enter alone does not save either: the field must also lose focus in
  // the same frame.
  if (!save_confirmed(*v.preset_name, plus.clicked, field.lost_focus, v.enter)) return;
  // The scope to save is taken from the library's scope filter at the moment of saving; the action
  // itself carries no fields.
  out.save_scope_all = save_scope_all(v.lib_scope);
  out.actions.emplace_back(AppAction::SaveUserPreset{});
}

void detail_section(const widgets::Ui& ui, const widgets::ThemePalette& palette, const PresetsView& v,
                    PresetsResponse& out) {
  const shell::I18n& t = *v.texts;
  if (v.detail) {
    const PresetDetail& d = *v.detail;
    preset_title_row(ui, palette, d);
    description(ui, palette, d.description);
    gap(6.0f);
    const ColumnButton applies[] = {{tr_owned(t, "factoryApply"), true, true}, {tr_owned(t, "scopePat"), false, true}};
    // Button 1 is the pattern-only apply, so `*i == 1` becomes the action's pattern-only flag.
    if (const auto i = columns_row(ui, palette, applies, 28.0f)) out.actions.push_back(apply(d, *i == 1));
    if (d.is_user) {
      gap(6.0f);
      // The separate ID scope keeps this row's buttons apart from the apply row's buttons.
      ImGui::PushID("user");
      const ColumnButton edits[] = {{tr_owned(t, "presetUpdate"), false, true}, {tr_owned(t, "deletePreset"), false, true}};
      if (const auto i = columns_row(ui, palette, edits, 24.0f)) {
        if (*i == 0) out.actions.emplace_back(AppAction::UpdateUserPreset{d.id});
        if (*i == 1) out.actions.emplace_back(AppAction::DeleteUserPreset{d.id});
      }
      ImGui::PopID();
    }
  } else {
    widgets::note_label(ui, palette, t.t("libPick"));
  }
  // The save row and the tool buttons are shown whether or not a preset is selected.
  gap(8.0f);
  save_preset_row(ui, palette, v, out);
  gap(6.0f);
  ImGui::PushID("collection");
  const ColumnButton tools[] = {{tr_owned(t, "importColl"), false, true},
                                {tr_owned(t, "exportColl"), false, true},
                                {"↺ " + tr_owned(t, "pattern"), false, true},
                                {"↺ " + tr_owned(t, "image"), false, true}};
  if (const auto i = columns_row(ui, palette, tools, 24.0f)) {
    switch (*i) {
      case 0:
        out.actions.emplace_back(AppAction::ImportCollection{});
        break;
      case 1:
        out.actions.emplace_back(AppAction::ExportCollection{});
        break;
      case 2:
        out.actions.emplace_back(AppAction::ResetPattern{});
        break;
      // Index 3, the image reset, is the only index left after cases 0 to 2.
      default:
        out.actions.emplace_back(AppAction::ResetImage{});
        break;
    }
  }
  ImGui::PopID();
}

}  // namespace

// The order matches `sources` in `sources_section` and the indices of `library_source_index`.
std::vector<std::string> library_source_labels(const shell::I18n& texts, std::size_t factory_count,
                                               std::size_t user_count) {
  return {tr_owned(texts, "libFactory") + " " + std::to_string(factory_count),
          tr_owned(texts, "libUser") + " " + std::to_string(user_count), tr_owned(texts, "libRecent")};
}

std::size_t library_source_index(std::string_view lib_tab) {
  if (lib_tab == "recent") return 2;
  if (lib_tab == "user") return 1;
  // Any tab other than "recent" or "user", including an empty one, selects the factory chip.
  return 0;
}

PresetsResponse presets_library_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                   const PresetsView& view) {
  PresetsResponse out;
  // The lambdas capture `out` by reference, so content drawn inside each card writes into the same
  // response. The grid is not wrapped in a card; it opens its own section.
  card(ui, palette, "sources", "", [&] { sources_section(ui, palette, view, out); });
  grid_section(ui, palette, view, out);
  card(ui, palette, "detail", "", [&] { detail_section(ui, palette, view, out); });
  return out;
}

}  // namespace quorvane::panels
