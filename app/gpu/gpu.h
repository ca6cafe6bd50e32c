#pragma once
// The GPU context: one thread owns an OpenGL 4.5 core context and runs every GL
// command of the program. Other threads queue commands (passes, uploads, writes)
// that return at once, and wait only for readbacks. Commands run in submission
// order, except that commands queued by the interface thread (the thread that made
// the context) run before pending commands of workers; a command that uses a texture
// still waits for the earlier commands that use the same texture, from any thread
// (the rule of `CommandQueue`). The GPU thread holds the driver (driver.h) while a
// command runs, except while a host command's work runs, and hands it over between
// the bands of a large pass and the steps of a large transfer, so that the window's
// thread can draw meanwhile.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/gpu/formats.h"
#include "app/gpu/passes.h"

namespace quorvane::gpu {

namespace detail {
struct TextureObject;
struct SyncObject;

// Knobs for tests of the GPU thread.
struct GpuHooks {
  // Called with the size of each texture about to get storage of its own: true refuses
  // it, as a GPU with no room for it does (GL_OUT_OF_MEMORY).
  std::function<bool(std::uint32_t w, std::uint32_t h)> refuse_storage;
};
}  // namespace detail
class Gpu;
struct WindowContext;

// A GPU texture with its format and size in texels. Copies share the texture; the GL
// object is deleted on the GPU thread once every copy and every queued command that
// uses it are gone.
struct GpuTexture {
  std::shared_ptr<detail::TextureObject> texture;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t w = 1;
  std::uint32_t h = 1;
  // The other view of the same texels: the sRGB view of an RGBA upload or RGBA render
  // target, or that texture itself for its sRGB view. Null for other textures.
  std::shared_ptr<detail::TextureObject> alias;

  // The sRGB view as a texture of its own, when this texture has one.
  std::optional<GpuTexture> srgb_view() const;
  // GL texture name, for drawing in the window's shared context; 0 until the GPU
  // thread has run the command that creates it, and for a texture the GPU had no room for.
  std::uint32_t gl_name() const;
  // Whether its texels are lost, as of the commands the GPU thread has run so far: the
  // GPU had no room for it, or a command that writes it failed for want of memory (its
  // own, or a view it reads being lost). A later command that writes the whole texture
  // makes it whole again, unless it has no storage. Any thread; read it once a fence or
  // readback after the commands in question is done.
  bool lost() const;
};

// A GL fence after commands of the GPU thread. Its sync object belongs to the share
// group, so a context sharing the GPU thread's can wait on it; the object is deleted on
// the GPU thread when the fence is dropped.
class Fence {
 public:
  Fence(Fence&& other) noexcept;
  Fence& operator=(Fence&& other) noexcept;
  ~Fence();
  // Makes the calling thread's current GL context (one sharing the GPU thread's) wait,
  // on the GPU side, until the fenced commands have run. Holds the driver for the call,
  // and returns without waiting for the GPU; does nothing on a thread without a
  // current context.
  void wait_gpu() const;

 private:
  friend class Gpu;
  explicit Fence(std::unique_ptr<detail::SyncObject> sync);
  // none when the fence could not be queued: waiting on it waits for nothing
  std::unique_ptr<detail::SyncObject> sync_;
};

// Which program a pass runs: the variant compiled for what its record uses (the
// default; see `variant_defines`), or the general program, which gives the same
// result more slowly.
enum class Program : std::uint8_t { Variant, General };

// Asks the system to back the whole 2 MiB pages inside `bytes` bytes at `p` with huge
// pages when they are first written: one fault per 2 MiB instead of one per 4 KiB,
// which on the virtual machines this runs on makes a fresh image-sized buffer some
// ten times faster to fill. Ignored where the system does not offer it.
void advise_huge_pages(void* p, std::size_t bytes);

// An allocator whose vectors leave the elements they add uninitialised: for large
// buffers of which every byte is written right after (zeroing 100 MB first costs as
// much as filling it). Blocks of 8 MiB or more are advised to take huge pages.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  explicit UninitAllocator(const UninitAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    T* p = std::allocator<T>::allocate(n);
    if (n * sizeof(T) >= (std::size_t{8} << 20)) advise_huge_pages(p, n * sizeof(T));
    return p;
  }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Texel bytes on the host whose growth is not zero-filled.
