/*
 * Shrinks the embedded icon picture to window-icon sizes. taps precomputes, for each output sample
 * along one axis, a span of input indices and their normalised Lanczos3 weights. resize_lanczos3
 * premultiplies the pixels, filters every row with the x taps into an intermediate image, then
 * every column of that with the y taps, and finally clamps and undoes the premultiplication.
 * fit_icon picks the target size, and window_icons runs it for six sides, turning memory
 * exhaustion into an empty list.
 */
#include "app/shell/icon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/io/files.h"
#include "app/shell/assets.h"
#include "core/saturate.h"

namespace quorvane::shell {
namespace {

double lanczos3(double x) {
  x = std::fabs(x);
  // Near zero the formula is 0/0; its limit there is 1.
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  // The product of sinc(x) and sinc(x / 3), zero from 3 on.
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// For each output sample along one axis: the first input index and the normalised
// weights of the inputs from there on.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::vector<double>> weights;
};

Taps taps(std::uint32_t in, std::uint32_t out) {
  const double scale = static_cast<double>(out) / in;
  const double widen = std::min(scale, 1.0);  // a shrink widens the filter
  const double support = 3.0 / widen;
  Taps t;
  for (std::uint32_t o = 0; o < out; ++o) {
    // Maps the output pixel's centre into input coordinates: shrinking 512 to 256 gives scale 0.5
    // and support 6, and output 0 centres at 0.5, covering inputs floor(-5.5) = -6 to ceil(6.5) =
    // 7, clamped to 0..7.
    const double centre = (o + 0.5) / scale - 0.5;
    const auto lo = static_cast<std::int64_t>(std::floor(centre - support));
    const auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
    const std::int64_t first = std::max<std::int64_t>(lo, 0);
    const std::int64_t last = std::min<std::int64_t>(hi, in - 1);
    std::vector<double> w;
    double sum = 0.0;
    for (std::int64_t i = first; i <= last; ++i) {
      w.push_back(lanczos3((i - centre) * widen));
      sum += w.back();
    }
    // Normalising restores unit gain at the edges, where clamping dropped taps; a zero sum is left
    // as it is to avoid dividing by it.
    if (sum != 0.0)
      for (double& v : w) v /= sum;
    t.first.push_back(static_cast<std::uint32_t>(first));
    t.weights.push_back(std::move(w));
  }
  return t;
}

}  // namespace

image::Rgba resize_lanczos3(const image::Rgba& src, std::uint32_t w, std::uint32_t h) {
  w = std::max<std::uint32_t>(w, 1);
  h = std::max<std::uint32_t>(h, 1);
  image::Rgba out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0)};
  // An empty source, or a pixel buffer too short for its size, yields the all-zero picture of the
  // asked size.
  if (src.width == 0 || src.height == 0 || src.pixels.size() < std::size_t{src.width} * src.height * 4) return out;

  // Premultiplied, in doubles.
  std::vector<double> pre(std::size_t{src.width} * src.height * 4);
  for (std::size_t p = 0; p < std::size_t{src.width} * src.height; ++p) {
    const double a = src.pixels[p * 4 + 3] / 255.0;
    for (int c = 0; c < 3; ++c) pre[p * 4 + c] = src.pixels[p * 4 + c] * a;
    pre[p * 4 + 3] = src.pixels[p * 4 + 3];
  }
  // Rows first, then columns.
  const Taps tx = taps(src.width, w);
  std::vector<double> mid(std::size_t{w} * src.height * 4, 0.0);
  for (std::uint32_t y = 0; y < src.height; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::size_t k = 0; k < tx.weights[x].size(); ++k) {
        // first + k never passes the last input column, since taps clamped the span to in - 1.
        const std::size_t s = (std::size_t{y} * src.width + tx.first[x] + k) * 4;
        const std::size_t d = (std::size_t{y} * w + x) * 4;
        for (int c = 0; c < 4; ++c) mid[d + c] += pre[s + c] * tx.weights[x][k];
      }
  const Taps ty = taps(src.height, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      double acc[4] = {0.0, 0.0, 0.0, 0.0};
      for (std::size_t k = 0; k < ty.weights[y].size(); ++k) {
        const std::size_t s = ((std::size_t{ty.first[y]} + k) * w + x) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += mid[s + c] * ty.weights[y][k];
      }
      // Lanczos lobes overshoot: clamp before undoing the premultiplication.
      const double a = std::clamp(acc[3], 0.0, 255.0);
      std::uint8_t* d = &out.pixels[(std::size_t{y} * w + x) * 4];
      for (int c = 0; c < 3; ++c) {
        // Colour is divided by the clamped alpha as a fraction; a fully transparent result gets
        // colour 0.
        const double v = a > 0.0 ? acc[c] / (a / 255.0) : 0.0;
        d[c] = quorvane_core::sat_cast<std::uint8_t>(std::round(std::clamp(v, 0.0, 255.0)));
      }
      d[3] = quorvane_core::sat_cast<std::uint8_t>(std::round(a));
    }
  return out;
}

image::Rgba fit_icon(const image::Rgba& src, std::uint32_t side) {
  if (src.width == side && src.height == side) return src;
  // For 512 x 256 into 128: f = min(0.25, 0.5) = 0.25, giving 128 x 64.
  const float f = std::min(static_cast<float>(side) / src.width, static_cast<float>(side) / src.height);
  const auto w = std::max<std::uint32_t>(1, quorvane_core::sat_cast<std::uint32_t>(std::round(src.width * f)));
  const auto h = std::max<std::uint32_t>(1, quorvane_core::sat_cast<std::uint32_t>(std::round(src.height * f)));
  return resize_lanczos3(src, w, h);
}

std::vector<image::Rgba> window_icons() {
  // Memory that runs out on the way leaves the window without an icon, as the program
  // goes on.
  return files::or_no_memory(
      []() -> std::vector<image::Rgba> {
        const auto bytes = assets::find("icon/icon.png");
        if (!bytes) return {};
        const auto decoded = image::decode_image_rgba(*bytes);
        if (!decoded.ok() || decoded->width == 0 || decoded->height == 0) return {};
        std::vector<image::Rgba> icons;
        for (const std::uint32_t side : {256u, 128u, 64u, 48u, 32u, 16u}) icons.push_back(fit_icon(*decoded, side));
        return icons;
      },
      [] { return std::vector<image::Rgba>(); });
}

}  // namespace quorvane::shell
