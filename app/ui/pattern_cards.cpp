/*
 * Draws the pattern cards of a side panel: the generate row and mode combo followed by the chosen
 * mode's controls, the dot-structure card, the tile-size card and the tile preview tools. Each
 * public entry point builds a Card over the view's text table and pattern parameters, edits those
 * parameters in place, and collects what must follow in a PatternResponse. That response carries
 * pattern_now for an immediate new pattern, edits flags saying whether the pattern, only the tile
 * or only the render must be redone, and AppActions for the application to carry out. The helpers
 * in the anonymous namespace turn draw_controls' changed-row bitmask into those flags. They also
 * rename a preset to "custom" when a row that names it changes.
 */
#include "app/ui/pattern_cards.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/ui/panels.h"
#include "app/ui/widgets/bars.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/text.h"
#include "core/pattern_mode.h"
#include "core/rd.h"
#include "core/saturate.h"

namespace quorvane::panels {
namespace {

using quorvane_core::sat_cast;
using quorvane_core::params::PatternMode;
using quorvane_core::params::pattern_mode;
using shell::AppAction;
using shell::Family;
using shell::Slot;

// What every card draws with.
struct Card {
  // References into the caller's view, held for one call only; `pat` is edited in place and `out`
  // is moved out as the call's result.
  const widgets::Ui& ui;
  const widgets::ThemePalette& palette;
  const shell::I18n& texts;
  PatParams& pat;
  PatternResponse out;
};

// Draws the controls of `rows` over `rec`, in order. Bit i of the result is set when
// row i changed its field.
template <class T>
std::uint32_t draw_controls(Card& c, T& rec, std::span<const Control<T>> rows) {
  // Forwards to the panels overload with the card's context; bit i of the result stands for
  // rows[i], so the mask covers at most 32 rows.
  return panels::draw_controls(c.ui, c.palette, c.texts, rec, rows);
}

// The mask of rows whose names_custom is set, laid out like draw_controls' result: with rows 0 and
// 2 flagged it is 0b101, so a change mask of 0b100 shares a bit with it.
template <class T>
std::uint32_t custom_rows(std::span<const Control<T>> rows) {
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].names_custom) mask |= 1u << i;
  return mask;
}

// The controls of a generator whose every change needs a new pattern; a change of a
// row that names the preset "custom" does so to `preset`.
template <class T>
void generator_controls(Card& c, T& rec, std::span<const Control<T>> rows, std::string* preset = nullptr) {
  const std::uint32_t changed = draw_controls(c, rec, rows);
  // No row changed: the response stays untouched and the preset keeps its name.
  if (changed == 0) return;
  c.out.edits.pattern = true;
  // Only a changed row that names the preset renames it; other rows keep a preset's name while
  // still asking for a new pattern.
  if (preset != nullptr && (changed & custom_rows(rows)) != 0) *preset = "custom";
}

// 4 points, then the chips of `names`; the name clicked, the current one included.
std::optional<std::string> preset_chips(Card& c, std::span<const std::string_view> names, std::string_view prefix,
                                        std::string_view current) {
  // chip_grid also reports a click on the current chip, so callers reapply a preset even when it
  // is already chosen.
  gap(4.0f);
  return widgets::chip_grid(c.ui, c.palette, preset_chip_labels(c.texts, names, prefix), current);
}

void note(Card& c, std::string_view key) { widgets::note_label(c.ui, c.palette, c.texts.t(key)); }

// --- The generate row ---------------------------------------------------------------

