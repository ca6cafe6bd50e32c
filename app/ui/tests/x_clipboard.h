#pragma once
// Another program on the tests' X server, as the clipboard sees it: one that asks the
// clipboard's owner for its content (a paste), and one that takes the clipboard and
// serves what it copied (a copy) until it is stopped.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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

// How the other program serves its copy.
struct OwnerManner {
  // False: a program stopped or busy, which holds the clipboard and never reads a request.
  bool answer = true;
  // How long it takes before it answers a request, as a busy or remote program does.
  std::chrono::milliseconds delay{0};
  // Above 0, a content longer than this is sent in pieces of this size, one after the
  // other as the asker takes each (the X protocol's incremental transfer), `pause`
  // apart; after `pieces_sent` pieces (when above 0) it stops sending, as a program
  // that hangs mid-way.
  std::size_t piece = 0;
  std::chrono::milliseconds pause{0};
  int pieces_sent = 0;
  // Above 0: it answers this many requests, then no more, as a program that quits or
  // hangs between two requests.
  int answers = 0;
};

// A copy in another program: takes the clipboard from whoever holds it and serves the
// given content per target ("image/png", "UTF8_STRING"...) from a thread of its own
// until the object goes, as `manner` says. It counts the requests it receives.
class ClipboardOwner {
 public:
  using Content = std::map<std::string, std::vector<std::uint8_t>>;

  ClipboardOwner(const std::string& display, Content content, OwnerManner manner = {})
      : manner_(manner), display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    incr_ = XInternAtom(display_, "INCR", False);
    for (auto& [name, bytes] : content) content_[XInternAtom(display_, name.c_str(), False)] = std::move(bytes);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    owns_ = XGetSelectionOwner(display_, clipboard_) == window_;
    XSync(display_, False);
    if (manner_.answer) thread_ = std::thread([this] { serve(); });
  }
  // Without answering: a program stopped or busy.
  ClipboardOwner(const std::string& display, Content content, bool answer)
      : ClipboardOwner(display, std::move(content), OwnerManner{.answer = answer}) {}
  ~ClipboardOwner() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  // Whether the X server named it the clipboard's owner.
  bool owns() const { return owns_; }
  // The requests it has received so far, for any target.
  int requests() const { return requests_; }

 private:
  // A content being sent in pieces.
  struct Transfer {
    ::Window requestor = 0;
    Atom property = 0;
    Atom target = 0;
    std::size_t offset = 0;
    int pieces = 0;
    bool taken = true;  // the asker took the last piece: the next may go
    bool done = false;
    std::chrono::steady_clock::time_point next_at;
  };

  void serve() {
    std::vector<std::pair<std::chrono::steady_clock::time_point, XSelectionRequestEvent>> due;
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == SelectionRequest) {
          ++requests_;
          due.emplace_back(std::chrono::steady_clock::now() + manner_.delay, e.xselectionrequest);
        } else if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete && transfer_ &&
                   e.xproperty.window == transfer_->requestor && e.xproperty.atom == transfer_->property) {
          transfer_->taken = true;
          transfer_->next_at = std::chrono::steady_clock::now() + manner_.pause;
        }
      }
      const auto now = std::chrono::steady_clock::now();
      for (auto it = due.begin(); it != due.end();) {
        if (it->first > now) {
          ++it;
          continue;
        }
        if (manner_.answers == 0 || answered_ < manner_.answers) {
          answer(it->second);
          ++answered_;
        }
        it = due.erase(it);
      }
      if (transfer_ && transfer_->taken && !transfer_->done && now >= transfer_->next_at) send_piece();
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&p, 1, 5);
    }
  }

  void send_piece() {
    Transfer& t = *transfer_;
    if (manner_.pieces_sent > 0 && t.pieces >= manner_.pieces_sent) return;
    const std::vector<std::uint8_t>& bytes = content_[t.target];
    const std::size_t n = std::min(manner_.piece, bytes.size() - t.offset);
    // The last piece is empty: the asker knows the content is whole.
    XChangeProperty(display_, t.requestor, t.property, t.target, 8, PropModeReplace, bytes.data() + t.offset,
                    static_cast<int>(n));
    XFlush(display_);
    t.offset += n;
    ++t.pieces;
    t.taken = false;
    t.done = n == 0;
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
      if (manner_.piece > 0 && found->second.size() > manner_.piece) {
        // The asker is told the content comes in pieces; each is put once it deleted
        // the one before.
        XSelectInput(display_, request.requestor, PropertyChangeMask);
        const long size = static_cast<long>(found->second.size());
        XChangeProperty(display_, request.requestor, property, incr_, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        transfer_.emplace();
        transfer_->requestor = request.requestor;
        transfer_->property = property;
        transfer_->target = request.target;
        transfer_->taken = false;
      } else {
        XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                        found->second.data(), static_cast<int>(found->second.size()));
      }
      reply.property = property;
    }
    XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }

  OwnerManner manner_;
  Display* display_ = nullptr;
  ::Window window_ = 0;
  Atom clipboard_ = 0;
  Atom targets_ = 0;
  Atom incr_ = 0;
  std::map<Atom, std::vector<std::uint8_t>> content_;
  bool owns_ = false;
  std::atomic<int> requests_{0};
  int answered_ = 0;
  std::optional<Transfer> transfer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace quorvane::ui
