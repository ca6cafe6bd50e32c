#pragma once
// The GPU context: one thread owns an OpenGL 4.5 core context and runs every GL
// command of the program. Other threads queue commands (passes, uploads, writes)
// that return at once, and wait only for readbacks. Commands run in submission
// order, except that commands queued by the interface thread (the thread that made
// the context) run before pending commands of workers; a command that uses a texture
// still waits for the earlier commands that use the same texture, from any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/gpu/passes.h"

namespace quorvane::gpu {

enum class TextureFormat : std::uint8_t { R8Unorm, R16Float, Rgba8Unorm, Rgba8UnormSrgb, Rg32Float };

// "R8Unorm", "R16Float", ...: the name used in pipeline labels.
std::string_view format_name(TextureFormat format);

// Bytes per texel that uploads, writes and readbacks assume: 1, 2, 4, 4, 8.
std::uint32_t bytes_per_texel(TextureFormat format);

// The half float nearest to `v` (ties to even), with NaN as the quiet NaN 0x7E00 or
// 0xFE00 and values beyond the range as signed infinity.
std::uint16_t half_from_float(float v);

// Words 2i + 1 for i = 0 .. n - 1 of `words` (little-endian 32-bit floats): the second
// channel of every texel of an Rg32Float readback. Texels past the end of `words` give 0.
std::vector<float> readback_odd_words(std::span<const std::uint8_t> words, std::size_t n);

namespace detail {
struct TextureObject;
}
class Gpu;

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
  // thread has run the command that creates it.
  std::uint32_t gl_name() const;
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
  // on the GPU side, until the fenced commands have run. Returns at once.
  void wait_gpu() const;

 private:
  friend class Gpu;
  Fence(std::shared_ptr<void> queue, void* sync);
  std::shared_ptr<void> queue_;
  void* sync_ = nullptr;
};

class Gpu {
 public:
  // A context without a window: EGL on Mesa's surfaceless platform, else on the first
  // usable EGL device. Null when no device can be had, or when QUORVANE_GPU is "none"
  // (QUORVANE_GPU "device" goes straight to the devices).
  static std::shared_ptr<Gpu> headless();
  // Window mode: a context sharing objects with `egl_context` on `egl_display` (an
  // EGLDisplay and EGLContext, such as the window's). Null when it cannot be made.
  static std::shared_ptr<Gpu> sharing(void* egl_display, void* egl_context);

  // Runs what is queued, then deletes the GL objects and the context.
  ~Gpu();
  Gpu(const Gpu&) = delete;
  Gpu& operator=(const Gpu&) = delete;

  // Queues one full-screen draw of `kind` into `target`. `uniform` is the kind's uniform
  // record, exactly `pass_info(kind).uniform_size` bytes (copied now); views and
  // samplers must match `pass_layout(kind)`, and no view may be the target. A call that
  // does not match, or of a kind not built, is logged and refused: returns false.
  bool run_pass(PassKind kind, std::span<const std::byte> uniform, std::span<const GpuTexture> views,
                std::span<const Sampler> samplers, const GpuTexture& target);
  // The same with the kind's own record, so a record of another kind does not compile.
  template <PassKind K>
    requires BuiltPass<K>
  bool run_pass(const PassUniform<K>& uniform, std::span<const GpuTexture> views,
                std::span<const Sampler> samplers, const GpuTexture& target) {
    return run_pass(K, std::as_bytes(std::span(&uniform, 1)), views, samplers, target);
  }

  // A texture a pass can render into (sizes 0 become 1); contents undefined until
  // written. Rgba8Unorm targets get an sRGB view.
  GpuTexture create_target(std::uint32_t w, std::uint32_t h, TextureFormat format);
  // A threshold tile: R16Float, max(w, 1) x max(h, 1), from row-major values converted
  // by `half_from_float`. Missing values read as 0 (and are logged).
  GpuTexture upload_tile(std::uint32_t w, std::uint32_t h, std::span<const float> values);
  // An RGBA8 picture, max(w, 1) x max(h, 1), with an sRGB view; 4 bytes per pixel,
  // row-major. Missing bytes read as 0 (and are logged).
  GpuTexture upload_rgba(std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> bytes);
  // Replaces the whole texture from tightly packed rows of bytes_per_texel x w bytes.
  // Fewer bytes than that is logged and writes nothing.
  void write_texture(const GpuTexture& texture, std::span<const std::uint8_t> bytes);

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

  // Largest texture width and height of the device.
  std::uint32_t max_texture_side() const;
  // Labels ("Half R8Unorm") of the pipelines made so far, one per (kind, target format).
  std::vector<std::string> pipeline_labels() const;

  struct Impl;

 private:
  explicit Gpu(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorvane::gpu
