#pragma once
// The cards of the Effects tab: the effect stack, the detail card of the selected
// effect and the add menu. Each draws its body inside the section frame it opens, edits
// the image settings in place and reports through the tab's working state; the tab
// turns the report into the document's flags after its last card.
#include <string>
#include <string_view>
#include <vector>

#include "app/doc/doc.h"
#include "app/shell/i18n.h"
#include "app/ui/effect_stack.h"
#include "app/ui/effect_tables.h"
#include "app/ui/widgets/ui.h"
#include "core/params.h"

namespace quorvane::panels {

using quorvane_core::params::AnimTrack;

// What the Effects tab's cards read and write during one frame.
struct FxCard {
  const shell::I18n& texts;
  ImgParams& img;                  // the active document's image settings
  std::vector<AnimTrack>& tracks;  // its animation tracks (the rows' animate markers)
  const PatParams& pattern;        // its main pattern (the zones card's pattern B)
  AnimationHints hints;
  std::string selected;  // the working copy of the selected effect
  doc::Edits edits;      // `render` for a new render, `history_only` for an undo entry alone
};

// The stack card: one row per effect with its box, name, summary and, for the warp
// effects, the up and down arrows; the "always after" caption before the fixed rows,
// then the note.
void fx_stack_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, FxCard& card);

// The detail card of `card.selected` (the slices card for an effect without one).
void fx_detail_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, FxCard& card);

// The add menu: five families of buttons that switch an effect on and select it.
void fx_add_menu_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, FxCard& card);

}  // namespace quorvane::panels
