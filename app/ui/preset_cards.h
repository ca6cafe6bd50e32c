#pragma once
// The cards of the Presets tab: the sources and search, the grid of library cards with
// their thumbnails, and the detail of the selected card with the save row and the
// collection and reset buttons. Nothing here changes the document: choices are
// reported to the tab, everything else is queued as an action.
#include <imgui.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/actions.h"
#include "app/shell/i18n.h"
#include "app/ui/preset_detail.h"
#include "app/ui/preset_library.h"
#include "app/ui/widgets/ui.h"

namespace quorvane::panels {

// What the tab shows and edits.
struct PresetsView {
  const shell::I18n* texts = nullptr;  // never null
  std::string_view lib_tab;            // the settings' source: "factory", "user" or "recent"
  std::string_view lib_scope;          // the settings' scope filter: "all", "pat" or "full"
  std::size_t factory_count = 0;
  std::size_t user_count = 0;
  std::string* search = nullptr;       // the library's search text, edited in place; never null
  std::size_t card_count = 0;          // the source's presets that pass the filter and search
  // The cards of those from `first`, `count` of them, each with its thumbnail once made
  // and drawable here: asked for the rows in view alone. Never empty.
  std::function<ui::CardsInView(std::size_t first, std::size_t count)> cards_in_view;
  std::optional<std::string_view> selected;  // the selected card's id
  std::optional<PresetDetail> detail;        // the selected preset, when it exists
  std::string* preset_name = nullptr;        // the save row's name, edited in place; never null
  bool enter = false;                        // an Enter key went down this frame
};

// What the user asked for this frame.
struct PresetsResponse {
  std::optional<std::string> lib_tab;    // a source chip clicked
  std::optional<std::string> lib_scope;  // the scope filter changed
  std::optional<std::string> selected;   // a card clicked
  // Saving: whether the preset keeps the image settings, set with the save action.
  std::optional<bool> save_scope_all;
  std::vector<shell::AppAction> actions;
};

// The three sections of the tab, each in its frame.
PresetsResponse presets_library_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                   const PresetsView& view);

// The source chips' labels: "Factory 20", "Mine {n}", "Recent".
std::vector<std::string> library_source_labels(const shell::I18n& texts, std::size_t factory_count,
                                               std::size_t user_count);
// The chip of the source `lib_tab`: 2 for "recent", 1 for "user", else 0.
std::size_t library_source_index(std::string_view lib_tab);

}  // namespace quorvane::panels
