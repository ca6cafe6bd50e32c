#include "app/gpu/gpu.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>

#include "app/gpu/shaders.h"

namespace quorvane::gpu {

namespace {

std::shared_ptr<spdlog::logger> engine_log() {
  constexpr const char* name = "quorvane::engine";
  if (auto l = spdlog::get(name)) return l;
  try {
    return spdlog::stderr_color_mt(name);
  } catch (const spdlog::spdlog_ex&) {
    // another thread registered it in between
    return spdlog::get(name);
  }
}

struct GlFormat {
  GLenum internal;
  GLenum format;
  GLenum type;
};

GlFormat gl_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case TextureFormat::R16Float: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rg32Float: return {GL_RG32F, GL_RG, GL_FLOAT};
  }
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

std::uint64_t texel_bytes(const GpuTexture& t) {
  return std::uint64_t{bytes_per_texel(t.format)} * t.w * t.h;
}

}  // namespace

// ---------------------------------------------------------------------------
// Names, layouts, conversions

std::string_view format_name(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm: return "R8Unorm";
    case TextureFormat::R16Float: return "R16Float";
    case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
    case TextureFormat::Rg32Float: return "Rg32Float";
  }
  return "?";
}

std::uint32_t bytes_per_texel(TextureFormat format) {
  switch (format) {
    case TextureFormat::R8Unorm: return 1;
    case TextureFormat::R16Float: return 2;
    case TextureFormat::Rg32Float: return 8;
    default: return 4;
  }
}

std::uint16_t half_from_float(float v) {
  const std::uint32_t x = std::bit_cast<std::uint32_t>(v);
  const std::uint32_t sign = (x >> 16) & 0x8000u;
  const std::uint32_t exp = (x >> 23) & 0xffu;
  const std::uint32_t man = x & 0x7fffffu;
  if (exp == 255) return static_cast<std::uint16_t>(sign | (man != 0 ? 0x7e00u : 0x7c00u));
  if (exp > 142) return static_cast<std::uint16_t>(sign | 0x7c00u);
  std::uint32_t h = 0;
  std::uint32_t rest = 0;
  std::uint32_t halfway = 0;
  if (exp >= 113) {
    h = ((exp - 112) << 10) | (man >> 13);
    rest = man & 0x1fffu;
    halfway = 0x1000u;
  } else if (exp >= 102) {
    // subnormal: units of 2^-24, the implicit bit made explicit
    const std::uint32_t m = man | 0x800000u;
    const std::uint32_t shift = 126 - exp;
    h = m >> shift;
    rest = m & ((1u << shift) - 1);
    halfway = 1u << (shift - 1);
  } else {
    return static_cast<std::uint16_t>(sign);
  }
  // a carry out of the mantissa lands in the exponent, up to infinity: still correct
  if (rest > halfway || (rest == halfway && (h & 1u) != 0)) ++h;
  return static_cast<std::uint16_t>(sign | h);
}

std::vector<float> readback_odd_words(std::span<const std::uint8_t> words, std::size_t n) {
  std::vector<float> out(n, 0.0f);
  // a readback shorter than n texels leaves the rest 0 rather than reading past its end
  const std::size_t have = std::min(n, words.size() / 8);
  for (std::size_t i = 0; i < have; ++i) std::memcpy(&out[i], words.data() + 8 * i + 4, 4);
  return out;
}

// ---------------------------------------------------------------------------
// The command queue shared by the context, its textures and the GPU thread

namespace {

struct Context;

struct Command {
  std::uint64_t seq = 0;
  // the last command this one must follow: earlier worker commands up to it run first
  std::uint64_t after = 0;
  std::function<void(Context&)> run;
};

struct Queue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Command> interface_cmds;
  std::deque<Command> worker_cmds;
  std::uint64_t next_seq = 1;
  bool stopping = false;
  bool closed = false;
  std::thread::id interface_thread;
  std::thread::id gpu_thread;
};

}  // namespace