void generate_row_ui(Card& c) {
  constexpr float button_side = 30.0f;
  constexpr float field_height = 28.0f;
  // Sets only the horizontal spacing for this row; the vertical spacing stays as the card set it,
  // and the push is undone at the end.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, ImGui::GetStyle().ItemSpacing.y));
  const float top = ImGui::GetCursorPosY();
  // generate_room is kept free for the seed field and the two square buttons that follow on the
  // same line.
  const float width = ImGui::GetContentRegionAvail().x - generate_room;
  if (widgets::card_button(c.ui, c.palette, c.texts.t("generate"), true, true, width, generate_height).clicked)
    c.out.pattern_now = true;

  // The row's items are centred on its 30 point height.
  ImGui::SameLine();
  // The offset is (generate_height − 28) / 2; for a 30 point row the field moves down 1 point.
  ImGui::SetCursorPosY(top + (generate_height - field_height) * 0.5f);
  // The field edits a float copy; the stored seed changes only when numeric_field_body reports an
  // edit.
  float shown = static_cast<float>(c.pat.seed);
  // Only a value the user entered replaces the seed, so a seed the field cannot show
  // exactly (above 2^24, from a file) stays as it is.
  if (widgets::numeric_field_body(c.ui, c.palette, seed_field_width, shown, seed_min, seed_max, seed_speed, "")) {
    // Rounds the edited float to the nearest integer, so 41.6 becomes 42.
    c.pat.seed = seed_from_field(shown);
    c.out.pattern_now = true;
  }

  ImGui::SameLine();
  ImGui::SetCursorPosY(top + (generate_height - button_side) * 0.5f);
  const widgets::Response die = widgets::icon_button_die(c.ui, c.palette, true);
  // The text table gives a string_view, which is copied into a std::string to get a terminated
  // string for the "%s" format.
  if (die.hovered) ImGui::SetTooltip("%s", std::string(c.texts.t("newSeed")).c_str());
  // Reseeding is left to the application as an action; the card does not touch the seed itself.
  if (die.clicked) c.out.actions.emplace_back(AppAction::Reseed{});

  ImGui::SameLine();
  ImGui::SetCursorPosY(top + (generate_height - button_side) * 0.5f);
  const widgets::Response reset = widgets::button_base(c.ui, c.palette, "↺", true);
  if (reset.hovered) ImGui::SetTooltip("%s", std::string(c.texts.t("resetPat")).c_str());
  if (reset.clicked) c.out.actions.emplace_back(AppAction::ResetPattern{});
  // Matches the push above, so later rows get the card's spacing back.
  ImGui::PopStyleVar();
}

// --- The sections of each mode ------------------------------------------------------

void rd_section(Card& c) {
  // Only a name rd_preset knows copies its F, K and Dv rates and the preset name; an unknown name
  // leaves every field as it was.
  if (const auto name = preset_chips(c, rd_presets, "presets", c.pat.preset)) {
    if (const auto rates = quorvane_core::rd::rd_preset(*name)) {
      c.pat.preset = *name;
      c.pat.F = rates->F;
      c.pat.K = rates->K;
      c.pat.Dv = rates->Dv;
      c.out.edits.pattern = true;
    }
  }
  // The rows flagged names_custom rename c.pat.preset to "custom" when they change, since the
  // rates then no longer match the preset.
  generator_controls<PatParams>(c, c.pat, rd_controls, &c.pat.preset);
}

void am_section(Card& c) {
  // This mode has no presets, so no row is renamed.
  generator_controls<AmParams>(c, c.pat.am, am_controls);
  note(c, "amNote");
}

void lines_section(Card& c) {
  if (const auto name = preset_chips(c, lines_presets, "lnPresets", c.pat.ln.preset)) {
    if (auto p = quorvane_core::lines::lines_preset(*name)) {
      // The whole lines record is replaced by the preset's, preset name included.
      c.pat.ln = std::move(*p);
      c.out.edits.pattern = true;
    }
  }
  generator_controls<LinesParams>(c, c.pat.ln, lines_controls, &c.pat.ln.preset);
  note(c, "linesNote");
}

void rocker_section(Card& c) {
  if (const auto name = preset_chips(c, rocker_presets, "bcPresets", c.pat.bc.preset)) {
    if (auto p = quorvane_core::rocker::rocker_preset(*name)) {
      c.pat.bc = std::move(*p);
      c.out.edits.pattern = true;
    }
  }
  generator_controls<RockerParams>(c, c.pat.bc, rocker_controls, &c.pat.bc.preset);
  note(c, "rockerNote");
}

void flow_section(Card& c) {
  generator_controls<FlowParams>(c, c.pat.fl, flow_controls);
  // The text table's first "flowNote", kept under its own key.
  note(c, shell::flow_lines_note_key);
}

void spiral_section(Card& c) {
  if (const auto name = preset_chips(c, spiral_presets, "spPresets", c.pat.sp.preset)) {
    if (auto p = quorvane_core::spirals::spiral_preset(*name)) {
      c.pat.sp = std::move(*p);
      c.out.edits.pattern = true;
    }
  }
  generator_controls<SpiralParams>(c, c.pat.sp, spiral_controls, &c.pat.sp.preset);
}

void blue_section(Card& c) {
  generator_controls<BlueParams>(c, c.pat.bn, blue_controls);
  note(c, "blueNote");
}

void dither_section(Card& c) {
  // Error diffusion is computed at render time: no pattern job, a render without the
  // cached result.
  if (draw_controls<DitherParams>(c, c.pat.ed, dither_controls) != 0) {
    // Error diffusion asks for a render without the cached result instead of a new pattern.
    c.out.dither_stale = true;
    c.out.edits.render = true;
  }
  note(c, "edNote");
}

