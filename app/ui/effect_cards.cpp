/*
 * Draws the effect cards of the image settings: the stack of effects with their switches and warp
 * reorder arrows, a detail card for the selected effect, and the add menu. Every card reads and
 * writes one FxCard: the image settings it edits, the selected effect's id, and the edits flags
 * that its changes raise. Rows come from FxControl tables drawn by control(), which draws either a
 * plain control or an animatable row with its tracks. A change that alters the render sets
 * edits.render, one that needs only an undo entry sets edits.history_only, and these functions
 * only raise flags, never clear them.
 */
#include "app/ui/effect_cards.h"

#include <imgui.h>

#include <optional>
#include <string>

#include "app/ui/panels.h"
#include "app/ui/controls.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/text.h"
#include "app/ui/widgets/values.h"
#include "core/presets.h"

namespace quorvane::panels {
namespace {

using shell::Family;
using shell::Slot;

constexpr float row_height = 40.0f;
constexpr float box_side = 14.0f;
constexpr float box_left = 10.0f;    // from the row's left edge
constexpr float text_left = 34.0f;   // label and summary
// The box spans 10..24 from the row's left edge, so the switching area reaches 6 points past it.
constexpr float box_area = 30.0f;    // a click left of this switches the effect
constexpr float arrow_w = 22.0f;
constexpr float arrow_h = 24.0f;
constexpr float arrow_top = 8.0f;
constexpr float up_right = 30.0f;    // the up arrow ends this far before the row's right edge
constexpr float down_right = 6.0f;
constexpr float add_button_height = 30.0f;

// Each flag is ORed in, so a flag raised by an earlier call survives a later call that did not
// raise it.
void add_edits(doc::Edits& to, const doc::Edits& e) {
  to.render = to.render || e.render;
  to.history_only = to.history_only || e.history_only;
}

// A card under the identity `title_key`, titled with its text.
template <class Body>
void fx_card(const widgets::Ui& ui, const widgets::ThemePalette& palette, const FxCard& c, std::string_view title_key,
             Body&& body) {
  // title_key serves twice: as the card's identity given to card and, looked up, as its shown
  // title.
  card(ui, palette, title_key, c.texts.t(title_key), body);
}

void note(const widgets::Ui& ui, const widgets::ThemePalette& palette, const FxCard& c, std::string_view key) {
  widgets::note_label(ui, palette, c.texts.t(key));
}

// Draws one control over the image settings; true when it changed them (an animate
// marker's click included). `key` replaces the label key when given.
bool control(const widgets::Ui& ui, const widgets::ThemePalette& palette, FxCard& c, const FxControl& fx,
             std::string_view key = {}) {
  // A null predicate means the row is always shown; a hidden row draws nothing and reports no
  // change.
  if (fx.shown != nullptr && !fx.shown(c.img)) return false;
  // The row is copied so that a replacement key never alters the shared table entry.
  Control<ImgParams> ctl = fx.control;
  if (!key.empty()) ctl.key = key;
  if (fx.animate.empty()) return draw_control(ui, palette, c.texts, c.img, ctl);
  // This path dereferences ctl.number, so a control with a non-empty animate needs a float field;
  // with no default, the current value is passed, so a reset leaves the value as it is.
  return param_row(ui, palette, c.texts, c.tracks, fx.animate, c.texts.t(ctl.key), c.img.*ctl.number, ctl.min, ctl.max,
                   ctl.step, ctl.unit.text, ctl.default_value.value_or(c.img.*ctl.number));
}

bool controls(const widgets::Ui& ui, const widgets::ThemePalette& palette, FxCard& c,
              std::span<const FxControl> rows) {
  bool changed = false;
  // A bool |= always evaluates its right side, so every row is drawn even after an earlier row has
  // changed.
  for (const FxControl& ctl : rows) changed |= control(ui, palette, c, ctl);
  return changed;
}

// A card whose every change asks for a render.
void table_card(const widgets::Ui& ui, const widgets::ThemePalette& palette, FxCard& c, std::string_view title_key,
                std::span<const FxControl> rows, std::string_view note_key) {
  fx_card(ui, palette, c, title_key, [&] {
    if (controls(ui, palette, c, rows)) c.edits.render = true;
    note(ui, palette, c, note_key);
  });
}

// --- The stack ----------------------------------------------------------------------

void paint_text(ImDrawList& dl, const widgets::Ui& ui, std::string_view text, widgets::Font font, ImU32 colour,
                float x, float centre_y) {
  const widgets::Galley g = widgets::text_galley(ui, text, font, colour, 0.0f);
  // The text is centred vertically on centre_y, and x is its left edge.
  g.paint(dl, ImVec2(x, centre_y - g.size.y * 0.5f));
}

// Senses one arrow of a warp row, its top-left corner at `min`.
widgets::Response arrow_sense(std::string_view name, const EffectRow& row, ImVec2 min) {
  // Pushing the name around the row id gives the up arrow, the down arrow and the row itself three
  // distinct IDs.
  ImGui::PushID(name.data(), name.data() + name.size());
  const widgets::Response r =
      widgets::sense(ImGui::GetID(row.id.c_str()), min, ImVec2(min.x + arrow_w, min.y + arrow_h));
  ImGui::PopID();
  return r;
}

// A filled triangle centred on the arrow, pointing up or down.
void paint_arrow(ImDrawList& dl, const widgets::ThemePalette& palette, const widgets::Response& r, bool up) {
  const ImVec2 c((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f);
  const float tip = up ? -3.0f : 3.0f;
  // Up arrow: the tip sits 3 points above the centre and the 8-point-wide base 2.5 below it; the
  // down arrow mirrors this.
  const float base = up ? 2.5f : -2.5f;
  dl.AddTriangleFilled(ImVec2(c.x - 4.0f, c.y + base), ImVec2(c.x + 4.0f, c.y + base), ImVec2(c.x, c.y + tip),
                       palette.im(r.hovered ? Slot::Accent : Slot::Text));
}

// A move of a warp row asked for this frame.
struct Move {
  std::string id;
  // -1 moves the row up one place, +1 down one place.
  int direction = 0;
};

void stack_row(const widgets::Ui& ui, const widgets::ThemePalette& palette, FxCard& c, const EffectRow& row,
               std::optional<Move>& move) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const ImVec2 max(min.x + width, min.y + row_height);

  // The arrows take the pointer before the row under them does.
  std::optional<widgets::Response> up, down;
  if (row.warp) {
    // Example: a 300-wide row starting at x 0 puts the up arrow at 248..270 and the down arrow at
    // 272..294, both 8 points below the row's top.
    up = arrow_sense("fxup", row, ImVec2(max.x - up_right - arrow_w, min.y + arrow_top));
    down = arrow_sense("fxdn", row, ImVec2(max.x - down_right - arrow_w, min.y + arrow_top));
    if (up->clicked) move = Move{row.id, -1};
    // Only one move is kept per frame: a later click, on this row's down arrow or on a later row,
    // overwrites an earlier one.
    if (down->clicked) move = Move{row.id, +1};
  }
  ImGui::PushID(row.id.c_str());
  const widgets::Response r = widgets::interact(ImGui::GetID("row"), ImVec2(width, row_height));
  ImGui::PopID();

  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const bool selected = row.id == c.selected;
  dl.AddRectFilled(min, max, palette.im(Slot::Field));
  // The outline is the accent for the selected row, else the border while hovered, else the track
  // colour.
  widgets::inner_outline(dl, min, max, palette.im(selected ? Slot::Accent : r.hovered ? Slot::Border : Slot::Track));
  const float mid = min.y + row_height * 0.5f;
  const ImVec2 box(min.x + box_left, mid - box_side * 0.5f);
  if (row.on) {
    dl.AddRectFilled(box, ImVec2(box.x + box_side, box.y + box_side), palette.im(Slot::Accent));
  } else {
    widgets::inner_outline(dl, box, ImVec2(box.x + box_side, box.y + box_side), palette.im(Slot::Border));
  }
  // The label is centred 13 points below the row's top and the summary 28 below, both 34 points in
  // from the left.
  paint_text(dl, ui, row.label, {Family::Proportional, 12.0f}, palette.im(row.on ? Slot::StrongText : Slot::Text),
             min.x + text_left, min.y + 13.0f);
  paint_text(dl, ui, row.summary, {Family::Mono, 9.5f},
             palette.im(row.on && row.animated ? Slot::Accent : Slot::Text), min.x + text_left, min.y + 28.0f);
  if (up) paint_arrow(dl, palette, *up, true);
  if (down) paint_arrow(dl, palette, *down, false);

  // A click always selects the row; a click left of box_area also switches the effect, and its
  // edits merge into the card's.
  if (!r.clicked) return;
  c.selected = row.id;
  if (ImGui::GetIO().MousePos.x < min.x + box_area) add_edits(c.edits, toggle_effect(c.img, row.id));
}

}  // namespace

void fx_stack_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, FxCard& c) {
  fx_card(ui, palette, c, "fxStack", [&] {
    std::optional<Move> move;
    for (const EffectRow& row : effect_rows(c.texts, c.img, c.hints)) {
      // A gap and a caption go above the row whose id is fixed_effects[0].
      if (row.id == fixed_effects[0]) {
        gap(4.0f);
        widgets::label(ui, widgets::caps_text(c.texts.t("fxFixedAfter"), palette.im(Slot::WeakText), 9.0f));
      }
      // Rows switched earlier in the frame show their new state from the next one.
      stack_row(ui, palette, c, row, move);
    }
    // The move is applied only after every row is drawn, so all rows of this frame come from the
    // order they started in; a render is asked for only when move_warp_effect reports a move.
    if (move && move_warp_effect(c.img, move->id, move->direction)) c.edits.render = true;
    note(ui, palette, c, "fxOrderNote");
  });
}

