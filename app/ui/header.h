#pragma once
// The header bar along the top of the window, drawn in place of a title bar: the mark,
// the wordmark, the menus and, at the right, the active document's image and the busy
// text with a spinner. Its empty parts move the window and a double click on them
// maximises or restores it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/actions.h"
#include "app/ui/menus.h"
#include "app/ui/region.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::doc {
struct Doc;
}

namespace quorvane::ui {

// The left inset of the header, keeping the window's own buttons free: 78 points, or 12
// in fullscreen and in screenshot runs.
float header_left_inset(bool fullscreen, bool screenshot);

// The image strip's text: "{name} · {w}×{h} · {dpi} dpi" with the dpi in its shortest
// form and the name's control characters written out, or the text of "noImage" without
// a picture. Not yet upper-cased.
std::string image_info_text(const shell::I18n& texts, const doc::Doc& doc);

// The image strip's text within `room` points once upper-cased: whole, or with the
// file name cut at whole characters before "…" and the size and resolution kept.
std::string fit_image_text(const widgets::Ui& ui, std::string_view text, float room);

// What the header shows.
struct HeaderView {
  MenuContext menus;
  std::string_view site_url;
  std::string image_text;
  std::optional<std::string> busy_text;
  float left_inset = 78.0f;
  bool maximised = false;
};

// What the user asked of the header this frame.
struct HeaderResponse {
  std::vector<shell::AppAction> actions;
  std::optional<bool> maximise;  // maximise (true) or restore (false) the window
  bool start_move = false;       // the window follows the pointer while the button is held
  std::string image_text;        // the image strip's text as shown (before upper-casing)
  float image_left = 0.0f;       // where it starts
  float strip_left = 0.0f;       // where the strip starts, busy text and spinner included
  float menus_right = 0.0f;      // where the menu titles end
};

// The header over the current region's whole area.
HeaderResponse header_bar_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const HeaderView& view);

// What the menus read of the application: the active document's render and history
// position, the recent paths, the view and panel settings.
MenuContext header_menu_context(const shell::App& app);

// The header of the application: queues the menus' actions and gives the window its
// maximise and move commands.
void header_panel(shell::App& app, const PanelContext& ctx);

}  // namespace quorvane::ui
