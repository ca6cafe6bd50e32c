#pragma once
// Top-level windows on the tests' X server as another client sees them: their
// properties, their titles, a wait for one to show, and the window manager's ping.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>
// last: Xlib's macros
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quorvane::ui {

// The items of the window property `name` of type `type`, as Xlib hands them: chars
// for 8-bit properties, longs (Atom) for 32-bit ones. Nothing when the window has none.
template <class Item>
std::optional<std::vector<Item>> property(Display* d, ::Window w, const char* name, Atom type) {
  Atom got = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1024, False, type, &got, &format, &count, &after,
                         &data) != Success ||
      data == nullptr)
    return std::nullopt;
  const auto* items = reinterpret_cast<const Item*>(data);
  std::vector<Item> out(items, items + count);
  XFree(data);
  return out;
}

// The title a top-level window shows (its UTF-8 name), or nothing.
inline std::optional<std::string> window_title(Display* d, ::Window w) {
  const auto name = property<char>(d, w, "_NET_WM_NAME", XInternAtom(d, "UTF8_STRING", False));
  if (!name) return std::nullopt;
  return std::string(name->begin(), name->end());
}

// The shown top-level window titled `title` (any title when none is given), waiting
// for it at most `patience`.
inline std::optional<::Window> wait_for_window(Display* d, const std::optional<std::string>& title,
                                               std::chrono::seconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    std::optional<::Window> found;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) != 0) {
      for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) == 0 || a.map_state != IsViewable) continue;
        const std::optional<std::string> shown = window_title(d, children[i]);
        if (shown && (!title || shown == title)) found = children[i];
      }
      if (children != nullptr) XFree(children);
    }
    if (found) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

// Asks `window` whether it still answers, as a window manager does (_NET_WM_PING,
// `serial` standing for the time). The window answers on the root window, which the
// asking client must watch (SubstructureNotifyMask).
inline void send_ping(Display* d, ::Window window, long serial) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "_NET_WM_PING", False));
  e.xclient.data.l[1] = serial;
  e.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(d, window, False, NoEventMask, &e);
  XFlush(d);
}

// Whether `event` is `window`'s answer to the ping `serial`.
inline bool is_ping_answer(Display* d, const XEvent& event, ::Window window, long serial) {
  return event.type == ClientMessage && event.xclient.message_type == XInternAtom(d, "WM_PROTOCOLS", False) &&
         static_cast<Atom>(event.xclient.data.l[0]) == XInternAtom(d, "_NET_WM_PING", False) &&
         event.xclient.data.l[1] == serial && static_cast<::Window>(event.xclient.data.l[2]) == window;
}

}  // namespace quorvane::ui