namespace detail {

struct TextureObject {
  std::shared_ptr<Queue> queue;
  std::atomic<GLuint> name{0};
  // sequence number of the last worker command using this texture (under queue->m);
  // earlier interface commands need no record: they run in their own order
  std::uint64_t last_worker_use = 0;

  explicit TextureObject(std::shared_ptr<Queue> q) : queue(std::move(q)) {}
  TextureObject(const TextureObject&) = delete;
  TextureObject& operator=(const TextureObject&) = delete;
  ~TextureObject();
};

}  // namespace detail

namespace {

using detail::TextureObject;

// Queues `fn`; it runs after every earlier command that uses one of `uses`. Returns
// false when the context is already shut down.
bool submit(Queue& q, std::span<TextureObject* const> uses, std::function<void(Context&)> fn,
            bool after_all = false) {
  {
    const std::lock_guard lock(q.m);
    if (q.closed || q.stopping) return false;
    Command c;
    c.seq = q.next_seq++;
    c.after = after_all ? c.seq - 1 : 0;
    const bool from_interface = std::this_thread::get_id() == q.interface_thread;
    for (TextureObject* t : uses) {
      if (t == nullptr) continue;
      // Only worker commands hold an interface command back; a use by an earlier
      // interface command must not, or every pass of a chain would wait behind all
      // the worker commands queued before the pass that came first.
      c.after = std::max(c.after, t->last_worker_use);
      if (!from_interface) t->last_worker_use = c.seq;
    }
    c.run = std::move(fn);
    auto& target = from_interface ? q.interface_cmds : q.worker_cmds;
    target.push_back(std::move(c));
  }
  q.cv.notify_one();
  return true;
}

}  // namespace

detail::TextureObject::~TextureObject() {
  const GLuint n = name.load();
  if (n == 0 || !queue) return;
  if (std::this_thread::get_id() == queue->gpu_thread) {
    glDeleteTextures(1, &n);
    return;
  }
  // A closed queue means the context, and every object in it, is gone already.
  submit(*queue, {}, [n](Context&) { glDeleteTextures(1, &n); });
}

std::optional<GpuTexture> GpuTexture::srgb_view() const {
  if (format != TextureFormat::Rgba8Unorm || !alias) return std::nullopt;
  return GpuTexture{alias, TextureFormat::Rgba8UnormSrgb, w, h, texture};
}

std::uint32_t GpuTexture::gl_name() const { return texture ? texture->name.load() : 0; }

// ---------------------------------------------------------------------------
// GL state owned by the GPU thread

namespace {

struct Pipeline {
  GLuint program = 0;
  std::string label;
};

struct Context {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint vertex_shader = 0;
  std::array<GLuint, pass_kind_count> fragment_shaders{};
  std::array<GLuint, pass_kind_count> uniform_buffers{};
  std::array<GLuint, 4> samplers{};
  GLuint vao = 0;
  GLuint fbo = 0;
  GLint max_side = 0;
  // written on the GPU thread only; the lock lets other threads list it
  mutable std::mutex pipelines_m;
  std::map<std::pair<PassKind, TextureFormat>, Pipeline> pipelines;
};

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

GLuint compile(GLenum stage, std::string_view text, std::string_view label) {
  const GLuint s = glCreateShader(stage);
  const GLchar* src = text.data();
  const GLint len = static_cast<GLint>(text.size());
  glShaderSource(s, 1, &src, &len);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok == 0) {
    std::string info(4096, '\0');
    GLsizei n = 0;
    glGetShaderInfoLog(s, static_cast<GLsizei>(info.size()), &n, info.data());
    info.resize(static_cast<std::size_t>(n));
    engine_log()->error("shader {} does not compile: {}", label, info);
    glDeleteShader(s);
    return 0;
  }
  glObjectLabel(GL_SHADER, s, static_cast<GLsizei>(label.size()), label.data());
  return s;
}

