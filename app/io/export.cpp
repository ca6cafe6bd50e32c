/*
 * Builds the export files of a finished render from plain values: the plate masks, the composite
 * bytes and a DocView holding the image parameters, stem and captions. Each builder encodes its
 * format (a 1-bit PNG per plate, SVG per plate or layered, one PDF of all plates) and passes the
 * bytes to `add_file`. That function names the file "{stem}_{part}{ext}" and numbers any name that
 * an earlier file of the same list already has. Print marks, when `img.marks` is on, come from
 * `marks_for` with the caption of the matching plate. The first error from any step ends the
 * builder and is returned, so no partial list comes back.
 */
#include "app/io/export.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/io/files.h"
#include "core/codec.h"
#include "core/output.h"
#include "core/plates.h"
#include "core/project.h"
#include "core/saturate.h"

namespace quorvane::exports {
namespace {

using quorvane_core::Error;
using quorvane_core::Result;
using quorvane_core::params::ImgParams;
namespace output = quorvane_core::output;
namespace vec = quorvane_core::vector;

std::string caption_of(const DocView& doc, std::size_t index) {
  // Captions past the end of the span count as empty, so a DocView with fewer captions than plates
  // still exports.
  return index < doc.captions.size() ? doc.captions[index] : std::string();
}

// Appends the file "{stem}_{part}{ext}" under a safe name that no earlier file of
// `files` has; only the stem, less the bytes it keeps, is shortened.
Result<void> add_file(std::vector<ExportFile>& files, const DocView& doc, std::string_view part,
                      std::string_view ext, std::vector<std::uint8_t> bytes) {
  // For example, stem "scan_0042" with stem_kept 4 gives cut "scan_", and "0042" moves into the
  // fixed part, so `output_name` may shorten "scan_" but never the frame number.
  const std::size_t kept = std::min(doc.stem_kept, doc.stem.size());
  const std::string_view cut = doc.stem.substr(0, doc.stem.size() - kept);
  auto name = files::output_name(cut, std::string(doc.stem.substr(cut.size())) + "_" + std::string(part) +
                                          std::string(ext));
  // When `output_name` refuses the name, its error is returned and nothing is appended.
  if (!name) return Error{name.error()};
  // `distinct_name` is given only the names of this list, so the numbering here separates files of
  // one export, such as two plates with the same ink name.
  std::vector<std::string> taken;
  for (const ExportFile& f : files) taken.push_back(f.name);
  files::OutputName distinct = files::distinct_name(*name, taken);
  // True only when `distinct_name` had to change the name.
  const bool renamed = distinct.name != name->name;
  files.push_back({std::move(distinct.name), std::move(bytes), distinct.stem_size, renamed});
  return {};
}

Result<std::optional<output::MarksGeometry>> marks_for(const DocView& doc, std::uint32_t w, std::uint32_t h,
                                                       std::string_view caption) {
  // With marks off the result is an empty optional, not an error, so callers use the bare mask
  // size.
  if (!doc.img.marks) return std::optional<output::MarksGeometry>();
  auto geometry = output::marks_geometry(w, h, caption, doc.img.dpi);
  if (!geometry) return Error{geometry.error()};
  return std::optional<output::MarksGeometry>(std::move(*geometry));
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The layered document of every plate: the underbase at the bottom, then the
// ink plates in order. `composite` colours every layer by its ink over the
// paper; otherwise `ink_colours` chooses between ink colours and black.
Result<std::string> layered_svg(const Plates& plates, const DocView& doc, bool composite, bool ink_colours) {
  const ImgParams& img = doc.img;
  // One contour list per mask, indexed like the plates, so the underbase index and the colour
  // indices below select from it directly.
  const auto contours = trace_plates(plates.masks, plates.width, plates.height);
  const auto names = quorvane_core::params::plate_names(img);
  const auto colours = quorvane_core::params::ink_colors(img);
  const auto under = quorvane_core::params::underbase_index(img);
  std::vector<vec::SvgLayer> layers;
  // The underbase goes in first, so it is the bottom layer; an underbase index past the traced
  // plates adds no layer. Unlike the ink layers, its last field is always false.
  if (under && *under < contours.size()) {
    layers.push_back({"Blanc", composite || ink_colours ? "#ffffff" : "#000000", contours[*under], false});
  }
  for (std::size_t i = 0; i < contours.size(); ++i) {
    if (under && i == *under) continue;
    const bool inked = composite || ink_colours;
    // Without inks every layer is black; a plate past the end of the colour list also falls back
    // to black.
    const std::string colour = !inked ? "#000000" : i < colours.size() ? ink_hex(colours[i]) : ink_hex({0, 0, 0});
    layers.push_back({plate_name(img, i), colour, contours[i], inked});
  }
  // The caption of plate 0 names the whole document instead of that plate.
  std::string caption = caption_of(doc, 0);
  // The plate name is matched with its " - " separators, so a caption "a - Cyan - b" becomes "a -
  // composite - b"; with no names the search is for " -  - ".
  const std::string plate0 = " - " + (names.empty() ? std::string() : names[0]) + " - ";
  if (const std::size_t at = caption.find(plate0); at != std::string::npos) {
    caption.replace(at, plate0.size(), composite ? " - composite - " : " - couches - ");
  }
  auto marks = marks_for(doc, plates.width, plates.height, caption);
  if (!marks) return Error{marks.error()};
  vec::SvgOptions options;
  // Only the composite gets a paper background; the plain layered file keeps none.
  if (composite) options.paper = img.paper;
  // Points into the optional held by `marks`, which outlives the `svg_layers` call below.
  options.marks = *marks ? &**marks : nullptr;
  options.eps = img.svgEps;
  options.smooth = img.svgSmooth;
  return vec::svg_layers(layers, plates.width, plates.height, options, img.dpi);
}

// A null optional and a list with zero masks both mean there is nothing to export.
bool has_plates(const std::optional<Plates>& plates) { return plates && !plates->masks.empty(); }

}  // namespace

std::string plate_name(const ImgParams& img, std::size_t index) {
  const auto names = quorvane_core::params::plate_names(img);
  const auto under = quorvane_core::params::underbase_index(img);
  if (under && index == *under) return "Blanc";
  // With spot inks and an empty ink list the names hold only "Blanc", for the
  // underbase; the ink plate before it has no name of its own.
  const std::size_t ink_names = under && !names.empty() ? names.size() - 1 : names.size();
  if (index < ink_names) return names[index];
  return "plaque" + std::to_string(index + 1);
}

std::string ink_hex(const std::array<float, 3>& rgb) {
  char text[8];
  int c[3];
  for (int i = 0; i < 3; ++i) {
    // NaN becomes 0 before clamping; for example {1, 0.5, NaN} gives 255, 127.5 rounded to 128,
    // and 0, that is "#FF8000".
    const float v = std::isnan(rgb[i]) ? 0.0f : std::clamp(rgb[i], 0.0f, 1.0f);
    c[i] = quorvane_core::sat_cast<int>(std::round(v * 255.0f));
  }
  // Seven characters plus the terminator fill `text` exactly, because every channel is within
  // 0..255.
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c[0], c[1], c[2]);
  return text;
}

Result<std::vector<ExportFile>> png_plates(const std::optional<Plates>& plates, const DocView& doc) {
  std::vector<ExportFile> out;
  if (!has_plates(plates)) return out;
  const std::uint32_t w = plates->width, h = plates->height;
  // The plates are encoded side by side (each encoder also runs its blocks in
  // parallel); the files and the first error keep plate order.
  std::vector<Result<std::vector<std::uint8_t>>> pngs(plates->masks.size(), Error{""});
  tbb::parallel_for(std::size_t{0}, plates->masks.size(), [&](std::size_t i) {
    const auto marks = marks_for(doc, w, h, caption_of(doc, i));
    if (!marks) {
      pngs[i] = Error{marks.error()};
      return;
    }
    if (!*marks) {
      // Without marks the mask is encoded at its own width and height.
      pngs[i] = quorvane_core::codec::png_1bit(plates->masks[i], w, h, doc.img.dpi);
      return;
    }
    // With marks the mask is drawn onto the larger canvas of `canvas_w` x `canvas_h`, and that
    // canvas is what gets encoded.
    const auto canvas = output::compose_with_marks(plates->masks[i], w, h, **marks, true);
    pngs[i] = quorvane_core::codec::png_1bit(canvas, static_cast<std::uint32_t>((*marks)->canvas_w),
                                             static_cast<std::uint32_t>((*marks)->canvas_h), doc.img.dpi);
  });
  // The files are added one at a time, in order, so name numbering follows plate order, and the
  // lowest failing plate decides the error.
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    if (!pngs[i]) return Error{pngs[i].error()};
    if (auto added = add_file(out, doc, plate_name(doc.img, i), ".png", std::move(*pngs[i])); !added) {
      return Error{added.error()};
    }
  }
  return out;
}

