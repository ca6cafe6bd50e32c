#include "app/ui/x11_drag.h"

#include <atomic>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
// For the event converters; it also defines min and max, which nothing here uses.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace quorvane::ui {
namespace {

using Converter = Bool (*)(Display*, XEvent*, xEvent*);

// The watched window. The converter below has no room for a context of its own, and
// Xlib calls it with the connection locked, so it reads only what was set up before.
struct Watched {
  Display* display = nullptr;
  ::Window window = 0;
  Atom enter = 0;
  Atom position = 0;
  Atom leave = 0;
  Atom drop = 0;
  Converter previous = nullptr;
  std::atomic<bool> hovering{false};
};

Watched watched;

// Turns client messages into events as before, noting the drag messages to the window.
Bool convert(Display* display, XEvent* event, xEvent* wire) {
  const Bool result = watched.previous(display, event, wire);
  if (event->type == ClientMessage && event->xclient.window == watched.window) {
    const Atom type = event->xclient.message_type;
    if (type == watched.enter || type == watched.position) watched.hovering = true;
    if (type == watched.leave || type == watched.drop) watched.hovering = false;
  }
  return result;
}

}  // namespace

DragWatch::DragWatch(GLFWwindow* window) {
  if (watched.display != nullptr) return;
  Display* display = glfwGetX11Display();
  const ::Window x_window = glfwGetX11Window(window);
  if (display == nullptr || x_window == 0) return;
  watched.display = display;
  watched.window = x_window;
  watched.enter = XInternAtom(display, "XdndEnter", False);
  watched.position = XInternAtom(display, "XdndPosition", False);
  watched.leave = XInternAtom(display, "XdndLeave", False);
  watched.drop = XInternAtom(display, "XdndDrop", False);
  watched.hovering = false;
  watched.previous = XESetWireToEvent(display, ClientMessage, convert);
  installed_ = true;
}

DragWatch::~DragWatch() {
  if (!installed_) return;
  XESetWireToEvent(watched.display, ClientMessage, watched.previous);
  watched.display = nullptr;
  watched.window = 0;
  watched.previous = nullptr;
  watched.hovering = false;
}

bool DragWatch::hovering() const { return installed_ && watched.hovering; }

}  // namespace quorvane::ui
