#include "app/engine/masks.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <future>
#include <new>

#include "app/engine/display.h"
#include "app/engine/render.h"

namespace quorvane::engine {
namespace {

// Pixels per task of the parallel loops: large enough to amortise the scheduling.
constexpr std::size_t chunk = 1 << 16;

}  // namespace

std::vector<std::vector<std::uint8_t>> plate_masks(std::span<const std::uint8_t> texels, std::size_t pixels,
                                                   std::uint32_t bytes_per_texel, std::uint32_t plates) {
  const std::size_t b = bytes_per_texel;
  const std::size_t whole = b == 0 ? 0 : std::min(pixels, texels.size() / b);
  // plates with a channel in the texels; the others, and pixels past the texels, are paper
  const std::size_t read = std::min<std::size_t>(plates, b);
  std::vector<std::vector<std::uint8_t>> masks(plates);
  // each plate made on a thread of its own: a large plate's pages are faulted in and
  // filled side by side, not one plate after another on the calling thread
  tbb::parallel_for(std::size_t{0}, masks.size(), [&](std::size_t p) {
    std::vector<std::uint8_t>& m = masks[p];
    m.resize(pixels);
    std::fill(m.begin() + static_cast<std::ptrdiff_t>(p < read ? whole : 0), m.end(), 255);
  });
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, whole, chunk), [&](const tbb::blocked_range<std::size_t>& r) {
    if (b == 4 && read == 4) {
      // the four plates of RGBA texels in one pass over them
      std::uint8_t* __restrict m0 = masks[0].data();
      std::uint8_t* __restrict m1 = masks[1].data();
      std::uint8_t* __restrict m2 = masks[2].data();
      std::uint8_t* __restrict m3 = masks[3].data();
      const std::uint8_t* __restrict in = texels.data();
      for (std::size_t i = r.begin(); i < r.end(); ++i) {
        m0[i] = in[4 * i] >= 128 ? 0 : 255;
        m1[i] = in[4 * i + 1] >= 128 ? 0 : 255;
        m2[i] = in[4 * i + 2] >= 128 ? 0 : 255;
        m3[i] = in[4 * i + 3] >= 128 ? 0 : 255;
      }
      return;
    }
    for (std::size_t p = 0; p < read; ++p) {
      std::uint8_t* out = masks[p].data();
      const std::uint8_t* in = texels.data() + p;
      for (std::size_t i = r.begin(); i < r.end(); ++i) out[i] = in[i * b] >= 128 ? 0 : 255;
    }
  });
  return masks;
}

PlateMasks PendingPlates::get() {
  if (masks_.valid()) return PlateMasks{width_, height_, masks_.get()};
  const std::vector<std::uint8_t> bytes = texels_.get();
  return PlateMasks{width_, height_,
                    plate_masks(bytes, std::size_t{width_} * height_, bytes_per_texel_, plates_)};
}

std::optional<PendingPlates> queue_plates(gpu::Gpu& gpu, const doc::Doc& doc) {
  if (!doc.render_ready) return std::nullopt;
  const std::optional<gpu::GpuTexture>& bitmap = doc.bitmap_in_4 ? doc.work[4] : doc.work[5];
  if (!bitmap) return std::nullopt;
  const std::size_t pixels = std::size_t{doc.render_w} * doc.render_h;
  const std::uint32_t texel = gpu::bytes_per_texel(bitmap->format);
  const std::uint32_t plates = channel_count(doc.state.img);
  if (doc.bitmap_on_host && doc.host_texels) {
    // The CPU screen's own bitmap, split on the GPU thread in queue order: after the
    // command that wrote it, before any later render can write the buffers again.
    auto split = std::make_shared<std::promise<std::vector<std::vector<std::uint8_t>>>>();
    std::future<std::vector<std::vector<std::uint8_t>>> masks = split->get_future();
    // A bitmap whose texels were lost, or masks that find no memory, give the waiting
    // thread the failure (std::bad_alloc), as a readback does.
    const bool queued = gpu.run_after(std::array{*bitmap}, [split, texels = doc.host_texels, bitmap = *bitmap, pixels,
                                                            texel, plates] {
      try {
        if (bitmap.lost()) throw std::bad_alloc();
        const std::span<const std::uint8_t> bytes = texels->outputs.size() > 1
                                                        ? std::span<const std::uint8_t>(texels->outputs[1])
                                                        : std::span<const std::uint8_t>();
        split->set_value(plate_masks(bytes, pixels, texel, plates));
      } catch (...) {
        split->set_exception(std::current_exception());
      }
    });
    if (queued) return PendingPlates(doc.render_w, doc.render_h, std::move(masks));
  }
  return PendingPlates(doc.render_w, doc.render_h, gpu.readback_async(*bitmap), texel, plates);
}

std::optional<PlateMasks> plates_from_readback(gpu::Gpu& gpu, const doc::Doc& doc) {
  std::optional<PendingPlates> pending = queue_plates(gpu, doc);
  if (!pending) return std::nullopt;
  return pending->get();
}

std::vector<std::uint8_t> composite(std::span<const std::uint8_t> rgba, std::size_t pixels) {
  std::vector<std::uint8_t> rgb(3 * pixels, 0);
  const std::size_t whole = std::min(pixels, rgba.size() / 4);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, whole, chunk), [&](const tbb::blocked_range<std::size_t>& r) {
    for (std::size_t i = r.begin(); i < r.end(); ++i) {
      rgb[3 * i] = rgba[4 * i];
      rgb[3 * i + 1] = rgba[4 * i + 1];
      rgb[3 * i + 2] = rgba[4 * i + 2];
    }
  });
  return rgb;
}

Composite PendingComposite::get() {
  const std::vector<std::uint8_t> rgba = rgba_.get();
  return Composite{composite(rgba, std::size_t{width_} * height_), width_, height_};
}

std::optional<PendingComposite> queue_composite(gpu::Gpu& gpu, const doc::Doc& doc) {
  if (!doc.render_ready) return std::nullopt;
  const std::uint32_t w = doc.render_w;
  const std::uint32_t h = doc.render_h;
  DisplaySetup s = display_uniform(doc, {static_cast<float>(w), static_cast<float>(h)}, {0.0f, 0.0f},
                                   doc::ViewMode::Halftone, 0, {0.0f, 0.0f, 0.0f}, 1.0f);
  s.uniform.plate_view = -1;
  if (!s.texture) return std::nullopt;
  const gpu::GpuTexture target = gpu.create_target(w, h, gpu::TextureFormat::Rgba8Unorm);
  gpu.run_pass<gpu::PassKind::Display>(s.uniform, std::array{*s.texture}, std::array{gpu::Sampler::NearestClamp},
                                       target);
  return PendingComposite(w, h, gpu.readback_async(target));
}

std::optional<Composite> render_composite(gpu::Gpu& gpu, const doc::Doc& doc) {
  std::optional<PendingComposite> pending = queue_composite(gpu, doc);
  if (!pending) return std::nullopt;
  return pending->get();
}

}  // namespace quorvane::engine