void custom_section(Card& c, const PatternView& view) {
  constexpr float button_height = 28.0f;
  const float width = ImGui::GetContentRegionAvail().x;
  if (widgets::card_button(c.ui, c.palette, c.texts.t("loadTile"), false, true, width, button_height).clicked)
    c.out.actions.emplace_back(AppAction::LoadTile{});
  // The name and size line appears only while a user tile is loaded; the load button shows either
  // way.
  if (view.custom_tile) {
    const ui::UserTileInfo& t = *view.custom_tile;
    const std::string text =
        std::string(t.name) + " · " + std::to_string(t.w) + "×" + std::to_string(t.h) + " px";
    widgets::label(c.ui, {text, {Family::Mono, 11.0f}, c.palette.im(Slot::Text), 0.0f});
  }
  // Equalizing only changes how the kept values become thresholds.
  if (draw_controls<CustomParams>(c, c.pat.cu, custom_controls) != 0) c.out.edits.tile_only = true;
  note(c, "customNote");
}

}  // namespace

// Each chip keeps the raw name as its value and shows the text under prefix + "." + name; prefix
// "presets" and a name n look up "presets.n".
std::vector<widgets::ComboOption> preset_chip_labels(const shell::I18n& texts, std::span<const std::string_view> names,
                                                     std::string_view prefix) {
  std::vector<widgets::ComboOption> out;
  out.reserve(names.size());
  for (const std::string_view name : names) {
    const std::string key = std::string(prefix) + "." + std::string(name);
    out.push_back({std::string(name), std::string(texts.t(key))});
  }
  return out;
}

// Sets the mode, then only for blue noise clamps both tile sides to blue_max_side; a side already
// under the limit stays, and other modes keep any size.
void choose_mode(PatParams& pat, std::string_view mode) {
  pat.mode = std::string(mode);
  if (pattern_mode(pat) != PatternMode::BlueNoise) return;
  constexpr auto blue_max = static_cast<std::uint32_t>(blue_max_side);
  pat.w = std::min(pat.w, blue_max);
  pat.h = std::min(pat.h, blue_max);
}

// std::round rounds halves away from zero (2.5 gives 3), and sat_cast then brings the double into
// the integer type.
std::int64_t seed_from_field(float value) { return sat_cast<std::int64_t>(std::round(value)); }

std::uint32_t side_from_field(float value) { return sat_cast<std::uint32_t>(std::round(value)); }


// Three modes hide the dot-structure card: blue noise, AM and error diffusion. Every other mode
// shows it, an unknown mode name included.
bool shows_dot_structure(std::string_view mode) {
  const PatternMode m = quorvane_core::params::pattern_mode(mode);
  return m != PatternMode::BlueNoise && m != PatternMode::Am && m != PatternMode::ErrorDiffusion;
}

// Only the five modes listed show the tile card; AM, Flow, error diffusion, Custom and an unknown
// mode do not.
bool shows_tile_card(std::string_view mode) {
  switch (quorvane_core::params::pattern_mode(mode)) {
    case PatternMode::ReactionDiffusion:
    case PatternMode::Lines:
    case PatternMode::Rocker:
    case PatternMode::Spirals:
    case PatternMode::BlueNoise:
      return true;
    default:
      return false;
  }
}

float max_tile_side(std::string_view mode) {
  return quorvane_core::params::pattern_mode(mode) == PatternMode::BlueNoise ? blue_max_side : tile_max_side;
}

PatternResponse pattern_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                   const PatternView& view) {
  // view.texts and view.pat are dereferenced unchecked, so the view must carry both.
  Card c{ui, palette, *view.texts, *view.pat, {}};
  generate_row_ui(c);
  gap(6.0f);

  // The combo edits a copy, so choose_mode can apply its tile clamp when the mode changes.
  std::string mode = c.pat.mode;
  if (widgets::combo_row(ui, palette, c.texts.t("mode"), mode, combo_labels(c.texts, pattern_modes))) {
    choose_mode(c.pat, mode);
    c.out.pattern_now = true;
  }

  // Switches on the mode as it stands after the combo, so a newly chosen mode shows its own
  // controls in the same frame.
  switch (pattern_mode(c.pat)) {
    case PatternMode::ReactionDiffusion:
      rd_section(c);
      break;
    case PatternMode::Am:
      am_section(c);
      break;
    case PatternMode::Lines:
      lines_section(c);
      break;
    case PatternMode::Rocker:
      rocker_section(c);
      break;
    case PatternMode::Flow:
      flow_section(c);
      break;
    case PatternMode::Spirals:
      spiral_section(c);
      break;
    case PatternMode::BlueNoise:
      blue_section(c);
      break;
    case PatternMode::ErrorDiffusion:
      dither_section(c);
      break;
    case PatternMode::Custom:
      custom_section(c, view);
      break;
    // An unknown mode draws only the generate row and the combo.
    case PatternMode::Unknown:
      break;
  }
  return std::move(c.out);
}

