#include "app/gpu/gpu.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>
#include <pthread.h>
#include <thread>
#include <utility>

#include "app/gpu/driver.h"
#include "app/gpu/egl_context.h"
#include "app/gpu/gl_objects.h"
#include "app/gpu/log.h"
#include "app/gpu/pass_runner.h"
#include "app/gpu/queue.h"

namespace quorvane::gpu {

namespace detail {

// Texture storage whose holders have all let go, kept a while for the next texture of
// the same format and size: a software renderer clears new storage, which for the
// work textures of a large picture costs more than the passes that fill them. Kept
// textures are bounded in bytes and age, and by the storage in use: storage in use and
// kept together never exceed the most that was ever in use at once, so that pictures
// of ever other sizes (a batch) do not pile up their textures here. GPU thread only.
class TexturePool {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::uint64_t max_bytes = std::uint64_t{1} << 30;
  static constexpr Clock::duration max_age = std::chrono::seconds(30);

  // Counts storage about to be made anew for a texture of `format` and w x h texels as
  // in use; the oldest kept textures make room first when it is more than was ever in
  // use, so that the new storage can take their memory. `unmade` takes it back when
  // the storage could not be made.
  void making(TextureFormat format, std::uint32_t w, std::uint32_t h) {
    in_use_ += texture_bytes(format, w, h);
    peak_ = std::max(peak_, in_use_);
    while (!kept_.empty() && in_use_ + bytes_ > peak_) drop_oldest();
  }
  void unmade(TextureFormat format, std::uint32_t w, std::uint32_t h) {
    in_use_ -= std::min(in_use_, texture_bytes(format, w, h));
  }

  // Takes over `texture`, a texture of `format` and w x h texels no one uses. One that
  // finds no memory to be kept in is deleted.
  void put(TextureFormat format, std::uint32_t w, std::uint32_t h, GlTexture texture) noexcept {
    const std::uint64_t bytes = texture_bytes(format, w, h);
    in_use_ -= std::min(in_use_, bytes);
    if (closed_ || !texture) return;
    if (bytes > max_bytes) return;
    expire(Clock::now());
    while (bytes_ + bytes > max_bytes) drop_oldest();
    try {
      kept_.push_back({format, w, h, bytes, Clock::now(), std::move(texture)});
    } catch (const std::bad_alloc&) {
      return;
    }
    bytes_ += bytes;
  }

  // A kept texture of `format` and w x h texels, then counted as in use, or none.
  GlTexture take(TextureFormat format, std::uint32_t w, std::uint32_t h) {
    expire(Clock::now());
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
      if (it->format != format || it->w != w || it->h != h) continue;
      GlTexture out = std::move(it->texture);
      bytes_ -= it->bytes;
      in_use_ += it->bytes;
      kept_.erase(std::next(it).base());
      return out;
    }
    return {};
  }

  // Bytes of the textures kept.
  std::uint64_t kept_bytes() const { return bytes_; }

  // Deletes every kept texture and keeps no more: the context is about to go.
  void close() {
    kept_.clear();
    bytes_ = 0;
    closed_ = true;
  }

 private:
  struct Kept {
    TextureFormat format;
    std::uint32_t w;
    std::uint32_t h;
    std::uint64_t bytes;
    Clock::time_point since;
    GlTexture texture;
  };

  static std::uint64_t texture_bytes(TextureFormat format, std::uint32_t w, std::uint32_t h) {
    return std::uint64_t{bytes_per_texel(format)} * w * h;
  }
  void drop_oldest() {
    bytes_ -= kept_.front().bytes;
    kept_.pop_front();
  }
  void expire(Clock::time_point now) {
    while (!kept_.empty() && now - kept_.front().since > max_age) drop_oldest();
  }

  std::deque<Kept> kept_;
  std::uint64_t bytes_ = 0;
  // storage of pooled textures made or taken and not yet put back, and its most
  std::uint64_t in_use_ = 0;
  std::uint64_t peak_ = 0;
  bool closed_ = false;
};

// The texture a `GpuTexture` shares. Its GL object is made by a queued command and
// deleted, or kept in the pool when `pooled`, on the GPU thread when the last holder
// lets go.
struct TextureObject {
  std::shared_ptr<CommandQueue> queue;
  std::shared_ptr<TexturePool> pool;
  TextureUses uses;
  // GPU thread only
  GlTexture gl;
  // storage of its own (not a view), whose GL object may serve a later texture of the
  // same format and size
  bool pooled = false;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  // the name of `gl`, for other threads
  std::atomic<GLuint> name{0};
  // its texels are lost (see `GpuTexture::lost`); written on the GPU thread
  std::atomic<bool> lost{false};
  // GPU thread only: the GPU gave it no storage, so it stays lost
  bool no_storage = false;
  // given to `set_filter`: the window draws it
  std::atomic<bool> shown{false};

