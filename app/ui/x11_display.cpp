#include "app/ui/x11_display.h"

#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace quorvane::ui {

std::optional<std::string> x_display_missing(std::chrono::milliseconds patience) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return "DISPLAY is not set";
  const std::string shown = name;
  // A server that takes the connection and never answers (a stopped one, a forwarded
  // display whose far end died) would hold the opening for ever: it runs on a thread
  // of its own, left behind when it does not return in time.
  auto opened = std::make_shared<std::promise<bool>>();
  std::future<bool> answer = opened->get_future();
  const auto open = [opened, shown] {
    Display* display = XOpenDisplay(shown.c_str());
    if (display != nullptr) XCloseDisplay(display);
    opened->set_value(display != nullptr);
  };
  try {
    std::thread(open).detach();
  } catch (const std::system_error&) {
    open();
  }
  if (answer.wait_for(patience) != std::future_status::ready) return "the X display " + shown + " does not answer";
  if (!answer.get()) return "cannot open the X display " + shown;
  return std::nullopt;
}

std::uint64_t x_window_of(GLFWwindow* window) { return glfwGetX11Window(window); }

namespace {

struct PingAtoms {
  Atom protocols;
  Atom ping;
  ::Window window;
};

Bool is_ping(Display*, XEvent* e, XPointer data) {
  const auto& atoms = *reinterpret_cast<const PingAtoms*>(data);
  return e->type == ClientMessage && e->xclient.window == atoms.window &&
         e->xclient.message_type == atoms.protocols && e->xclient.format == 32 &&
         static_cast<Atom>(e->xclient.data.l[0]) == atoms.ping;
}

}  // namespace

void answer_pings(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  const ::Window w = glfwGetX11Window(window);
  if (display == nullptr || w == 0) return;
  // The library interned both when it started, and Xlib remembers them: no round trip.
  PingAtoms atoms{XInternAtom(display, "WM_PROTOCOLS", True), XInternAtom(display, "_NET_WM_PING", True), w};
  if (atoms.protocols == 0 || atoms.ping == 0) return;
  // Each check reads what has arrived without waiting for more; what is not a ping
  // stays queued for the window.
  XEvent e;
  bool answered = false;
  while (XCheckIfEvent(display, &e, &is_ping, reinterpret_cast<XPointer>(&atoms))) {
    const ::Window root = DefaultRootWindow(display);
    e.xclient.window = root;
    XSendEvent(display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &e);
    answered = true;
  }
  if (answered) XFlush(display);
}

}  // namespace quorvane::ui
