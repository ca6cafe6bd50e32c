#pragma once
// Real pointer and keyboard input for tests under a private X server: the pointer
// moves, the primary button goes down and up, the wheel turns and keys are typed through
// the server's test extension, as a mouse and a keyboard would make them, so the window
// sees them through its usual event queue.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>

namespace quorvane::ui {

class XPointer {
 public:
  explicit XPointer(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
  ~XPointer() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XPointer(const XPointer&) = delete;
  XPointer& operator=(const XPointer&) = delete;

  // Whether the server was reached and offers the test extension.
  bool ok() const {
    int event = 0, error = 0, major = 0, minor = 0;
    return display_ != nullptr && XTestQueryExtension(display_, &event, &error, &major, &minor);
  }
  // Moves the pointer to (x, y) pixels of the screen.
  void move(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XFlush(display_);
  }
  // Presses (down) or releases the primary button.
  void primary(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? 1 : 0, 0);
    XFlush(display_);
  }
  // One step of the wheel away from the user (button 4).
  void wheel_up() {
    XTestFakeButtonEvent(display_, 4, 1, 0);
    XTestFakeButtonEvent(display_, 4, 0, 0);
    XFlush(display_);
  }
  // Presses and releases the key of `sym`, with the left Control held when `ctrl`.
  void tap(KeySym sym, bool ctrl = false) {
    const unsigned control = XKeysymToKeycode(display_, XK_Control_L);
    const unsigned code = XKeysymToKeycode(display_, sym);
    if (ctrl) XTestFakeKeyEvent(display_, control, 1, 0);
    XTestFakeKeyEvent(display_, code, 1, 0);
    XTestFakeKeyEvent(display_, code, 0, 0);
    if (ctrl) XTestFakeKeyEvent(display_, control, 0, 0);
    XFlush(display_);
  }
  // Presses (down) or releases the key of `sym` alone.
  void hold(KeySym sym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? 1 : 0, 0);
    XFlush(display_);
  }
  // Asks `window` to close, as a window manager does for its × or Alt+F4
  // (WM_DELETE_WINDOW).
  void ask_to_close(::Window window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", 0);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", 0));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, 0, NoEventMask, &e);
    XFlush(display_);
  }
  // Returns once the server has done everything sent before: the events made by then
  // went out to the windows they are for.
  void sync() { XSync(display_, 0); }

 private:
  Display* display_;
};

// Clicks of the primary button paced by what the window has seen: each press is let go
// only once the window has seen it down, and the next press waits until the window has
// seen it up, so no two events meet in one frame however slowly the X server delivers
// them.
class PacedClicks {
 public:
  // One step a frame, given whether the window sees the button down; true once the
  // release of the `count`-th click has been seen.
  bool step(XPointer& pointer, bool seen_down, int count) {
    if (!pressing_ && !released_) {
      pointer.primary(true);
      pressing_ = true;
    } else if (pressing_ && seen_down) {
      pointer.primary(false);
      pressing_ = false;
      released_ = true;
    } else if (released_ && !seen_down) {
      released_ = false;
      if (++done_ == count) {
        done_ = 0;
        return true;
      }
    }
    return false;
  }

 private:
  bool pressing_ = false;  // a press sent, not yet seen down
  bool released_ = false;  // a release sent, not yet seen up
  int done_ = 0;
};

}  // namespace quorvane::ui

// Xlib's macros would clash with names of the code that follows.
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Success
#undef Always
