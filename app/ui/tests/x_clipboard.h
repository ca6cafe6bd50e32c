#pragma once
// Another program on the tests' X server, as the clipboard sees it: one that asks the
// clipboard's owner for its content (a paste), and one that takes the clipboard and
// serves what it copied (a copy) until it is stopped.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>
// last: Xlib's macros
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quorvane::ui {

// A paste: asks the clipboard's owner for `target` into a window of the client's own
// and reads the answer, waiting for it until `deadline`. Nothing when there is no
// answer by then or the owner refused.
inline std::optional<std::vector<std::uint8_t>> paste(Display* d, const char* target,
                                                      std::chrono::steady_clock::time_point deadline) {
  const ::Window requester = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  const Atom into = XInternAtom(d, "QUORVANE_TEST_PASTE", False);
  XConvertSelection(d, clipboard, XInternAtom(d, target, False), into, requester, CurrentTime);
  XFlush(d);
  std::optional<std::vector<std::uint8_t>> got;
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    XEvent e;
    if (XCheckTypedWindowEvent(d, requester, SelectionNotify, &e)) {
      answered = true;
      if (e.xselection.property == None) break;
      Atom type = None;
      int format = 0;
      unsigned long count = 0;
      unsigned long left = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d, requester, into, 0, 1L << 28, True, AnyPropertyType, &type, &format, &count, &left,
                             &data) == Success &&
          format == 8 && data != nullptr)
        got.emplace(data, data + count);
      if (data != nullptr) XFree(data);
      break;
    }
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    ::poll(&p, 1, 50);
  }
  XDestroyWindow(d, requester);
  XSync(d, False);
  return got;
}

// A copy in another program: takes the clipboard from whoever holds it and serves the
// given content per target ("image/png", "UTF8_STRING"...), small enough for one
// property, from a thread of its own until the object goes. One that does not `answer`
// is a program stopped or busy: it holds the clipboard and never reads a request.
class ClipboardOwner {
 public:
  ClipboardOwner(const std::string& display, std::map<std::string, std::vector<std::uint8_t>> content,
                 bool answer = true)
      : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    for (auto& [name, bytes] : content) content_[XInternAtom(display_, name.c_str(), False)] = std::move(bytes);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    owns_ = XGetSelectionOwner(display_, clipboard_) == window_;
    XSync(display_, False);
    if (answer) thread_ = std::thread([this] { serve(); });
  }
  ~ClipboardOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  // Whether the X server named it the clipboard's owner.
  bool owns() const { return owns_; }

 private:
  void serve() {
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == SelectionRequest) answer(e.xselectionrequest);
      }
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&p, 1, 20);
    }
  }

  void answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    const Atom property = request.property != None ? request.property : request.target;
    if (request.target == targets_) {
      std::vector<Atom> offered = {targets_};
      for (const auto& entry : content_) offered.push_back(entry.first);
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
      reply.property = property;
    } else if (const auto found = content_.find(request.target); found != content_.end()) {
      XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                      found->second.data(), static_cast<int>(found->second.size()));
      reply.property = property;
    }
    XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }

  Display* display_ = nullptr;
  ::Window window_ = 0;
  Atom clipboard_ = 0;
  Atom targets_ = 0;
  std::map<Atom, std::vector<std::uint8_t>> content_;
  bool owns_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quorvane::ui
