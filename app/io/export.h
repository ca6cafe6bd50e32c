#pragma once
// Exports: the finished plates of a document turned into named output files
// (plate PNGs, composite PNG, SVG per plate or layered, composite SVG, plates
// PDF) and the project file text. Nothing here reads the GPU or the document:
// the shell reads the plates back, computes the captions and passes plain
// values in; the builders return names and bytes, and `write_file` writes them.
// Every call runs on the interface thread.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/io/files.h"
#include "app/io/image.h"
#include "core/params.h"
#include "core/result.h"
#include "core/vector.h"

namespace quorvane::exports {

// One output file: its name (no folder) and its whole content. The first `stem_size`
// bytes of the name come from the picture's name: a folder that takes shorter names
// shortens them and keeps the rest (`files::fit_name`).
struct ExportFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
  std::size_t stem_size = std::string::npos;  // npos: all before the extension
  // Numbered by its builder, an earlier file of the same list having its name (two
  // inks of one name): the user is told, as of a name numbered in the folder.
  bool renamed = false;
  bool operator==(const ExportFile&) const = default;
};

// The plates of a finished render: one width x height mask per plate (0 =
// ink, 255 = paper; below 128 counts as ink), in plate order.
struct Plates {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::vector<std::uint8_t>> masks;
};

// What the exports take from the document besides its plates.
struct DocView {
  const quorvane_core::params::ImgParams& img;
  std::string_view stem;                  // the document's file stem
  std::span<const std::string> captions;  // one per plate; a missing one counts as empty
  std::size_t stem_kept = 0;              // bytes at the stem's end every name keeps (a frame's number)
};

// The composite image of a render: RGB bytes, 3 per pixel.
struct Rgb {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A user-made threshold tile as the document holds it.
struct TileCells {
  std::span<const float> cells;  // w * h values, nominally 0..1
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::string name;
};

// The name of plate `index` in file names and layers: the plate's name, with
// the underbase always "Blanc"; "plaque" and the 1-based number for a plate
// the name list leaves without one.
std::string plate_name(const quorvane_core::params::ImgParams& img, std::size_t index);

// An ink colour as "#RRGGBB" (upper-case): each channel clamped to 0..1, times
// 255, rounded half away from zero.
std::string ink_hex(const std::array<float, 3>& rgb);

// The names below are made safe and kept within kMaxNameBytes by shortening the stem
// only (`files::output_name`), so the plate's name and the extension always stay.
//
// One 1-bit PNG per plate, "{stem}_{plate}.png", with print marks when
// `marks` is on; empty without plates. Fails only on a refused resolution.
quorvane_core::Result<std::vector<ExportFile>> png_plates(const std::optional<Plates>& plates, const DocView& doc);
// The names `png_plates` gives the files of `plates` plates, in order, without making them.
quorvane_core::Result<std::vector<std::string>> png_plate_names(const DocView& doc, std::size_t plates);

// The composite as an 8-bit RGB PNG at `dpi`; nothing without a composite.
quorvane_core::Result<std::optional<std::vector<std::uint8_t>>> png_composite(const std::optional<Rgb>& composite,
                                                                             float dpi);

// The composite with alpha 255 everywhere, for the clipboard.
std::optional<image::Rgba> composite_rgba(const std::optional<Rgb>& composite);

// SVG as `svgOut` asks: one "{stem}_{plate}.svg" per plate ("files", or
// fewer than two plates), else one layered "{stem}_couches.svg" (ink colours
// and multiply blending with "layersInk", black layers otherwise).
quorvane_core::Result<std::vector<ExportFile>> svg_plates(const std::optional<Plates>& plates, const DocView& doc);

// The layered colour composite on the paper colour, "{stem}_composite.svg".
quorvane_core::Result<std::optional<ExportFile>> svg_composite(const std::optional<Plates>& plates,
                                                               const DocView& doc);

// One PDF page per plate, "{stem}_plaques.pdf".
quorvane_core::Result<std::optional<ExportFile>> pdf_plates(const std::optional<Plates>& plates, const DocView& doc);

// The pretty JSON text of the project file of `state`, with the custom tile
// when the document has one.
std::string project_json(const quorvane_core::params::State& state, const std::optional<TileCells>& custom_tile);

// The outlines of every plate, in order.
std::vector<std::vector<quorvane_core::vector::Contour>> trace_plates(
    std::span<const std::vector<std::uint8_t>> masks, std::uint32_t width, std::uint32_t height);

// Replaces the file at `path` with `bytes` through a temporary file in the
// same folder, so a failed write leaves the previous file whole; a symbolic link
// at `path` is followed (a name the user chose) or replaced (a name the program
// made) as `at_link` says. The error text is "{path} : {reason}".
quorvane_core::Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                       files::AtLink at_link = files::AtLink::Follow);

}  // namespace quorvane::exports
