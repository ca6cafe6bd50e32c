/*
 * Shows frames drawn by the GPU on an X11 window without the renderer's swap. `make` accepts only
 * a visual whose pixels are 32-bit, little-endian BGRA, so that bytes read back from GL go to the
 * X server unconverted. Per frame the order is `bind` (an offscreen RGBA8 framebuffer of the
 * window's size), drawing, then `read` under the driver hold into `rows_`. After that comes `show`
 * without the hold, which flips `rows_` into `shown_` and puts it on the window through the window
 * library's display connection. `picture` reads the same `rows_`.
 */
#include "app/ui/x11_present.h"

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xutil.h>

#include <cstring>
#include <vector>

#include "app/io/files.h"

namespace quorvane::ui {

// Only the graphics context is freed here; the display connection and window belong to the window
// library.
struct X11Present::X {
  Display* display = nullptr;
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;

  ~X() {
    if (gc != nullptr) XFreeGC(display, gc);
  }
};

namespace {

// Whether pixels of `depth` take 32 bits on `display`.
bool four_bytes_per_pixel(Display* display, int depth) {
  // When several formats list `depth`, the last one decides; with no list or no match the answer
  // is false.
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  bool four = false;
  for (int i = 0; i < count; ++i)
    if (formats[i].depth == depth) four = formats[i].bits_per_pixel == 32;
  if (formats != nullptr) XFree(formats);
  return four;
}

}  // namespace

std::unique_ptr<X11Present> X11Present::make(GLFWwindow* window) {
  auto x = std::make_unique<X>();
  x->display = glfwGetX11Display();
  x->window = glfwGetX11Window(window);
  if (x->display == nullptr || x->window == 0) return nullptr;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x->display, x->window, &attributes) == 0 || attributes.visual == nullptr) return nullptr;
  const Visual& v = *attributes.visual;
  // blue, green, red and alpha bytes in memory: the order GL reads as BGRA
  const bool bgra = v.red_mask == 0xff0000 && v.green_mask == 0xff00 && v.blue_mask == 0xff &&
                    ImageByteOrder(x->display) == LSBFirst;
  // Depth 24 passes only when it is stored in 32 bits; any refusal gives no presenter.
  if (!bgra || (attributes.depth != 24 && attributes.depth != 32) ||
      !four_bytes_per_pixel(x->display, attributes.depth))
    return nullptr;
  x->visual = attributes.visual;
  x->depth = attributes.depth;
  x->gc = XCreateGC(x->display, x->window, 0, nullptr);
  if (x->gc == nullptr) return nullptr;
  return std::unique_ptr<X11Present>(new X11Present(std::move(x)));
}

X11Present::X11Present(std::unique_ptr<X> x) : x_(std::move(x)) {}

X11Present::~X11Present() {
  const gpu::DriverHold hold;
  framebuffer_.reset();
  colour_.reset();
}

bool X11Present::bind(const gpu::DriverHold&, int w, int h) {
  // A non-positive side makes the size 0 x 0: w=800, h=0 gives 0 x 0, which drops the framebuffer
  // and returns true with nothing bound.
  const int width = w > 0 && h > 0 ? w : 0;
  const int height = width > 0 ? h : 0;
  // The framebuffer is also rebuilt when an earlier attempt left none.
  if (width != w_ || height != h_ || !framebuffer_) {
    w_ = width;
    h_ = height;
    framebuffer_.reset();
    colour_.reset();
    if (w_ == 0) return true;
    colour_ = gpu::make_texture(gpu::TextureFormat::Rgba8Unorm, static_cast<std::uint32_t>(w_),
                                static_cast<std::uint32_t>(h_));
    framebuffer_ = gpu::make_framebuffer();
    glNamedFramebufferTexture(framebuffer_.get(), GL_COLOR_ATTACHMENT0, colour_.get(), 0);
    glNamedFramebufferReadBuffer(framebuffer_.get(), GL_COLOR_ATTACHMENT0);
    // Colour storage the renderer found no memory for leaves the framebuffer incomplete;
    // the next frame tries again.
    if (glCheckNamedFramebufferStatus(framebuffer_.get(), GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      framebuffer_.reset();
      colour_.reset();
      return false;
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
  return true;
}

bool X11Present::read(const gpu::DriverHold&) {
  // For example, 1360 x 860 pixels need 4 x 1360 x 860 = 4,678,400 bytes.
  const std::size_t bytes = std::size_t{4} * static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_);
  // Made anew at every resize. Without memory for it the frame is not shown: the rows
  // of another size are let go, so that nothing reads them as this size's.
  const bool room = files::or_no_memory(
      [&] {
        rows_.resize(bytes);
        return true;
      },
      [&] {
        std::vector<std::uint8_t>().swap(rows_);
        return false;
      });
  // At 0 x 0, `rows_` is empty, so nothing is read.
  if (room && !rows_.empty()) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w_, h_, GL_BGRA, GL_UNSIGNED_BYTE, rows_.data());
  }
  // The default framebuffer is rebound even when nothing was read.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return room;
}

bool X11Present::show() {
  // Nothing was read, so the window keeps its frame; this is not a failure.
  if (rows_.empty()) return true;
  // GL's first row is the bottom of the window, the X server's its top
  const std::size_t row = std::size_t{4} * static_cast<std::size_t>(w_);
  const bool room = files::or_no_memory(
      [&] {
        shown_.resize(rows_.size());
        return true;
      },
      [&] {
        std::vector<std::uint8_t>().swap(shown_);
        return false;
      });
  if (!room) return false;
  // Row y of `shown_` is row h-1-y of `rows_`: with h=860, row 0 comes from row 859.
  for (int y = 0; y < h_; ++y)
    std::memcpy(shown_.data() + static_cast<std::size_t>(y) * row,
                rows_.data() + static_cast<std::size_t>(h_ - 1 - y) * row, row);
  // The image borrows `shown_` in place, with 32-bit padding and `row` bytes per line matching its
  // packing.
  XImage* image = XCreateImage(x_->display, x_->visual, static_cast<unsigned>(x_->depth), ZPixmap, 0,
                               reinterpret_cast<char*>(shown_.data()), static_cast<unsigned>(w_),
                               static_cast<unsigned>(h_), 32, static_cast<int>(row));
  // (its record finds no memory)
  if (image == nullptr) return false;
  XPutImage(x_->display, x_->window, x_->gc, image, 0, 0, 0, 0, static_cast<unsigned>(w_),
            static_cast<unsigned>(h_));
  // the pixels stay ours
  image->data = nullptr;
  XDestroyImage(image);
  XFlush(x_->display);
  return true;
}

// The rows are flipped top first, and each pixel's bytes 0 and 2 are swapped to turn BGRA into
// RGBA; alpha stays put.
image::Rgba X11Present::picture() const {
  image::Rgba out{static_cast<std::uint32_t>(w_), static_cast<std::uint32_t>(h_), {}};
  out.pixels.resize(rows_.size());
  const std::size_t row = std::size_t{4} * static_cast<std::size_t>(w_);
  for (int y = 0; y < h_; ++y) {
    const std::uint8_t* from = rows_.data() + static_cast<std::size_t>(h_ - 1 - y) * row;
    std::uint8_t* to = out.pixels.data() + static_cast<std::size_t>(y) * row;
    for (std::size_t i = 0; i < row; i += 4) {
      to[i] = from[i + 2];
      to[i + 1] = from[i + 1];
      to[i + 2] = from[i];
      to[i + 3] = from[i + 3];
    }
  }
  return out;
}

}  // namespace quorvane::ui
