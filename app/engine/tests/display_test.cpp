// The Display pass: its record built from a document, and the program on small
// bitmaps against the colour formulas, through a plain target and through the sRGB
// view the preview uses.
#include "app/engine/display.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/engine/tests/render_fixture.h"
#include "core/inks.h"

namespace quorvane::engine {
namespace {

using doc::Doc;
using doc::ViewMode;
using gpu::GpuTexture;
using gpu::TextureFormat;
using quorvane_core::params::State;

using Rgb = std::array<float, 3>;

float lin(float c) { return std::pow(std::fmax(c, 0.0f), 2.2f); }
int byte_of(float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// A texture standing for a work texture in record tests; its width tells them apart.
GpuTexture marker(std::uint32_t w) { return GpuTexture{nullptr, TextureFormat::Rgba8Unorm, w, 1, nullptr}; }

// ---------------------------------------------------------------------------------
// The record

TEST(DisplayRecord, SamplesFromTheZoom) {
  struct Case {
    float zoom;
    std::int32_t samples;
  };
  const Case cases[] = {{0.3f, 4}, {0.1f, 8}, {1.0f, 1}, {2.5f, 1}, {0.5f, 2}, {0.49f, 3}, {0.0f, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    EXPECT_EQ(display_samples(c.zoom), c.samples);
  }
}

TEST(DisplayRecord, TextureKindAndZoomByViewAndReadiness) {
  Doc d(State{}, "doc");
  d.source = doc::Source::from_rgba(4000, 1, std::vector<std::uint8_t>(16000, 0), "wide.png");
  d.source_tex = marker(4000);
  d.work[3] = marker(3);
  d.work[4] = marker(4);
  d.work[5] = marker(5);
  d.render_w = 2000;
  d.state.img.plateView = 2;
  struct Case {
    const char* name;
    ViewMode view;
    bool ready;
    bool in_4;
    std::uint32_t shown;
    std::int32_t kind;
    std::int32_t plate_view;
    float zoom;
    std::int32_t samples;
  };
  const Case cases[] = {
      {"halftone", ViewMode::Halftone, true, false, 5, 0, 2, 0.5f, 2},
      {"halftone in work 4", ViewMode::Halftone, true, true, 4, 0, 2, 0.5f, 2},
      {"tone", ViewMode::Gray, true, false, 3, 2, -1, 0.5f, 2},
      // the source shows at the size of the render: 4000 / 2000 halves the zoom
      {"unscreened", ViewMode::Original, true, false, 4000, 1, -1, 0.25f, 4},
      {"halftone before a render", ViewMode::Halftone, false, false, 4000, 1, -1, 0.5f, 2},
      {"tone before a render", ViewMode::Gray, false, false, 4000, 1, -1, 0.5f, 2},
      {"unscreened before a render", ViewMode::Original, false, false, 4000, 1, -1, 0.5f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d.render_ready = c.ready;
    d.bitmap_in_4 = c.in_4;
    const DisplaySetup s = display_uniform(d, {800, 600}, {10, 20}, c.view, 1, {0.1f, 0.2f, 0.3f}, 0.5f);
    ASSERT_TRUE(s.texture);
    EXPECT_EQ(s.texture->w, c.shown);
    EXPECT_EQ(s.uniform.img[0], static_cast<float>(c.shown));
    EXPECT_EQ(s.uniform.kind, c.kind);
    EXPECT_EQ(s.uniform.plate_view, c.plate_view);
    EXPECT_FLOAT_EQ(s.uniform.zoom, c.zoom);
    EXPECT_EQ(s.uniform.samples, c.samples);
    EXPECT_EQ(s.uniform.canvas, (std::array<float, 2>{800, 600}));
    EXPECT_EQ(s.uniform.pan, (std::array<float, 2>{10, 20}));
    EXPECT_EQ(s.uniform.srgb_out, 1);
    EXPECT_EQ(s.uniform.bg, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 1.0f}));
  }

  Doc empty(State{}, "empty");
  const DisplaySetup none = display_uniform(empty, {8, 8}, {0, 0}, ViewMode::Halftone, 0, {0, 0, 0}, 1.0f);
  EXPECT_FALSE(none.texture);
  EXPECT_EQ(none.uniform.img, (std::array<float, 2>{1, 1}));
}

TEST(DisplayRecord, InksAndUnderbaseByInkMode) {
  struct Case {
    const char* mode;
    std::size_t inks;
    bool under;
    std::int32_t n_inks;
    std::int32_t under_ch;
  };
  const Case cases[] = {
      {"k", 2, true, 1, 1},       {"k", 2, false, 1, -1},     {"cmyk", 2, true, 4, -1}, {"spot", 2, true, 2, 2},
      {"spot", 4, true, 4, -1},   {"spot", 0, true, 1, 1},    {"spot", 3, true, 3, 3},  {"spot", 6, false, 4, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.inks));
    Doc d(State{}, "doc");
    d.state.img.mode = c.mode;
    d.state.img.under = c.under;
    d.state.img.inks.resize(c.inks, {"Ink", "#336699", 0.0f});
    const auto u = display_uniform(d, {1, 1}, {0, 0}, ViewMode::Halftone, 0, {0, 0, 0}, 1.0f).uniform;
    EXPECT_EQ(u.n_inks, c.n_inks);
    EXPECT_EQ(u.under_ch, c.under_ch);
  }
}

TEST(DisplayRecord, PaperInksAndPress) {
  Doc d(State{}, "doc");
  d.state.img.mode = "spot";
  d.state.img.paper = "#F0E0D0";
  d.state.img.grain = 50.0f;
  d.state.img.pressSeed = 3.0f;
  auto u = display_uniform(d, {1, 1}, {0, 0}, ViewMode::Halftone, 0, {0, 0, 0}, 1.0f).uniform;
  const Rgb paper = quorvane_core::inks::hex_rgb("#F0E0D0");
  EXPECT_EQ(u.paper, (std::array<float, 4>{paper[0], paper[1], paper[2], 1.0f}));
  const Rgb ink1 = quorvane_core::inks::hex_rgb(d.state.img.inks[1].hex);
  EXPECT_EQ(u.ink1, (std::array<float, 4>{ink1[0], ink1[1], ink1[2], 1.0f}));
  EXPECT_EQ(u.ink2, (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(u.ink3, (std::array<float, 4>{0, 0, 0, 1}));
  // pressOn is the default: grain and uneven ink, no misregistration without misreg
  EXPECT_FLOAT_EQ(u.press[0], 0.175f);
  EXPECT_FLOAT_EQ(u.press[1], 0.3f);
  EXPECT_EQ(u.press[2], 3.0f);
  EXPECT_EQ(u.off12, (std::array<float, 4>{}));
  EXPECT_EQ(u.off3, (std::array<float, 4>{}));

  d.state.img.misreg = 2.0f;
  u = display_uniform(d, {1, 1}, {0, 0}, ViewMode::Halftone, 0, {0, 0, 0}, 1.0f).uniform;
  EXPECT_EQ(u.off12[0], misregistration(2.0f, 3.0f)[0]);
  EXPECT_NE(u.off12, (std::array<float, 4>{}));

  d.state.img.pressOn = false;
  u = display_uniform(d, {1, 1}, {0, 0}, ViewMode::Halftone, 0, {0, 0, 0}, 1.0f).uniform;
  EXPECT_EQ(u.press, (std::array<float, 4>{0, 0, 3, 0}));
  EXPECT_EQ(u.off12, (std::array<float, 4>{}));
  EXPECT_EQ(u.off3, (std::array<float, 4>{}));
}

TEST(DisplayRecord, MisregistrationMovesPlatesTwoToFourByUpToMisreg) {
  for (const float seed : {1.0f, 2.0f, 7.5f, -4.0f}) {
    SCOPED_TRACE(seed);
    const std::array<float, 6> off = misregistration(3.0f, seed);
    for (int k = 0; k < 3; ++k) {
      const float m = std::hypot(off[2 * k], off[2 * k + 1]);
      EXPECT_GE(m, 0.6f * 3.0f - 1e-4f);
      EXPECT_LE(m, 3.0f + 1e-4f);
    }
    EXPECT_EQ(misregistration(3.0f, seed), off);
    EXPECT_NE(misregistration(3.0f, seed + 1.0f), off);
  }
  // the angle comes from the fraction of a: theta for plate 2 at seed 1, by hand
  const float a = std::sin(1.0f * 12.9898f + 78.233f) * 43758.547f;
  const float theta = 2.0f * 3.14159265f * (a - std::trunc(a));
  const float m = 2.0f * ((std::sin(3.7f + 1.3f) * 0.5f + 0.5f) * 0.4f + 0.6f);
  const std::array<float, 6> off = misregistration(2.0f, 1.0f);
  EXPECT_NEAR(off[0], m * std::cos(theta), 1e-4f);
  EXPECT_NEAR(off[1], m * std::sin(theta), 1e-4f);
  EXPECT_EQ(misregistration(0.0f, 1.0f), (std::array<float, 6>{}));
  EXPECT_EQ(misregistration(std::numeric_limits<float>::quiet_NaN(), 1.0f), (std::array<float, 6>{}));
}

// ---------------------------------------------------------------------------------
// The program

class DisplayTest : public testing::RenderFixture {
 protected:
  // A finished render of `w` x `h` whose bitmap is `bytes`.
  Doc bitmap_doc(const State& state, std::uint32_t w, std::uint32_t h, TextureFormat format,
                 const std::vector<std::uint8_t>& bytes) {
    Doc d(state, "bitmap");
    d.work[5] = gpu().create_target(w, h, format);
    gpu().write_texture(*d.work[5], bytes);
    d.render_w = w;
    d.render_h = h;
    d.render_ready = true;
    return d;
  }

  // The Display pass of `s` into a plain RGBA8 target of `w` x `h`, read back.
  std::vector<std::uint8_t> run(const DisplaySetup& s, std::uint32_t w, std::uint32_t h) {
    const GpuTexture target = gpu().create_target(w, h, TextureFormat::Rgba8Unorm);
    EXPECT_TRUE(gpu().run_pass<gpu::PassKind::Display>(s.uniform, std::array{*s.texture},
                                                       std::array{gpu::Sampler::NearestClamp}, target));
    return gpu().readback(target);
  }
};

void expect_rgb(const std::vector<std::uint8_t>& px, std::size_t i, const Rgb& want) {
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(px[4 * i + k], byte_of(want[k]), 1) << "pixel " << i << " channel " << k;
  }
  EXPECT_EQ(px[4 * i + 3], 255) << "pixel " << i;
}

TEST_F(DisplayTest, PreviewHoldsSrgbBytesInPlainStorage) {
  State state;
  state.img.paper = "#808080";
  // ink mode "k": one channel, ink at the second pixel
  Doc d = bitmap_doc(state, 2, 1, TextureFormat::R8Unorm, {0, 255});
  d.pan = {2.0f, 0.0f};
  d.zoom = 1.0f;
  const GpuTexture target = create_preview_target(gpu(), 4, 1);
  EXPECT_EQ(target.format, TextureFormat::Rgba8Unorm);
  const Rgb bg{0.2f, 0.4f, 0.6f};
  ASSERT_TRUE(render_preview(gpu(), d, target, bg));
  const std::vector<std::uint8_t> px = gpu().readback(target);
  // left of the image: the background's own bytes, which the target's encoding restores
  expect_rgb(px, 0, {0.2f, 0.4f, 0.6f});
  expect_rgb(px, 1, {0.2f, 0.4f, 0.6f});
  // the paper's own bytes, as the exported composite has them
  const float paper = 128.0f / 255.0f;
  expect_rgb(px, 2, {paper, paper, paper});
  expect_rgb(px, 3, {0, 0, 0});

  // with nothing to show, a black picture stands in
  Doc empty(State{}, "empty");
  empty.zoom = 1.0f;
  ASSERT_TRUE(render_preview(gpu(), empty, target, bg));
  expect_rgb(gpu().readback(target), 0, {0, 0, 0});
}

// The preview shows what the export writes: the same pixels drawn into the sRGB preview
// texture and into the composite's plain target read back as the same bytes, from the
// darkest ink to the paper, in every view.
TEST_F(DisplayTest, PreviewBytesAreTheCompositesBytes) {
  struct Case {
    const char* name;
    const char* paper;
    const char* ink;
  };
  const Case cases[] = {{"dark ink on cream", "#F2EEE6", "#1A1612"},
                        {"deep blue on grey", "#808080", "#0A1A40"},
                        {"black on white", "#FFFFFF", "#000000"},
                        {"light ink on dark paper", "#202020", "#E0D0C0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state;
    state.img.paper = c.paper;
    state.img.inkK = c.ink;
    // paper, ink, and at zoom 0.5 their mix
    Doc d = bitmap_doc(state, 4, 1, TextureFormat::R8Unorm, {0, 255, 0, 255});
    for (const float zoom : {1.0f, 0.5f}) {
      SCOPED_TRACE(zoom);
      const std::uint32_t w = zoom == 1.0f ? 4 : 2;
      const std::vector<std::uint8_t> exported =
          run(display_uniform(d, {static_cast<float>(w), 1.0f}, {0, 0}, ViewMode::Halftone, 0, {0, 0, 0}, zoom), w, 1);
      d.pan = {0.0f, 0.0f};
      d.zoom = zoom;
      const GpuTexture target = create_preview_target(gpu(), w, 1);
      ASSERT_TRUE(render_preview(gpu(), d, target, {0.0f, 0.0f, 0.0f}));
      const std::vector<std::uint8_t> shown = gpu().readback(target);
      ASSERT_EQ(shown.size(), exported.size());
      for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_NEAR(shown[i], exported[i], 1) << "byte " << i;
    }
  }
}

TEST_F(DisplayTest, OnePlateShowsBlackOnWhite) {
  State state;
  state.img.mode = "cmyk";
  state.img.paper = "#FFEEDD";
  state.img.grain = 90.0f;  // ignored by the single plate view
  state.img.plateView = 2;
  // plate 3 (blue channel) inks the first pixel only
  Doc d = bitmap_doc(state, 2, 1, TextureFormat::Rgba8Unorm, {255, 255, 255, 0, 255, 0, 0, 255});
  const auto px = run(display_uniform(d, {2, 1}, {0, 0}, ViewMode::Halftone, 0, {0, 0, 0}, 1.0f), 2, 1);
  expect_rgb(px, 0, {0, 0, 0});
  expect_rgb(px, 1, {1, 1, 1});
}

TEST_F(DisplayTest, ToneAndSourceViews) {
  State state;
  Doc d(state, "tone");
  d.work[3] = gpu().create_target(2, 1, TextureFormat::R8Unorm);
  gpu().write_texture(*d.work[3], std::vector<std::uint8_t>{0, 64});
  d.render_w = 2;
  d.render_h = 1;
  d.render_ready = true;
  auto px = run(display_uniform(d, {2, 1}, {0, 0}, ViewMode::Gray, 0, {0, 0, 0}, 1.0f), 2, 1);
  // tone densities show as 1 - coverage, through lin and back
  expect_rgb(px, 0, {1, 1, 1});
  const float v = std::pow(lin(1.0f - 64.0f / 255.0f), 1.0f / 2.2f);
  expect_rgb(px, 1, {v, v, v});

  d.source = doc::Source::from_rgba(2, 1, {200, 100, 50, 255, 0, 0, 0, 255}, "s.png");
  d.source_tex = gpu().upload_rgba(2, 1, *d.source->pixels);
  px = run(display_uniform(d, {2, 1}, {0, 0}, ViewMode::Original, 0, {0, 0, 0}, 1.0f), 2, 1);
  expect_rgb(px, 0, {200.0f / 255.0f, 100.0f / 255.0f, 50.0f / 255.0f});
  expect_rgb(px, 1, {0, 0, 0});
}

TEST_F(DisplayTest, ZoomedOutPixelsAverageTheirFootprintInLinearLight) {
  // 4 x 2 bitmap, one ink pixel in the left 2 x 2 block; zoom 0.5 takes 2 x 2 samples
  State state;
  Doc d = bitmap_doc(state, 4, 2, TextureFormat::R8Unorm, {255, 0, 0, 0, 0, 0, 0, 0});
  const DisplaySetup s = display_uniform(d, {2, 1}, {0, 0}, ViewMode::Halftone, 0, {0, 0, 0}, 0.5f);
  ASSERT_EQ(s.uniform.samples, 2);
  const auto px = run(s, 2, 1);
  const float quarter = std::pow(0.75f, 1.0f / 2.2f);
  expect_rgb(px, 0, {quarter, quarter, quarter});
  expect_rgb(px, 1, {1, 1, 1});
}

}  // namespace
}  // namespace quorvane::engine
