#pragma once
// The GPU thread's GL context: OpenGL 4.5 core over EGL, without a surface. It is made
// current on the thread that creates it, which alone may use and drop it, and is set
// up as every pass and transfer expects: GL messages go to the engine log, and rows
// of pixels are tightly packed both ways. Making, dropping and making current hold
// the driver (see driver.h) themselves; every other GL call is the caller's to hold.
#include <epoxy/egl.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/gpu/driver.h"

namespace quorvane::gpu {

// The window's EGL display and context, as the window toolkit reports them.
struct WindowContext {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
};

class EglContext {
 public:
  // A context on Mesa's surfaceless platform, else on the first usable EGL device.
  // Nothing when no device serves, or when QUORVANE_GPU is "none" (a machine without a
  // GPU); QUORVANE_GPU "device" goes straight to the devices.
  static std::optional<EglContext> headless();
  // A context sharing objects with the window's. Nothing when it cannot be made.
  static std::optional<EglContext> sharing(const WindowContext& window);

  EglContext(EglContext&& other) noexcept;
  EglContext& operator=(EglContext&& other) noexcept;
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;
  // Leaves the thread without a current context and destroys this one.
  ~EglContext();

  // Makes this context current on the calling thread again, after another one was.
  void make_current() const;

  // Largest texture width and height of the device.
  std::uint32_t max_texture_side() const { return max_side_; }
  // The GL renderer string ("llvmpipe (LLVM 15.0.6, 256 bits)").
  const std::string& renderer() const { return renderer_; }

 private:
  EglContext(EGLDisplay display, EGLContext context);

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  std::uint32_t max_side_ = 0;
  std::string renderer_;
};

// Releases the EGL state of the calling thread when dropped, after its contexts.
class EglThreadRelease {
 public:
  EglThreadRelease() = default;
  EglThreadRelease(const EglThreadRelease&) = delete;
  EglThreadRelease& operator=(const EglThreadRelease&) = delete;
  ~EglThreadRelease() {
    const DriverHold hold;
    eglReleaseThread();
  }
};

}  // namespace quorvane::gpu
