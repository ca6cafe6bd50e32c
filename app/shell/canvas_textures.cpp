#include "app/shell/canvas_textures.h"

#include <algorithm>

namespace quorvane::shell {
namespace {

std::size_t bytes_of(const gpu::GpuTexture& t) { return std::size_t{t.w} * t.h * gpu::bytes_per_texel(t.format); }

}  // namespace

void CanvasTextures::keep(std::span<const std::uint64_t> open, std::uint64_t active) {
  std::erase_if(pictures, [&](const auto& entry) {
    return std::find(open.begin(), open.end(), entry.first) == open.end();
  });
  for (auto& [id, p] : pictures) {
    if (id == active) continue;
    // A picture still being drawn for a document that is no longer shown is dropped;
    // the GPU thread keeps its target until the pass has run.
    p.drawing.reset();
    p.drawn = {};
    p.spare.reset();
  }
}

std::size_t CanvasTextures::picture_bytes() const {
  std::size_t n = 0;
  for (const auto& [id, p] : pictures) {
    if (p.shown) n += bytes_of(p.shown->texture);
    if (p.drawing) n += bytes_of(p.drawing->texture);
    if (p.spare) n += bytes_of(*p.spare);
  }
  return n;
}

}  // namespace quorvane::shell
