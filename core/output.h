#pragma once
// Print output: the print-mark layout of a plate (registration targets, crop
// marks, caption) in SVG, raster and PDF form, and the multi-page plates PDF.
// Coordinates are canvas pixels, origin top left, y down. Nothing here touches
// a file; every function is safe on any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvane_core::output {

struct MarkLine {
  float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
  bool operator==(const MarkLine&) const = default;
};

struct MarkCircle {
  float cx = 0.0f, cy = 0.0f, r = 0.0f;
  bool operator==(const MarkCircle&) const = default;
};

// The print-mark layout of one plate set on a canvas with a white margin.
struct MarksGeometry {
  std::array<MarkLine, 16> lines{};     // the 8 target arms (horizontal, vertical per target), then 8 crop marks
  std::array<MarkCircle, 4> circles{};  // targets: top left, top right, bottom left, bottom right
  std::string label;                    // caption text
  float label_x = 0.0f;                 // left end of the caption's baseline, clear of the crop marks
  float label_y = 0.0f;                 // caption baseline
  float font_size = 0.0f;               // caption size in pixels
  std::size_t canvas_w = 0, canvas_h = 0;
  std::size_t offset_x = 0, offset_y = 0;  // the plate's top-left pixel on the canvas
  float stroke = 1.0f;                     // line width of lines and circles

  // The marks as one SVG group (no line feeds), followed by the caption's
  // text element when the label is not empty.
  std::string svg_marks() const;

  bool operator==(const MarksGeometry&) const = default;
};

// The layout for a plate of width x height pixels at `dpi`. Fails with
// "résolution invalide" for a dpi that codec::check_dpi refuses.
Result<MarksGeometry> marks_geometry(std::size_t width, std::size_t height, std::string_view label, float dpi);

// One caption character as XML text: "&", "<", ">" as entities, a character
// XML cannot hold (control characters, U+FFFE, U+FFFF) as U+FFFD, every other
// character as its UTF-8 bytes.
std::string xml_escape(char32_t c);

// The canvas (canvas_w x canvas_h bytes, 0 = ink, 255 = paper) holding the
// plate (width x height bytes) at the marks offset; with `draw`, the marks and
// the caption are rasterised over it in ink, the caption in a 5 x 7 font scaled
// to its size, or smaller where it would reach the crop mark under the plate's
// right edge. The plate must fit the canvas.
std::vector<std::uint8_t> compose_with_marks(std::span<const std::uint8_t> plate, std::size_t width,
                                             std::size_t height, const MarksGeometry& marks, bool draw);

// One page of the plates PDF; `data` (w x h bytes, 0 = ink) is borrowed.
struct PdfPage {
  std::string label;  // plate caption, drawn with the marks
  std::span<const std::uint8_t> data;
  std::size_t w = 0;
  std::size_t h = 0;
};

// A PDF 1.4 file with one page per plate, each the plate as a 1-bit image at
// its physical size; with `marks` the page grows to the marks canvas and the
// marks are drawn as vectors, the caption in Helvetica with WinAnsi encoding.
// Fails with "résolution invalide" for a dpi that codec::check_dpi refuses.
Result<std::vector<std::uint8_t>> pdf(std::span<const PdfPage> pages, bool marks, std::string_view title, float dpi);

// `text` as a PDF literal string: parentheses and backslashes escaped, every
// character outside printable ASCII written as "?". The form of the title.
std::string pdf_text(std::string_view text);

// `text` as a PDF literal string for the caption font, whose encoding is WinAnsi:
// as `pdf_text`, but the characters of that encoding beyond ASCII ("°", "é", "œ",
// "€", ...) are written as octal escapes of their codes; the rest become "?".
std::string pdf_winansi_text(std::string_view text);

// Number formats shared by the writers: `v` with exactly `decimals` decimals,
// and `v` in the shortest fixed form that reads back as the same float (no
// exponent, no decimal point when integral).
void append_fixed(std::string& out, float v, int decimals);
void append_shortest(std::string& out, float v);

// `v` as people read it: the shortest decimal that agrees with `v` to the 6
// significant digits a float carries (FLT_DIG), so 37 x 2.54 computed in floats
// (93.979996) reads 93.98 and 0.1f reads 0.1. No exponent, no decimal point when
// whole; a whole value keeps every digit (16777216), and a value of a million and
// more is written as the nearest whole number, a half going to the even one
// (1234567.5 reads 1234568). Zero of either sign gives
// "0"; NaN "nan", the infinities "inf" and "-inf". The text is for reading, not
// for reading back: files and keys that must give the same float back use
// append_shortest.
std::string short_decimal(float v);

}  // namespace quorvane_core::output
