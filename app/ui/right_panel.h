#pragma once
// The right side panel: the settings of the active document that concern the image,
// the inks and the output, in two tabs. Image: inks and paper, halftone, filters, dot
// gain. Output: output size, export, then the job cards (pattern per plate, batch,
// video). The cards edit the document's parameters in place; the panel turns what they
// changed into one request on the document per frame.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/doc/doc.h"
#include "app/shell/actions.h"
#include "app/shell/i18n.h"
#include "app/ui/job_cards.h"
#include "app/ui/region.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

enum class RightTab { Image, Output };

// The tab a `Settings.right_tab` text selects: only exactly "out" is the Output tab.
RightTab right_tab(std::string_view setting);

// What the panel shows and edits.
struct RightPanelView {
  const shell::I18n* texts = nullptr;  // never null
  std::string* tab = nullptr;          // Settings.right_tab, set by the tab bar; never null
  doc::Doc* doc = nullptr;             // the active document, edited in place; never null
  std::uint32_t max_side = 0;          // the GPU's largest texture side
  JobCardsView jobs;                   // the Output tab's job cards
};

// What the panel asks for after its cards have drawn.
struct RightPanelResponse {
  bool tab_changed = false;  // the settings need writing
  // `render` when any card changed a setting the render uses; `history_only` when only
  // the print marks changed. Marked once, after the last card.
  doc::Edits edits;
  std::vector<shell::AppAction> actions;
};

// Draws the panel into the current region: the frame, the Image/Output tab bar and the
// selected tab's cards in order.
RightPanelResponse right_panel_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                  const RightPanelView& view);

// The application's right panel in the current region, which has no fill or margin of
// its own: marks the active document once for the frame's edits and queues the cards'
// actions.
void right_panel_frame(shell::App& app, const PanelContext& ctx);

}  // namespace quorvane::ui