// --- Detail cards -------------------------------------------------------------------

namespace {

void mirror_polar_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, FxCard& c,
                             std::string_view effect) {
  const bool mirror = effect == "mirror";
  // Any effect other than "mirror" gets the polar table; both use the same note.
  table_card(ui, palette, c, detail_title_key(effect),
             mirror ? std::span<const FxControl>(mirror_controls) : std::span<const FxControl>(polar_controls),
             "geomNote");
}

// The columns and rows fields side by side, each clamped to 1..64.
bool cells_grid_fields(const widgets::Ui& ui, const widgets::ThemePalette& palette, FxCard& c) {
  bool changed = false;
  // Column 0 edits cellCols and column 1 cellRows, 6 points apart, both with an empty unit.
  equal_columns(2, 6.0f, [&](std::size_t i) {
    float& value = i == 0 ? c.img.cellCols : c.img.cellRows;
    const std::string_view key = i == 0 ? "cellCols" : "cellRows";
    // The pushed key keeps the two fields' IDs apart.
    ImGui::PushID(key.data(), key.data() + key.size());
    changed |= widgets::numeric_field(ui, palette, c.texts.t(key), value, "", cells_min, cells_max, cells_speed);
    ImGui::PopID();
  });
  return changed;
}

void cells_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, FxCard& c) {
  fx_card(ui, palette, c, "cells", [&] {
    // Both the grid fields and the table rows are drawn before a single render request is decided.
    bool changed = cells_grid_fields(ui, palette, c);
    changed |= controls(ui, palette, c, cells_controls);
    if (changed) c.edits.render = true;
    note(ui, palette, c, "cellNote");
  });
}

