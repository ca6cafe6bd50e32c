#pragma once
// The menu bar of the header: seven titles, each opening a pop-up menu below it. A
// menu is a table of items (label, shortcut hint, enabled rule, the action it queues);
// a menu changes nothing itself: a click queues the item's action. Also the drop-down
// button the toolbar opens its quick-preset list with.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/actions.h"
#include "app/shell/i18n.h"
#include "app/ui/widgets/ui.h"

namespace quorvane::ui {

// What the menus read, built afresh every frame.
struct MenuContext {
  const shell::I18n* texts = nullptr;   // never null
  std::span<const std::string> recent;  // recent image paths, newest first
  bool render_available = false;        // the active document's render can be read back
  bool can_undo = false;
  bool can_redo = false;
  bool rulers = false;
  bool minimap = false;
  bool left_hidden = false;
  bool right_hidden = false;
};

enum class MenuId : std::uint8_t { File, Edit, Pattern, Image, View, Window, Help };

// A menu's title key and the smallest width of its pop-up, in points.
struct MenuTitle {
  MenuId id;
  std::string_view title_key;
  float min_width;
};
inline constexpr std::array<MenuTitle, 7> menu_titles = {{{MenuId::File, "mFile", 260.0f},
                                                        {MenuId::Edit, "mEdit", 200.0f},
                                                        {MenuId::Pattern, "mPattern", 240.0f},
                                                        {MenuId::Image, "mImage", 200.0f},
                                                        {MenuId::View, "mView", 220.0f},
                                                        {MenuId::Window, "mWindow", 220.0f},
                                                        {MenuId::Help, "mHelp", 220.0f}}};
inline constexpr float recent_min_width = 320.0f;

// One line of a menu.
struct MenuEntry {
  enum class Kind : std::uint8_t { Item, Separator, Recent };  // recent: the Recent submenu
  Kind kind = Kind::Item;
  std::string label;      // shown as is (already translated, with its mark)
  // The shortcut ("Ctrl S"; one with Shift in the interface's language, kept by the
  // texts); empty for none.
  std::string_view hint;
  bool enabled = true;
  std::optional<shell::AppAction> action;  // what a click queues
  bool operator==(const MenuEntry&) const = default;
};

// The lines of menu `id`, in order, for `ctx`.
std::vector<MenuEntry> menu_entries(MenuId id, const MenuContext& ctx, std::string_view site_url);

// The lines of the Recent submenu: one disabled "recentNone" item when there is no
// path, else one item per path labelled with its file name, queueing `OpenPath`.
std::vector<MenuEntry> recent_entries(const MenuContext& ctx);

// The label of a recent path: its last component (invalid UTF-8 replaced, control
// characters written out), or the whole path when it has no file name.
std::string recent_label(std::string_view path);

// Title height and the space between titles, in points.
inline constexpr float menu_title_height = 24.0f;
inline constexpr float menu_title_gap = 10.0f;

// The menu bar at the cursor, one title after another, and the open menu's pop-up under
// its title. Returns the actions the clicked items ask for.
std::vector<shell::AppAction> menu_bar_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                          const MenuContext& ctx, std::string_view site_url);

// One menu item over the pop-up's width: the label on the left, the hint on the right
// in the weak text colour. A disabled item is faded and never reports a click. True
// when clicked this frame.
bool menu_item(const widgets::Ui& ui, const widgets::ThemePalette& palette, std::string_view label,
               std::string_view hint, bool enabled);

// Size of the drop-down button for `title`: (title width + 56) x 30.
ImVec2 dropdown_button_size(const widgets::Ui& ui, std::string_view title);

// The drop-down button at the cursor: a marker lit when `active`, the title in capitals
// and an arrow pointing up while `open`. Its response; the caller flips its own flag.
// When the caller shortened the title to fit, `whole` is the whole of it, shown while
// the pointer rests on the button.
widgets::Response dropdown_button(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                  std::string_view title, bool active, bool open, std::string_view whole = {});

}  // namespace quorvane::ui
