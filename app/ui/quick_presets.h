#pragma once
// The quick-preset pop-up under the toolbar's drop-down: a search field and the
// Factory / Mine chips (shared with the Presets tab), a scrolling list of thumbnail
// rows applying a preset with one click, and buttons to save the current settings or
// see the whole library.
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
#include "app/ui/preset_library.h"
#include "app/ui/widgets/ui.h"

namespace quorvane::ui {

inline constexpr float quick_width = 340.0f;
inline constexpr float quick_list_max_height = 340.0f;

// The library source the pop-up lists for the setting "lib_tab": the user presets for
// "user", the factory presets for anything else.
std::string_view quick_source(std::string_view lib_tab);

// What the pop-up shows.
struct QuickView {
  const shell::I18n* texts = nullptr;  // never null
  std::string_view lib_tab;
  std::string* search = nullptr;  // the library's search text, edited in place; never null
  std::size_t card_count = 0;  // the presets listed
  // The cards of those from `first`, `count` of them, each with its thumbnail (none
  // while it is made): asked for the rows in view alone. Never empty.
  std::function<CardsInView(std::size_t first, std::size_t count)> cards_in_view;
  bool no_user_presets = false;  // the user list itself is empty
  std::optional<std::string_view> active_preset;
};

// What the user asked of the pop-up this frame.
struct QuickResponse {
  std::vector<shell::AppAction> actions;
  std::optional<std::string> lib_tab;  // a chip chose "factory" or "user"
  bool close = false;                  // a footer button asks the pop-up to close
};

// The pop-up's content at the cursor, 340 points wide.
QuickResponse quick_presets_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const QuickView& view);

}  // namespace quorvane::ui
