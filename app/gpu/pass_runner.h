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
  // the parts of the target drawn, inside it; empty for the whole target
  std::span<const TexelRect> regions;
};

// Whether a GL renderer string names one of Mesa's software renderers (llvmpipe,
// softpipe, swrast).
bool software_renderer(std::string_view renderer);

// The rows of each band of one large pass. A software renderer rasterizes the work of
// every context of a process one batch at a time, so the window's own drawing waits for
// the band being drawn; a pass's cost per texel varies widely (a zoomed-out preview
// reads 64 texels for each it writes), so bands are sized by the time they take. A read
// is one texel of `pass_reads`.
class BandSizer {
 public:
  // A pass into a w x h target reading `reads_per_texel` per texel written, in bands of
  // about `target_s` seconds. The first band holds `first_reads` reads, or as many as
  // `seconds_per_read` (an earlier pass's rate; 0 for none) allows in the target time.
  BandSizer(std::uint32_t w, std::uint32_t h, std::uint32_t reads_per_texel, std::uint64_t first_reads,
            double target_s, double seconds_per_read);

  // Whether the pass is drawn in bands: it reads more than `first_reads` in all.
  bool banded() const;
  // Rows of the next band starting at row `y`: those that take the target time at the
  // rate of the bands so far (each band's rate averaged with the ones before), at most
  // twice and at least half the last band (a band's time is only roughly its reads':
  // the window's own drawing and the other threads of the machine come in between),
  // and no fewer than a quarter of the first reads hold, so that the fixed cost of a
  // band stays small; at least one row, at most the rest.
  std::uint32_t rows(std::uint32_t y) const;
  // A band of `rows` rows took `seconds`.
  void took(std::uint32_t rows, double seconds);
  // The rate of the bands drawn so far, all taken together (their time over their
  // reads); `seconds_per_read` as given while none was drawn.
  double seconds_per_read() const;

 private:
  std::uint32_t h_;
  std::uint64_t reads_per_row_;
  std::uint64_t first_reads_;
  double target_s_;
  double known_;          // the rate given
  double rate_ = 0.0;     // the running average of the bands' rates
  std::uint32_t last_ = 0;  // rows of the last band, 0 before the first
  double total_s_ = 0.0;
  std::uint64_t total_reads_ = 0;
};

class PassRunner {
 public:
  PassRunner();

  // Draws passes of more than `first_reads` reads in bands of rows, each finished before
  // the next and sized to take about `target_s` seconds (see `BandSizer`), so that a
  // window sharing a software renderer waits about that long behind a render for its
  // own drawing. 0 (the default) draws every pass at once.
  void set_bands(std::uint64_t first_reads, double target_s) {
    first_reads_ = first_reads;
    band_target_s_ = target_s;
  }

  // One full-screen triangle of `kind`'s program `variant` into the target, with
  // `uniform` (the kind's record) in its uniform block. Does nothing when the kind has
  // no pipeline (logged).
  void draw(PassKind kind, std::uint32_t variant, std::span<const std::byte> uniform, const DrawTextures& textures);

  const Programs& programs() const { return programs_; }

 private:
  Programs programs_;
  std::array<GlBuffer, pass_kind_count> uniform_buffers_;
  std::array<GlSampler, 4> samplers_;
  std::uint64_t first_reads_ = 0;
  double band_target_s_ = 0.0;
  // per kind, the rate of its last banded pass, seconds per read
  std::array<double, pass_kind_count> seconds_per_read_{};
  GlVertexArray vao_;
  GlFramebuffer fbo_;
};

}  // namespace quorvane::gpu
