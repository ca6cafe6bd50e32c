#pragma once
// What passes between the window and the application each frame: the input the
// window recorded since the last frame, and the commands the application gives the
// window back. The application implements `WindowApp`; the window calls it once per
// frame on the interface thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/io/image.h"
#include "app/shell/fonts.h"
#include "app/shell/platform.h"
#include "app/shell/theme.h"

namespace quorvane::gpu {
class Gpu;
}

namespace quorvane::shell {

enum class KeyAction : std::uint8_t { Press, Repeat, Release };

// Modifier keys held with a key event.
struct Mods {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool super = false;
  bool operator==(const Mods&) const = default;
};

// One key event, in the order it happened. A handler that acts on it sets `consumed`
// so that later handlers of the same frame leave it alone.
struct KeyEvent {
  int key = 0;       // the window system's key code (GLFW_KEY_*)
  int scancode = 0;
  KeyAction action = KeyAction::Press;
  Mods mods;
  // The printable name the keyboard layout gives the key ("z", "w", "1", ";"), lower
  // case; empty for keys without one. Letter shortcuts compare this, so they follow the
  // layout rather than the key's position.
  std::string name;
  bool consumed = false;
  bool operator==(const KeyEvent&) const = default;

  // A press or auto-repeat, not yet consumed, of the key named `letter` with exactly
  // `mods` held.
  bool is(std::string_view letter, Mods with = {}) const {
    return !consumed && action != KeyAction::Release && name == letter && mods == with;
  }
};

// Everything the window recorded since the previous frame.
struct FrameInput {
  std::vector<KeyEvent> keys;
  std::string text;  // typed characters, UTF-8
  std::vector<std::filesystem::path> dropped;
  float scroll_x = 0.0f;  // wheel steps; positive is right and up
  float scroll_y = 0.0f;
  float pixels_per_point = 1.0f;
  float inner_w = 0.0f;  // the window's inner size in points
  float inner_h = 0.0f;
  // The window system here cannot report files dragged over the window or pinch
  // gestures; both are carried so the logic that reads them stays testable.
  bool files_hovering = false;
  float zoom_delta = 1.0f;
  // The window's state when the frame started.
  bool maximised = false;
  bool fullscreen = false;
  // The window as drawn by the previous frame, when that frame asked for it.
  std::optional<image::Rgba> screenshot;
  // A text field's paste was given up, and why (`Waiting`: none was).
  ClipboardWait paste_given_up = ClipboardWait::Waiting;
  // The frame drawn last found no memory to be shown: the window still shows an earlier
  // one. Set once for a run of such frames.
  bool frame_unshown = false;
};

// What the application asks of the window this frame.
struct WindowCommands {
  std::optional<std::string> title;
  bool close = false;
  // Maximise the window (true) or restore it from maximised (false).
  std::optional<bool> maximise;
  // Move the window with the pointer while the primary button stays down, as a title
  // bar does; the pointer keeps its place on the window.
  bool start_move = false;
  // Capture the window as this frame draws it; it arrives in the next frame's input.
  bool screenshot = false;
  // Run the next frame no later than this, even without input.
  std::optional<std::chrono::steady_clock::time_point> repaint_at;

  void repaint_now() { repaint_at = std::chrono::steady_clock::time_point::min(); }
  void repaint_after(std::chrono::steady_clock::time_point when) {
    if (!repaint_at || when < *repaint_at) repaint_at = when;
  }
};

struct Frame {
  FrameInput input;
  WindowCommands commands;
  gpu::Gpu* gpu = nullptr;          // the context sharing objects with the window's
  const FontSet* fonts = nullptr;   // rebaked when the pixels per point change
};

// The application as the window runs it.
class WindowApp {
 public:
  virtual ~WindowApp() = default;
  // Once per frame, between the toolkit's frame start and its render.
  virtual void update(Frame& frame) = 0;
  // Periodically (every `auto_save_interval`) and once when the window closes.
  virtual void save() = 0;
  // After the last save.
  virtual void on_exit() {}
  // The status the process ends with once the window has closed.
  virtual int exit_status() const { return 0; }
  virtual std::chrono::seconds auto_save_interval() const { return std::chrono::seconds(30); }
  // The colour the window is cleared to before the interface is drawn, unmultiplied.
  virtual Color32 clear_color() const { return {12, 12, 12, 180}; }
  // Whether the window keeps the toolkit's own memory (window positions, open trees)
  // between runs.
  virtual bool persist_ui_memory() const { return true; }
  // The toolkit's memory file was there but left unread, `error` ("{path} : {reason}")
  // saying why (in use by another program, not enough memory, a read error): the window
  // writes it no more in this run. Called before the first frame.
  virtual void ui_memory_left_alone(std::string /*error*/) {}
  // Sees the frame's input before `update`.
  virtual void raw_input_hook(FrameInput&) {}
  // The document the window shows, by a number no other document has had: a text
  // field's paste that comes late goes only into the document it was asked in.
  virtual std::uint64_t shown_document() const { return 0; }
};

// What the window gives the application it builds.
struct WindowContext {
  std::shared_ptr<gpu::Gpu> gpu;
  const FontSet* fonts = nullptr;
  Platform* platform = nullptr;
  // Wakes the window's frame loop from any thread (a worker with a result).
  std::function<void()> wake;
};

}  // namespace quorvane::shell
