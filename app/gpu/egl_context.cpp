/*
 * Creates and owns a surfaceless OpenGL 4.5 core context over EGL. The context is either headless
 * (Mesa's surfaceless platform first, then enumerated EGL devices) or shares objects with a
 * window's context. Both factories call create_context while holding the driver. create_context
 * binds the GL API, picks a config if one is needed, creates the context and makes it current. The
 * private constructor then sets up debug output and pixel packing and records the limits on that
 * current context. Moves hand the handles over and leave the source empty, so exactly one object
 * destroys each context.
 */
#include "app/gpu/egl_context.h"

#include <epoxy/gl.h>

#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "app/gpu/log.h"

namespace quorvane::gpu {

namespace {

// Debug types not listed here are logged as "other".
std::string_view gl_message_type(GLenum type) {
  switch (type) {
    case GL_DEBUG_TYPE_ERROR: return "error";
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: return "deprecated";
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: return "undefined behaviour";
    case GL_DEBUG_TYPE_PORTABILITY: return "portability";
    case GL_DEBUG_TYPE_PERFORMANCE: return "performance";
    default: return "other";
  }
}

// Returns at once when there is no engine logger. Severities other than high, medium and low,
// including notifications, are logged at debug level.
void GLAPIENTRY on_gl_message(GLenum, GLenum type, GLuint id, GLenum severity, GLsizei, const GLchar* message,
                              const void*) {
  auto l = engine_log();
  if (!l) return;
  const auto level = severity == GL_DEBUG_SEVERITY_HIGH     ? spdlog::level::err
                     : severity == GL_DEBUG_SEVERITY_MEDIUM ? spdlog::level::warn
                     : severity == GL_DEBUG_SEVERITY_LOW    ? spdlog::level::info
                                                            : spdlog::level::debug;
  l->log(level, "GL {} {:#x}: {}", gl_message_type(type), id, message);
}

// Querying EGL_NO_DISPLAY checks client extensions, which are available before any display is
// chosen.
bool has_client_extension(const char* name) { return epoxy_has_egl_extension(EGL_NO_DISPLAY, name); }

// A 4.5 core context on `dpy`, sharing objects with `share` when there is one, made
// current on the calling thread; EGL_NO_CONTEXT when it cannot be had.
EGLContext create_context(EGLDisplay dpy, EGLContext share) {
  // The surfaceless extension is required because the context is made current without any surface.
  if (eglBindAPI(EGL_OPENGL_API) == EGL_FALSE) return EGL_NO_CONTEXT;
  if (!epoxy_has_egl_extension(dpy, "EGL_KHR_surfaceless_context")) return EGL_NO_CONTEXT;
  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (share != EGL_NO_CONTEXT) {
    // a shared context takes the configuration of the one it shares with
    EGLint id = 0;
    EGLint n = 0;
    eglQueryContext(dpy, share, EGL_CONFIG_ID, &id);
    const EGLint attrs[] = {EGL_CONFIG_ID, id, EGL_NONE};
    // If the shared context's config cannot be found again, config is reset so that the next
    // branch chooses one.
    if (eglChooseConfig(dpy, attrs, &config, 1, &n) == EGL_FALSE || n < 1) config = EGL_NO_CONFIG_KHR;
  }
  // A display with the no-config extension creates the context with EGL_NO_CONFIG_KHR. Otherwise
  // the first config that renders OpenGL is used.
  if (config == EGL_NO_CONFIG_KHR && !epoxy_has_egl_extension(dpy, "EGL_KHR_no_config_context")) {
    const EGLint attrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLint n = 0;
    if (eglChooseConfig(dpy, attrs, &config, 1, &n) == EGL_FALSE || n < 1) return EGL_NO_CONTEXT;
  }
  const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION,
                          4,
                          EGL_CONTEXT_MINOR_VERSION,
                          5,
                          EGL_CONTEXT_OPENGL_PROFILE_MASK,
                          EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                          EGL_NONE};
  const EGLContext ctx = eglCreateContext(dpy, config, share, attrs);
  if (ctx == EGL_NO_CONTEXT) return EGL_NO_CONTEXT;
  // The version can only be read once the context is current. A context below 4.5 (reported as 45)
  // is released and destroyed.
  if (eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx) == EGL_FALSE || epoxy_gl_version() < 45) {
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(dpy, ctx);
    return EGL_NO_CONTEXT;
  }
  return ctx;
}

}  // namespace