std::optional<std::string_view> asset_text(std::string_view path) {
  const auto bytes = shaders::find(path);
  if (!bytes) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// Compiles the prelude and every pass program shipped with the program; creates the
// uniform buffers, samplers and the objects every draw uses.
void init_objects(Context& c) {
  glEnable(GL_DEBUG_OUTPUT);
  glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
  glDebugMessageCallback(on_gl_message, nullptr);
  // notifications (debug groups, buffer placement hints) would fire on every pass
  glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_NOTIFICATION, 0, nullptr, GL_FALSE);
  // rows are tightly packed in every transfer
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &c.max_side);

  if (const auto prelude = asset_text("prelude.vert")) {
    c.vertex_shader = compile(GL_VERTEX_SHADER, *prelude, "prelude");
  } else {
    engine_log()->error("shader prelude missing");
  }
  for (std::size_t k = 0; k < pass_kind_count; ++k) {
    const auto kind = static_cast<PassKind>(k);
    // passes of kinds not built are refused before they reach the GPU thread
    if (pass_info(kind).uniform_size != 0) {
      if (const auto text = asset_text(pass_info(kind).shader)) {
        c.fragment_shaders[k] = compile(GL_FRAGMENT_SHADER, *text, pass_name(kind));
      } else {
        engine_log()->error("shader {} missing", pass_info(kind).shader);
      }
    }
    glCreateBuffers(1, &c.uniform_buffers[k]);
    glNamedBufferStorage(c.uniform_buffers[k], uniform_capacity, nullptr, GL_DYNAMIC_STORAGE_BIT);
    const std::string label = "u " + std::string(pass_name(kind));
    glObjectLabel(GL_BUFFER, c.uniform_buffers[k], static_cast<GLsizei>(label.size()), label.data());
  }

  glCreateSamplers(4, c.samplers.data());
  const std::array<std::pair<GLenum, GLenum>, 4> modes = {{
      {GL_NEAREST, GL_CLAMP_TO_EDGE},
      {GL_LINEAR, GL_CLAMP_TO_EDGE},
      {GL_NEAREST, GL_REPEAT},
      {GL_LINEAR, GL_REPEAT},
  }};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto [filter, wrap] = modes[i];
    const GLuint s = c.samplers[i];
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER,
                        filter == GL_NEAREST ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, static_cast<GLint>(wrap));
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, 0.0f);
    glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, 32.0f);
  }
  // core profile draws need a vertex array object even without attributes
  glCreateVertexArrays(1, &c.vao);
  glCreateFramebuffers(1, &c.fbo);
}

void destroy_objects(Context& c) {
  {
    const std::lock_guard lock(c.pipelines_m);
    for (auto& [key, p] : c.pipelines) glDeleteProgram(p.program);
    c.pipelines.clear();
  }
  for (GLuint s : c.fragment_shaders) {
    if (s != 0) glDeleteShader(s);
  }
  if (c.vertex_shader != 0) glDeleteShader(c.vertex_shader);
  glDeleteBuffers(static_cast<GLsizei>(pass_kind_count), c.uniform_buffers.data());
  glDeleteSamplers(4, c.samplers.data());
  glDeleteVertexArrays(1, &c.vao);
  glDeleteFramebuffers(1, &c.fbo);
}

