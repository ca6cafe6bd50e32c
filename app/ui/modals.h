#pragma once
// The modal windows: about, shortcuts, guide and save preset, each drawn over a dimmed
// backdrop that closes it when clicked.
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/actions.h"
#include "app/shell/i18n.h"
#include "app/ui/region.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// Width of a modal window's content, in points.
inline constexpr float modal_width = 540.0f;

// What the open modal window shows.
struct ModalView {
  shell::ModalKind kind = shell::ModalKind::None;
  const shell::I18n* texts = nullptr;  // never null
  std::string* preset_name = nullptr;  // the save-preset window's name, edited in place
  bool* preset_scope_all = nullptr;    // its scope: pattern and image (true) or pattern only
};

// One row of the shortcuts window.
struct ShortcutLine {
  std::string keys;
  std::string action;
  bool operator==(const ShortcutLine&) const = default;
};

// The rows of the "shortcuts" text: one per line (a line ends at a line break, a
// carriage return before it is dropped, no row after a final line break), split at
// the line's first "|" into keys and action; a line without "|" is all keys.
std::vector<ShortcutLine> shortcut_lines(std::string_view text);

// The maker's notice line of the about window.
inline constexpr std::string_view about_notice = "© Quorvane — generative screens for print";

// What the user asked of the modal window this frame.
struct ModalResponse {
  bool close = false;  // the window asks to close
  std::vector<shell::AppAction> actions;
};

// The text key of the title of `kind`'s window; empty for none.
std::string_view modal_title_key(shell::ModalKind kind);

// Draws the whole content of the open modal window into it: the title row with its
// close button, then the body of the window's kind.
ModalResponse modal_window_body(const widgets::Ui& ui, const widgets::ThemePalette& palette, const ModalView& view);

// The application's modal window, when one is open, over a dimmed backdrop; a click on
// the backdrop, Escape or the body's request closes it.
void modal_layer(shell::App& app, const PanelContext& ctx);

}  // namespace quorvane::ui
