#pragma once
// Small documents for the render tests: a source image built in code, rendered at its
// own size, and a threshold tile of ranks, under which a density of 1 inks every pixel
// and a density of 0 none.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/doc/doc.h"
#include "app/gpu/tests/gpu_fixture.h"
#include "core/field.h"
#include "core/params.h"

namespace quorvane::engine::testing {

using Rgb8 = std::array<std::uint8_t, 3>;

// Vertical stripes, `stripe_w` pixels wide and `h` high, one per colour, left to right.
inline std::vector<std::uint8_t> stripes(std::span<const Rgb8> colours, std::uint32_t stripe_w, std::uint32_t h) {
  const std::size_t w = colours.size() * stripe_w;
  std::vector<std::uint8_t> px(4 * w * h);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const Rgb8& c = colours[x / stripe_w];
      std::uint8_t* p = px.data() + 4 * (y * w + x);
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = 255;
    }
  }
  return px;
}

// A 4 x 4 tile holding (rank + 0.5) / 16 for the ranks 0 to 15.
inline std::shared_ptr<const quorvane_core::Tile> rank_tile() {
  auto t = std::make_shared<quorvane_core::Tile>();
  t->w = 4;
  t->h = 4;
  constexpr std::array<int, 16> ranks = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
  for (const int r : ranks) t->data.push_back((static_cast<float>(r) + 0.5f) / 16.0f);
  return t;
}

class RenderFixture : public gpu::GpuFixture {
 protected:
  // A document in pattern mode "am" whose source is `w` x `h` RGBA pixels.
  static doc::Doc make_doc(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> rgba,
                           const quorvane_core::params::State& state = {}) {
    doc::Doc d(state, "fixture.png");
    d.state.pat.mode = "am";
    d.source = doc::Source::from_rgba(w, h, std::move(rgba), "fixture.png");
    return d;
  }

  // Installs the rank tile as the document's main tile.
  void install_tile(doc::Doc& d, bool flow = false) {
    const auto tile = rank_tile();
    d.main_tile = doc::MainTile{flow ? "fl" : "am", "", gpu().upload_tile(4, 4, tile->data), tile, nullptr, flow};
  }
};

}  // namespace quorvane::engine::testing