  TextureObject(std::shared_ptr<CommandQueue> q, std::shared_ptr<TexturePool> p)
      : queue(std::move(q)), pool(std::move(p)) {}
  TextureObject(const TextureObject&) = delete;
  TextureObject& operator=(const TextureObject&) = delete;
  ~TextureObject() {
    if (!pooled || !gl) {
      delete_on_gpu_thread(*queue, std::move(gl));
    } else if (queue->on_gpu_thread()) {
      pool->put(format, w, h, std::move(gl));
    } else {
      // Without memory to queue its return the texture's name is let go of: it stays
      // in the context, which is better than the end of the program.
      try {
        queue->push(queue->caller_origin(), {},
                    [pool = pool, format = format, w = w, h = h, name = gl.get()] {
                      pool->put(format, w, h, GlTexture{name});
                    });
      } catch (const std::bad_alloc&) {
      }
      static_cast<void>(gl.release());
    }
  }
};

struct SyncObject {
  std::shared_ptr<CommandQueue> queue;
  GlSync sync;

  SyncObject(std::shared_ptr<CommandQueue> q, GlSync s) : queue(std::move(q)), sync(std::move(s)) {}
  SyncObject(const SyncObject&) = delete;
  SyncObject& operator=(const SyncObject&) = delete;
  // a wait already issued elsewhere keeps the object until it is done
  ~SyncObject() { delete_on_gpu_thread(*queue, std::move(sync)); }
};

}  // namespace detail

using detail::TextureObject;
using detail::TexturePool;