Result<std::vector<std::string>> png_plate_names(const DocView& doc, std::size_t plates) {
  std::vector<ExportFile> named;
  for (std::size_t i = 0; i < plates; ++i) {
    // Uses the same `add_file` with empty bytes, so the names match what `png_plates` would give
    // for the same doc and plate count.
    if (auto added = add_file(named, doc, plate_name(doc.img, i), ".png", {}); !added) return Error{added.error()};
  }
  std::vector<std::string> out;
  for (ExportFile& f : named) out.push_back(std::move(f.name));
  return out;
}

Result<std::optional<std::vector<std::uint8_t>>> png_composite(const std::optional<Rgb>& composite, float dpi) {
  // A composite of zero width or height counts as none, not as an error.
  if (!composite || composite->width == 0 || composite->height == 0) return std::optional<std::vector<std::uint8_t>>();
  auto png = quorvane_core::codec::png_encode(composite->width, composite->height, quorvane_core::codec::kRgb, 8,
                                              composite->bytes, dpi);
  if (!png) return Error{png.error()};
  return std::optional<std::vector<std::uint8_t>>(std::move(*png));
}

std::optional<image::Rgba> composite_rgba(const std::optional<Rgb>& composite) {
  if (!composite) return std::nullopt;
  image::Rgba out{composite->width, composite->height, {}};
  // Multiplied in size_t, so a large width times height does not overflow 32 bits.
  const std::size_t n = std::size_t{composite->width} * composite->height;
  out.pixels.resize(n * 4);
  // When `bytes` is too short the copy stops early; the pixels left over stay zero from the
  // resize, that is transparent black.
  for (std::size_t i = 0; i < n && i * 3 + 2 < composite->bytes.size(); ++i) {
    std::copy_n(composite->bytes.begin() + static_cast<std::ptrdiff_t>(i * 3), 3, out.pixels.begin() + i * 4);
    out.pixels[i * 4 + 3] = 255;
  }
  return out;
}