// The program of (kind, target format), linked on first use. Null when the kind's
// program is missing or broken (already logged).
const Pipeline* pipeline(Context& c, PassKind kind, TextureFormat format) {
  const auto key = std::pair(kind, format);
  const std::lock_guard lock(c.pipelines_m);
  if (const auto it = c.pipelines.find(key); it != c.pipelines.end()) {
    return it->second.program != 0 ? &it->second : nullptr;
  }
  Pipeline p;
  p.label = std::string(pass_name(kind)) + " " + std::string(format_name(format));
  const GLuint frag = c.fragment_shaders[static_cast<std::size_t>(kind)];
  if (frag == 0 || c.vertex_shader == 0) {
    engine_log()->error("pass {} has no program", pass_name(kind));
  } else {
    p.program = glCreateProgram();
    glAttachShader(p.program, c.vertex_shader);
    glAttachShader(p.program, frag);
    glLinkProgram(p.program);
    GLint ok = 0;
    glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
    if (ok == 0) {
      std::string info(4096, '\0');
      GLsizei n = 0;
      glGetProgramInfoLog(p.program, static_cast<GLsizei>(info.size()), &n, info.data());
      info.resize(static_cast<std::size_t>(n));
      engine_log()->error("pipeline {} does not link: {}", p.label, info);
      glDeleteProgram(p.program);
      p.program = 0;
    } else {
      glObjectLabel(GL_PROGRAM, p.program, static_cast<GLsizei>(p.label.size()), p.label.data());
    }
  }
  // a broken pair is remembered too, so it is reported once
  const auto& stored = c.pipelines.emplace(key, std::move(p)).first->second;
  return stored.program != 0 ? &stored : nullptr;
}

void draw_pass(Context& c, PassKind kind, const std::vector<std::byte>& uniform, const std::vector<GLuint>& views,
               const std::vector<Sampler>& samplers, GLuint target, TextureFormat format, std::uint32_t w,
               std::uint32_t h) {
  const Pipeline* p = pipeline(c, kind, format);
  if (p == nullptr) return;
  const auto k = static_cast<std::size_t>(kind);
  // the pass's uniform bytes go in right before its draw, so passes of one kind never
  // see each other's records
  glNamedBufferSubData(c.uniform_buffers[k], 0, static_cast<GLsizeiptr>(uniform.size()), uniform.data());
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, c.uniform_buffers[k]);
  const auto& units = pass_layout(kind).units;
  for (std::size_t u = 0; u < units.size(); ++u) {
    const auto unit = static_cast<GLuint>(u);
    glBindTextureUnit(unit, views[units[u].view]);
    const auto s = units[u].sampler;
    glBindSampler(unit, s ? c.samplers[static_cast<std::size_t>(samplers[*s])] : 0);
  }
  glNamedFramebufferTexture(c.fbo, GL_COLOR_ATTACHMENT0, target, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, c.fbo);
  glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
  // every pass sets the state it relies on
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (format == TextureFormat::Rgba8UnormSrgb) {
    glEnable(GL_FRAMEBUFFER_SRGB);
  } else {
    glDisable(GL_FRAMEBUFFER_SRGB);
  }
  glUseProgram(p->program);
  glBindVertexArray(c.vao);
  // named for GL debuggers and traces
  glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, static_cast<GLsizei>(p->label.size()), p->label.data());
  // one triangle covers the target, so no clear is needed first
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glPopDebugGroup();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// ---------------------------------------------------------------------------
// Context creation

bool has_client_extension(const char* name) { return epoxy_has_egl_extension(EGL_NO_DISPLAY, name); }

EGLContext create_context(EGLDisplay dpy, EGLContext share) {
  if (eglBindAPI(EGL_OPENGL_API) == EGL_FALSE) return EGL_NO_CONTEXT;
  if (!epoxy_has_egl_extension(dpy, "EGL_KHR_surfaceless_context")) return EGL_NO_CONTEXT;
  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (share != EGL_NO_CONTEXT) {
    // a shared context takes the configuration of the one it shares with
    EGLint id = 0;
    EGLint n = 0;
    eglQueryContext(dpy, share, EGL_CONFIG_ID, &id);
    const EGLint attrs[] = {EGL_CONFIG_ID, id, EGL_NONE};
    if (eglChooseConfig(dpy, attrs, &config, 1, &n) == EGL_FALSE || n < 1) config = EGL_NO_CONFIG_KHR;
  }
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
  if (eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx) == EGL_FALSE || epoxy_gl_version() < 45) {
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(dpy, ctx);
    return EGL_NO_CONTEXT;
  }
  return ctx;
}