namespace {

std::uint64_t texel_bytes(const GpuTexture& t) {
  return std::uint64_t{bytes_per_texel(t.format)} * t.w * t.h;
}

// Whether `r` lies inside `t` (an empty rectangle anywhere on it does).
bool inside(const TexelRect& r, const GpuTexture& t) {
  return r.x <= t.w && r.y <= t.h && r.w <= t.w - r.x && r.h <= t.h - r.y;
}

// Marks the texels of `tex` and of its other view `alias` (may be null) as lost, or as
// whole again once a command wrote them all; storage the GPU never gave stays lost. GPU
// thread only.
void mark_lost(TextureObject& tex, TextureObject* alias, bool lost) {
  for (TextureObject* t : {&tex, alias}) {
    if (t != nullptr) t->lost.store(lost || t->no_storage, std::memory_order_release);
  }
}

bool lost_now(const TextureObject& tex) { return tex.lost.load(std::memory_order_acquire); }

// Whether what `t` holds is lost, through either view, or it has no storage. GPU thread.
bool lost_texels(const GpuTexture& t) {
  return lost_now(*t.texture) || (t.alias && lost_now(*t.alias)) || !t.texture->gl;
}

// The ordering records of a texture and of its other view: they share texels, so a
// use of one orders with uses of both.
std::array<TextureUses*, 2> uses_of(const GpuTexture& t) {
  return {t.texture ? &t.texture->uses : nullptr, t.alias ? &t.alias->uses : nullptr};
}

// `job`, counted in `changes` when it is queued and again when it has run if it writes a
// texture of `written` that the window draws (or its other view).
CommandQueue::Job counted(std::atomic<std::uint64_t>& changes, std::span<const GpuTexture> written,
                          CommandQueue::Job job) {
  const auto shown = [](const GpuTexture& t) {
    return (t.texture && t.texture->shown.load()) || (t.alias && t.alias->shown.load());
  };
  if (std::none_of(written.begin(), written.end(), shown)) return job;
  changes.fetch_add(1, std::memory_order_release);
  return [&changes, job = std::move(job)] {
    job();
    changes.fetch_add(1, std::memory_order_release);
  };
}

// Queues `job` from the calling thread after the earlier commands `uses` call for.
bool submit(CommandQueue& q, std::span<TextureUses* const> uses, CommandQueue::Job job,
            bool after_everything = false) {
  return q.push(q.caller_origin(), uses, std::move(job), after_everything);
}

// Rows per transfer of a texture `row` bytes wide: some 8 MiB, so that a large picture
// moves in steps between which the driver can be handed over (and no single transfer
// exceeds what a GLsizei counts).
std::uint32_t transfer_rows(std::size_t row) {
  return static_cast<std::uint32_t>(std::max<std::size_t>(1, (std::size_t{8} << 20) / std::max<std::size_t>(row, 1)));
}

// The texels of level 0 into `out` (h rows of bytes_per_texel x w bytes, every byte
// written), read in bands of rows.
template <class Bytes>
void read_texels_into(GLuint name, TextureFormat format, std::uint32_t w, std::uint32_t h, Bytes& out) {
  const GlFormat f = gl_format(format);
  const std::size_t row = std::size_t{bytes_per_texel(format)} * w;
  // a buffer of the same size is reused as it is
  out.resize(row * h);
  const std::uint32_t band = transfer_rows(row);
  for (std::uint32_t y = 0; y < h; y += band) {
    if (y > 0) yield_driver();
    const std::uint32_t rows = std::min(band, h - y);
    glGetTextureSubImage(name, 0, 0, static_cast<GLint>(y), 0, static_cast<GLsizei>(w), static_cast<GLsizei>(rows),
                         1, f.format, f.type, static_cast<GLsizei>(row * rows), out.data() + row * y);
  }
}

// Level 0 of a w x h texture from tightly packed rows, written in bands of rows.
void write_texels(GLuint name, TextureFormat format, std::uint32_t w, std::uint32_t h, const std::uint8_t* bytes) {
  const GlFormat f = gl_format(format);
  const std::size_t row = std::size_t{bytes_per_texel(format)} * w;
  const std::uint32_t band = transfer_rows(row);
  for (std::uint32_t y = 0; y < h; y += band) {
    if (y > 0) yield_driver();
    const std::uint32_t rows = std::min(band, h - y);
    glTextureSubImage2D(name, 0, 0, static_cast<GLint>(y), static_cast<GLsizei>(w), static_cast<GLsizei>(rows),
                        f.format, f.type, bytes + row * y);
  }
}

std::vector<std::uint8_t> read_texels(GLuint name, TextureFormat format, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out;
  read_texels_into(name, format, w, h, out);
  return out;
}

// The R16Float texels of a w x h tile from row-major `values` converted by
// `half_from_float`; missing values read as 0 (and are logged).
std::vector<std::uint8_t> tile_texels(std::uint32_t w, std::uint32_t h, std::span<const float> values) {
  const std::size_t n = std::size_t{w} * h;
  if (values.size() < n) {
    engine_log()->error("tile of {} x {} given {} values; the rest read as 0", w, h, values.size());
  }
  std::vector<std::uint8_t> bytes(2 * n, 0);
  for (std::size_t i = 0; i < std::min(n, values.size()); ++i) {
    const std::uint16_t v = half_from_float(values[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(v & 0xffu);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  return bytes;
}

// The texels a new texture starts with: none, or bytes the command owns or shares.
using InitialTexels = std::shared_ptr<const std::vector<std::uint8_t>>;

// The renderer clears the storage of a new texture as it makes it, with the driver
// held. On memory the process has not touched yet, that clear waits for the system to
// fault in every page (some 3 ms per megabyte on the virtual machines here), which held
// the window's frames for a quarter of a second when a large picture arrived. So the
// pages are faulted in first, without the driver: a block of the texture's size is
// touched and freed, and the heap, which keeps freed blocks of this size for reuse (see
// shell/memory), hands the same pages to the renderer's allocation.
void fault_in_heap(std::size_t bytes) {
  constexpr std::size_t worth = std::size_t{4} << 20;
  if (bytes < worth) return;
  const DriverRelease no_gl;
  auto* block = static_cast<volatile std::uint8_t*>(std::malloc(bytes));
  if (block == nullptr) return;
  advise_huge_pages(const_cast<std::uint8_t*>(block), bytes);
  for (std::size_t i = 0; i < bytes; i += 4096) block[i] = 0;
  std::free(const_cast<std::uint8_t*>(block));
}

// Texels made on the GPU thread as the command runs, without the driver held.
using TexelMaker = std::function<std::vector<std::uint8_t>()>;

// A new texture of `format` and w x h texels with storage, or none when the GPU has no
// room for it (GL_OUT_OF_MEMORY, or `hooks.refuse_storage` for tests). The driver's
// errors of earlier calls are cleared first, so that only this call's is read.
GlTexture storage_texture(TextureFormat format, std::uint32_t w, std::uint32_t h, const detail::GpuHooks& hooks) {
  for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
  }
  GlTexture t = make_texture(format, w, h);
  const bool refused = glGetError() == GL_OUT_OF_MEMORY || (hooks.refuse_storage && hooks.refuse_storage(w, h));
  if (refused) return {};
  return t;
}

// Queues the creation of `t` (and its sRGB view when it has one), filled with `bytes`
// when they are given, or else with what `make` gives when there is one. Its storage
// comes from the pool when a texture of its format and size is kept there. A texture
// the GPU has no storage for, or whose texels find no memory to be made in, is lost
// (`GpuTexture::lost`).
void create_texture(CommandQueue& q, const detail::GpuHooks& hooks, const GpuTexture& t, InitialTexels bytes,
                    TexelMaker make = {}) {
  t.texture->pooled = true;
  t.texture->format = t.format;
  t.texture->w = t.w;
  t.texture->h = t.h;
  submit(q, uses_of(t), [tex = t.texture, alias = t.alias, format = t.format, w = t.w, h = t.h,
                         bytes = std::move(bytes), make = std::move(make), hooks = &hooks]() mutable {
    bool made = true;
    if (make) {
      const DriverRelease no_gl;
      try {
        bytes = std::make_shared<const std::vector<std::uint8_t>>(make());
      } catch (const std::bad_alloc&) {
        made = false;
      } catch (const std::length_error&) {
        made = false;
      }
    }
    tex->gl = tex->pool->take(format, w, h);
    if (tex->gl) {
      // as a new texture samples, whatever the window set on its last holder
      glTextureParameteri(tex->gl.get(), GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
      glTextureParameteri(tex->gl.get(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTextureParameteri(tex->gl.get(), GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTextureParameteri(tex->gl.get(), GL_TEXTURE_WRAP_T, GL_REPEAT);
    } else {
      tex->pool->making(format, w, h);
      fault_in_heap(std::size_t{bytes_per_texel(format)} * w * h);
      tex->gl = storage_texture(format, w, h, *hooks);
      if (!tex->gl) {
        tex->pool->unmade(format, w, h);
        tex->no_storage = true;
        if (alias) alias->no_storage = true;
        engine_log()->error("no GPU memory for a {} x {} {} texture", w, h, format_name(format));
      }
    }
    if (tex->gl && made && bytes && !bytes->empty()) write_texels(tex->gl.get(), format, w, h, bytes->data());
    tex->name.store(tex->gl.get());
    if (alias && tex->gl) {
      alias->gl = make_srgb_view(tex->gl);
      alias->name.store(alias->gl.get());
    }
    mark_lost(*tex, alias.get(), !made);
  });
}

void create_texture(CommandQueue& q, const detail::GpuHooks& hooks, const GpuTexture& t,
                    std::vector<std::uint8_t> bytes) {
  create_texture(q, hooks, t,
                 bytes.empty() ? nullptr : std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

// The GL state of the GPU thread.
struct GlState {
  // first, so that it is dropped last, after every object in it
  EglContext context;
  PassRunner runner;

  explicit GlState(EglContext c) : context(std::move(c)) {}
};

}  // namespace

std::optional<GpuTexture> GpuTexture::srgb_view() const {
  if (format != TextureFormat::Rgba8Unorm || !alias) return std::nullopt;
  return GpuTexture{alias, TextureFormat::Rgba8UnormSrgb, w, h, texture};
}

std::uint32_t GpuTexture::gl_name() const { return texture ? texture->name.load() : 0; }

bool GpuTexture::lost() const {
  return (texture && texture->lost.load(std::memory_order_acquire)) ||
         (alias && alias->lost.load(std::memory_order_acquire));
}

// ---------------------------------------------------------------------------
// The GPU thread

namespace {

// The niceness of a render's threads beside a window: the interface thread, and the
// threads that draw and show its frames, run first whenever the cores are all busy.
constexpr int render_nice = 10;

// Makes the calling thread yield to threads of default priority. Raising it back would
// need a privilege a user does not have, so a thread lowered stays so; a refusal leaves
// it as it was.
void lower_this_thread() {
  static_cast<void>(setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), render_nice));
}

// Lowers every worker thread that joins the parallel loops of the thread that made it
// (the GPU thread's host commands, such as the CPU screen, use every core).
class LowerJoiningWorkers final : public tbb::task_scheduler_observer {
 public:
  LowerJoiningWorkers() { observe(true); }
  ~LowerJoiningWorkers() override { observe(false); }
  LowerJoiningWorkers(const LowerJoiningWorkers&) = delete;
  LowerJoiningWorkers& operator=(const LowerJoiningWorkers&) = delete;
  void on_scheduler_entry(bool is_worker) override {
    if (is_worker) lower_this_thread();
  }
};

}  // namespace

struct Gpu::Impl {
  std::shared_ptr<CommandQueue> queue = std::make_shared<CommandQueue>();
  std::shared_ptr<TexturePool> pool = std::make_shared<TexturePool>();
  // made and dropped on the GPU thread; there from a successful start until the
  // thread ends
  std::optional<GlState> gl;
  std::uint32_t max_side = 0;
  std::string renderer;
  std::thread thread;
  // commands run so far
  std::atomic<std::uint64_t> ran{0};
  // see `Gpu::shown_activity`
  std::atomic<std::uint64_t> shown_changes{0};
  // the bands of large passes (no bands for 0); see `PassRunner::set_bands`
  std::uint64_t band_first_reads = 0;
  double band_target_s = 0.0;
  // beside a window: the GPU thread and the workers of its host commands run at a
  // lower priority than the interface
  bool lowered = false;
  // GPU thread only, once started (set by a command)
  detail::GpuHooks hooks;

  // Stop senders, drain, join: the GPU thread drops the GL state last.
  ~Impl() {
    if (!thread.joinable()) return;
    queue->stop();
    thread.join();
  }

  // Runs commands until stopped and drained, then drops the GL objects and context.
  void run() {
    // textures a command held may be deleted as it is dropped, on the thread that
    // owns them
    while (auto job = queue->wait_pop()) {
      {
        const DriverHold hold;
        // Each command answers its own failures (its textures lost, its promise given
        // the error); one that still throws is dropped, and the thread goes on.
        try {
          (*job)();
        } catch (const std::exception& e) {
          engine_log()->error("GPU command dropped: {}", e.what());
        } catch (...) {
          engine_log()->error("GPU command dropped");
        }
        // dropped first: a texture the command held may go with it
        job.reset();
      }
      ran.fetch_add(1, std::memory_order_release);
    }
    const DriverHold hold;
    pool->close();
    gl.reset();
  }

  // Starts the GPU thread, which makes its context with `open`; false when it cannot.
  bool start(std::function<std::optional<EglContext>()> open) {
    std::promise<bool> ready;
    auto ready_f = ready.get_future();
    // the GPU thread's id must be known before any texture can be released
    std::promise<void> ids_set;
    thread = std::thread([this, open = std::move(open), ready = std::move(ready),
                          ids_set_f = ids_set.get_future()]() mutable {
      ids_set_f.wait();
      pthread_setname_np(pthread_self(), "quorvane-gpu");
      std::optional<LowerJoiningWorkers> lowered_workers;
      if (lowered) {
        lower_this_thread();
        lowered_workers.emplace();
      }
      const EglThreadRelease release;
      std::optional<EglContext> context = open();
      if (!context) {
        ready.set_value(false);
        return;
      }
      max_side = context->max_texture_side();
      renderer = context->renderer();
      {
        const DriverHold hold;
        gl.emplace(std::move(*context));
      }
      if (software_renderer(renderer)) gl->runner.set_bands(band_first_reads, band_target_s);
      ready.set_value(true);
      run();
    });
    queue->set_threads(std::this_thread::get_id(), thread.get_id());
    ids_set.set_value();
    if (ready_f.get()) return true;
    thread.join();
    return false;
  }

  std::shared_ptr<TextureObject> new_texture() { return std::make_shared<TextureObject>(queue, pool); }
};

Gpu::Gpu(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Gpu::~Gpu() = default;

std::shared_ptr<Gpu> Gpu::headless() {
  auto impl = std::make_unique<Impl>();
  if (!impl->start([] { return EglContext::headless(); })) {
    engine_log()->warn("no GPU device usable without a window");
    return nullptr;
  }
  return std::shared_ptr<Gpu>(new Gpu(std::move(impl)));
}

std::shared_ptr<Gpu> Gpu::sharing(const WindowContext& window) {
  auto impl = std::make_unique<Impl>();
  // The window's own drawing waits about one band behind a render. The first band of
  // a kind is about 20 ms of a simple pass on a software renderer here; later ones are
  // sized by the time they took.
  impl->band_first_reads = std::uint64_t{1} << 18;
  impl->band_target_s = 0.010;
  impl->lowered = true;
  if (!impl->start([window] { return EglContext::sharing(window); })) {
    engine_log()->error("no GL 4.5 context sharing the window's");
    return nullptr;
  }
  return std::shared_ptr<Gpu>(new Gpu(std::move(impl)));
}

std::uint64_t Gpu::activity() const {
  // the commands run are read first: a command queued meanwhile shows in the second
  // count, one run meanwhile in the next call
  const std::uint64_t ran = impl_->ran.load(std::memory_order_acquire);
  return ran + impl_->queue->queued();
}

std::uint64_t Gpu::shown_activity() const { return impl_->shown_changes.load(std::memory_order_acquire); }

std::uint32_t Gpu::max_texture_side() const { return impl_->max_side; }

const std::string& Gpu::renderer() const { return impl_->renderer; }

std::vector<std::string> Gpu::pipeline_labels() const { return impl_->gl->runner.programs().labels(); }

// ---------------------------------------------------------------------------
// Passes

bool Gpu::run_pass(PassKind kind, std::span<const std::byte> uniform, std::span<const GpuTexture> views,
                   std::span<const Sampler> samplers, const GpuTexture& target, Program program,
                   std::span<const TexelRect> regions) {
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
  const bool regions_ok = std::all_of(regions.begin(), regions.end(), [&target](const TexelRect& r) {
    return inside(r, target);
  });
  if (!regions_ok) {
    engine_log()->error("pass {} refused: a region reaches past its {} x {} target", info.name, target.w, target.h);
    return false;
  }
  std::vector<TextureUses*> uses;
  for (const GpuTexture& v : views) uses.insert(uses.end(), {&v.texture->uses, v.alias ? &v.alias->uses : nullptr});
  const auto target_uses = uses_of(target);
  uses.insert(uses.end(), target_uses.begin(), target_uses.end());
  const std::uint32_t variant = program == Program::Variant ? pass_variant(kind, uniform) : 0;
  // A view whose texels are lost loses the target's; a draw that finds no memory loses
  // them too. A draw of the whole target makes its texels whole again.
  CommandQueue::Job draw = [runner = &impl_->gl->runner, kind, variant,
                             bytes = std::vector<std::byte>(uniform.begin(), uniform.end()),
                             views = std::vector<GpuTexture>(views.begin(), views.end()), target = target,
                             samplers = std::vector<Sampler>(samplers.begin(), samplers.end()),
                             regions = std::vector<TexelRect>(regions.begin(), regions.end())] {
    if (!target.texture->gl || std::any_of(views.begin(), views.end(), lost_texels)) {
      mark_lost(*target.texture, target.alias.get(), true);
      return;
    }
    try {
      std::vector<GLuint> names;
      for (const GpuTexture& v : views) names.push_back(v.texture->gl.get());
      runner->draw(kind, variant, bytes,
                   DrawTextures{names, samplers, target.texture->gl.get(), target.format, target.w, target.h, regions});
    } catch (const std::bad_alloc&) {
      mark_lost(*target.texture, target.alias.get(), true);
      return;
    } catch (const std::length_error&) {
      mark_lost(*target.texture, target.alias.get(), true);
      return;
    }
    if (regions.empty()) mark_lost(*target.texture, target.alias.get(), false);
  };
  return submit(*impl_->queue, uses, counted(impl_->shown_changes, std::span(&target, 1), std::move(draw)));
}

bool Gpu::run_host(std::span<const GpuTexture> inputs, std::span<const GpuTexture> outputs,
                   std::shared_ptr<HostTexels> texels, HostWork work) {
  const auto missing = [](const GpuTexture& t) { return !t.texture; };
  const bool shared = std::any_of(outputs.begin(), outputs.end(), [&](const GpuTexture& o) {
    return std::any_of(inputs.begin(), inputs.end(), [&](const GpuTexture& i) {
      return i.texture == o.texture || i.texture == o.alias;
    });
  });
  if (!texels || !work || std::any_of(inputs.begin(), inputs.end(), missing) ||
      std::any_of(outputs.begin(), outputs.end(), missing) || shared) {
    engine_log()->error("host command refused: a texture or its buffers missing, or a texture both read and written");
    return false;
  }
  std::vector<TextureUses*> uses;
  for (const GpuTexture& t : inputs) uses.insert(uses.end(), {&t.texture->uses, t.alias ? &t.alias->uses : nullptr});
  for (const GpuTexture& t : outputs) uses.insert(uses.end(), {&t.texture->uses, t.alias ? &t.alias->uses : nullptr});
  // An input whose texels are lost, or an output without storage, loses every
  // output's; so does a read, the work or its buffers finding no memory.
  CommandQueue::Job run = [ins = std::vector<GpuTexture>(inputs.begin(), inputs.end()),
                           outs = std::vector<GpuTexture>(outputs.begin(), outputs.end()), texels = std::move(texels),
                           work = std::move(work)] {
    const auto lose_outputs = [&] {
      for (const GpuTexture& t : outs) mark_lost(*t.texture, t.alias.get(), true);
    };
    if (std::any_of(ins.begin(), ins.end(), lost_texels) ||
        std::any_of(outs.begin(), outs.end(), [](const GpuTexture& t) { return !t.texture->gl; })) {
      lose_outputs();
      return;
    }
    try {
      texels->inputs.resize(ins.size());
      for (std::size_t i = 0; i < ins.size(); ++i) {
        read_texels_into(ins[i].texture->gl.get(), ins[i].format, ins[i].w, ins[i].h, texels->inputs[i]);
      }
      texels->outputs.resize(outs.size());
      for (std::size_t i = 0; i < outs.size(); ++i) texels->outputs[i].resize(texel_bytes(outs[i]));
      // The work calls no GL: the window may draw meanwhile. Isolated: while it waits
      // for its own parallel loops, the GPU thread must not pick up other threads'
      // tasks, which may wait for the GPU thread.
      const DriverRelease no_gl;
      tbb::this_task_arena::isolate([&] { work(*texels); });
    } catch (const std::bad_alloc&) {
      lose_outputs();
      return;
    } catch (const std::length_error&) {
      lose_outputs();
      return;
    }
    for (std::size_t i = 0; i < outs.size(); ++i) {
      const GpuTexture& t = outs[i];
      if (texels->outputs[i].size() < texel_bytes(t)) {
        engine_log()->error("host command left {} bytes for a {} x {} texture", texels->outputs[i].size(), t.w, t.h);
        continue;
      }
      write_texels(t.texture->gl.get(), t.format, t.w, t.h, texels->outputs[i].data());
      mark_lost(*t.texture, t.alias.get(), false);
    }
  };
  return submit(*impl_->queue, uses, counted(impl_->shown_changes, outputs, std::move(run)));
}

bool Gpu::run_after(std::span<const GpuTexture> textures, std::function<void()> work) {
  std::vector<TextureUses*> uses;
  std::vector<GpuTexture> held;
  for (const GpuTexture& t : textures) {
    const auto u = uses_of(t);
    uses.insert(uses.end(), u.begin(), u.end());
    held.push_back(t);
  }
  return submit(*impl_->queue, uses, [held = std::move(held), work = std::move(work)] {
    const DriverRelease no_gl;
    // The work answers its own failures; one it lets through is dropped here.
    try {
      tbb::this_task_arena::isolate([&] { work(); });
    } catch (const std::bad_alloc&) {
      engine_log()->error("host work dropped: not enough memory");
    }
  });
}

// ---------------------------------------------------------------------------
// Transfers

void advise_huge_pages(void* p, std::size_t bytes) {
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(huge - 1);
  // a refusal leaves ordinary pages, which work the same
  if (end > begin) static_cast<void>(madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE));
}

GpuTexture Gpu::create_target(std::uint32_t w, std::uint32_t h, TextureFormat format) {
  GpuTexture t{impl_->new_texture(), format, std::max(w, 1u), std::max(h, 1u), nullptr};
  if (format == TextureFormat::Rgba8Unorm) t.alias = impl_->new_texture();
  create_texture(*impl_->queue, impl_->hooks, t, InitialTexels());
  return t;
}

GpuTexture Gpu::upload_tile(std::uint32_t w, std::uint32_t h, std::span<const float> values) {
  GpuTexture t{impl_->new_texture(), TextureFormat::R16Float, std::max(w, 1u), std::max(h, 1u), nullptr};
  create_texture(*impl_->queue, impl_->hooks, t, tile_texels(t.w, t.h, values));
  return t;
}

GpuTexture Gpu::upload_tile(std::uint32_t w, std::uint32_t h, std::shared_ptr<const std::vector<float>> values) {
  GpuTexture t{impl_->new_texture(), TextureFormat::R16Float, std::max(w, 1u), std::max(h, 1u), nullptr};
  create_texture(*impl_->queue, impl_->hooks, t, InitialTexels(), [w = t.w, h = t.h, values = std::move(values)] {
    return tile_texels(w, h, values ? std::span<const float>(*values) : std::span<const float>());
  });
  return t;
}

GpuTexture Gpu::upload_rgba(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> bytes) {
  GpuTexture t{impl_->new_texture(), TextureFormat::Rgba8Unorm, std::max(w, 1u), std::max(h, 1u),
               impl_->new_texture()};
  const std::size_t n = 4 * std::size_t{t.w} * t.h;
  if (bytes.size() < n) {
    engine_log()->error("picture of {} x {} given {} bytes; the rest read as 0", t.w, t.h, bytes.size());
  }
  std::vector<std::uint8_t> copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size())));
  copy.resize(n, 0);
  create_texture(*impl_->queue, impl_->hooks, t, std::move(copy));
  return t;
}

GpuTexture Gpu::upload_rgba(std::uint32_t w, std::uint32_t h, std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  if (!bytes || bytes->size() != 4 * std::size_t{std::max(w, 1u)} * std::max(h, 1u))
    return upload_rgba(w, h, bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>());
  GpuTexture t{impl_->new_texture(), TextureFormat::Rgba8Unorm, std::max(w, 1u), std::max(h, 1u),
               impl_->new_texture()};
  create_texture(*impl_->queue, impl_->hooks, t, std::move(bytes));
  return t;
}

void Gpu::write_texture(const GpuTexture& texture, std::span<const std::uint8_t> bytes) {
  const std::uint64_t n = texel_bytes(texture);
  if (!texture.texture || bytes.size() < n) {
    engine_log()->error("write of {} bytes into a {} x {} {} texture dropped", bytes.size(), texture.w, texture.h,
                        format_name(texture.format));
    return;
  }
  submit(*impl_->queue, uses_of(texture),
         counted(impl_->shown_changes, std::span(&texture, 1),
                 [t = texture, copy = std::vector<std::uint8_t>(bytes.begin(),
                                                                bytes.begin() + static_cast<std::ptrdiff_t>(n))] {
                   // the whole texture written: its texels are whole again
                   if (t.texture->gl) write_texels(t.texture->gl.get(), t.format, t.w, t.h, copy.data());
                   mark_lost(*t.texture, t.alias.get(), !t.texture->gl);
                 }));
}

bool Gpu::copy_texels(const GpuTexture& source, TexelRect from, const GpuTexture& target, std::uint32_t to_x,
                      std::uint32_t to_y) {
  const TexelRect to{to_x, to_y, from.w, from.h};
  const bool same = source.texture && (source.texture == target.texture || source.texture == target.alias);
  if (!source.texture || !target.texture || same || source.format != target.format || !inside(from, source) ||
      !inside(to, target)) {
    engine_log()->error("copy of {} x {} texels refused: a texture missing or shared, formats {} and {}, or a "
                        "rectangle past its texture",
                        from.w, from.h, format_name(source.format), format_name(target.format));
    return false;
  }
  if (from.w == 0 || from.h == 0) return true;
  std::vector<TextureUses*> uses;
  for (const GpuTexture* t : {&source, &target}) {
    const auto u = uses_of(*t);
    uses.insert(uses.end(), u.begin(), u.end());
  }
  CommandQueue::Job copy = [source, target, from, to] {
    // texels copied from lost ones are lost too
    if (lost_texels(source) || !target.texture->gl) {
      mark_lost(*target.texture, target.alias.get(), true);
      return;
    }
    glCopyImageSubData(source.texture->gl.get(), GL_TEXTURE_2D, 0, static_cast<GLint>(from.x),
                       static_cast<GLint>(from.y), 0, target.texture->gl.get(), GL_TEXTURE_2D, 0,
                       static_cast<GLint>(to.x), static_cast<GLint>(to.y), 0, static_cast<GLsizei>(from.w),
                       static_cast<GLsizei>(from.h), 1);
  };
  return submit(*impl_->queue, uses, counted(impl_->shown_changes, std::span(&target, 1), std::move(copy)));
}

void Gpu::set_filter(const GpuTexture& texture, Filter filter) {
  if (!texture.texture) return;
  texture.texture->shown.store(true);
  CommandQueue::Job set = [tex = texture.texture, filter] {
    if (!tex->gl) return;
    const GLint f = filter == Filter::Linear ? GL_LINEAR : GL_NEAREST;
    glTextureParameteri(tex->gl.get(), GL_TEXTURE_MIN_FILTER, f);
    glTextureParameteri(tex->gl.get(), GL_TEXTURE_MAG_FILTER, f);
    glTextureParameteri(tex->gl.get(), GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(tex->gl.get(), GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  };
  submit(*impl_->queue, uses_of(texture), counted(impl_->shown_changes, std::span(&texture, 1), std::move(set)));
}

std::future<std::vector<std::uint8_t>> Gpu::readback_async(const GpuTexture& texture) {
  auto promise = std::make_shared<std::promise<std::vector<std::uint8_t>>>();
  auto result = promise->get_future();
  if (!texture.texture) {
    promise->set_value({});
    return result;
  }
  // Texels that are lost, or that find no memory to be read into, are not handed over:
  // the waiting thread gets the failure (std::bad_alloc) from the future instead.
  const bool queued = submit(*impl_->queue, uses_of(texture), [t = texture, promise] {
    try {
      if (lost_texels(t)) throw std::bad_alloc();
      promise->set_value(read_texels(t.texture->gl.get(), t.format, t.w, t.h));
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  if (!queued) promise->set_value({});
  return result;
}

std::vector<std::uint8_t> Gpu::readback(const GpuTexture& texture) {
  assert(!impl_->queue->on_gpu_thread());
  return readback_async(texture).get();
}

// ---------------------------------------------------------------------------
// Fences

Fence::Fence(std::unique_ptr<detail::SyncObject> sync) : sync_(std::move(sync)) {}
Fence::Fence(Fence&& other) noexcept = default;
Fence& Fence::operator=(Fence&& other) noexcept = default;
Fence::~Fence() = default;

void Fence::wait_gpu() const {
  // without a current context there is nothing to make wait (and no GL call may be made)
  if (!sync_ || !sync_->sync || eglGetCurrentContext() == EGL_NO_CONTEXT) return;
  const DriverHold hold;
  glWaitSync(sync_->sync.get(), 0, GL_TIMEOUT_IGNORED);
}

std::future<Fence> Gpu::fence(const GpuTexture& texture) {
  auto promise = std::make_shared<std::promise<Fence>>();
  auto result = promise->get_future();
  const bool queued = submit(*impl_->queue, uses_of(texture), [queue = impl_->queue, promise] {
    GlSync sync{glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)};
    // other contexts only see a fence once it has reached the server
    glFlush();
    std::unique_ptr<detail::SyncObject> object;
    // without memory for its record the fence waits for nothing, as one never queued
    try {
      object = std::make_unique<detail::SyncObject>(queue, std::move(sync));
    } catch (const std::bad_alloc&) {
    }
    promise->set_value(Fence(std::move(object)));
  });
  if (!queued) promise->set_value(Fence(nullptr));
  return result;
}

void Gpu::finish() {
  assert(!impl_->queue->on_gpu_thread());
  auto done = std::make_shared<std::promise<void>>();
  auto f = done->get_future();
  const auto job = [done] {
    glFinish();
    done->set_value();
  };
  if (!submit(*impl_->queue, {}, job, true)) return;
  f.wait();
}

void Gpu::set_hooks(detail::GpuHooks hooks) {
  assert(!impl_->queue->on_gpu_thread());
  auto done = std::make_shared<std::promise<void>>();
  auto f = done->get_future();
  auto job = [impl = impl_.get(), done, hooks = std::move(hooks)]() mutable {
    impl->hooks = std::move(hooks);
    done->set_value();
  };
  if (!submit(*impl_->queue, {}, std::move(job), true)) return;
  f.wait();
}

std::uint64_t Gpu::kept_texture_bytes() {
  assert(!impl_->queue->on_gpu_thread());
  auto bytes = std::make_shared<std::promise<std::uint64_t>>();
  auto f = bytes->get_future();
  if (!submit(*impl_->queue, {}, [bytes, pool = impl_->pool] { bytes->set_value(pool->kept_bytes()); }, true)) return 0;
  return f.get();
}

}  // namespace quorvane::gpu