void slit_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, FxCard& c) {
  fx_card(ui, palette, c, "slitSec", [&] {
    // The slit-scan acts only on animated exports: the preview keeps its render.
    if (controls(ui, palette, c, slit_controls)) c.edits.history_only = true;
    note(ui, palette, c, "slitNote");
  });
}

// Maps each zone row to its control; Swap falls through to zone_swap, and so would Note, which
// zones_section_ui handles before calling this.
const FxControl& zone_control(ZoneControl z) {
  switch (z) {
    case ZoneControl::Direction:
      return zone_direction;
    case ZoneControl::BandHeight:
      return zone_band_height;
    case ZoneControl::Ratio:
      return zone_ratio;
    case ZoneControl::Width:
      return zone_width;
    case ZoneControl::Softness:
      return zone_softness;
    case ZoneControl::CentreX:
      return zone_centre_x;
    case ZoneControl::CentreY:
      return zone_centre_y;
    case ZoneControl::Seed:
      return zone_seed;
    case ZoneControl::Zoom:
      return zone_zoom;
    case ZoneControl::Swap:
    case ZoneControl::Note:
      break;
  }
  return zone_swap;
}

// The pattern B combo's entries: copy, the plate presets, and "custom" only while
// pattern B is a pattern of no preset.
std::vector<widgets::ComboOption> pattern_b_options(const shell::I18n& texts, std::string_view current) {
  // "copy" always comes first, then one entry per plate preset, labelled by the key "pp." followed
  // by the preset's id.
  std::vector<widgets::ComboOption> options{{"copy", std::string(texts.t("plateCopy"))}};
  for (const std::string_view id : quorvane_core::presets::plate_preset_ids())
    options.push_back({std::string(id), std::string(texts.t("pp." + std::string(id)))});
  // "custom" is listed only while it is the current value, so the combo can show it but never
  // offers it otherwise.
  if (current == "custom") options.push_back({"custom", std::string(texts.t("plateCustom"))});
  return options;
}