Result<std::vector<ExportFile>> svg_plates(const std::optional<Plates>& plates, const DocView& doc) {
  std::vector<ExportFile> out;
  if (!has_plates(plates)) return out;
  const ImgParams& img = doc.img;
  const std::uint32_t w = plates->width, h = plates->height;
  // A single plate, or svgOut "files", gives one SVG per plate; anything else gives the layered
  // file.
  if (plates->masks.size() < 2 || img.svgOut == "files") {
    for (std::size_t i = 0; i < plates->masks.size(); ++i) {
      const auto contours = vec::trace(plates->masks[i], w, h);
      const auto marks = marks_for(doc, w, h, caption_of(doc, i));
      if (!marks) return Error{marks.error()};
      vec::SvgOptions options;
      options.marks = *marks ? &**marks : nullptr;
      options.eps = img.svgEps;
      options.smooth = img.svgSmooth;
      const auto svg = vec::svg(contours, w, h, options, img.dpi);
      if (!svg) return Error{svg.error()};
      if (auto added = add_file(out, doc, plate_name(img, i), ".svg", bytes_of(*svg)); !added) {
        return Error{added.error()};
      }
    }
    return out;
  }
  // Ink colours only for "layersInk"; any other value of svgOut gives black layers.
  const auto svg = layered_svg(*plates, doc, false, img.svgOut == "layersInk");
  if (!svg) return Error{svg.error()};
  if (auto added = add_file(out, doc, "couches", ".svg", bytes_of(*svg)); !added) return Error{added.error()};
  return out;
}

Result<std::optional<ExportFile>> svg_composite(const std::optional<Plates>& plates, const DocView& doc) {
  if (!has_plates(plates)) return std::optional<ExportFile>();
  const auto svg = layered_svg(*plates, doc, true, true);
  if (!svg) return Error{svg.error()};
  std::vector<ExportFile> out;
  if (auto added = add_file(out, doc, "composite", ".svg", bytes_of(*svg)); !added) return Error{added.error()};
  // `out` holds exactly the one file added just above.
  return std::optional<ExportFile>(std::move(out.front()));
}

Result<std::optional<ExportFile>> pdf_plates(const std::optional<Plates>& plates, const DocView& doc) {
  if (!has_plates(plates)) return std::optional<ExportFile>();
  std::vector<output::PdfPage> pages;
  for (std::size_t i = 0; i < plates->masks.size(); ++i) {
    pages.push_back({caption_of(doc, i), plates->masks[i], plates->width, plates->height});
  }
  // The marks flag goes straight to `output::pdf`, which gets the stem and dpi as well, instead of
  // geometry from `marks_for`.
  auto pdf = output::pdf(pages, doc.img.marks, doc.stem, doc.img.dpi);
  if (!pdf) return Error{pdf.error()};
  std::vector<ExportFile> out;
  if (auto added = add_file(out, doc, "plaques", ".pdf", std::move(*pdf)); !added) return Error{added.error()};
  return std::optional<ExportFile>(std::move(out.front()));
}

std::string project_json(const quorvane_core::params::State& state, const std::optional<TileCells>& custom_tile) {
  quorvane_core::params::Project project;
  project.app = "quorvane";
  project.version = 2;
  project.pat = state.pat;
  project.img = state.img;
  project.batch = state.batch;
  // `customTile` is set only when a tile is passed, so a document without one leaves that field at
  // its default.
  if (custom_tile) {
    project.customTile =
        quorvane_core::params::make_custom_tile(custom_tile->cells, custom_tile->w, custom_tile->h, custom_tile->name);
  }
  return quorvane_core::json::to_pretty(project);
}

std::vector<std::vector<vec::Contour>> trace_plates(std::span<const std::vector<std::uint8_t>> masks,
                                                    std::uint32_t width, std::uint32_t height) {
  std::vector<std::vector<vec::Contour>> out;
  out.reserve(masks.size());
  for (const auto& mask : masks) out.push_back(vec::trace(mask, width, height));
  return out;
}

Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                        files::AtLink at_link) {
  return files::write_file(path, bytes, at_link);
}

}  // namespace quorvane::exports
