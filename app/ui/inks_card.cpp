/*
 * Draws the inks and paper card and edits an ImgParams in place, returning true when something the
 * render uses changed. inks_section_ui draws the mode combo and the paper row first, then branches
 * on img.mode. "k" gets one ink colour row and a reset plate view, "spot" gets up to max_spot_rows
 * ink rows with add and remove, and any other mode gets the GCR slider and four plate angles. The
 * underbase rows follow when underbase_shown allows, and the plate view combo comes last without
 * being counted as a change. Each row helper returns its own change flag, and callers OR them
 * together.
 */
#include "app/ui/inks_card.h"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>

#include "app/ui/controls.h"
#include "app/ui/panels.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/ui.h"
#include "app/ui/widgets/text.h"
#include "core/plates.h"
#include "core/unicode.h"

namespace quorvane::panels {
namespace {

using quorvane_core::params::Ink;
using quorvane_core::unicode::to_upper;
using shell::Slot;
using widgets::ComboOption;

constexpr float caption_w = 52.0f;  // the caption cell of the paper and ink rows
constexpr float row_h = 26.0f;
constexpr float ink_field_w = 90.0f;
constexpr float spot_angle_w = 56.0f;
constexpr float plate_angle_w = 50.0f;

// The first string of each pair is the value stored in img.mode or img.sep and compared against in
// inks_section_ui.
constexpr Choice ink_modes[] = {{"k", "modeK"}, {"spot", "modeSpot"}, {"cmyk", "modeCMYK"}};
constexpr Choice separations[] = {{"auto", "sepAuto"}, {"tone", "sepTone"}, {"color", "sepColor"}};
// In process order, so plate_letters[i] labels img.angles[i].
constexpr std::array<std::string_view, 4> plate_letters{"C", "M", "Y", "K"};

constexpr Control<ImgParams> gcr_slider = slider("gcr", &ImgParams::gcr, 0.0f, 100.0f, 1.0, 100.0f, Unit{"%"});
// Drawn together by draw_controls, and only while the underbase is on.
constexpr Control<ImgParams> underbase_sliders[] = {
    slider("underChoke", &ImgParams::underChoke, 0.0f, 10.0f, 1.0, 2.0f, Unit{"px"}),
    slider("underAngle", &ImgParams::underAngle, -90.0f, 90.0f, 0.5, 22.5f, Unit{"°"}),
};

// Items of one row share the row's horizontal spacing.
class RowSpacing {
 public:
  // The push lives until the object dies at the end of the row function, so every item on the row,
  // including those after SameLine, uses this spacing. Copying is deleted so the single pop in the
  // destructor always matches the push.
  explicit RowSpacing(float x) { ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(x, card_spacing_y)); }
  ~RowSpacing() { ImGui::PopStyleVar(); }
  RowSpacing(const RowSpacing&) = delete;
  RowSpacing& operator=(const RowSpacing&) = delete;
};

// ASCII digits and both letter cases; typed_ink_hex applies it to the six bytes after the first.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The start of the paper and ink rows: the caption in its cell, then the colour's
// swatch (named `name`), followed on the same line. True when a colour was picked.
bool captioned_swatch(const Ui& ui, const ThemePalette& palette, std::string_view caption, std::string& hex,
                      std::string_view name) {
  row_caption(ui, palette, caption, caption_w, row_h);
  ImGui::SameLine();
  // The paper's and the ink's swatches share a scope: each takes its own.
  ImGui::PushID(name.data(), name.data() + name.size());
  const bool picked = widgets::ink_swatch(ui, palette, hex);
  ImGui::PopID();
  // Names the swatch, the last item drawn.
  widgets::name_item(name);
  // Leaves the cursor on the same line, so the caller's combo or text field ends the row.
  ImGui::SameLine();
  return picked;
}

// The paper: its caption, its swatch and the named papers.
bool paper_row(const Ui& ui, const ThemePalette& palette, const shell::I18n& texts, std::string& paper) {
  // Built once on first use, with each paper's hex as the value and its fixed name as the label.
  static const std::vector<ComboOption> papers = colour_options(paper_swatches);
  const RowSpacing spacing(8.0f);
  bool changed = captioned_swatch(ui, palette, texts.t("paper"), paper, "paperSwatch");
  // A paper stored in lower case still shows as its name.
  std::string current = to_upper(paper);
  if (named_combo(ui, palette, "paper", "", papers, current)) {
    // A pick replaces the stored paper with the chosen upper-case hex from paper_swatches.
    paper = std::move(current);
    changed = true;
  }
  return changed;
}

// The single ink: its caption, its swatch and its colour as text.
bool ink_color_row(const Ui& ui, const ThemePalette& palette, const shell::I18n& texts, std::string& ink) {
  const RowSpacing spacing(8.0f);
  bool changed = captioned_swatch(ui, palette, texts.t("inkColor"), ink, "inkSwatch");
  // The field edits a copy: only a whole colour is stored; anything else is dropped
  // and the field shows the stored colour again once editing ends.
  std::string typed = ink;
  // Worked case: typing "#1a2b3c" stores "#1A2B3C"; a partial "#1a2b3" has six bytes, fails the
  // length check and leaves ink unchanged.
  if (text_field(ui, palette, typed, "#000000", ink_field_w, colour_limit).changed) {
    if (auto hex = typed_ink_hex(typed)) {
      ink = std::move(*hex);
      changed = true;
    }
  }
  widgets::name_item("inkHex");
  return changed;
}

// One spot ink: swatch, named ink, angle and, when several rows show, the remove button.
bool spot_ink_row(const Ui& ui, const ThemePalette& palette, Ink& ink, const shell::I18n& texts,
                  std::span<const ComboOption> inks, std::size_t rows_shown, std::optional<std::size_t>& remove,
                  std::size_t index) {
  const RowSpacing spacing(card_spacing_x);
  // Makes per-row item names such as "spotAngle.2".
  const std::string n = std::to_string(index);
  // Every row draws the same widgets, so the index keeps their IDs apart.
  ImGui::PushID(static_cast<int>(index));
  bool changed = false;
  if (widgets::ink_swatch(ui, palette, ink.hex)) {
    // A colour picked by hand no longer matches a named ink, so the name becomes the translated
    // "custom" text.
    ink.name = texts.t("custom");
    changed = true;
  }
  widgets::name_item("spotSwatch." + n);
  ImGui::SameLine();
  // The hex is upper-cased to compare with the upper-case values of spot_ink_palette. The combo's
  // result is not assigned, so a pick is reported only through `changed`.
  widgets::option_combo_body(ui, palette, to_upper(ink.hex), inks, ink.name, ink.hex, changed);
  widgets::name_item("spotInk." + n);  // the combo's face
  ImGui::SameLine();
  // Angle range -90 to 90 degrees in steps of 0.5.
  changed |= widgets::numeric_field_body(ui, palette, spot_angle_w, ink.angle, -90.0f, 90.0f, 0.5, "°");
  widgets::name_item("spotAngle." + n);
  // A lone shown row gets no remove button.
  if (rows_shown > 1) {
    ImGui::SameLine();
    // Only the index is recorded; spot_section erases after all rows are drawn.
    if (widgets::button_base(ui, palette, "×", true).clicked) remove = index;
    widgets::name_item("spotRemove." + n);
  }
  ImGui::PopID();
  return changed;
}

// The four process plates' screen angles.
bool plate_angle_field(const Ui& ui, const ThemePalette& palette, std::array<float, 4>& angles) {
  const RowSpacing spacing(card_spacing_x);
  bool changed = false;
  for (std::size_t i = 0; i < angles.size(); ++i) {
    // All four plates stay on one line.
    if (i > 0) ImGui::SameLine();
    ImGui::PushID(static_cast<int>(i));
    const widgets::Galley letter = widgets::text_galley(ui, plate_letters[i], {shell::Family::Proportional, 9.5f},
                                                        palette.im(Slot::WeakText), 0.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Reserves the letter's width at the 28-point field height. The letter is then painted
    // centred: a 12-point-tall letter sits 8 points down.
    ImGui::Dummy(ImVec2(letter.size.x, 28.0f));
    letter.paint(*ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + (28.0f - letter.size.y) * 0.5f));
    ImGui::SameLine();
    changed |= widgets::numeric_field_body(ui, palette, plate_angle_w, angles[i], -90.0f, 90.0f, 0.5, "°");
    // Names each field after its plate, for example "plateAngle.C".
    widgets::name_item(std::string("plateAngle.") + std::string(plate_letters[i]));
    ImGui::PopID();
  }
  return changed;
}

bool spot_section(const Ui& ui, const ThemePalette& palette, const shell::I18n& texts, ImgParams& img) {
  static const std::vector<ComboOption> inks = colour_options(spot_ink_palette);
  bool changed = false;
  // A file holding six inks shows its first four rows. The other two stay in img.inks untouched.
  const std::size_t rows = std::min(img.inks.size(), max_spot_rows);
  std::optional<std::size_t> remove;
  for (std::size_t i = 0; i < rows; ++i) changed |= spot_ink_row(ui, palette, img.inks[i], texts, inks, rows, remove, i);
  // Applied after the rows, so the list never changes while it is drawn.
  if (remove && *remove < img.inks.size()) {
    // Erasing shifts the later inks down one index; the next frame's rows pick that up.
    img.inks.erase(img.inks.begin() + static_cast<std::ptrdiff_t>(*remove));
    changed = true;
  }
  // Checked after any erase, so removing the fourth ink shows the add button in the same frame.
  if (img.inks.size() < max_spot_rows) {
    if (widgets::card_button(ui, palette, texts.t("addInk"), false, true, ImGui::GetContentRegionAvail().x, row_h)
            .clicked) {
      img.inks.push_back(added_spot_ink());
      changed = true;
    }
    widgets::name_item("addInk");
  }
  gap(4.0f);
  // Writes the chosen separation value straight into img.sep.
  changed |= named_combo(ui, palette, "sep", texts.t("sep"), combo_labels(texts, separations), img.sep);
  widgets::note_label(ui, palette, texts.t("spotNote"));
  return changed;
}

bool cmyk_section(const Ui& ui, const ThemePalette& palette, const shell::I18n& texts, ImgParams& img) {
  bool changed = draw_control(ui, palette, texts, img, gcr_slider);
  row_caption(ui, palette, texts.t("plateAngles"), -1.0f, 18.0f);
  changed |= plate_angle_field(ui, palette, img.angles);
  return changed;
}

bool underbase_section(const Ui& ui, const ThemePalette& palette, const shell::I18n& texts, ImgParams& img) {
  bool changed = widgets::checkbox_row(ui, palette, texts.t("under"), img.under);
  widgets::name_item("under");
  // Turning the underbase off hides its sliders but keeps their values.
  if (!img.under) return changed;
  // A nonzero result from draw_controls counts as a change.
  changed |= draw_controls<ImgParams>(ui, palette, texts, img, underbase_sliders) != 0;
  widgets::note_label(ui, palette, texts.t("underNote"));
  return changed;
}

// The plate the preview shows; changes nothing the render or the history sees.
void plate_view_combo(const Ui& ui, const ThemePalette& palette, const shell::I18n& texts, ImgParams& img) {
  // Combo values are decimal strings, so the composite view -1 becomes "-1" to match its entry.
  std::string current = std::to_string(img.plateView);
  if (named_combo(ui, palette, "plateView", texts.t("plateView"), plate_view_options(texts, img), current))
    img.plateView = plate_view_value(current);
}

}  // namespace

