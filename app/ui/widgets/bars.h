#pragma once
// Bars and chips: the side panels' tab bar, rows of mutually exclusive chips, the
// wrapping grid of preset chips, and the thin progress bar.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/ui/widgets/ui.h"
#include "app/ui/widgets/values.h"

namespace quorvane::widgets {

// The tab bar: the full width, 32 pt high, on the fixed dark fill in both themes,
// split into equal segments. A click on a segment other than the selected one (the
// one whose value equals `value`) copies its value into `value`; true then.
bool segmented_bar(const Ui& ui, const ThemePalette& palette, std::span<const ComboOption> items, std::string& value);

// The label size of a chip row `height` points high: 10 pt below 28, else 11 pt.
float chip_text_pt(float height);

// A row of chips, each `chip_width` wide when given, else as wide as its label plus
// 24 pt; the selected chip on the accent. The index of a chip clicked other than the
// selected one; nothing for a click on the selected chip.
std::optional<std::size_t> chip_row(const Ui& ui, const ThemePalette& palette, std::span<const std::string> labels,
                                    std::size_t selected, std::optional<float> chip_width, float height);

// Preset chips three to a line over the available width, wrapping; the one whose value
// equals `current` on the accent. The value of the chip clicked, the current one included.
std::optional<std::string> chip_grid(const Ui& ui, const ThemePalette& palette, std::span<const ComboOption> items,
                                     std::string_view current);

// A 3 pt bar over the full width: the track, filled from the left by `fraction`
// (clamped to 0..1; NaN as 0) in the accent.
void progress_bar(const Ui& ui, const ThemePalette& palette, float fraction);

}  // namespace quorvane::widgets
