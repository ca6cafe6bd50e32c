#pragma once
// Vector output: plate masks traced into closed outlines along pixel edges,
// thinned by Douglas-Peucker, and written as SVG documents (one plate, or
// several plates as named layers). Nothing here touches a file; every
// function is safe on any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/output.h"
#include "core/result.h"

namespace quorvane_core::vector {

// A pixel corner: corner (x, y) is the top-left corner of pixel (x, y).
struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct PointF {
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const PointF&) const = default;
};

// One closed outline; the last point joins the first implicitly. Outer
// outlines run clockwise on the y-down raster, holes the other way round.
struct Contour {
  std::vector<Point> points;
  bool operator==(const Contour&) const = default;
};

// Options of both SVG writers. A colour that is not "#" and 3, 4, 6 or 8
// hexadecimal digits is written as white.
struct SvgOptions {
  std::optional<std::string> fill;           // path colour of `svg`; "#000000" when absent
  std::optional<std::string> paper;          // colour of a paper rectangle behind the layers (`svg_layers`)
  const output::MarksGeometry* marks = nullptr;  // when set: marks canvas, plate shifted by the marks offset
  float eps = 0.0f;                          // simplification tolerance in pixels
  bool smooth = false;                       // quadratic smoothing of outlines
};

// One layer of `svg_layers`.
struct SvgLayer {
  std::string name;
  std::string color;  // "#" and six hexadecimal digits; checked as the options' colours
  std::vector<Contour> contours;
  bool multiply = false;  // blends by multiplication
};

// The outlines of the ink pixels (bytes below 128; outside the image is
// paper) of a width x height mask, at pixel corners with straight runs
// merged. Ink is 4-connected, paper 8-connected. Outlines come in the scan
// order of their first edge. Needs besides the mask half a byte per pixel.
// Precondition: mask.size() >= width * height, both sides below 2^31 - 1.
std::vector<Contour> trace(std::span<const std::uint8_t> mask, std::uint32_t width, std::uint32_t height);

// The outline thinned to tolerance `eps` pixels; unchanged when eps <= 0, for
// 3 points or fewer, or when fewer than 3 points would survive.
std::vector<PointF> simplify(const Contour& contour, float eps);

// The Douglas-Peucker simplification of one open chain: first and last
// points kept, then every point farther than `eps` from its span's chord.
std::vector<PointF> douglas_peucker(std::span<const PointF> chain, float eps);

// The SVG document of one plate (width x height pixels). Fails with
// "résolution invalide" for a dpi that codec::check_dpi refuses.
Result<std::string> svg(std::span<const Contour> contours, std::uint32_t width, std::uint32_t height,
                        const SvgOptions& options, float dpi);

// The SVG document of several plates as named layers, bottom first; a layer
// whose identifier is taken (by an earlier layer, "papier" or "reperes") gets
// "-2", "-3", ... appended. Fails as `svg` does.
Result<std::string> svg_layers(std::span<const SvgLayer> layers, std::uint32_t width, std::uint32_t height,
                               const SvgOptions& options, float dpi);

// The path data of the outlines, each simplified to `eps`, smoothed or not.
std::string contour_path(std::span<const Contour> contours, bool smooth, float eps);

// Appends the path data of one simplified outline: straight segments, or
// quadratic curves with the corners as control points, through the middles of
// edges up to 4 pixels long and 2 pixels from the corners of longer edges,
// which are straight in between (so a corner loses at most 2/3 pixel of ink).
void path_lines(std::span<const PointF> points, std::string& out);
void path_smooth(std::span<const PointF> points, std::string& out);

// A path coordinate: an integer when integral, else one decimal without a
// trailing ".0" (12.96 gives 13, -0.04 gives -0).
std::string svg_num(float value);

// A layer's identifier: ASCII letters, digits and "-" and non-ASCII letters
// and numbers kept, everything else "_"; "_" goes in front when the result
// would not start an XML name.
std::string layer_id(std::string_view name);

// A layer's label: the name without double quotation marks, "&", "<" and ">".
std::string layer_label(std::string_view name);

}  // namespace quorvane_core::vector
