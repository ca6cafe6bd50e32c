#pragma once
// Showing the window's frames on a software renderer. The renderer's own swap sends the
// whole picture to the X server with the GL driver held, which the GPU thread then waits
// for (see gpu/driver.h); here the frame is read back from the window's back buffer with
// the driver held, and put on the window through the window library's own connection
// without it, so that the GPU thread renders while the X server takes the picture.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/gpu/driver.h"
#include "app/io/image.h"

struct GLFWwindow;

namespace quorvane::ui {

class X11Present {
 public:
  // A presenter for `window`, on the interface thread; none when the window is not an
  // X11 window whose visual takes 32-bit pixels in blue, green, red, alpha byte order
  // (the swap serves there).
  static std::unique_ptr<X11Present> make(GLFWwindow* window);
  ~X11Present();
  X11Present(const X11Present&) = delete;
  X11Present& operator=(const X11Present&) = delete;

  // Reads the w x h frame drawn into the current context's back buffer.
  void read(const gpu::DriverHold& hold, int w, int h);
  // Puts the frame read last on the window. Needs no driver.
  void show();
  // The frame read last, top row first, as straight RGBA.
  image::Rgba picture() const;

 private:
  struct X;
  explicit X11Present(std::unique_ptr<X> x);
  std::unique_ptr<X> x_;
  int w_ = 0;
  int h_ = 0;
  std::vector<std::uint8_t> rows_;   // as read: bottom row first, BGRA
  std::vector<std::uint8_t> shown_;  // as the X server takes it: top row first
};

}  // namespace quorvane::ui
