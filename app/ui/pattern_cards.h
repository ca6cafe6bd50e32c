#pragma once
// The cards of the Pattern tab: the pattern card (the generate row, the mode combo and
// the settings of the chosen generator), the dot structure card, the tile card and the
// preview card. Each draws its body inside the section frame the tab gives it, edits
// the pattern settings in place and reports what it asked for; the tab turns the
// reports into the document's flags after its last card.
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/shell/i18n.h"
#include "app/ui/pattern_tab.h"
#include "app/ui/pattern_tables.h"
#include "app/ui/widgets/ui.h"
#include "app/ui/widgets/values.h"

namespace quorvane::panels {

using ui::PatternResponse;
using ui::PatternView;

// --- Rules of the cards, on plain values ---------------------------------------------

// Chip entries of preset `names`, each labelled with the text of `prefix` "." name.
std::vector<widgets::ComboOption> preset_chip_labels(const shell::I18n& texts, std::span<const std::string_view> names,
                                                     std::string_view prefix);

// Chooses the generator `mode` (a value of pattern_modes, or any text); "bn" limits
// both tile sides to blue_max_side.
void choose_mode(PatParams& pat, std::string_view mode);

// The seed for a number typed or dragged into the seed field: rounded, halves away
// from zero (12.5 gives 13).
std::int64_t seed_from_field(float value);
// A tile side for a number of a tile size field: rounded, halves away from zero.
std::uint32_t side_from_field(float value);

// Which cards follow the pattern card for `mode` (compared exactly): the dot structure
// card for every mode but "bn", "am" and "ed"; the tile card only for "rd", "ln",
// "bc", "sp" and "bn".
bool shows_dot_structure(std::string_view mode);
bool shows_tile_card(std::string_view mode);

// The largest tile side of `mode`'s size fields: blue_max_side for "bn", else tile_max_side.
float max_tile_side(std::string_view mode);

// --- Cards --------------------------------------------------------------------------

// The generate row, the mode combo, then the chosen mode's chips, controls and note.
// The mode combo, the generate button and the seed field ask for the pattern job at
// once; the other controls raise the pattern edit (the tile-only edit for "equalize";
// a render, with the cached result dropped, for error diffusion).
PatternResponse pattern_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                   const PatternView& view);

// Dot spacing and strength, the minimum dot area, the seeds, voids and inversion: every
// change raises the tile-only edit.
PatternResponse dot_structure_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                 const PatternView& view);

// The tile width and height (linked or not) and the interpolation. A size change or
// switching the link on raises the pattern edit; the interpolation asks for a render.
PatternResponse tile_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const PatternView& view);

// The tile preview with its style chips once a preview exists, the installed tile's
// size and its status when it has one, and the buttons that save the tile or load an
// image as the pattern.
PatternResponse pattern_preview_tools_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                         const PatternView& view);

}  // namespace quorvane::panels
