#pragma once
// Showing the window's frames on a software renderer. The renderer's own swap sends the
// whole picture to the X server with the GL driver held, which the GPU thread then waits
// for (see gpu/driver.h); here the frame is drawn into a framebuffer of our own, read
// back with the driver held, and put on the window through the window library's own
// connection without it, so that the GPU thread renders while the X server takes the
// picture. The window's own buffers would not do: this renderer learns a new window size
// only at a swap, so without swaps they keep the size the window had at start.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/gpu/driver.h"
#include "app/gpu/gl_objects.h"
#include "app/io/image.h"

struct GLFWwindow;

namespace quorvane::ui {

class X11Present {
 public:
  // A presenter for `window`, on the interface thread; none when the window is not an
  // X11 window whose visual takes 32-bit pixels in blue, green, red, alpha byte order
  // (the swap serves there).
  static std::unique_ptr<X11Present> make(GLFWwindow* window);
  ~X11Present();  // the window's context is current
  X11Present(const X11Present&) = delete;
  X11Present& operator=(const X11Present&) = delete;

  // Makes the frame's own framebuffer of w x h pixels the target of drawing and reading,
  // made anew when the size changes; the window's context is current. False, with
  // nothing bound, when the renderer finds no memory for it: the frame cannot be shown.
  bool bind(const gpu::DriverHold& hold, int w, int h);
  // Reads the frame drawn since `bind`, and leaves the window's framebuffer bound again.
  // False when there is no memory to read it into: the frame cannot be shown, and the
  // window keeps the one shown before.
  bool read(const gpu::DriverHold& hold);
  // Puts the frame read last on the window. Needs no driver. False when memory ran out
  // on the way: the window keeps the frame shown before.
  bool show();
  // The frame read last, top row first, as straight RGBA. Throws std::bad_alloc when
  // memory runs out.
  image::Rgba picture() const;

 private:
  struct X;
  explicit X11Present(std::unique_ptr<X> x);
  std::unique_ptr<X> x_;
  gpu::GlFramebuffer framebuffer_;
  gpu::GlTexture colour_;  // w_ x h_, the framebuffer's colour
  int w_ = 0;
  int h_ = 0;
  std::vector<std::uint8_t> rows_;   // as read: bottom row first, BGRA
  std::vector<std::uint8_t> shown_;  // as the X server takes it: top row first
};

}  // namespace quorvane::ui
