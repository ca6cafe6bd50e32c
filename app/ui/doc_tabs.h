#pragma once
// The strip of document tabs between the header bar and the toolbar: one tab per open
// document showing its name, a close cross on every tab while several are open, and a
// "+" button after the last tab. The strip changes nothing itself; it reports its
// clicks, which the caller turns into queued actions.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "app/ui/region.h"
#include "app/ui/widgets/ui.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// One tab: the document's name and the id its hover and press states follow, so they
// stay with the document when tabs before it close.
struct TabDoc {
  std::string_view name;
  std::uint64_t id = 0;
};

// What one click on the strip asks for.
struct TabClick {
  enum class Kind : std::uint8_t { Select, Close, Open };
  Kind kind = Kind::Select;
  std::size_t index = 0;  // the tab clicked, for select and close
  bool operator==(const TabClick&) const = default;
};

inline constexpr float tab_height = 32.0f;
inline constexpr float tab_font_pt = 11.0f;  // monospace
inline constexpr float new_tab_button_width = 36.0f;

// Width in points of the tab showing `name` in a strip of `count` tabs: the name's
// one-line width in the tab font + 24, and 18 more for the cross when count is not 1.
float tab_width(const widgets::Ui& ui, std::string_view name, std::size_t count);

// Draws the strip over the current window's content region, left to right from its
// top-left corner, tab `active` highlighted. Returns the clicks of this frame in the
// order they happened; a click on a cross closes that tab and never also selects it.
std::vector<TabClick> doc_tabs(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                               std::span<const TabDoc> docs, std::size_t active);

// The strip of the application's documents in the current region: its clicks become
// `SelectTab`, `CloseTab` and `Open` actions queued in click order.
void doc_tabs_panel(shell::App& app, const PanelContext& ctx);

}  // namespace quorvane::ui