PatternResponse dot_structure_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                 const PatternView& view) {
  Card c{ui, palette, *view.texts, *view.pat, {}};
  const std::uint32_t changed = draw_controls<PatParams>(c, c.pat, dot_controls);
  // Pushing dot area past dot_area_spread raises dot spacing to at least dot_spacing_for_spread;
  // spacing is never lowered here, and other rows' changes skip this step.
  if ((changed & (1u << dot_area_row)) != 0 && c.pat.dotArea > dot_area_spread)
    c.pat.dotSpacing = std::max(c.pat.dotSpacing, dot_spacing_for_spread);
  // The tile is rebuilt from the kept field: the pattern itself stays.
  if (changed != 0) c.out.edits.tile_only = true;
  note(c, "dotNote");
  return std::move(c.out);
}

PatternResponse tile_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const PatternView& view) {
  Card c{ui, palette, *view.texts, *view.pat, {}};
  const float max_side = max_tile_side(c.pat.mode);
  // Pointers let one column body serve both sides; sides[1 - i] is the other side.
  std::uint32_t* sides[] = {&c.pat.w, &c.pat.h};
  const std::string_view keys[] = {"tileW", "tileH"};
  equal_columns(2, ImGui::GetStyle().ItemSpacing.x, [&](std::size_t i) {
    float shown = static_cast<float>(*sides[i]);
    if (!widgets::numeric_field(ui, palette, c.texts.t(keys[i]), shown, "px", tile_min_side, max_side, tile_speed))
      return;
    *sides[i] = side_from_field(shown);
    // While the sides are linked, an edit of either side copies its value to the other.
    if (c.pat.linkWH) *sides[1 - i] = *sides[i];
    c.out.edits.pattern = true;
  });
  // Turning the link on copies the width into the height; turning it off changes no size.
  if (widgets::checkbox_row(ui, palette, c.texts.t("linkWH"), c.pat.linkWH) && c.pat.linkWH) {
    c.pat.h = c.pat.w;
    c.out.edits.pattern = true;
  }
  // Only how the render samples the tile changes.
  if (widgets::combo_row(ui, palette, c.texts.t("interp"), c.pat.interp, combo_labels(c.texts, interpolations)))
    c.out.edits.render = true;
  return std::move(c.out);
}

PatternResponse pattern_preview_tools_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                         const PatternView& view) {
  Card c{ui, palette, *view.texts, *view.pat, {}};
  if (view.has_preview) {
    // The width is at least 1 point, so the preview never has zero size.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // The preview keeps a 288:120 ratio: a 288 point wide column gives 120 points of height, a 144
    // point one gives 60.
    const ImVec2 max(min.x + width, min.y + width * 120.0f / 288.0f);
    // The dummy reserves the space in the layout; the image and its outline are then drawn into
    // that space through the draw list.
    ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y));
    ImDrawList& dl = *ImGui::GetWindowDrawList();
    // Without a texture only the outline is drawn, over an empty frame.
    if (view.preview_texture != nullptr) dl.AddImage(view.preview_texture, min, max);
    widgets::inner_outline(dl, min, max, palette.im(Slot::Track));
    gap(6.0f);

    const std::string chips[] = {std::string(c.texts.t("previewMosaic")), std::string(c.texts.t("previewRamp"))};
    // Any style other than "mosaic" selects the ramp chip.
    const std::size_t selected = view.preview_style == "mosaic" ? 0 : 1;
    // Half the width for each chip, after 2 points are taken off for the gap between them.
    const float chip_width = (ImGui::GetContentRegionAvail().x - 2.0f) / 2.0f;
    if (const auto clicked = widgets::chip_row(ui, palette, chips, selected, chip_width, 24.0f))
      c.out.actions.emplace_back(AppAction::SetTilePreview{*clicked == 0 ? "mosaic" : "ramp"});
  }
  if (view.main_tile) {
    gap(4.0f);
    const ui::InstalledTile& t = *view.main_tile;
    // Most tiles have no status (no forced dots or holes): the size alone, without a
    // dot that announces nothing.
    std::string caption = std::to_string(t.w) + "×" + std::to_string(t.h) + " px";
    // The status follows the size only when there is one.
    if (!t.status.empty()) caption += " · " + std::string(t.status);
    widgets::caption_label(ui, palette.im(Slot::WeakText), caption);
  }
  gap(4.0f);
  const ColumnButton buttons[] = {{std::string(c.texts.t("saveTile"))}, {std::string(c.texts.t("loadTile"))}};
  // Index 0 is the save button; any other index is load.
  if (const auto clicked = columns_row(ui, palette, buttons, 24.0f)) {
    if (*clicked == 0) {
      c.out.actions.emplace_back(AppAction::SaveTile{});
    } else {
      c.out.actions.emplace_back(AppAction::LoadTile{});
    }
  }
  return std::move(c.out);
}

}  // namespace quorvane::panels
