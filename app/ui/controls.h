#pragma once
// Controls as data: a panel lists each control as a row (the key of its label, the field
// of the record it edits, its range, step, default and unit, or the entries of its
// combo) and draws the rows in order over the record.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/i18n.h"
#include "app/ui/widgets/ui.h"
#include "app/ui/widgets/values.h"

namespace quorvane::panels {

// An entry of a combo: the stored value and its label, a key of the text table when
// `looked_up`, else shown as it is.
struct Choice {
  std::string_view value;
  std::string_view label;
  bool looked_up = true;
};

// The unit after a slider's value: a fixed text, or a key of the text table.
struct Unit {
  std::string_view text;
  bool looked_up = false;
};

// One control of a record `T`: a slider, a checkbox, a combo over a text field, or a
// combo over a whole number shown in decimal.
template <class T>
struct Control {
  enum class Kind : std::uint8_t { Slider, Checkbox, Combo, CountCombo };
  Kind kind = Kind::Slider;
  std::string_view key;  // the label's text key
  float T::*number = nullptr;
  bool T::*flag = nullptr;
  std::string T::*text = nullptr;
  std::uint32_t T::*count = nullptr;
  float min = 0.0f;
  float max = 0.0f;
  double step = 0.0;
  std::optional<float> default_value{};  // none: no reset to default
  Unit unit{};
  std::span<const Choice> choices{};
  // A change names the mode's preset "custom": the settings no longer match a preset.
  bool names_custom = false;
};

template <class T>
constexpr Control<T> slider(std::string_view key, float T::*field, float min, float max, double step,
                            std::optional<float> default_value, Unit unit = {}, bool names_custom = false) {
  return {.key = key, .number = field, .min = min, .max = max, .step = step, .default_value = default_value,
          .unit = unit, .names_custom = names_custom};
}

template <class T>
constexpr Control<T> checkbox(std::string_view key, bool T::*field, bool names_custom = false) {
  return {.kind = Control<T>::Kind::Checkbox, .key = key, .flag = field, .names_custom = names_custom};
}

template <class T>
constexpr Control<T> combo(std::string_view key, std::string T::*field, std::span<const Choice> choices,
                           bool names_custom = false) {
  return {.kind = Control<T>::Kind::Combo, .key = key, .text = field, .choices = choices,
          .names_custom = names_custom};
}

template <class T>
constexpr Control<T> count_combo(std::string_view key, std::uint32_t T::*field, std::span<const Choice> choices) {
  return {.kind = Control<T>::Kind::CountCombo, .key = key, .count = field, .choices = choices};
}

inline constexpr std::nullopt_t no_default = std::nullopt;

// Combo entries of `choices`, their labels looked up in `texts` where they are keys.
std::vector<widgets::ComboOption> combo_labels(const shell::I18n& texts, std::span<const Choice> choices);

// A whole number chosen in a count combo: an unsigned decimal integer, a leading "+"
// accepted; 1 for a text that does not read as one.
std::uint32_t count_from_choice(std::string_view value);

// Draws one control over `rec`; true when it changed its field.
template <class T>
bool draw_control(const widgets::Ui& ui, const widgets::ThemePalette& palette, const shell::I18n& texts, T& rec,
                  const Control<T>& row) {
  using Kind = typename Control<T>::Kind;
  const std::string label(texts.t(row.key));
  switch (row.kind) {
    case Kind::Slider: {
      const std::string_view unit = row.unit.looked_up ? texts.t(row.unit.text) : row.unit.text;
      return widgets::param_slider(ui, palette, texts, label, rec.*row.number, unit, row.min, row.max, row.step,
                                   row.default_value);
    }
    case Kind::Checkbox:
      return widgets::checkbox_row(ui, palette, label, rec.*row.flag);
    case Kind::Combo:
      return widgets::combo_row(ui, palette, label, rec.*row.text, combo_labels(texts, row.choices));
    case Kind::CountCombo: {
      std::string current = std::to_string(rec.*row.count);
      const bool changed = widgets::combo_row(ui, palette, label, current, combo_labels(texts, row.choices));
      if (changed) rec.*row.count = count_from_choice(current);
      return changed;
    }
  }
  return false;
}

// Draws the controls of `rows` over `rec`, in order. Bit i of the result is set when
// row i changed its field.
template <class T>
std::uint32_t draw_controls(const widgets::Ui& ui, const widgets::ThemePalette& palette, const shell::I18n& texts,
                            T& rec, std::span<const Control<T>> rows) {
  std::uint32_t changed = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (draw_control(ui, palette, texts, rec, rows[i])) changed |= 1u << i;
  return changed;
}

}  // namespace quorvane::panels
