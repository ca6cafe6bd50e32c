#pragma once
// A rendered document read back in the shape the exports take: its plate masks, one
// caption per plate and the composite of inks on paper. Every read waits for the GPU:
// call them on the thread that owns the document, never on the GPU thread.
#include <optional>
#include <string>
#include <vector>

#include "app/doc/doc.h"
#include "app/gpu/gpu.h"
#include "app/io/export.h"

namespace quorvane::shell {

// The plate masks (0 = ink, 255 = paper) of the document's finished render, in
// plate order; nothing before a complete render.
std::optional<exports::Plates> read_plates(gpu::Gpu& gpu, const doc::Doc& doc);

// The composite of the finished render as RGB bytes; nothing before a complete render.
std::optional<exports::Rgb> read_composite(gpu::Gpu& gpu, const doc::Doc& doc);

// The caption of each plate of `plates`, in order, as exported files print it.
std::vector<std::string> plate_captions(const doc::Doc& doc, const exports::Plates& plates);

// A finished render read back for the plate exports: its plates (none before a complete
// render), one caption per plate and the document's stem.
struct PlateExport {
  std::optional<exports::Plates> plates;
  std::string stem;
  std::vector<std::string> captions;  // empty without plates
  const quorvane_core::params::ImgParams* img = nullptr;  // the document's; never null

  // What the exports read of the document; it refers to this bundle and the document.
  exports::DocView view() const { return {*img, stem, captions}; }
};

// Reads the plates of the document's finished render, then their captions and the stem.
PlateExport read_plate_export(gpu::Gpu& gpu, const doc::Doc& doc);

}  // namespace quorvane::shell
