#pragma once
// What a full-screen draw needs besides its textures: the programs and pipelines, one
// uniform buffer per kind, the four samplers, an empty vertex array and a framebuffer.
// Made, used and dropped on the GPU thread, with its context current.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/gpu/formats.h"
#include "app/gpu/gl_objects.h"
#include "app/gpu/passes.h"
#include "app/gpu/programs.h"

namespace quorvane::gpu {

// The GL names a draw reads and writes, checked against the kind's layout already.
struct DrawTextures {
  std::span<const GLuint> views;  // in the order of the kind's views
  std::span<const Sampler> samplers;
  GLuint target = 0;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t w = 1;
  std::uint32_t h = 1;
};

// Whether a GL renderer string names one of Mesa's software renderers (llvmpipe,
// softpipe, swrast).
bool software_renderer(std::string_view renderer);

// Rows per band when a pass into a target `w` wide is drawn in bands of about
// `band_pixels` texels (at least one row); 0 for no bands, when `band_pixels` is 0 or
// the target holds no more than that.
std::uint32_t band_rows(std::uint32_t w, std::uint32_t h, std::uint64_t band_pixels);

class PassRunner {
 public:
  PassRunner();

  // Draws passes larger than `band_pixels` texels in bands of rows, each finished before
  // the next: a software renderer rasterizes the work of every context of a process one
  // batch at a time, so a window sharing it waits at most one band for its own
  // drawing. 0 (the default) draws every pass at once.
  void set_band_pixels(std::uint64_t band_pixels) { band_pixels_ = band_pixels; }

  // One full-screen triangle of `kind`'s program `variant` into the target, with
  // `uniform` (the kind's record) in its uniform block. Does nothing when the kind has
  // no pipeline (logged).
  void draw(PassKind kind, std::uint32_t variant, std::span<const std::byte> uniform, const DrawTextures& textures);

  const Programs& programs() const { return programs_; }

 private:
  Programs programs_;
  std::array<GlBuffer, pass_kind_count> uniform_buffers_;
  std::array<GlSampler, 4> samplers_;
  std::uint64_t band_pixels_ = 0;
  GlVertexArray vao_;
  GlFramebuffer fbo_;
};

}  // namespace quorvane::gpu
