#pragma once
// The central preview's textures, which the application keeps between frames.
#include <cstdint>
#include <optional>

#include "app/gpu/gpu.h"

namespace quorvane::shell {

// The preview, exactly the canvas size (recreated when that changes), and the source
// texture the minimap shows with the id of that source.
struct CanvasTextures {
  std::optional<gpu::GpuTexture> preview;
  std::optional<gpu::GpuTexture> minimap;
  std::uint64_t minimap_source = 0;
};

}  // namespace quorvane::shell