using HostBytes = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

// The texels of the textures a host command reads and writes, kept by its caller
// across commands so that large buffers are not allocated again for every render.
// Every byte of a texture's buffer is written before `work` runs (inputs) or must be
// written by it (outputs).
struct HostTexels {
  std::vector<HostBytes> inputs;   // one per texture read, in order
  std::vector<HostBytes> outputs;  // one per texture written, sized to it
};

// How the window samples a texture it draws (the passes use their own samplers).
enum class Filter : std::uint8_t { Nearest, Linear };

class Gpu {
 public:
  // A context without a window: EGL on Mesa's surfaceless platform, else on the first
  // usable EGL device. Null when no device can be had, or when QUORVANE_GPU is "none"
  // (QUORVANE_GPU "device" goes straight to the devices).
  static std::shared_ptr<Gpu> headless();
  // Window mode: a context sharing objects with the window's (see egl_context.h). Null
  // when it cannot be made.
  static std::shared_ptr<Gpu> sharing(const WindowContext& window);

  // Runs what is queued, then deletes the GL objects and the context.
  ~Gpu();
  Gpu(const Gpu&) = delete;
  Gpu& operator=(const Gpu&) = delete;

  // Queues one full-screen draw of `kind` into `target`. `uniform` is the kind's uniform
  // record, exactly `pass_info(kind).uniform_size` bytes (copied now); views and
  // samplers must match `pass_layout(kind)`, and no view may be the target. A call that
  // does not match, or of a kind not built, is logged and refused: returns false.
  // With `regions`, only those parts of the target are drawn (the rest keeps its
  // texels); each must lie inside the target.
  bool run_pass(PassKind kind, std::span<const std::byte> uniform, std::span<const GpuTexture> views,
                std::span<const Sampler> samplers, const GpuTexture& target, Program program = Program::Variant,
                std::span<const TexelRect> regions = {});
  // The same with the kind's own record, so a record of another kind does not compile.
  template <PassKind K>
    requires BuiltPass<K>
  bool run_pass(const PassUniform<K>& uniform, std::span<const GpuTexture> views,
                std::span<const Sampler> samplers, const GpuTexture& target, Program program = Program::Variant,
                std::span<const TexelRect> regions = {}) {
    return run_pass(K, std::as_bytes(std::span(&uniform, 1)), views, samplers, target, program, regions);
  }

  // Work on the CPU between passes, in queue order like them: on the GPU thread, the
  // texels of `inputs` are read into `texels->inputs`, `work` runs (it may use every core
  // through oneTBB) and fills `texels->outputs`, sized to the texels of `outputs`, which
  // are then written into those textures. Commands queued later see the written
  // texels; the calling thread only queues. No texture may be both read and written.
  // Refused (false, logged) for a missing texture or `texels`.
  using HostWork = std::function<void(HostTexels& texels)>;
  bool run_host(std::span<const GpuTexture> inputs, std::span<const GpuTexture> outputs,
                std::shared_ptr<HostTexels> texels, HostWork work);
  // Work on the GPU thread, without GL, after every earlier command that uses one of
  // `textures` and before every later one: for host data that goes with those
  // textures' contents (such as a host command's buffers). False, dropping `work`,
  // once the GPU thread is stopping.
  bool run_after(std::span<const GpuTexture> textures, std::function<void()> work);