quorvane_core::params::Ink added_spot_ink() { return {"Black", "#000000", 15.0f}; }

// Reserves once, then copies each view into owned strings in the input order.
std::vector<ComboOption> colour_options(std::span<const NamedColour> colours) {
  std::vector<ComboOption> out;
  out.reserve(colours.size());
  for (const NamedColour& c : colours) out.push_back({std::string(c.hex), std::string(c.name)});
  return out;
}

// Worked case: "#a0b1c2" has 7 bytes and hex digits after the first, so it returns "#A0B1C2".
// "#a0b1c" fails on length.
std::optional<std::string> typed_ink_hex(std::string_view text) {
  if (text.size() != 7 || !std::all_of(text.begin() + 1, text.end(), is_hex_digit)) return std::nullopt;
  return to_upper(text);
}

std::int32_t plate_view_value(std::string_view text) {
  std::int32_t v = -1;
  // The whole text must parse: "2" gives 2 and "-1" gives -1. "2x" leaves bytes unread, and a
  // value too large for 32 bits sets an error code; both give -1.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return -1;
  return v;
}

// With three plate names the values are "-1", "0", "1", "2", with the composite first.
std::vector<ComboOption> plate_view_options(const shell::I18n& texts, const ImgParams& img) {
  const std::vector<std::string> names = quorvane_core::params::plate_names(img);
  std::vector<ComboOption> out;
  out.reserve(names.size() + 1);
  out.push_back({"-1", std::string(texts.t("composite"))});
  for (std::size_t i = 0; i < names.size(); ++i) out.push_back({std::to_string(i), names[i]});
  return out;
}

