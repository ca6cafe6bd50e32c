#pragma once
// The Display pass of a document: what the preview and the composite show (the
// bitmap as inks on paper, one plate, the tone densities or the source image), and the
// record that tells the program how.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "app/doc/doc.h"
#include "app/gpu/gpu.h"
#include "app/gpu/passes.h"

namespace quorvane::engine {

// A Display pass ready to run: its record and the texture to show.
struct DisplaySetup {
  gpu::DisplayUniform uniform;
  std::optional<gpu::GpuTexture> texture;  // none when the document has nothing to show
};

// The sampler the preview reads the shown texture through: output pixels stay sharp
// when zoomed in.
inline constexpr gpu::Sampler preview_sampler = gpu::Sampler::NearestClamp;

// The record and texture showing `doc` in view `view` on a target of `canvas` pixels,
// the image's top-left corner at `pan`, `zoom` target pixels per output pixel, over
// `background` (sRGB, 0..1). `srgb_out` is 1 when the target stores sRGB-encoded
// colour (the program then writes linear light), 0 for a plain target.
DisplaySetup display_uniform(const doc::Doc& doc, std::array<float, 2> canvas, std::array<float, 2> pan,
                             doc::ViewMode view, std::int32_t srgb_out, std::array<float, 3> background, float zoom);

// Sub-samples per axis at `zoom`: clamp(ceil(1 / zoom), 1, 8) below 1, else 1.
std::int32_t display_samples(float zoom);

// Misregistration offsets of plates 2 to 4 in output pixels, (x2, y2, x3, y3, x4, y4),
// for a press with `misreg` and `press_seed`; all 0 when misreg is not above 0.
std::array<float, 6> misregistration(float misreg, float press_seed);

// A texture the preview shows: plain Rgba8Unorm storage of `w` x `h` (at least 1)
// with an sRGB view, so the GUI samples sRGB-encoded bytes without decoding them.
gpu::GpuTexture create_preview_target(gpu::Gpu& gpu, std::uint32_t w, std::uint32_t h);

// The preview's Display pass of `doc` on a `w` x `h` target made by
// `create_preview_target`, with the document's pan, zoom and view.
DisplaySetup preview_setup(const doc::Doc& doc, std::uint32_t w, std::uint32_t h, std::array<float, 3> background);

// Runs the Display pass `setup` into `target` (made by `create_preview_target`) through
// the target's sRGB view, into `regions` of it only when some are given. Without a
// texture to show, a 1 x 1 black picture stands in. False when the pass could not be
// queued.
bool run_preview(gpu::Gpu& gpu, const DisplaySetup& setup, const gpu::GpuTexture& target,
                 std::span<const gpu::TexelRect> regions = {});

// `run_preview` of `preview_setup` for `doc` at the target's size.
bool render_preview(gpu::Gpu& gpu, const doc::Doc& doc, const gpu::GpuTexture& target,
                    std::array<float, 3> background);

}  // namespace quorvane::engine
