#pragma once
// The value controls every panel is built from: the parameter slider, the checkbox
// row, the numeric fields, the combo rows and the ink colour swatch. Each edits the
// value it is bound to in place and returns whether it changed it this frame; the
// caller marks the document changed. The arithmetic behind them comes first, as plain
// functions.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/shell/i18n.h"
#include "app/ui/widgets/ui.h"

namespace quorvane::widgets {

// The smallest change a control stores: a new value closer than this to the current
// one counts as the same value.
inline constexpr float min_change = 1.1920929e-7f;  // 2^-23

// Decimals shown for values moved by `step`: 0 from 1 up, 1 from 0.1, 2 from 0.01,
// 3 from 0.001, else 4 (also for 0, negative and NaN steps).
int decimals_for_step(double step);

// `value` with `decimals` decimals, then one space and `unit` when the unit is not empty.
std::string value_text(float value, int decimals, std::string_view unit);

// `v` on the grid of `step` (v = step x round(v / step) in double precision, halves away
// from zero) when step > 0, else `v`; then clamped to min..max.
float snap_to_step(double v, double step, float min, float max);

// The value under the pointer on a track from `left` with `usable_width` points of
// travel (the knob centre runs from left to left + usable_width): the pointer's
// fraction clamped to 0..1 mapped onto min..max, snapped by `step`.
float track_value(float pointer_x, float left, float usable_width, float min, float max, double step);

// One wheel step: value + step for a positive scroll, value - step for a negative one,
// clamped; nothing for a zero scroll or a step that is not positive. One step per
// frame, whatever the size of the scroll.
std::optional<float> wheel_value(float value, float wheel_y, double step, float min, float max);

// Stores `proposed` into `value` when it differs by more than min_change; true when stored.
bool store_if_changed(float& value, float proposed);

// A double click on the label row: resets `value` to `default_value` when there is one
// and it differs by more than min_change; true when it did.
bool reset_to_default(float& value, std::optional<float> default_value);

// The knob position on the track: the value's fraction of min..max clamped to 0..1
// (0 when the range is empty).
float knob_fraction(float value, float min, float max);

// The number a number field's text makes, in either language: an optional sign,
// digits with at most one decimal comma or point ("2,5" and "2.5" alike), and an
// optional exponent ("1e3"); or "+", "*" or "/" and such a number, which adds it to,
// multiplies or divides `before` (the number the field showed when typing began).
// Blanks around are skipped. Nothing for any other text (two separators, a grouping
// of thousands, letters), for an operation without `before`, or a division by 0. A
// number beyond a double's range is plus or minus infinity, one below it 0.
std::optional<double> typed_number(std::string_view text, std::optional<double> before);

// The swatch colour of a hex text: each channel round(c x 255) capped at 255, alpha 255;
// black for text that does not read as a colour.
ImU32 swatch_colour(std::string_view hex);

// The text stored when the picker sets a colour: "#" and two upper-case hex digits per channel.
std::string swatch_hex(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// One entry of a combo: the stored value and the label shown.
struct ComboOption {
  std::string value;
  std::string label;
};

// The closed combo's face: the label of the first option whose value equals `current`,
// else `current` itself.
std::string_view combo_face_text(std::span<const ComboOption> options, std::string_view current);

// --- Widgets ----------------------------------------------------------------------

// Label row (label left, value right; double click resets to the default when given,
// which the label's tooltip says in the language of `texts`) over a track with a square
// knob. Dragging or clicking the track snaps to `step`; the wheel over the track moves
// one step. min <= max.
bool param_slider(const Ui& ui, const ThemePalette& palette, const shell::I18n& texts, std::string_view label,
                  float& value, std::string_view unit, float min, float max, double step,
                  std::optional<float> default_value);

// A row with a square box and a wrapping label; a click anywhere on it flips `value`.
bool checkbox_row(const Ui& ui, const ThemePalette& palette, std::string_view label, bool& value);

// A label line (when the label is not empty) over a drag-number field of the full
// width: drag to change by `speed` per point, or click and type a number
// (`typed_number`), stored within min..max on Enter or when the typing ends by a click,
// on whatever widget it lands, in the frame of the click (Escape keeps the old value;
// a text that is no number changes nothing). A field whose hold the frame took away
// (another document shown) stores nothing. min <= max.
bool numeric_field(const Ui& ui, const ThemePalette& palette, std::string_view label, float& value,
                   std::string_view unit, float min, float max, double speed);

// The same field without label, `width` x `height` points (28 unless a compact row
// asks for less), for rows of several controls.
bool numeric_field_body(const Ui& ui, const ThemePalette& palette, float width, float& value, float min, float max,
                        double speed, std::string_view unit, float height = 28.0f);

// A row with an optional label and a combo box over `options` bound to `current`.
bool combo_row(const Ui& ui, const ThemePalette& palette, std::string_view label, std::string& current,
               std::span<const ComboOption> options);

// The named-ink combo of a spot-ink row, as wide as the row less room for its angle
// field and remove button. `selection` is the ink's colour in upper-case hex; options
// map colours to ink names. When the user picks one, its name goes into `name`, its
// colour into `key_target`, and `changed` is set.
void option_combo_body(const Ui& ui, const ThemePalette& palette, std::string selection,
                       std::span<const ComboOption> options, std::string& name, std::string& key_target,
                       bool& changed);

// A 26 x 26 colour swatch of `hex` that opens a colour picker; a picked colour is
// written back as "#RRGGBB".
bool ink_swatch(const Ui& ui, const ThemePalette& palette, std::string& hex);

}  // namespace quorvane::widgets
