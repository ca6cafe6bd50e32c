#pragma once
// The Half pass of a document: which threshold tile screens each channel, and how it
// is placed (screen angle, scale, offset), plus the zones' second pattern.
#include <array>
#include <optional>

#include "app/doc/doc.h"
#include "app/gpu/gpu.h"
#include "app/gpu/passes.h"

namespace quorvane::engine {

// The record and the six views of one Half pass: the densities, the tiles of channels
// 0 to 3 and pattern B's tile.
struct HalfSetup {
  gpu::HalfUniform uniform;
  std::array<gpu::GpuTexture, 6> views;
};

// The Half pass screening `tone` at the document's render size; nothing when the
// document has no main tile. A plate whose own tile has not arrived yet, the underbase
// and unused channels take the main tile.
std::optional<HalfSetup> half_setup(const doc::Doc& doc, const gpu::GpuTexture& tone);

}  // namespace quorvane::engine