// An initialised display on which a 4.5 core context was made current, or nothing.
// Displays are not terminated on failure or shutdown: EGL hands every caller of the
// same platform the same display, which another context may still be using.
bool open_headless(Context& c) {
  // "none" stands for a machine without a GPU; "device" skips the surfaceless platform
  const char* env = std::getenv("QUORVANE_GPU");
  const std::string_view forced = env != nullptr ? env : "";
  if (forced == "none") return false;
  if (!has_client_extension("EGL_EXT_platform_base")) return false;

  auto try_display = [&c](EGLDisplay dpy) {
    if (dpy == EGL_NO_DISPLAY) return false;
    EGLint major = 0;
    EGLint minor = 0;
    if (eglInitialize(dpy, &major, &minor) == EGL_FALSE) return false;
    const EGLContext ctx = create_context(dpy, EGL_NO_CONTEXT);
    if (ctx == EGL_NO_CONTEXT) return false;
    c.display = dpy;
    c.context = ctx;
    return true;
  };

  if (forced != "device" && has_client_extension("EGL_MESA_platform_surfaceless") &&
      try_display(eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr))) {
    return true;
  }
  if (has_client_extension("EGL_EXT_platform_device") && has_client_extension("EGL_EXT_device_enumeration")) {
    std::array<EGLDeviceEXT, 16> devices{};
    EGLint n = 0;
    if (eglQueryDevicesEXT(static_cast<EGLint>(devices.size()), devices.data(), &n) == EGL_TRUE) {
      for (EGLint i = 0; i < n; ++i) {
        if (try_display(eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[static_cast<std::size_t>(i)],
                                                 nullptr))) {
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Gpu

struct Gpu::Impl {
  std::shared_ptr<Queue> queue = std::make_shared<Queue>();
  Context ctx;
  std::thread thread;

  ~Impl() {
    if (!thread.joinable()) return;
    {
      const std::lock_guard lock(queue->m);
      queue->stopping = true;
    }
    queue->cv.notify_one();
    thread.join();
  }

  // The GPU thread: runs commands until stopped and drained, then deletes the context.
  void run() {
    Queue& q = *queue;
    for (;;) {
      Command cmd;
      {
        std::unique_lock lock(q.m);
        q.cv.wait(lock, [&q] { return q.stopping || !q.interface_cmds.empty() || !q.worker_cmds.empty(); });
        if (q.interface_cmds.empty() && q.worker_cmds.empty()) {
          q.closed = true;
          break;
        }
        // the interface thread goes first, unless it needs a worker command still queued
        const bool take_interface =
            !q.interface_cmds.empty() &&
            (q.worker_cmds.empty() || q.worker_cmds.front().seq > q.interface_cmds.front().after);
        auto& from = take_interface ? q.interface_cmds : q.worker_cmds;
        cmd = std::move(from.front());
        from.pop_front();
      }
      cmd.run(ctx);
      // textures the command held may be deleted here, on the thread that owns them
      cmd = Command{};
    }
    destroy_objects(ctx);
    eglMakeCurrent(ctx.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(ctx.display, ctx.context);
    eglReleaseThread();
  }

  // Starts the GPU thread, which makes its context with `open`; false when it cannot.
  bool start(std::function<bool(Context&)> open) {
    queue->interface_thread = std::this_thread::get_id();
    std::promise<bool> ready;
    auto ready_f = ready.get_future();
    // the GPU thread's id must be known before any texture can be released
    std::promise<void> id_set;
    thread = std::thread([this, open = std::move(open), ready = std::move(ready),
                          id_set_f = id_set.get_future()]() mutable {
      id_set_f.wait();
      pthread_setname_np(pthread_self(), "quorvane-gpu");
      if (!open(ctx)) {
        eglReleaseThread();
        ready.set_value(false);
        return;
      }
      init_objects(ctx);
      ready.set_value(true);
      run();
    });
    queue->gpu_thread = thread.get_id();
    id_set.set_value();
    if (ready_f.get()) return true;
    thread.join();
    return false;
  }

  std::shared_ptr<TextureObject> new_texture() { return std::make_shared<TextureObject>(queue); }
};

Gpu::Gpu(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Gpu::~Gpu() = default;

std::shared_ptr<Gpu> Gpu::headless() {
  auto impl = std::make_unique<Impl>();
  if (!impl->start(open_headless)) {
    engine_log()->warn("no GPU device usable without a window");
    return nullptr;
  }
  return std::shared_ptr<Gpu>(new Gpu(std::move(impl)));
}

std::shared_ptr<Gpu> Gpu::sharing(void* egl_display, void* egl_context) {
  auto impl = std::make_unique<Impl>();
  const bool ok = impl->start([egl_display, egl_context](Context& c) {
    const auto dpy = static_cast<EGLDisplay>(egl_display);
    const EGLContext ctx = create_context(dpy, static_cast<EGLContext>(egl_context));
    if (ctx == EGL_NO_CONTEXT) return false;
    c.display = dpy;
    c.context = ctx;
    return true;
  });
  if (!ok) {
    engine_log()->error("no GL 4.5 context sharing the window's");
    return nullptr;
  }
  return std::shared_ptr<Gpu>(new Gpu(std::move(impl)));
}

std::uint32_t Gpu::max_texture_side() const { return static_cast<std::uint32_t>(impl_->ctx.max_side); }

std::vector<std::string> Gpu::pipeline_labels() const {
  const std::lock_guard lock(impl_->ctx.pipelines_m);
  std::vector<std::string> out;
  for (const auto& [key, p] : impl_->ctx.pipelines) out.push_back(p.label);
  return out;
}

bool Gpu::run_pass(PassKind kind, std::span<const std::byte> uniform, std::span<const GpuTexture> views,
                   std::span<const Sampler> samplers, const GpuTexture& target) {
  const PassInfo& info = pass_info(kind);
  // Checked here so the GPU thread can trust what it draws with.
  const bool views_ok = std::all_of(views.begin(), views.end(), [&target](const GpuTexture& v) {
    return v.texture && v.texture != target.texture && v.texture != target.alias;
  });
  if (info.uniform_size == 0) {
    engine_log()->error("pass {} refused: its program is not built", info.name);
    return false;
  }
  if (uniform.size() != info.uniform_size || views.size() != info.layout.views ||
      samplers.size() != info.layout.samplers || !views_ok || !target.texture) {
    engine_log()->error(
        "pass {} refused: {} uniform bytes (its record has {}), {} views, {} samplers, or a view that is the target",
        info.name, uniform.size(), info.uniform_size, views.size(), samplers.size());
    return false;
  }
  std::vector<TextureObject*> uses;
  std::vector<std::shared_ptr<TextureObject>> held;
  // a texture and its sRGB view share texels, so a use of one orders with uses of both
  for (const GpuTexture& v : views) {
    uses.push_back(v.texture.get());
    uses.push_back(v.alias.get());
    held.push_back(v.texture);
  }
  uses.push_back(target.texture.get());
  uses.push_back(target.alias.get());
  held.push_back(target.texture);
  return submit(*impl_->queue, uses,
         [kind, bytes = std::vector<std::byte>(uniform.begin(), uniform.end()), held = std::move(held),
          samplers = std::vector<Sampler>(samplers.begin(), samplers.end()), format = target.format, w = target.w,
          h = target.h](Context& c) {
           std::vector<GLuint> names;
           for (std::size_t i = 0; i + 1 < held.size(); ++i) names.push_back(held[i]->name.load());
           draw_pass(c, kind, bytes, names, samplers, held.back()->name.load(), format, w, h);
         });
}

namespace {

// Queues the creation of `t` (and its sRGB view when it has one), filled with `bytes`
// when they are given.
void create_texture(Queue& q, const GpuTexture& t, std::vector<std::uint8_t> bytes) {
  std::array<TextureObject*, 2> uses = {t.texture.get(), t.alias.get()};
  submit(q, uses, [tex = t.texture, alias = t.alias, format = t.format, w = t.w, h = t.h,
                   bytes = std::move(bytes)](Context&) {
    const GlFormat f = gl_format(format);
    GLuint n = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &n);
    glTextureStorage2D(n, 1, f.internal, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
    if (!bytes.empty()) {
      glTextureSubImage2D(n, 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), f.format, f.type,
                          bytes.data());
    }
    tex->name.store(n);
    if (alias) {
      // a view needs a name that was never bound
      GLuint v = 0;
      glGenTextures(1, &v);
      glTextureView(v, GL_TEXTURE_2D, n, GL_SRGB8_ALPHA8, 0, 1, 0, 1);
      alias->name.store(v);
    }
  });
}

// The texels of level 0, read in bands of rows so that no single read exceeds what
// a GLsizei can count.
std::vector<std::uint8_t> read_texels(GLuint name, TextureFormat format, std::uint32_t w, std::uint32_t h) {
  const GlFormat f = gl_format(format);
  const std::size_t row = std::size_t{bytes_per_texel(format)} * w;
  std::vector<std::uint8_t> out(row * h);
  const std::uint32_t band = static_cast<std::uint32_t>(std::max<std::size_t>(1, (std::size_t{1} << 30) / row));
  for (std::uint32_t y = 0; y < h; y += band) {
    const std::uint32_t rows = std::min(band, h - y);
    glGetTextureSubImage(name, 0, 0, static_cast<GLint>(y), 0, static_cast<GLsizei>(w), static_cast<GLsizei>(rows),
                         1, f.format, f.type, static_cast<GLsizei>(row * rows), out.data() + row * y);
  }
  return out;
}

}  // namespace

GpuTexture Gpu::create_target(std::uint32_t w, std::uint32_t h, TextureFormat format) {
  GpuTexture t{impl_->new_texture(), format, std::max(w, 1u), std::max(h, 1u), nullptr};
  if (format == TextureFormat::Rgba8Unorm) t.alias = impl_->new_texture();
  create_texture(*impl_->queue, t, {});
  return t;
}

GpuTexture Gpu::upload_tile(std::uint32_t w, std::uint32_t h, std::span<const float> values) {
  GpuTexture t{impl_->new_texture(), TextureFormat::R16Float, std::max(w, 1u), std::max(h, 1u), nullptr};
  const std::size_t n = std::size_t{t.w} * t.h;
  if (values.size() < n) {
    engine_log()->error("tile of {} x {} given {} values; the rest read as 0", t.w, t.h, values.size());
  }
  std::vector<std::uint8_t> bytes(2 * n, 0);
  for (std::size_t i = 0; i < std::min(n, values.size()); ++i) {
    const std::uint16_t v = half_from_float(values[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(v & 0xffu);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  create_texture(*impl_->queue, t, std::move(bytes));
  return t;
}

GpuTexture Gpu::upload_rgba(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> bytes) {
  GpuTexture t{impl_->new_texture(), TextureFormat::Rgba8Unorm, std::max(w, 1u), std::max(h, 1u),
               impl_->new_texture()};
  const std::size_t n = 4 * std::size_t{t.w} * t.h;
  if (bytes.size() < n) {
    engine_log()->error("picture of {} x {} given {} bytes; the rest read as 0", t.w, t.h, bytes.size());
  }
  std::vector<std::uint8_t> copy(n, 0);
  std::copy_n(bytes.begin(), std::min(n, bytes.size()), copy.begin());
  create_texture(*impl_->queue, t, std::move(copy));
  return t;
}

void Gpu::write_texture(const GpuTexture& texture, std::span<const std::uint8_t> bytes) {
  const std::uint64_t n = texel_bytes(texture);
  if (!texture.texture || bytes.size() < n) {
    engine_log()->error("write of {} bytes into a {} x {} {} texture dropped", bytes.size(), texture.w, texture.h,
                 format_name(texture.format));
    return;
  }
  std::array<TextureObject*, 2> uses = {texture.texture.get(), texture.alias.get()};
  submit(*impl_->queue, uses,
         [tex = texture.texture, format = texture.format, w = texture.w, h = texture.h,
          copy = std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n))](Context&) {
           const GlFormat f = gl_format(format);
           glTextureSubImage2D(tex->name.load(), 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), f.format,
                               f.type, copy.data());
         });
}

std::future<std::vector<std::uint8_t>> Gpu::readback_async(const GpuTexture& texture) {
  auto promise = std::make_shared<std::promise<std::vector<std::uint8_t>>>();
  auto result = promise->get_future();
  if (!texture.texture) {
    promise->set_value({});
    return result;
  }
  std::array<TextureObject*, 2> uses = {texture.texture.get(), texture.alias.get()};
  const bool queued = submit(*impl_->queue, uses,
                             [tex = texture.texture, format = texture.format, w = texture.w, h = texture.h,
                              promise](Context&) {
                               promise->set_value(read_texels(tex->name.load(), format, w, h));
                             });
  if (!queued) promise->set_value({});
  return result;
}

std::vector<std::uint8_t> Gpu::readback(const GpuTexture& texture) {
  assert(std::this_thread::get_id() != impl_->queue->gpu_thread);
  return readback_async(texture).get();
}

Fence::Fence(std::shared_ptr<void> queue, void* sync) : queue_(std::move(queue)), sync_(sync) {}

Fence::Fence(Fence&& other) noexcept : queue_(std::move(other.queue_)), sync_(std::exchange(other.sync_, nullptr)) {}

Fence& Fence::operator=(Fence&& other) noexcept {
  if (this != &other) {
    Fence dropped(std::move(*this));
    queue_ = std::move(other.queue_);
    sync_ = std::exchange(other.sync_, nullptr);
  }
  return *this;
}

Fence::~Fence() {
  if (sync_ == nullptr || !queue_) return;
  auto& q = *static_cast<Queue*>(queue_.get());
  const auto sync = static_cast<GLsync>(sync_);
  if (std::this_thread::get_id() == q.gpu_thread) {
    glDeleteSync(sync);
    return;
  }
  // a wait already issued elsewhere keeps the object until it is done
  submit(q, {}, [sync](Context&) { glDeleteSync(sync); });
}

void Fence::wait_gpu() const {
  if (sync_ != nullptr) glWaitSync(static_cast<GLsync>(sync_), 0, GL_TIMEOUT_IGNORED);
}

std::future<Fence> Gpu::fence(const GpuTexture& texture) {
  auto promise = std::make_shared<std::promise<Fence>>();
  auto result = promise->get_future();
  std::array<TextureObject*, 2> uses = {texture.texture.get(), texture.alias.get()};
  std::shared_ptr<void> queue = impl_->queue;
  const bool queued = submit(*impl_->queue, uses, [queue, promise](Context&) {
    const GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // other contexts only see a fence once it has reached the server
    glFlush();
    promise->set_value(Fence(queue, sync));
  });
  if (!queued) promise->set_value(Fence(nullptr, nullptr));
  return result;
}

void Gpu::finish() {
  assert(std::this_thread::get_id() != impl_->queue->gpu_thread);
  auto done = std::make_shared<std::promise<void>>();
  auto f = done->get_future();
  if (!submit(*impl_->queue, {}, [done](Context&) { glFinish(); done->set_value(); }, true)) return;
  f.wait();
}

}  // namespace quorvane::gpu
