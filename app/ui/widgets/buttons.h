#pragma once
// The program's buttons: the card button (its text button), the base button of the
// toolbar and transport with its four icon variants. Square corners, explicit fills
// and outlines in both themes.
#include <string_view>

#include "app/ui/widgets/ui.h"

namespace quorvane::widgets {

// A text button: the label in capitals, 11 pt, 0.8 pt spacing; primary ones in bold
// monospace dark ink on the accent, others in monospace on the background with a
// border and, when hovered, an accent outline. With `width` > 0 it is exactly
// width x height; otherwise as wide as its label and at least `height` high.
// A disabled button is drawn (label in the weak text colour; a primary one faded with
// the toolkit's disabled opacity) but never responds. A label wider than a fixed width
// ends with an ellipsis and shows whole in a tooltip.
Response card_button(const Ui& ui, const ThemePalette& palette, std::string_view label, bool primary, bool enabled,
                     float width, float height);

// The size card_button takes for `label` with width 0 and `height`; for laying out rows
// from their right end.
ImVec2 card_button_size(const Ui& ui, std::string_view label, bool primary, float height);

// The width a card button needs to show `label` whole: the label and the least room
// at its sides.
float card_label_width(const Ui& ui, std::string_view label, bool primary);

// The size of a base button showing `text` in `family` (empty for the drawn glyphs of
// icon_button_a and icon_button_b): at least 30 x 30.
ImVec2 base_button_size(const Ui& ui, std::string_view text, Family family);

// The base button: `text` at 14 pt on the background with a border, at least 30 x 30,
// no horizontal padding.
Response button_base(const Ui& ui, const ThemePalette& palette, std::string_view text, bool enabled);

// A base button showing the fit glyph: the corners of a 14 x 14 square.
Response icon_button_a(const Ui& ui, const ThemePalette& palette, bool enabled);
// A base button showing a 14 x 14 square outline with its right half filled (the theme switch).
Response icon_button_b(const Ui& ui, const ThemePalette& palette, bool enabled);
// A base button whose text is `glyph` in the monospace family (undo and redo arrows).
Response icon_button_c(const Ui& ui, const ThemePalette& palette, std::string_view glyph, bool enabled);
// A base button whose text is `glyph` in the proportional family ("−", "+", "1:1", "?").
Response icon_button_d(const Ui& ui, const ThemePalette& palette, std::string_view glyph, bool enabled);
// A base button showing the five of a die (a new random seed): a 14 x 14 square
// outline with five 2 x 2 pips, 3 points apart.
Response icon_button_die(const Ui& ui, const ThemePalette& palette, bool enabled);

}  // namespace quorvane::widgets