  // A texture a pass can render into (sizes 0 become 1); contents undefined until
  // written. Rgba8Unorm targets get an sRGB view.
  GpuTexture create_target(std::uint32_t w, std::uint32_t h, TextureFormat format);
  // A threshold tile: R16Float, max(w, 1) x max(h, 1), from row-major values converted
  // by `half_from_float`. Missing values read as 0 (and are logged).
  GpuTexture upload_tile(std::uint32_t w, std::uint32_t h, std::span<const float> values);
  // The same without converting on the calling thread: the GPU thread converts
  // `values` when the command runs (without the driver held) and keeps them until then,
  // so they must not change afterwards.
  GpuTexture upload_tile(std::uint32_t w, std::uint32_t h, std::shared_ptr<const std::vector<float>> values);
  // An RGBA8 picture, max(w, 1) x max(h, 1), with an sRGB view; 4 bytes per pixel,
  // row-major. Missing bytes read as 0 (and are logged).
  GpuTexture upload_rgba(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> bytes);
  // The same without a copy: the GPU thread reads `bytes` when the command runs and
  // keeps them until then, so they must not change afterwards (a large image's copy
  // would cost the caller as much as the upload). Bytes of another size than the
  // texture's are copied as above.
  GpuTexture upload_rgba(std::uint32_t w, std::uint32_t h, std::shared_ptr<const std::vector<std::uint8_t>> bytes);
  // Replaces the whole texture from tightly packed rows of bytes_per_texel x w bytes.
  // Fewer bytes than that is logged and writes nothing.
  void write_texture(const GpuTexture& texture, std::span<const std::uint8_t> bytes);

  // Copies the texels of `from` in `source` to the same-sized rectangle at (to_x, to_y)
  // in `target`, byte for byte. Both must have the same format (views of one texture
  // differ), be different textures, and hold their rectangles; else refused (false,
  // logged).
  bool copy_texels(const GpuTexture& source, TexelRect from, const GpuTexture& target, std::uint32_t to_x,
                   std::uint32_t to_y);

  // Makes the window draw `texture` with `filter`, clamped to its edges, without mipmaps.
  // The texture counts as one the window draws from then on (see `shown_activity`).
  void set_filter(const GpuTexture& texture, Filter filter);

  // The texels as h tightly packed rows of bytes_per_texel x w bytes, in the texture's
  // own encoding, once every earlier command using the texture has run. Never call
  // `get` on the GPU thread.
  std::future<std::vector<std::uint8_t>> readback_async(const GpuTexture& texture);
  // `readback_async(texture).get()`. Blocks; must not be called on the GPU thread.
  std::vector<std::uint8_t> readback(const GpuTexture& texture);
  // Window mode: a fence after every queued command that uses `texture`, ready once the
  // GPU thread has issued them; the interface thread waits on it before drawing the
  // texture in the window's context.
  std::future<Fence> fence(const GpuTexture& texture);
  // Blocks until every command queued so far (by any thread) has run and the GPU is idle.
  void finish();
  // Bytes of the storage kept from textures let go, for later textures of the same
  // format and size, once every command queued so far has run. Blocks; must not be
  // called on the GPU thread.
  std::uint64_t kept_texture_bytes();

  // A count that changes whenever a command is queued or has run: while it stays the
  // same, every texture holds what it held. Any thread.
  std::uint64_t activity() const;
  // The same for the textures the window draws, those given to `set_filter`: changes
  // whenever a command writing one of them (or `set_filter` itself) is queued or has
  // run; while it stays the same, every such texture holds what it held, however busy
  // the GPU thread is with other textures. Any thread.
  std::uint64_t shown_activity() const;

  // Largest texture width and height of the device.
  std::uint32_t max_texture_side() const;
  // The GL renderer string of the device ("llvmpipe (LLVM 15.0.6, 256 bits)").
  const std::string& renderer() const;
  // Labels ("Half R8Unorm") of the pipelines made so far, one per (kind, target format).
  std::vector<std::string> pipeline_labels() const;

  // For tests: the knobs of the GPU thread for every command queued after this returns.
  // Blocks until every command queued so far has run; must not be called on the GPU thread.
  void set_hooks(detail::GpuHooks hooks);

  struct Impl;

 private:
  explicit Gpu(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::gpu
