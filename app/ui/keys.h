#pragma once
// Taking key presses out of the frame's input: shortcuts, menus and modal windows
// consume the events they act on, so later handlers of the same frame leave them alone.
#include <string_view>
#include <vector>

#include "app/shell/window_app.h"

namespace quorvane::ui {

// Consumes every unconsumed press (or repeat) in `keys` that `is_key` accepts with Ctrl
// held as `ctrl` says, Shift held when `shift` (else either way), and neither Alt nor
// the Super key. True when there was one.
template <class IsKey>
bool consume(std::vector<shell::KeyEvent>& keys, IsKey&& is_key, bool ctrl, bool shift = false) {
  bool hit = false;
  for (shell::KeyEvent& e : keys) {
    if (e.consumed || e.action == shell::KeyAction::Release || !is_key(e)) continue;
    if (e.mods.ctrl != ctrl || e.mods.alt || e.mods.super || (shift && !e.mods.shift)) continue;
    e.consumed = true;
    hit = true;
  }
  return hit;
}

// The key the layout names `name` with Ctrl (and Shift when `shift`).
inline bool consume_ctrl(std::vector<shell::KeyEvent>& keys, std::string_view name, bool shift = false) {
  return consume(keys, [name](const shell::KeyEvent& e) { return e.name == name; }, true, shift);
}

// The key the layout names `name` without Ctrl.
inline bool consume_plain(std::vector<shell::KeyEvent>& keys, std::string_view name) {
  return consume(keys, [name](const shell::KeyEvent& e) { return e.name == name; }, false);
}

// The key with the window system's code `key` (GLFW_KEY_*) without Ctrl.
inline bool consume_plain_key(std::vector<shell::KeyEvent>& keys, int key) {
  return consume(keys, [key](const shell::KeyEvent& e) { return e.key == key; }, false);
}

}  // namespace quorvane::ui
