#pragma once
// GL objects as move-only handles: each deletes its object when dropped. A handle is
// made, moved and dropped only on the thread whose context made it, with that context
// current: the GPU thread's for the engine's objects (`delete_on_gpu_thread` hands one
// over from elsewhere), the window's for the framebuffer its frames are drawn into.
#include <epoxy/gl.h>

#include <cstdint>
#include <new>
#include <utility>

#include "app/gpu/formats.h"
#include "app/gpu/queue.h"

namespace quorvane::gpu {

// A handle of one GL object of the kind `Kind` describes: its name type, the name of
// no object, and how to delete one.
template <class Kind>
class GlHandle {
 public:
  using Name = typename Kind::Name;

  GlHandle() = default;
  // Takes ownership of `name`.
  explicit GlHandle(Name name) : name_(name) {}
  GlHandle(GlHandle&& other) noexcept : name_(std::exchange(other.name_, Kind::none)) {}
  GlHandle& operator=(GlHandle&& other) noexcept {
    if (this != &other) {
      reset();
      name_ = std::exchange(other.name_, Kind::none);
    }
    return *this;
  }
  GlHandle(const GlHandle&) = delete;
  GlHandle& operator=(const GlHandle&) = delete;
  ~GlHandle() { reset(); }

  Name get() const { return name_; }
  explicit operator bool() const { return name_ != Kind::none; }
  // Deletes the object now.
  void reset() {
    if (name_ != Kind::none) Kind::destroy(std::exchange(name_, Kind::none));
  }
  // Gives up ownership without deleting the object.
  [[nodiscard]] Name release() { return std::exchange(name_, Kind::none); }

 private:
  Name name_ = Kind::none;
};

namespace gl_kind {
struct Named {
  using Name = GLuint;
  static constexpr GLuint none = 0;
};
struct Shader : Named {
  static void destroy(GLuint n) { glDeleteShader(n); }
};
struct Program : Named {
  static void destroy(GLuint n) { glDeleteProgram(n); }
};
struct Buffer : Named {
  static void destroy(GLuint n) { glDeleteBuffers(1, &n); }
};
struct Sampler : Named {
  static void destroy(GLuint n) { glDeleteSamplers(1, &n); }
};
struct VertexArray : Named {
  static void destroy(GLuint n) { glDeleteVertexArrays(1, &n); }
};
struct Framebuffer : Named {
  static void destroy(GLuint n) { glDeleteFramebuffers(1, &n); }
};
struct Texture : Named {
  static void destroy(GLuint n) { glDeleteTextures(1, &n); }
};
struct Sync {
  using Name = GLsync;
  static constexpr GLsync none = nullptr;
  static void destroy(GLsync s) { glDeleteSync(s); }
};
}  // namespace gl_kind

using GlShader = GlHandle<gl_kind::Shader>;
using GlProgram = GlHandle<gl_kind::Program>;
using GlBuffer = GlHandle<gl_kind::Buffer>;
using GlSampler = GlHandle<gl_kind::Sampler>;
using GlVertexArray = GlHandle<gl_kind::VertexArray>;
using GlFramebuffer = GlHandle<gl_kind::Framebuffer>;
using GlTexture = GlHandle<gl_kind::Texture>;
using GlSync = GlHandle<gl_kind::Sync>;

// New objects made with the direct-state-access calls, ready to use.
GlBuffer make_buffer();
GlSampler make_sampler();
GlVertexArray make_vertex_array();
GlFramebuffer make_framebuffer();
// A 2D texture of one level, w x h texels of `format`; contents undefined.
GlTexture make_texture(TextureFormat format, std::uint32_t w, std::uint32_t h);
// An sRGB view of the RGBA8 texture `base`.
GlTexture make_srgb_view(const GlTexture& base);

// How GL names a texture format: the storage format, and the pixel format and type
// of its texels in client memory.
struct GlFormat {
  GLenum internal;
  GLenum format;
  GLenum type;
};
GlFormat gl_format(TextureFormat format);

// Deletes `object` on the thread that runs `queue`'s commands: on leaving when called
// there, else by a command. Once the queue has stopped, the context is gone and every
// object in it, so nothing is left to delete. Without memory to queue the command the
// object is let go of (it stays in the context): this is called by destructors.
template <class Kind>
void delete_on_gpu_thread(CommandQueue& queue, GlHandle<Kind> object) noexcept {
  if (!object || queue.on_gpu_thread()) return;
  try {
    queue.push(queue.caller_origin(), {}, [name = object.get()] { const GlHandle<Kind> doomed{name}; });
  } catch (const std::bad_alloc&) {
  }
  static_cast<void>(object.release());
}

}  // namespace quorvane::gpu