void zones_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, FxCard& c) {
  fx_card(ui, palette, c, "zones", [&] {
    if (widgets::combo_row(ui, palette, c.texts.t("zoneMode"), c.img.zoneMode, combo_labels(c.texts, zone_modes))) {
      // zone_mode_chosen adjusts the settings for the newly chosen mode, given c.pattern.
      zone_mode_chosen(c.img, c.pattern);
      c.edits.render = true;
    }
    // With the mode off, only the mode combo is drawn.
    if (c.img.zoneMode == "off") return;
    // The combo edits a choice derived from zonePat, and pattern_b_chosen then applies the new
    // choice to the settings, given c.pattern.
    std::string choice = pattern_b_choice(c.img.zonePat);
    if (widgets::combo_row(ui, palette, c.texts.t("zonePat"), choice, pattern_b_options(c.texts, choice))) {
      pattern_b_chosen(c.img, choice, c.pattern);
      c.edits.render = true;
    }
    for (const ZoneControl z : zone_controls(c.img.zoneMode)) {
      if (z == ZoneControl::Note) {
        note(ui, palette, c, "zoneNote");
        continue;
      }
      // Only the ratio row takes a label that depends on the mode; an empty key keeps the table's
      // own label.
      const std::string_view key = z == ZoneControl::Ratio ? zone_ratio_key(c.img.zoneMode) : std::string_view{};
      if (control(ui, palette, c, zone_control(z), key)) c.edits.render = true;
    }
  });
}

void press_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, FxCard& c) {
  fx_card(ui, palette, c, "pressSim", [&] {
    bool changed = false;
    if (press_rows(c.img).misregistration) changed |= control(ui, palette, c, press_misregistration);
    // The grain row is always drawn, while misregistration depends on press_rows.
    changed |= control(ui, palette, c, press_grain);
    // Read again: a row above may just have brought the seed in.
    if (press_rows(c.img).seed) {
      changed |= control(ui, palette, c, press_seed);
      note(ui, palette, c, "pressNote");
    }
    // The press shows only in the preview and composites: an undo entry, never a render.
    if (changed) c.edits.history_only = true;
  });
}

}  // namespace

void fx_detail_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, FxCard& c) {
  const std::string_view s = c.selected;
  // Dispatches on the selected id; any id not listed here, an empty one included, gets the slices
  // card.
  if (s == "slit") return slit_section_ui(ui, palette, c);
  if (s == "echo") return table_card(ui, palette, c, "echoSec", echo_controls, "echoNote");
  if (s == "flow") return table_card(ui, palette, c, "flowSec", flow_controls_fx, "flowNote");
  if (s == "zone") return zones_section_ui(ui, palette, c);
  if (s == "polar" || s == "mirror") return mirror_polar_section_ui(ui, palette, c, s);
  if (s == "cells") return cells_section_ui(ui, palette, c);
  if (s == "press") return press_section_ui(ui, palette, c);
  table_card(ui, palette, c, "slices", slices_controls, "sliceNote");
}

// --- The add menu -------------------------------------------------------------------

void fx_add_menu_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, FxCard& c) {
  fx_card(ui, palette, c, "fxAdd", [&] {
    for (const AddFamily& family : add_menu()) {
      widgets::section_header(c.texts, palette.im(Slot::Text), ui, family.key);
      // IDs are scoped by the family's key, so buttons with equal labels in different families
      // stay apart.
      ImGui::PushID(family.key.data(), family.key.data() + family.key.size());
      // The right edge is taken once per family, before any button moves the cursor.
      const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
      bool first = true;
      for (const AddButton& button : family.buttons) {
        std::string label(c.texts.t(button.key));
        if (!button.version.empty()) label += " · " + std::string(button.version);
        // A button is drawn as primary when its zone is the current zone mode.
        const bool primary = !button.zone.empty() && c.img.zoneMode == button.zone;
        const ImVec2 size = widgets::card_button_size(ui, label, primary, add_button_height);
        // Left to right, wrapping before a button that would pass the right edge.
        if (!first && ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + size.x <= right) ImGui::SameLine();
        first = false;
        // A button with no effect is passed as not enabled.
        const bool enabled = !button.effect.empty();
        if (!widgets::card_button(ui, palette, label, primary, enabled, 0.0f, add_button_height).clicked) continue;
        // press_add_button may give back nothing; when it gives a result, its effect becomes the
        // selected one and its edits merge into the card's.
        if (auto r = press_add_button(c.img, button)) {
          c.selected = std::move(r->selected);
          add_edits(c.edits, r->edits);
        }
      }
      ImGui::PopID();
    }
  });
}

}  // namespace quorvane::panels
