#pragma once
// Helpers the side panels are assembled from: the parameter row with its animate
// marker, section frames and titles, the labelled combo, a row of equal buttons, the
// single-line text field, and small text helpers. They keep no state between frames
// and report edits through their results; the calling panel marks the document changed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/i18n.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/values.h"
#include "core/params.h"

namespace quorvane::panels {

using quorvane_core::params::AnimTrack;
using widgets::ComboOption;
using widgets::ThemePalette;
using widgets::Ui;

// --- Arithmetic ---------------------------------------------------------------------

// Where a new animation of a setting at `value` ends: a quarter of the range up, or,
// when that passes `max`, a quarter down but not below `min`.
float animation_end(float value, float min, float max);

// The animate marker's click: removes every track keyed `id` when there is one,
// else appends {id, label, value, animation_end(value, min, max)}.
void toggle_animation(std::vector<AnimTrack>& tracks, std::string_view id, std::string_view label, float value,
                      float min, float max);

// Whether some track is keyed exactly `id`.
bool is_animated(std::span<const AnimTrack> tracks, std::string_view id);

// The short label of a pattern mode ("am" gives "AM", ...); "RD" for anything not
// listed. The caller looks up "mode" + label in the text table.
std::string_view mode_label(std::string_view mode);

// --- Rows ---------------------------------------------------------------------------

// One row: the animate marker, then widgets::param_slider with the default always
// offered. The marker adds or removes the row's track in `tracks` (the document's
// animation tracks); `id` is the track key and the row's identity; the slider's reset
// tooltip speaks the language of `texts`. True when the marker was clicked or the slider
// changed `value`.
bool param_row(const Ui& ui, const ThemePalette& palette, const shell::I18n& texts, std::vector<AnimTrack>& tracks,
               std::string_view id, std::string_view label, float& value, float min, float max, double step,
               std::string_view unit, float default_value);

// "/ " in the accent colour, then the title in capitals: monospace 10.5 pt, the title
// spaced 1.6 pt.
void subsection_title(const Ui& ui, const ThemePalette& palette, std::string_view title);

// The body of widgets::combo_row: the label (when not empty) in a 28 pt cell, then a
// combo box over the rest of the row, 28 pt high; when the longest entry would not fit
// the face beside the label, the label takes a line of its own above and the face the
// whole row. In a window that may scroll, the row decides as if the vertical scroll bar
// showed, so it keeps its place when the bar comes or goes. A face text wider than its
// face ends with an ellipsis, the whole of it in a tooltip. Choosing an entry other than
// the current one writes its value into `current` and sets `changed`.
// Rows of one card that should decide alike give `group_label_w`, the width of the
// widest of their labels (12 pt, proportional).
void labelled_combo(const Ui& ui, const ThemePalette& palette, std::string_view label,
                    std::span<const ComboOption> entries, std::string& current, bool& changed,
                    float group_label_w = 0.0f);
// The width of a combo face without label that shows the longest of `entries` whole.
float combo_face_width(const Ui& ui, std::span<const ComboOption> entries);
// The same in a row `width` points wide.
void labelled_combo_sized(const Ui& ui, const ThemePalette& palette, std::string_view label,
                          std::span<const ComboOption> entries, std::string& current, bool& changed, float width,
                          float group_label_w = 0.0f);
// The width of a combo row's label.
float combo_label_width(const Ui& ui, std::string_view label);

// A row's caption: `text` at 12 pt in the text colour, left-aligned and vertically
// centred in a cell `height` points high and `width` wide (as wide as the text when
// `width` is 0, the whole available width when it is negative).
void row_caption(const Ui& ui, const ThemePalette& palette, std::string_view text, float width, float height);

// labelled_combo over the available width in an identity scope of `name`, with its face
// (the box that opens the list, below the label when the label takes a line of its own)
// named `name` (widgets::name_rect); true when the user chose another entry.
bool named_combo(const Ui& ui, const ThemePalette& palette, std::string_view name, std::string_view label,
                 std::span<const ComboOption> entries, std::string& current);

// The widths of buttons laid out over `avail` points, `gap` apart, when each needs
// `needed[i]`: equal parts on one line when every one fits its part; otherwise, in
// order, as many as fit on a line at the width they need, each line then filling the
// width (in equal parts when they fit so, else sharing what is left equally). A
// button that needs more than the whole width gets the whole width.
std::vector<float> column_widths(std::span<const float> needed, float avail, float gap);

// One button of columns_row.
struct ColumnButton {
  std::string label;
  bool accent = false;  // the primary look
  bool enabled = true;
};

// Card buttons of equal width side by side over the available width, 6 pt apart,
// `height` points high. When a label does not fit its equal part, the buttons wrap
// into lines that each fill the width (see column_widths), so every label shows whole.
// The index of the button clicked this frame (the last one, should two report a
// click), or nothing.
std::optional<std::size_t> columns_row(const Ui& ui, const ThemePalette& palette,
                                       std::span<const ColumnButton> entries, float height);

// Lays out `count` columns of equal width side by side over the available width, `gap`
// points apart: `body(i)` draws column i, in which the available width is the
// column's. The row is as high as its tallest column.
void equal_columns(std::size_t count, float gap, const std::function<void(std::size_t)>& body);

// What the text field did this frame.
struct TextFieldResponse {
  bool changed = false;     // the text was edited
  bool lost_focus = false;  // editing ended (Enter, Escape, a click elsewhere)
  bool active = false;      // the field has the keyboard
};

// How many bytes (of UTF-8) each text field holds: typing stops there and a paste takes
// what fits, so no field holds a text too large to show, nor the window with it.
inline constexpr std::size_t search_limit = 100;
inline constexpr std::size_t name_limit = 100;      // a preset's
inline constexpr std::size_t colour_limit = 7;      // "#" and six hexadecimal digits
inline constexpr std::size_t angle_list_limit = 4000;  // a thousand angles and more

// The program's single-line text field, exactly `width` x 28 points, showing `hint`
// while empty; edits `text` in place, holding at most `limit` bytes of it (a longer
// text is shown cut, and stored cut once edited).
TextFieldResponse text_field(const Ui& ui, const ThemePalette& palette, std::string& text, std::string_view hint,
                             float width, std::size_t limit);

// The key's text in the current language, copied.
std::string tr_owned(const shell::I18n& texts, std::string_view key);

// --- Section frames -----------------------------------------------------------------

// Panels lay their sections out in a window whose horizontal padding is this, so every
// section has these left and right margins.
inline constexpr float section_margin_x = 14.0f;

// Starts a section: the top margin (8 pt), then, when `title` is not empty, its
// subsection_title row and a 4 pt advance.
void section_begin(const Ui& ui, const ThemePalette& palette, std::string_view title);
// Ends a section: the bottom margin (12 pt), a 1 pt line in the separator colour across
// the whole window, and a 1 pt advance.
void section_end(const ThemePalette& palette);

// Item spacing inside a card of a side panel: 6 pt across, 4 pt down.
inline constexpr float card_spacing_x = 6.0f;
inline constexpr float card_spacing_y = 4.0f;

// One card of a side panel, in the identity scope `id` (the same in every language):
// section_begin with `title`, then `body` laid out with the card spacing, then
// section_end.
template <class Body>
void card(const Ui& ui, const ThemePalette& palette, std::string_view id, std::string_view title, Body&& body) {
  ImGui::PushID(id.data(), id.data() + id.size());
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(card_spacing_x, card_spacing_y));
  section_begin(ui, palette, title);
  body();
  // section_end reads the spacing the last item left below it
  section_end(palette);
  ImGui::PopStyleVar();
  ImGui::PopID();
}

// Moves the cursor `points` further down than the item spacing would.
void gap(float points);

// --- Side panels --------------------------------------------------------------------

// The window edge a side panel stands against.
enum class Side : std::uint8_t { Left, Right };

// Starts a side panel over the current region: a frame in the panel colour outlined
// 1 pt in the edge colour, 10 pt in from the region's edges but for the one facing the
// canvas; at its top the tab bar over `tabs`, bound to `tab` (named "leftTabs" or
// "rightTabs", widgets::name_item); below the bar a vertical scroll area over the rest
// of the frame, whose sections get the section margins and follow each other without
// spacing. True when the bar changed `tab`. Every call is followed by side_panel_end
// once the panel's cards are drawn.
bool side_panel_begin(const Ui& ui, const ThemePalette& palette, Side side, std::span<const ComboOption> tabs,
                      std::string& tab);
void side_panel_end();

}  // namespace quorvane::panels