// Runs while the new context is current on the calling thread. Synchronous output makes the
// callback run inside the GL call that raised the message.
EglContext::EglContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {
  glEnable(GL_DEBUG_OUTPUT);
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  glDebugMessageCallback(on_gl_message, nullptr);
  // notifications (debug groups, buffer placement hints) would fire on every pass
  glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_NOTIFICATION, 0, nullptr, GL_FALSE);
  // rows are tightly packed in every transfer
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  GLint side = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
  max_side_ = static_cast<std::uint32_t>(side);
  // renderer_ stays empty if the driver returns no string.
  if (const GLubyte* name = glGetString(GL_RENDERER)) renderer_ = reinterpret_cast<const char*>(name);
}

EglContext::EglContext(EglContext&& other) noexcept
    : display_(std::exchange(other.display_, EGL_NO_DISPLAY)),
      context_(std::exchange(other.context_, EGL_NO_CONTEXT)),
      max_side_(other.max_side_),
      renderer_(std::move(other.renderer_)) {}

// The old contents move into dropped, whose destructor releases the old context when this block
// ends.
EglContext& EglContext::operator=(EglContext&& other) noexcept {
  if (this != &other) {
    EglContext dropped(std::move(*this));
    display_ = std::exchange(other.display_, EGL_NO_DISPLAY);
    context_ = std::exchange(other.context_, EGL_NO_CONTEXT);
    max_side_ = other.max_side_;
    renderer_ = std::move(other.renderer_);
  }
  return *this;
}

EglContext::~EglContext() {
  // A moved-from object owns no context and does nothing.
  if (context_ == EGL_NO_CONTEXT) return;
  const DriverHold hold;
  // Unbinding applies to whichever context is current on the calling thread.
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display_, context_);
}

void EglContext::make_current() const {
  const DriverHold hold;
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
}

// Displays are not terminated on failure or shutdown: EGL hands every caller of the
// same platform the same display, which another context may still be using.
std::optional<EglContext> EglContext::headless() {
  // "none" stands for a machine without a GPU; "device" skips the surfaceless platform
  const char* env = std::getenv("QUORVANE_GPU");
  // An unset variable is read as empty and gives the normal search order.
  const std::string_view forced = env != nullptr ? env : "";
  if (forced == "none") return std::nullopt;
  if (!has_client_extension("EGL_EXT_platform_base")) return std::nullopt;
  // The hold covers the whole search, including eglInitialize and context creation.
  const DriverHold hold;

  auto try_display = [](EGLDisplay dpy) -> std::optional<EglContext> {
    if (dpy == EGL_NO_DISPLAY) return std::nullopt;
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(dpy, &major, &minor) == EGL_FALSE) return std::nullopt;
    const EGLContext ctx = create_context(dpy, EGL_NO_CONTEXT);
    if (ctx == EGL_NO_CONTEXT) return std::nullopt;
    return EglContext(dpy, ctx);
  };

  if (forced != "device" && has_client_extension("EGL_MESA_platform_surfaceless")) {
    if (auto c = try_display(eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr))) {
      return c;
    }
  }
  if (has_client_extension("EGL_EXT_platform_device") && has_client_extension("EGL_EXT_device_enumeration")) {
    // At most 16 devices are examined, and n reports how many were filled in.
    std::array<EGLDeviceEXT, 16> devices{};
    EGLint n = 0;
    if (eglQueryDevicesEXT(static_cast<EGLint>(devices.size()), devices.data(), &n) == EGL_TRUE) {
      for (EGLint i = 0; i < n; ++i) {
        const EGLDeviceEXT device = devices[static_cast<std::size_t>(i)];
        // The first device that yields a context wins.
        if (auto c = try_display(eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, device, nullptr))) return c;
      }
    }
  }
  return std::nullopt;
}

// The new context becomes current on the calling thread, replacing whatever was current there.
std::optional<EglContext> EglContext::sharing(const WindowContext& window) {
  const DriverHold hold;
  const EGLContext ctx = create_context(window.display, window.context);
  if (ctx == EGL_NO_CONTEXT) return std::nullopt;
  return EglContext(window.display, ctx);
}

}  // namespace quorvane::gpu
