/*
 * Builds the record of the Display pass for a document and runs it into a preview target.
 * display_uniform picks the texture from the view and from whether the render is ready, falling
 * back to the source image otherwise. It then fills in the sizes, sampling, inks, paper and press
 * effects. preview_setup feeds it the document's own pan, zoom and view with sRGB output, and
 * run_preview draws the result through the target's sRGB view.
 */
#include "app/engine/display.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/engine/render.h"
#include "app/engine/tone.h"
#include "core/inks.h"
#include "core/plates.h"
#include "core/saturate.h"

namespace quorvane::engine {
namespace {

using quorvane_core::params::ImgParams;

// Appends an alpha of 1 to an RGB colour, because every colour slot of the record takes four
// floats.
std::array<float, 4> opaque(const std::array<float, 3>& c) { return {c[0], c[1], c[2], 1.0f}; }

}  // namespace

std::int32_t display_samples(float zoom) {
  // Written as a negated comparison so that a NaN zoom also takes 1. For example, zoom 0.3 gives
  // ceil(3.33) = 4 sub-samples, while zoom 0.05 gives 20, which is clamped to 8.
  if (!(zoom < 1.0f)) return 1;
  return std::clamp(quorvane_core::sat_cast<std::int32_t>(std::ceil(1.0f / zoom)), 1, 8);
}

std::array<float, 6> misregistration(float misreg, float press_seed) {
  std::array<float, 6> out{};
  if (!(misreg > 0.0f)) return out;
  for (int k = 1; k <= 3; ++k) {
    const float kf = static_cast<float>(k);
    const float a = std::sin(press_seed * 12.9898f + 78.233f * kf) * 43758.547f;
    // the fraction keeps the sign of a
    const float theta = 2.0f * std::numbers::pi_v<float> * (a - std::trunc(a));
    // The sine term is mapped into 0..1, so each plate's shift has a length of 0.6 to 1.0 times
    // misreg; with misreg 5, that is between 3 and 5 output pixels.
    const float m = misreg * ((std::sin(press_seed * 3.7f + 1.3f * kf) * 0.5f + 0.5f) * 0.4f + 0.6f);
    out[2 * (k - 1)] = m * std::cos(theta);
    out[2 * (k - 1) + 1] = m * std::sin(theta);
  }
  return out;
}

DisplaySetup display_uniform(const doc::Doc& doc, std::array<float, 2> canvas, std::array<float, 2> pan,
                             doc::ViewMode view, std::int32_t srgb_out, std::array<float, 3> background, float zoom) {
  const ImgParams& img = doc.state.img;
  DisplaySetup s;
  gpu::DisplayUniform& u = s.uniform;
  const bool ready = doc.render_ready;
  // The rendered views need a finished render; until then, and for any other view, the source
  // image is shown with kind 1.
  if (view == doc::ViewMode::Halftone && ready) {
    // bitmap_in_4 chooses which of work textures 4 and 5 is shown as the bitmap.
    s.texture = doc.bitmap_in_4 ? doc.work[4] : doc.work[5];
    u.kind = 0;
  } else if (view == doc::ViewMode::Gray && ready) {
    s.texture = doc.work[3];
    u.kind = 2;
  } else {
    s.texture = doc.source_tex;
    u.kind = 1;
    if (view == doc::ViewMode::Original && ready) {
      // the source shows at the size of the render
      const float src_w = doc.source ? static_cast<float>(doc.source->w) : 1.0f;
      // For example, a 4000-wide source under a 1000-wide render divides zoom by 4, so the source
      // covers the same canvas area the render would. A missing source counts as 1 wide.
      zoom /= src_w / static_cast<float>(std::max(doc.render_w, 1u));
    }
  }
  u.canvas = canvas;
  // Without a texture the image size is 1 x 1, which matches the single black texel that
  // run_preview stands in.
  u.img = s.texture ? std::array{static_cast<float>(s.texture->w), static_cast<float>(s.texture->h)}
                    : std::array{1.0f, 1.0f};
  u.pan = pan;
  u.zoom = zoom;
  u.samples = display_samples(zoom);
  // Only the halftone view passes the chosen plate; every other view gets -1.
  u.plate_view = u.kind == 0 ? img.plateView : -1;
  u.n_inks = static_cast<std::int32_t>(quorvane_core::params::ink_plate_count(img));
  u.under_ch = underbase_channel(img);
  u.srgb_out = srgb_out;
  u.bg = opaque(background);
  u.paper = opaque(quorvane_core::inks::hex_rgb(img.paper));
  const std::vector<std::array<float, 3>> inks = quorvane_core::params::ink_colors(img);
  std::array<float, 4>* const slots[] = {&u.ink0, &u.ink1, &u.ink2, &u.ink3};
  // Channels past the ink count are filled with opaque black.
  for (std::size_t k = 0; k < 4; ++k) *slots[k] = k < inks.size() ? opaque(inks[k]) : std::array{0.0f, 0.0f, 0.0f, 1.0f};
  if (img.pressOn) {
    // For example, grain 50 gives 0.175 and 0.3.
    u.press = {0.35f * img.grain / 100.0f, 0.6f * img.grain / 100.0f, img.pressSeed, 0.0f};
    const std::array<float, 6> off = misregistration(img.misreg, img.pressSeed);
    u.off12 = {off[0], off[1], off[2], off[3]};
    u.off3 = {off[4], off[5], 0.0f, 0.0f};
  } else {
    // With the press off, the grain terms and offsets stay 0, but the seed is still passed.
    u.press = {0.0f, 0.0f, img.pressSeed, 0.0f};
  }
  return s;
}

gpu::GpuTexture create_preview_target(gpu::Gpu& gpu, std::uint32_t w, std::uint32_t h) {
  return gpu.create_target(w, h, gpu::TextureFormat::Rgba8Unorm);
}

DisplaySetup preview_setup(const doc::Doc& doc, std::uint32_t w, std::uint32_t h, std::array<float, 3> background) {
  return display_uniform(doc, {static_cast<float>(w), static_cast<float>(h)}, doc.pan, doc.view, 1, background,
                         doc.zoom);
}

bool run_preview(gpu::Gpu& gpu, const DisplaySetup& setup, const gpu::GpuTexture& target,
                 std::span<const gpu::TexelRect> regions) {
  const std::optional<gpu::GpuTexture> srgb = target.srgb_view();
  // Returns false before anything is uploaded or queued when the target has no sRGB view.
  if (!srgb) return false;
  const std::array<std::uint8_t, 4> black{0, 0, 0, 255};
  const gpu::GpuTexture shown = setup.texture ? *setup.texture : gpu.upload_rgba(1, 1, black);
  return gpu.run_pass<gpu::PassKind::Display>(setup.uniform, std::array{shown}, std::array{preview_sampler}, *srgb,
                                              gpu::Program::Variant, regions);
}

bool render_preview(gpu::Gpu& gpu, const doc::Doc& doc, const gpu::GpuTexture& target,
                    std::array<float, 3> background) {
  // No regions are passed, so the whole target is drawn.
  return run_preview(gpu, preview_setup(doc, target.w, target.h, background), target);
}

}  // namespace quorvane::engine
