#pragma once
// Files dragged over the window. The window library reports only the drop itself; the
// arrival and the departure of a drag are read from the drag-and-drop messages the X
// server delivers to the window, as the library's own display connection turns them
// into events. The drop still goes through the library.
struct GLFWwindow;

namespace quorvane::ui {

// Watches the drags over one window while it lives; one at a time per process. Does
// nothing when the window is not an X11 window.
class DragWatch {
 public:
  explicit DragWatch(GLFWwindow* window);
  ~DragWatch();
  DragWatch(const DragWatch&) = delete;
  DragWatch& operator=(const DragWatch&) = delete;

  // A drag entered the window and has neither left nor dropped yet.
  bool hovering() const;

 private:
  bool installed_ = false;
};

}  // namespace quorvane::ui
