#pragma once
// The GUI toolkit's input and display, kept from what the window library reports
// through its callbacks. Asking the library for the window's size, focus or pointer
// is a round trip to the X server, which answers only once it has done everything
// sent before (on the software renderer, the whole picture of the previous frame):
// asked every frame, the frame waits for the server instead of being built while the
// server works. Nothing here asks the window system anything.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace quorvane::ui {

// The window as its callbacks last described it.
struct WindowShape {
  int width = 0;  // window coordinates
  int height = 0;
  int fb_width = 0;  // framebuffer pixels
  int fb_height = 0;
  bool maximised = false;
};

// The window library's standard cursor (a GLFW_*_CURSOR shape) that shows the toolkit's
// cursor; the arrow where the library has no such shape.
int cursor_shape(ImGuiMouseCursor cursor);

class ToolkitInput {
 public:
  explicit ToolkitInput(const WindowShape& shape) : shape_(shape) {}

  // Points the toolkit's named keys at the window library's key codes, which index
  // its key array.
  static void map_keys(ImGuiIO& io);

  // GLFW key codes, actions and buttons, as the callbacks give them, in the order they
  // came. A frame shows the toolkit one state of the keys, the buttons and the pointer,
  // so what was typed and a click that came after it would meet in one frame, where the
  // click acts first: a field the click takes the keyboard from, laid out after the
  // widget that takes it, would lose the last characters typed into it, and a field the
  // click opens would get them. So a button pressed after a key press or a character
  // since the last frame, and a key pressed or a character typed after a button press,
  // wait with everything that follows them for the next frame, which the window's loop
  // then runs without waiting for more input. Modifier keys and releases cut nothing:
  // a Ctrl+click stays one frame. True when the event went to a later frame than what
  // came before it: the window's loop cuts its own record there too.
  bool key(int key, int action);
  bool character(unsigned int c);
  bool button(int button, int action);
  void pointer(double x, double y);
  void pointer_inside(bool inside);
  void scroll(double dx, double dy);
  void focus(bool focused);
  void resize(int width, int height);
  void resize_framebuffer(int width, int height);
  void maximise(bool maximised) { shape_.maximised = maximised; }

  const WindowShape& shape() const { return shape_; }
  // Whether input waits for a frame after the next one (see `key`).
  bool holds_input() const { return !later_.empty(); }

  // Gives the toolkit what came since the last frame, up to where a later frame's input
  // begins, and the display, `seconds` after the last frame began.
  void begin_frame(ImGuiIO& io, float seconds);
  // A frame that only presses the paste shortcut, Ctrl+V, for the field that has the
  // keyboard, V pressed in it whatever was held before: the keys, characters, clicks and
  // wheel that came since the last frame wait for the next one, and the buttons stay
  // as the last frame had them. The pointer and the display are followed as ever.
  void begin_paste_frame(ImGuiIO& io, float seconds);

 private:
  // An event of the window library's, kept while it waits for a later frame.
  struct Event {
    enum class Kind : std::uint8_t { Key, Character, Button, Pointer, Inside, Scroll, Focus };
    Kind kind = Kind::Key;
    int code = 0;  // key, button, character; 1 or 0 for Inside and Focus
    int action = 0;
    double x = 0.0;  // the pointer's position or the wheel's steps
    double y = 0.0;
  };
  // Takes `e` into the newest frame's input, or begins a later frame's with it; true
  // when it began one.
  bool take(const Event& e);
  // Makes `e` part of what the next frame shows.
  void apply(const Event& e);
  void show_display(ImGuiIO& io, float seconds) const;
  void show_pointer(ImGuiIO& io) const;

  // Releases that follow a press since the last frame apply after the next frame, so it
  // shows every press with what was held with it, and a press shorter than a frame.
  std::array<bool, 512> keys_down_{};
  std::array<bool, 512> keys_released_later_{};
  std::array<bool, 5> buttons_down_{};
  std::array<bool, 5> buttons_released_later_{};
  bool pressed_since_frame_ = false;
  std::u32string characters_;
  float wheel_x_ = 0.0f;
  float wheel_y_ = 0.0f;
  double x_ = 0.0;
  double y_ = 0.0;
  bool inside_ = false;
  // The input of the frames after the next one, in order; each frame takes the first.
  std::deque<std::vector<Event>> later_;
  // What the newest frame's input holds: a key pressed or a character typed; a button
  // pressed.
  bool typed_ = false;
  bool clicked_ = false;
  WindowShape shape_;
};

}  // namespace quorvane::ui
