#pragma once
// The central preview's textures, which the application keeps between frames: per open
// document the last picture the canvas finished and the one the GPU thread is drawing,
// and the source texture the minimap shows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <span>

#include "app/gpu/gpu.h"
#include "app/gpu/passes.h"

namespace quorvane::shell {

// What a Display pass draws: its record, the texture it shows, the render of that
// texture's contents and the target size. Equal keys draw equal pictures.
struct PictureKey {
  std::array<std::byte, sizeof(gpu::DisplayUniform)> uniform{};
  const void* shown = nullptr;     // the texture object shown (identity only)
  std::uint64_t render_serial = 0;  // the document's render the shown texture holds
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const PictureKey&) const = default;
};

// A picture of a document drawn by the Display pass, with the view it was drawn at
// (physical pixels), so that it can be shown moved and scaled to a newer view until
// the picture of that view is there.
struct CanvasPicture {
  gpu::GpuTexture texture;
  PictureKey key;
  std::array<float, 2> pan{0.0f, 0.0f};
  float zoom = 1.0f;
  // Memory ran out for its texels (those of the render it shows, or its own draw): its
  // texture holds whatever it held before, an earlier picture. Kept, unshown, so that
  // the same view is not drawn again and again.
  bool lost = false;
};

// One document's pictures.
struct DocPictures {
  std::optional<CanvasPicture> shown;    // the last finished one
  std::optional<CanvasPicture> drawing;  // queued on the GPU thread
  std::future<gpu::Fence> drawn;         // ready once `drawing` is issued
  std::optional<gpu::GpuTexture> spare;  // a target to draw the next picture into
  // The source the window may draw (its upload issued), and the source whose upload
  // `source_uploaded` waits for.
  std::uint64_t source_ready = 0;
  std::uint64_t source_fenced = 0;
  std::future<gpu::Fence> source_uploaded;
};

struct CanvasTextures {
  // By document id; only the active document's holds more than its shown picture.
  std::map<std::uint64_t, DocPictures> pictures;
  // The document whose finished picture the canvas drew in the last frame (0: none),
  // and the render it shows.
  std::uint64_t drawn_doc = 0;
  std::uint64_t drawn_render = 0;
  // Whether the last frame's canvas showed a picture of document `doc` made from its
  // render `render` (a document's `render_serial`).
  bool showed(std::uint64_t doc, std::uint64_t render) const { return drawn_doc == doc && drawn_render == render; }
  // The source texture the minimap shows, with the id of that source.
  std::optional<gpu::GpuTexture> minimap;
  std::uint64_t minimap_source = 0;

  // Drops the pictures of documents not in `open`, and every texture but the shown
  // picture of documents other than `active`.
  void keep(std::span<const std::uint64_t> open, std::uint64_t active);
  // Bytes of GPU memory the pictures hold.
  std::size_t picture_bytes() const;
};

}  // namespace quorvane::shell
