/*
 * Draws the bodies of three Image-tab cards with ImGui, editing ImgParams in place and returning
 * whether anything changed. The controls are declared once as constexpr Control<ImgParams> rows
 * bound to member pointers and drawn by draw_control and draw_controls. After each control,
 * name_item or name_rect gives the item a fixed name. The press preset is tied to the ruling and
 * resolution: choosing a preset copies its dpi and lpi through apply_press, and editing either by
 * hand sets press back to "custom". The pattern-scale caption and the relative scale row read the
 * document's output size for the given max_side.
 */
#include "app/ui/image_cards.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/ui/controls.h"
#include "app/ui/curve_editor.h"
#include "app/ui/panels.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/ui.h"
#include "app/ui/widgets/text.h"
#include "core/saturate.h"

namespace quorvane::panels {
namespace {

using shell::Slot;
using Row = Control<ImgParams>;

constexpr float field_w = 82.0f;
constexpr float ref_button_w = 94.0f;
constexpr float row_h = 26.0f;
constexpr float curve_h = 130.0f;
constexpr float curve_button_h = 24.0f;

constexpr Row angle_slider = slider("angle", &ImgParams::angle, -90.0f, 90.0f, 0.5, 0.0f, Unit{"°"});
constexpr Row ruling_slider = slider("lineature", &ImgParams::lpi, 1.0f, 300.0f, 0.5, 10.0f, Unit{"lpi"});
constexpr Row bitmap_sliders[] = {
    slider("clean", &ImgParams::clean, 0.0f, 3.0f, 1.0, 0.0f, Unit{"px"}),
    slider("choke", &ImgParams::choke, -6.0f, 6.0f, 1.0, 0.0f, Unit{"px"}),
    slider("rounded", &ImgParams::round, 0.0f, 3.0f, 0.1, 0.0f),
};
// "rel" is the mode that shows the reference-width row in halftone_section_ui.
constexpr Choice scale_modes[] = {{"abs", "scaleAbs"}, {"rel", "scaleRel"}};

constexpr Row filter_controls[] = {
    checkbox("autoTone", &ImgParams::autoTone),
    slider("brightness", &ImgParams::bright, -100.0f, 100.0f, 1.0, 0.0f),
    slider("contrast", &ImgParams::contrast, -100.0f, 100.0f, 1.0, 0.0f, Unit{"%"}),
    slider("gamma", &ImgParams::gamma, 0.2f, 3.0f, 0.05, 1.0f),
    slider("sharpen", &ImgParams::sharpen, 0.0f, 300.0f, 5.0, 0.0f, Unit{"%"}),
    slider("sharpRadius", &ImgParams::sharpR, 0.3f, 10.0f, 0.1, 1.5f, Unit{"px"}),
    checkbox("invert", &ImgParams::invert),
    checkbox("curveOn", &ImgParams::curveOn),
};

constexpr Row dot_gain_sliders[] = {
    slider("shadows", &ImgParams::shadows, -30.0f, 30.0f, 1.0, 0.0f, Unit{"%"}),
    slider("highlights", &ImgParams::highlights, -30.0f, 30.0f, 1.0, 0.0f, Unit{"%"}),
};

// The curve buttons: label key and preset.
struct CurveButton {
  std::string_view key;
  CurvePoints (*points)();
};
// The order matters: columns_row returns the index of the clicked button, which selects the preset
// here.
constexpr std::array<CurveButton, 3> curve_buttons{
    {{"curveReset", curve_reset}, {"curveLight", curve_light}, {"curveDark", curve_dark}}};

// The resolution: its caption and field; an edit leaves the press preset.
bool resolution_row(const Ui& ui, const ThemePalette& palette, const shell::I18n& texts, float& dpi,
                    std::string& press) {
  row_caption(ui, palette, texts.t("outDpi"), 0.0f, 28.0f);
  ImGui::SameLine();
  // The card's two number fields take a scope each, or typing into one reaches the other.
  ImGui::PushID("dpi");
  // Resolution is limited to 10–2400.
  const bool changed = widgets::numeric_field_body(ui, palette, field_w, dpi, 10.0f, 2400.0f, 1.0, "dpi");
  ImGui::PopID();
  widgets::name_item("dpi");
  // A resolution typed by hand no longer matches the preset, so press becomes custom.
  if (changed) press = custom_press;
  return changed;
}

// The reference width of the relative scale: its caption, the button taking the
// current output width and the field. The caption takes a line of its own when the
// three do not fit across.
bool ref_width_row(const Ui& ui, const ThemePalette& palette, const shell::I18n& texts, float& ref_w,
                   std::uint32_t current_w, bool has_image) {
  const std::string_view caption = texts.t("refW");
  const float caption_w =
      widgets::text_galley(ui, caption, {shell::Family::Proportional, 12.0f}, 0, 0.0f).size.x;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // For example, a caption of 80 points with spacing 8 needs 80 + 8 + 94 + 8 + 82 = 272 points;
  // with 260 available, the caption goes on its own line.
  const bool fits = caption_w + spacing + ref_button_w + spacing + field_w <= ImGui::GetContentRegionAvail().x;
  row_caption(ui, palette, caption, fits ? 0.0f : -1.0f, 28.0f);
  if (fits) ImGui::SameLine();
  bool changed = false;
  // Without an image there is no width to take.
  if (widgets::card_button(ui, palette, texts.t("refWNow"), false, has_image, ref_button_w, row_h).clicked) {
    // The button copies the current output width in pixels into the field.
    ref_w = static_cast<float>(current_w);
    changed = true;
  }
  widgets::name_item("refWNow");
  ImGui::SameLine();
  ImGui::PushID("refW");
  // The reference width is limited to 50–20000.
  changed |= widgets::numeric_field_body(ui, palette, field_w, ref_w, 50.0f, 20000.0f, 10.0, "px");
  ImGui::PopID();
  widgets::name_item("refW");
  return changed;
}

std::string fixed1(float v) {
  // 48 bytes hold any float in "%.1f": the largest float has 39 integer digits, plus the sign, the
  // point and one decimal.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v));
  return buf;
}

}  // namespace

std::vector<widgets::ComboOption> press_preset_labels(const shell::I18n& texts) {
  std::vector<widgets::ComboOption> out;
  out.reserve(press_presets.size());
  for (const PressPreset& p : press_presets) {
    const std::string key = "pressNames." + std::string(p.id);
    out.push_back({std::string(p.id), std::string(texts.t(key))});
  }
  return out;
}

void apply_press(ImgParams& img, std::string_view id) {
  const auto row = std::find_if(press_presets.begin(), press_presets.end(),
                                [id](const PressPreset& p) { return p.id == id; });
  // An unknown id, or a row whose dpi is not above 0 (custom, or NaN), leaves img unchanged.
  if (row == press_presets.end() || !(row->dpi > 0.0f)) return;
  img.dpi = row->dpi;
  img.lpi = row->lpi;
}

CurvePoints curve_reset() { return {{0.0f, 0.0f}, {1.0f, 1.0f}}; }
CurvePoints curve_light() { return {{0.0f, 0.0f}, {0.5f, 0.62f}, {1.0f, 1.0f}}; }
CurvePoints curve_dark() { return {{0.0f, 0.0f}, {0.5f, 0.38f}, {1.0f, 1.0f}}; }

std::string pattern_scale_caption(const shell::I18n& texts, const doc::Doc& doc, std::uint32_t max_side) {
  // The scale of one screen cell, from the same output size the render uses.
  const float percent = doc::view_unit_scales(doc, max_side).cell * 100.0f;
  // 7.2 × 0.125 is 0.9, so for offset's 166.7 this gives round(150.03) = 150.
  const float nominal = std::round(doc.state.img.lpi * 7.2f * 0.125f);
  std::string out(texts.t("patScale"));
  out += ' ';
  out += fixed1(percent);
  out += " % · ≈ ";
  // The ruling is turned into an integer before printing, so it shows no decimals.
  out += std::to_string(quorvane_core::sat_cast<std::int64_t>(nominal));
  out += " lpi";
  return out;
}

bool halftone_section_ui(const Ui& ui, const ThemePalette& palette, const HalftoneView& view) {
  const shell::I18n& texts = *view.texts;
  doc::Doc& d = *view.doc;
  ImgParams& img = d.state.img;
  bool changed = false;
  // A preset chosen from the combo writes its dpi and lpi at once.
  if (named_combo(ui, palette, "press", "", press_preset_labels(texts), img.press)) {
    apply_press(img, img.press);
    changed = true;
  }
  changed |= draw_control(ui, palette, texts, img, angle_slider);
  widgets::name_item("angle");
  // A hand-edited ruling resets press, but the angle does not, since presets do not set it.
  if (draw_control(ui, palette, texts, img, ruling_slider)) {
    img.press = custom_press;
    changed = true;
  }
  widgets::name_item("lineature");
  changed |= resolution_row(ui, palette, texts, img.dpi, img.press);
  // The caption is built after the edits above, so it already shows this frame's values.
  widgets::caption_label(ui, palette.im(Slot::WeakText), pattern_scale_caption(texts, d, view.max_side));
  widgets::name_item("patScale");
  changed |= named_combo(ui, palette, "scaleMode", texts.t("scaleMode"), combo_labels(texts, scale_modes),
                         img.scaleMode);
  if (img.scaleMode == "rel") {
    const std::uint32_t current_w = doc::output_size(d, view.max_side).w;
    // Without a source the button is disabled, because there is no width to take.
    changed |= ref_width_row(ui, palette, texts, img.refW, current_w, d.source.has_value());
    widgets::note_label(ui, palette, texts.t("scaleRelNote"));
  }
  // draw_controls returns how many rows changed; any nonzero count is a change.
  changed |= draw_controls<ImgParams>(ui, palette, texts, img, bitmap_sliders) != 0;
  widgets::note_label(ui, palette, texts.t("halftoneNote"));
  return changed;
}

bool filters_section_ui(const Ui& ui, const ThemePalette& palette, const shell::I18n& texts, ImgParams& img) {
  bool changed = false;
  for (const Row& row : filter_controls) {
    changed |= draw_control(ui, palette, texts, img, row);
    widgets::name_item(row.key);
  }
  // Turning curveOn on or off is already counted in changed; the editor and the preset buttons
  // appear only while it is on.
  if (!img.curveOn) return changed;
  changed |= curve::curve_editor(ui, palette, img.curve, curve_h);
  widgets::note_label(ui, palette, texts.t("curveHint"));
  std::vector<ColumnButton> buttons;
  for (const CurveButton& b : curve_buttons) buttons.push_back({std::string(texts.t(b.key)), false, true});
  // The position and width are taken before the row is drawn, so the named rectangle covers the
  // whole button row.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  if (const auto clicked = columns_row(ui, palette, buttons, curve_button_h)) {
    // A preset replaces the whole curve, including any points the user added.
    img.curve = curve_buttons[*clicked].points();
    changed = true;
  }
  widgets::name_rect("curveButtons", at, ImVec2(at.x + width, at.y + curve_button_h));
  return changed;
}

bool dot_gain_section_ui(const Ui& ui, const ThemePalette& palette, const shell::I18n& texts, ImgParams& img) {
  // Any changed dot gain slider counts, and the note is drawn in either case.
  const bool changed = draw_controls<ImgParams>(ui, palette, texts, img, dot_gain_sliders) != 0;
  widgets::note_label(ui, palette, texts.t("dotGainNote"));
  return changed;
}

}  // namespace quorvane::panels
