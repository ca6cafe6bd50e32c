#pragma once
// The modal windows: about, shortcuts, guide and save preset, each drawn over a dimmed
// backdrop that closes it when clicked.
#include <string_view>
#include <vector>

#include "app/shell/actions.h"
#include "app/shell/i18n.h"
#include "app/ui/region.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// What the open modal window shows.
struct ModalView {
  shell::ModalKind kind = shell::ModalKind::None;
  const shell::I18n* texts = nullptr;  // never null
};

// What the user asked of the modal window this frame.
struct ModalResponse {
  bool close = false;  // the window asks to close
  std::vector<shell::AppAction> actions;
};

// The text key of the title of `kind`'s window; empty for none.
std::string_view modal_title_key(shell::ModalKind kind);

// Draws the body of the open modal window into it.
ModalResponse modal_window_body(const widgets::Ui& ui, const widgets::ThemePalette& palette, const ModalView& view);

// The application's modal window, when one is open, over a dimmed backdrop; a click on
// the backdrop, Escape or the body's request closes it.
void modal_layer(shell::App& app, const PanelContext& ctx);

}  // namespace quorvane::ui
