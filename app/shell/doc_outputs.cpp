/*
 * Reads a finished render back from the GPU through the engine and repacks it into the export
 * types. `read_plate_export` bundles the plates with one caption per plate and the document's
 * stem.
 */
#include "app/shell/doc_outputs.h"

#include <utility>

#include "app/engine/masks.h"

namespace quorvane::shell {

std::optional<exports::Plates> read_plates(gpu::Gpu& gpu, const doc::Doc& doc) {
  std::optional<engine::PlateMasks> read = engine::plates_from_readback(gpu, doc);
  if (!read) return std::nullopt;
  return exports::Plates{read->width, read->height, std::move(read->masks)};
}

std::optional<exports::Rgb> read_composite(gpu::Gpu& gpu, const doc::Doc& doc) {
  std::optional<engine::Composite> read = engine::render_composite(gpu, doc);
  if (!read) return std::nullopt;
  return exports::Rgb{std::move(read->bytes), read->width, read->height};
}

std::vector<std::string> plate_captions(const doc::Doc& doc, const exports::Plates& plates) {
  std::vector<std::string> captions;
  captions.reserve(plates.masks.size());
  for (std::size_t i = 0; i < plates.masks.size(); ++i) {
    captions.push_back(doc::plate_caption(doc, i, plates.width, plates.height));
  }
  return captions;
}

PlateExport read_plate_export(gpu::Gpu& gpu, const doc::Doc& doc) {
  // `img` points into `doc`, so the bundle and its `view()` are valid only while the document
  // lives.
  PlateExport out{read_plates(gpu, doc), doc.file_stem(), {}, &doc.state.img};
  // Captions are built only when plates were read, so they stay empty before a complete render.
  if (out.plates) out.captions = plate_captions(doc, *out.plates);
  return out;
}

}  // namespace quorvane::shell
