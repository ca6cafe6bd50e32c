#pragma once
// The GUI toolkit's input and display, kept from what the window library reports
// through its callbacks. Asking the library for the window's size, focus or pointer
// is a round trip to the X server, which answers only once it has done everything
// sent before (on the software renderer, the whole picture of the previous frame):
// asked every frame, the frame waits for the server instead of being built while the
// server works. Nothing here asks the window system anything.
#include <imgui.h>

#include <array>
#include <string>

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

  // GLFW key codes, actions and buttons, as the callbacks give them.
  void key(int key, int action);
  void character(unsigned int c);
  void button(int button, int action);
  void pointer(double x, double y);
  void pointer_inside(bool inside);
  void scroll(double dx, double dy);
  void focus(bool focused);
  void resize(int width, int height);
  void resize_framebuffer(int width, int height);
  void maximise(bool maximised) { shape_.maximised = maximised; }

  const WindowShape& shape() const { return shape_; }

  // Gives the toolkit what came since the last frame, and the display, `seconds` after
  // the last frame began.
  void begin_frame(ImGuiIO& io, float seconds);
  // A frame that only presses the paste shortcut, Ctrl+V, for the field that has the
  // keyboard, V pressed in it whatever was held before: the keys, characters, clicks and
  // wheel that came since the last frame wait for the next one, and the buttons stay
  // as the last frame had them. The pointer and the display are followed as ever.
  void begin_paste_frame(ImGuiIO& io, float seconds);

 private:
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
  WindowShape shape_;
};

}  // namespace quorvane::ui
