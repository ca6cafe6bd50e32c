#pragma once
// The test's own view of a window through the X server: it resizes windows as another
// client (a desktop's tool) would, and reads their pixels as the server holds them, not
// as the program read them back.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::ui {

// The pixels of a window as the X server has them, as 0xRRGGBB of 8 bits a channel,
// top row first.
struct ServerShot {
  int w = 0;
  int h = 0;
  std::vector<std::uint32_t> px;
  bool operator==(const ServerShot&) const = default;
};

class ServerView {
 public:
  explicit ServerView(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
  ~ServerView() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  ServerView(const ServerView&) = delete;
  ServerView& operator=(const ServerView&) = delete;
  bool ok() const { return dpy_ != nullptr; }

  void resize(::Window w, int width, int height) {
    XResizeWindow(dpy_, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(dpy_);
  }
  // The window's size as the server has it.
  std::pair<int, int> size(::Window w) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy_, w, &a) == 0) return {0, 0};
    return {a.width, a.height};
  }
  // The depth of the window's pixels.
  int depth(::Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(dpy_, w, &a) != 0 ? a.depth : 0;
  }
  // The window's pixels; none while the server cannot give them (the window is not
  // wholly on the screen, say).
  std::optional<ServerShot> grab(::Window w) {
    const auto [width, height] = size(w);
    if (width <= 0 || height <= 0) return std::nullopt;
    XSync(dpy_, 0);
    failed_ = false;
    const auto previous = XSetErrorHandler(&ServerView::note_error);
    XImage* image = XGetImage(dpy_, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    XSync(dpy_, 0);
    XSetErrorHandler(previous);
    if (image == nullptr || failed_) {
      if (image != nullptr) XDestroyImage(image);
      return std::nullopt;
    }
    ServerShot shot{width, height, {}};
    shot.px.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        shot.px.push_back(channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
                          channel(p, image->blue_mask));
      }
    XDestroyImage(image);
    return shot;
  }

 private:
  // The channel of `mask` in `pixel`, scaled to 8 bits.
  static std::uint32_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const unsigned long top = mask >> shift;
    return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / top);
  }
  static int note_error(Display*, XErrorEvent*) {
    failed_ = true;
    return 0;
  }
  static inline bool failed_ = false;
  Display* dpy_;
};

// The fewest colours of the four quarters of a copy: one or a few in a quarter left
// blank, scores wherever the interface's smoothed text shows.
inline std::size_t fewest_colours_in_a_quarter(const ServerShot& s) {
  std::size_t fewest = SIZE_MAX;
  for (int q = 0; q < 4; ++q) {
    std::set<std::uint32_t> colours;
    for (int y = q / 2 * s.h / 2; y < (q / 2 + 1) * s.h / 2; ++y)
      for (int x = q % 2 * s.w / 2; x < (q % 2 + 1) * s.w / 2; ++x)
        colours.insert(s.px[static_cast<std::size_t>(y) * static_cast<std::size_t>(s.w) + static_cast<std::size_t>(x)]);
    fewest = std::min(fewest, colours.size());
  }
  return fewest;
}

}  // namespace quorvane::ui
