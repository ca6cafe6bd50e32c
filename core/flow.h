#pragma once
// Flow lines: evenly spaced streamlines that follow the contours of the source
// image, turned into a continuous field as large as the image (highest on the
// lines), optionally cross-hatched by a second, perpendicular line set.
//
// The contour direction comes from a structure tensor computed on the image's
// luminance reduced by an integer factor k, so the analysis grid stays below
// 1152 cells on its longer side whatever the image size. Lines are traced in
// image pixels. Everything here is a pure function of its arguments and
// deterministic; nothing fails.
#include <cstddef>
#include <span>
#include <vector>

#include "core/field.h"
#include "core/grid.h"

namespace quorvane_core::flow {

struct FlowParams {
  float sep = 6.0f;         // distance between lines, pixels before scaling
  float smooth = 8.0f;      // blur of the structure tensor, pixels before scaling
  float blur = 2.0f;        // blur of the luminance before the gradient
  float cross = 0.0f;       // strength of the perpendicular second set; > 0 enables it
  float crossRatio = 1.0f;  // spacing of the second set relative to the first; <= 0 counts as 1
  float maxLen = 600.0f;    // length limit of each half of a line, pixels before scaling
  float cohPow = 1.0f;      // exponent on the local coherence
  bool operator==(const FlowParams&) const = default;
};

// The contour direction of every cell of a grid, in doubled-angle form so that
// a direction and its opposite are the same value, with how clearly it dominates.
struct Orientation {
  std::vector<float> c2;         // cos 2θ, θ the direction along the contours
  std::vector<float> s2;         // sin 2θ
  std::vector<float> coherence;  // 0 (no dominant direction) to 1 (a single one)
  std::size_t w = 0;
  std::size_t h = 0;
  bool operator==(const Orientation&) const = default;
};

// Reads an Orientation as a unit direction at any image position. Holds a
// reference: the Orientation must outlive the sampler.
struct OrientationSampler {
  const Orientation& grid;
  float k = 1.0f;          // image pixels per grid cell (> 0)
  float coh_pow = 1.0f;    // exponent on the coherence (>= 0)
  float fallback_c2 = 1.0f;  // cos 2a, a the direction where the image shows none
  float fallback_s2 = 0.0f;  // sin 2a
};

// A unit direction.
struct Dir {
  float x = 1.0f;
  float y = 0.0f;
  bool operator==(const Dir&) const = default;
};

// The settings of one pass of line placement. Lengths in image pixels.
struct StreamlineParams {
  float sep = 6.0f;       // distance between lines (at least 2 is used)
  float step = 1.0f;      // integration step (at least 0.5 is used)
  float max_len = 600.0f;  // length limit of each half of a line
  float angle = 0.0f;     // fallback direction, radians
  float coh_pow = 1.0f;   // coherence exponent of the sampler
  bool operator==(const StreamlineParams&) const = default;
};

// A line through image pixels: x, y pairs in order along the line.
using Polyline = std::vector<float>;

// The finished flow field: w * h values (1 on a line sample, -1 at half the
// spacing or farther) and the number of lines traced over all passes.
struct FlowResult {
  std::vector<float> values;
  std::size_t lines = 0;
  bool operator==(const FlowResult&) const = default;
};

// Bounds of what `field` works with. The field is as large as the image, so
// its work is bounded per image pixel: each line sample measures distances
// over a square as wide as the line spacing, and each analysis cell sums
// 2 ceil(3 sigma) + 1 taps per axis and blur. At the scale of 1 the panels
// reach a spacing of 120 (40, hatch spacing 3) and blurs of 40 cells.
inline constexpr float kMaxSpacing = 512.0f;  // image pixels
inline constexpr float kMaxBlur = 128.0f;     // analysis grid cells
// About four times the panels' heaviest figure at the scale of 1 (1944);
// the largest values a file may hold stay below it.
inline constexpr double kWorkPerPixelBudget = 8400.0;

// The analysis and line spacings `field` uses for a w x h image.
struct Extents {
  std::size_t k = 1;          // reduction factor of the analysis grid
  float sigma_pre = 0.0f;     // blur of the luminance, grid cells
  float sigma_tensor = 0.0f;  // blur of the structure tensor, grid cells
  float sep = 2.0f;           // spacing of the first line set, pixels
  float sep2 = 2.0f;          // spacing of the second set (used when cross > 0)
  bool cross = false;         // whether the second set is traced
  bool operator==(const Extents&) const = default;
};

// The settings scaled and bounded: sigmas scale * blur / k and
// scale * smooth / k, at most kMaxBlur (NaN stays: no blur); spacings
// max(scale * sep, 2) and that times crossRatio (0 or less counts as 1), at
// most kMaxSpacing and the spacing at which a single line fits the image.
Extents extents(std::size_t w, std::size_t h, const FlowParams& params, float scale);

// Work figure of `field` per image pixel: the four blurs of the analysis grid
// per pixel, and per line set the distance squares, (2 / sep) samples per
// pixel each (2 ceil(sep / 2) + 1)^2 pixels wide, plus 36 for the tracing.
double work_per_pixel(std::size_t w, std::size_t h, const Extents& extents);

// The flow-line field of a w x h luminance image (row-major, nominally 0..1).
// `scale` multiplies sep, smooth, blur and maxLen (see extents); `angle`
// (radians) is the direction lines take where the image has none. A luma that
// does not hold exactly w * h values gives w * h values of -1 and no lines.
FlowResult field(std::span<const float> luma, std::size_t w, std::size_t h,
                 const FlowParams& params, float scale, float angle);

// The pattern field of a flow result for a w x h image: status "{} lignes"
// with the line count, scale 1.
Field to_field(FlowResult result, std::size_t w, std::size_t h);

// The reduction factor of the analysis grid for a w x h image:
// max(round(max(w, h) / 768), 1).
std::size_t reduction(std::size_t w, std::size_t h);

// Box mean by k (k <= 1 copies). Incomplete blocks at the right and bottom are
// ignored, so an image narrower or lower than k gives an empty grid. A src that
// does not hold w * h values gives an empty grid.
grid::Grid downsample(std::span<const float> src, std::size_t w, std::size_t h, std::size_t k);

// Separable Gaussian blur with replicated edges; sigma <= 0.01 (or NaN) copies.
// Sigma is capped at grid::max_gaussian_sigma. Same size as src; empty when src
// does not hold w * h values.
std::vector<float> blur_clamp(std::span<const float> src, std::size_t w, std::size_t h, float sigma);

// Structure-tensor contour direction and coherence of every cell of a w x h
// luminance grid. Featureless or non-finite cells read as horizontal with
// coherence 0. Empty when lum does not hold w * h values.
Orientation orientation(std::span<const float> lum, std::size_t w, std::size_t h, float sigma_pre,
                        float sigma_tensor);

// A sampler over `grid` for images reduced by k. A negative or NaN coh_pow
// counts as 0 (the image direction is followed fully); a non-finite angle or k
// counts as 0 or 1.
OrientationSampler make_sampler(const Orientation& grid, float k, float coh_pow, float angle);

// The unit contour direction at image position (x, y), blended towards the
// fallback where the coherence is low. Positions outside the grid clamp to its
// edge; a grid one cell wide or high is read along its length, an empty grid
// gives the fallback direction.
Dir sample_orientation(const OrientationSampler& sampler, float x, float y);

// Evenly spaced streamlines over a W x H image whose orientation grid is
// reduced by k, in the order they were accepted.
std::vector<Polyline> streamlines(const Orientation& orientation, std::size_t W, std::size_t H,
                                  const StreamlineParams& params, float k);

// Distance from every pixel centre of a W x H image to the nearest line
// sample, at most cap (row-major).
std::vector<float> distance_field(const std::vector<Polyline>& lines, std::size_t W, std::size_t H,
                                  float cap);

}  // namespace quorvane_core::flow