bool underbase_shown(const ImgParams& img) {
  // inks_section_ui calls this after spot_section, so an ink added or removed this frame shows or
  // hides the underbase in the same frame.
  return img.mode != "k" && img.mode != "cmyk" && img.inks.size() < max_spot_rows;
}

bool inks_section_ui(const Ui& ui, const ThemePalette& palette, const InksView& view) {
  // Both pointers are dereferenced without checks, relying on the never-null contract.
  const shell::I18n& texts = *view.texts;
  ImgParams& img = *view.img;
  // A mode change takes effect below in the same frame, so the new mode's rows draw at once.
  bool changed = named_combo(ui, palette, "inkMode", "", combo_labels(texts, ink_modes), img.mode);
  gap(4.0f);
  changed |= paper_row(ui, palette, texts, img.paper);
  if (img.mode == "k") {
    changed |= ink_color_row(ui, palette, texts, img.inkK);
    // One ink has no plates to choose between.
    img.plateView = -1;
    return changed;
  }
  if (img.mode == "spot") {
    changed |= spot_section(ui, palette, texts, img);
  } else {
    changed |= cmyk_section(ui, palette, texts, img);
  }
  if (underbase_shown(img)) changed |= underbase_section(ui, palette, texts, img);
  // Drawn last; its result is ignored, so the preview plate never marks the render changed.
  plate_view_combo(ui, palette, texts, img);
  return changed;
}

}  // namespace quorvane::panels
