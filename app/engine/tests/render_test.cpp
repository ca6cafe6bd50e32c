// The render of a document on the GPU: plates in the right number and order for every
// ink mode, the clean-up roles, the error-diffusion hook and its cache, the flow
// request, the size limits and the life of the work textures. Fixtures are small
// striped images rendered at their own size under a tile of ranks, so densities of
// 0 and 1 give exact bitmaps.
#include "app/engine/render.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/engine/masks.h"
#include "app/engine/tests/render_fixture.h"
#include "core/dither.h"
#include "core/inks.h"
#include "core/params_json.h"
#include "core/plates.h"

namespace quorvane::engine {
namespace {

using doc::Doc;
using gpu::TextureFormat;
using quorvane_core::params::Ink;
using quorvane_core::params::State;
using testing::Rgb8;
using testing::stripes;

using RenderTest = testing::RenderFixture;

// The stripe sides are multiples of the 4 × 4 rank tile, so a stripe under an unturned screen
// covers whole tile repeats and screened_share holds exactly.
constexpr std::uint32_t stripe_w = 8;
constexpr std::uint32_t stripe_h = 8;

constexpr Rgb8 black{0, 0, 0};
constexpr Rgb8 white{255, 255, 255};

// Share of inked pixels (mask byte 0) of `mask` within columns [x0, x1) of every row.
double ink_share(const std::vector<std::uint8_t>& mask, std::uint32_t w, std::uint32_t x0, std::uint32_t x1) {
  // Height comes from the mask size, so mask must hold whole rows of w bytes.
  const std::size_t h = mask.size() / w;
  std::size_t ink = 0;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) ink += mask[y * w + x] == 0 ? 1 : 0;
  }
  return static_cast<double>(ink) / static_cast<double>(h * (x1 - x0));
}

// Share of the 16 ranks of the tile below a density byte: the share of a stripe whose
// width and height are multiples of the tile that an unturned screen inks.
double screened_share(std::uint8_t density) {
  int n = 0;
  // Example: density 128 is about 0.502, which is above the thresholds for ranks 0 to 7 (7.5 / 16
  // = 0.469) but not rank 8 (0.531), so the share is 8 / 16 = 0.5. Density 255 inks all 16 ranks
  // and 0 inks none.
  for (int r = 0; r < 16; ++r) n += (static_cast<float>(r) + 0.5f) / 16.0f < static_cast<float>(density) / 255.0f;
  return n / 16.0;
}

// Primary and secondary colours, so each spot stripe picks out one ink. Cases take the first n.
const std::vector<Ink> spot_inks = {
    {"Red", "#FF0000", 0.0f}, {"Green", "#00FF00", 0.0f}, {"Blue", "#0000FF", 0.0f}, {"Yellow", "#FFFF00", 0.0f}};

// ---------------------------------------------------------------------------------
// Plates of every ink mode

TEST_F(RenderTest, PlatesInNumberAndOrderForEveryInkMode) {
  struct Case {
    const char* name;
    const char* mode;
    std::size_t inks;  // spot inks used
    bool under;
    std::size_t plates;
    TextureFormat format;
  };
  const Case cases[] = {
      {"k", "k", 0, false, 1, TextureFormat::R8Unorm},
      {"k + underbase", "k", 0, true, 2, TextureFormat::Rgba8Unorm},
      {"cmyk", "cmyk", 0, false, 4, TextureFormat::Rgba8Unorm},
      {"cmyk ignores the underbase", "cmyk", 0, true, 4, TextureFormat::Rgba8Unorm},
      {"spot 1", "spot", 1, false, 1, TextureFormat::Rgba8Unorm},
      {"spot 1 + underbase", "spot", 1, true, 2, TextureFormat::Rgba8Unorm},
      {"spot 2", "spot", 2, false, 2, TextureFormat::Rgba8Unorm},
      {"spot 3 + underbase", "spot", 3, true, 4, TextureFormat::Rgba8Unorm},
      {"spot 4", "spot", 4, false, 4, TextureFormat::Rgba8Unorm},
      {"spot 4: no room for the underbase", "spot", 4, true, 4, TextureFormat::Rgba8Unorm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state;
    state.img.mode = c.mode;
    state.img.under = c.under;
    state.img.sep = "color";
    // Colour separation and zero angles keep every screen unturned, which screened_share relies
    // on.
    state.img.angles = {0.0f, 0.0f, 0.0f, 0.0f};
    state.img.inks.assign(spot_inks.begin(), spot_inks.begin() + static_cast<std::ptrdiff_t>(c.inks));
    // One stripe per ink plate in the plate's own colour, then white.
    std::vector<Rgb8> colours;
    const std::string mode = c.mode;
    if (mode == "k") colours = {black};
    // Cyan, magenta, yellow and black stripes in plate order, so in "cmyk" each plate must fully
    // ink its own stripe and no other.
    if (mode == "cmyk") colours = {{0, 255, 255}, {255, 0, 255}, {255, 255, 0}, black};
    for (std::size_t i = 0; i < c.inks; ++i) {
      const auto rgb = quorvane_core::inks::hex_rgb(spot_inks[i].hex);
      colours.push_back({static_cast<std::uint8_t>(rgb[0] * 255), static_cast<std::uint8_t>(rgb[1] * 255),
                         static_cast<std::uint8_t>(rgb[2] * 255)});
    }
    colours.push_back(white);
    const std::uint32_t w = static_cast<std::uint32_t>(colours.size()) * stripe_w;
    Doc d = make_doc(w, stripe_h, stripes(colours, stripe_w, stripe_h), state);
    install_tile(d);

    render_document(gpu(), d, {});
    ASSERT_TRUE(d.render_ready);
    EXPECT_EQ(d.work[3]->format, c.format);
    EXPECT_EQ(d.work[5]->format, c.format);
    const auto masks = plates_from_readback(gpu(), d);
    ASSERT_TRUE(masks);
    ASSERT_EQ(masks->masks.size(), c.plates);
    EXPECT_EQ(masks->width, w);
    EXPECT_EQ(masks->height, stripe_h);

    const std::size_t ink_plates = colours.size() - 1;
    std::optional<quorvane_core::inks::InkLut> lut;
    if (mode == "spot") {
      // For spot inks the expected share comes from the ink table built on white at 24 points per
      // axis, not from 0 or 1.
      lut = quorvane_core::inks::build_lut(ink_hex_list(state.img.inks, 4), "#FFFFFF", 24);
    }
    for (std::size_t p = 0; p < ink_plates; ++p) {
      for (std::size_t s = 0; s < colours.size(); ++s) {
        SCOPED_TRACE("plate " + std::to_string(p) + ", stripe " + std::to_string(s));
        double want = p == s ? 1.0 : 0.0;
        if (lut) {
          const auto grid = [](std::uint8_t v) { return v == 255 ? 23u : 0u; };
          // Each stripe channel is 0 or 255, which maps to grid index 0 or 23. The texel index
          // puts red fastest, then blue × 24, then green × 576; the green stripe, for example,
          // gives 23 × 576 = 13248. The plate's density byte sits at 4 × texel + p.
          const std::size_t texel = grid(colours[s][0]) + 24 * grid(colours[s][2]) + 24 * 24 * grid(colours[s][1]);
          want = screened_share(lut->data[4 * texel + p]);
        }
        const auto x0 = static_cast<std::uint32_t>(s) * stripe_w;
        EXPECT_DOUBLE_EQ(ink_share(masks->masks[p], w, x0, x0 + stripe_w), want);
      }
    }
    if (c.plates > ink_plates) {
      // The underbase comes last and lies under the white stripe, choked by 2 pixels.
      const std::uint32_t x0 = static_cast<std::uint32_t>(ink_plates) * stripe_w;
      EXPECT_DOUBLE_EQ(ink_share(masks->masks.back(), w, x0 + 3, x0 + stripe_w), 1.0);
      // Plate 0 must carry no ink under the white stripe, so the underbase is a separate last
      // plate and not mixed into the first.
      EXPECT_DOUBLE_EQ(ink_share(masks->masks[0], w, x0, x0 + stripe_w), 0.0);
    }
  }
}

// ---------------------------------------------------------------------------------
// Clean-up: which texture ends up holding the bitmap

TEST_F(RenderTest, CleanUpPassesDecideWhereTheBitmapEnds) {
  // Half black, half white in ink mode "k": a straight edge that Clean, rounding,
  // sharpening and echoes keep and a choke moves, so the masks show which pass wrote
  // them last.
  using quorvane_core::params::ImgParams;
  struct Case {
    const char* name;
    // A plain function pointer, which the captureless lambdas below convert to.
    void (*apply)(ImgParams&);
    bool in_4;
    std::uint32_t ink_columns;
  };
  const Case cases[] = {
      {"neither", [](ImgParams&) {}, false, 8},
      {"clean", [](ImgParams& i) { i.clean = 1; }, true, 8},
      {"choke", [](ImgParams& i) { i.choke = 1; }, true, 9},
      {"clean and choke", [](ImgParams& i) { i.clean = 1; i.choke = 1; }, false, 9},
      {"clean of 0 pixels and a negative choke", [](ImgParams& i) { i.clean = 0.4f; i.choke = -1; }, false, 7},
      {"rounding keeps the roles", [](ImgParams& i) { i.round = 1; }, false, 8},
      {"rounding and choke", [](ImgParams& i) { i.round = 1; i.choke = 1; }, true, 9},
      {"echoes and sharpening",
       [](ImgParams& i) {
         i.echoOn = true;
         i.echoN = 3;
         i.echoMode = "max";
         i.echoZoom = 1;
         i.echoRot = 0;
         i.sharpen = 30;
       },
       false, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::array colours{black, white};
    Doc d = make_doc(16, 6, stripes(colours, 8, 6));
    c.apply(d.state.img);
    install_tile(d);
    render_document(gpu(), d, {});
    ASSERT_TRUE(d.render_ready);
    EXPECT_EQ(d.bitmap_in_4, c.in_4);
    const auto masks = plates_from_readback(gpu(), d);
    ASSERT_TRUE(masks);
    EXPECT_DOUBLE_EQ(ink_share(masks->masks[0], 16, 0, c.ink_columns), 1.0);
    EXPECT_DOUBLE_EQ(ink_share(masks->masks[0], 16, c.ink_columns, 16), 0.0);
  }
}

// ---------------------------------------------------------------------------------
// Early stops

TEST_F(RenderTest, NothingRendersWithoutSourceOrTile) {
  Doc no_source(State{}, "empty");
  no_source.state.pat.mode = "am";
  // Without a source, render_document returns an empty outcome and the readers give nothing.
  EXPECT_EQ(render_document(gpu(), no_source, {}), RenderOutcome{});
  EXPECT_FALSE(no_source.render_ready);
  EXPECT_FALSE(plates_from_readback(gpu(), no_source));

  const std::array colours{black, white};
  Doc no_tile = make_doc(16, 4, stripes(colours, 8, 4));
  EXPECT_EQ(render_document(gpu(), no_tile, {}), RenderOutcome{});
  EXPECT_FALSE(no_tile.render_ready);

  // a complete render, then the tile goes: the old bitmap no longer counts
  install_tile(no_tile);
  render_document(gpu(), no_tile, {});
  ASSERT_TRUE(no_tile.render_ready);
  // With the tile gone, a new render must clear render_ready, so the bitmap of the previous render
  // is no longer read.
  no_tile.main_tile.reset();
  render_document(gpu(), no_tile, {});
  EXPECT_FALSE(no_tile.render_ready);
  EXPECT_FALSE(plates_from_readback(gpu(), no_tile));
}

// upload_source keeps the texture while the source id stays the same. A new Source gets a new
// texture even with identical pixels, so reuse follows the id and not the content; with no source
// the texture is dropped.
TEST_F(RenderTest, SourceUploadedOncePerSourceId) {
  const std::array colours{black, white};
  Doc d = make_doc(16, 4, stripes(colours, 8, 4));
  upload_source(gpu(), d);
  ASSERT_TRUE(d.source_tex);
  const auto first = d.source_tex->texture;
  EXPECT_EQ(d.source_tex_id, d.source->id);
  upload_source(gpu(), d);
  EXPECT_EQ(d.source_tex->texture, first);
  d.source = doc::Source::from_rgba(16, 4, stripes(colours, 8, 4), "other.png");
  upload_source(gpu(), d);
  EXPECT_NE(d.source_tex->texture, first);
  EXPECT_EQ(d.source_tex_id, d.source->id);
  d.source.reset();
  upload_source(gpu(), d);
  EXPECT_FALSE(d.source_tex);
}

// ---------------------------------------------------------------------------------
// Work textures

TEST_F(RenderTest, WorkTexturesLiveWhileSizeAndChannelsStay) {
  const std::array colours{black, white};
  Doc d = make_doc(16, 8, stripes(colours, 8, 8));
  d.state.img.sharpen = 50.0f;
  install_tile(d);
  // Forces the GPU screen path, so every work slot is in use from the first render on.
  const RenderOptions on_gpu{ScreenPath::Gpu, true};
  render_document(gpu(), d, {}, on_gpu);
  ASSERT_TRUE(d.render_ready);
  // Holds each texture handle so that identity, not content, is compared after the renders below.
  std::array<std::shared_ptr<gpu::detail::TextureObject>, doc::work_count> before;
  for (std::size_t i = 0; i < doc::work_count; ++i) {
    ASSERT_TRUE(d.work[i]) << i;
    before[i] = d.work[i]->texture;
  }

  // a new blur radius, then no sharpening: every texture stays
  d.state.img.sharpR = 4.0f;
  render_document(gpu(), d, {}, on_gpu);
  d.state.img.sharpen = 0.0f;
  render_document(gpu(), d, {}, on_gpu);
  for (std::size_t i = 0; i < doc::work_count; ++i) {
    ASSERT_TRUE(d.work[i]) << i;
    EXPECT_EQ(d.work[i]->texture, before[i]) << i;
  }

  // a new output size: 0, 3, 4, 5 anew at the new size, 1 and 2 dropped
  d.state.img.scale = 50.0f;
  // Scale 50 halves the 16 × 8 source to 8 × 4.
  render_document(gpu(), d, {}, on_gpu);
  EXPECT_TRUE(d.render_ready);
  EXPECT_EQ(d.render_w, 8u);
  EXPECT_EQ(d.render_h, 4u);
  for (const std::size_t i : {0, 3, 4, 5}) {
    ASSERT_TRUE(d.work[i]) << i;
    EXPECT_NE(d.work[i]->texture, before[i]) << i;
    EXPECT_EQ(d.work[i]->w, 8u);
  }
  EXPECT_FALSE(d.work[1]);
  EXPECT_FALSE(d.work[2]);

  // a new channel count at the same size: new textures of the other format
  const auto r8 = d.work[0]->texture;
  d.state.img.under = true;
  // Turning on the underbase in "k" mode goes from one channel to two at the same size, so work
  // slot 0 is made again as Rgba8.
  render_document(gpu(), d, {}, on_gpu);
  EXPECT_NE(d.work[0]->texture, r8);
  EXPECT_EQ(d.work[0]->format, TextureFormat::Rgba8Unorm);
  EXPECT_FALSE(d.single_channel);
}

// The CPU screen needs no fourth work texture until a clean-up pass does; once made
// it stays with the others.
TEST_F(RenderTest, CpuScreenMakesTheFourthWorkTextureOnlyForCleanUp) {
  const std::array colours{black, white};
  Doc d = make_doc(16, 8, stripes(colours, 8, 8));
  install_tile(d);
  const RenderOptions on_cpu{ScreenPath::Cpu, true};
  struct Step {
    const char* name;
    float choke;
    bool work_4;
  };
  // The steps run in order on one document, so the third checks that the texture made for the
  // choke survives once the choke is back to 0.
  const Step steps[] = {{"no clean-up", 0.0f, false}, {"a choke", 1.0f, true}, {"no choke again", 0.0f, true}};
  std::shared_ptr<gpu::detail::TextureObject> made;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    d.state.img.choke = s.choke;
    render_document(gpu(), d, {}, on_cpu);
    ASSERT_TRUE(d.render_ready);
    EXPECT_TRUE(d.screened_on_cpu);
    EXPECT_EQ(d.work[4].has_value(), s.work_4);
    if (!d.work[4]) continue;
    if (made) {
      EXPECT_EQ(d.work[4]->texture, made);
    }
    made = d.work[4]->texture;
    EXPECT_EQ(d.work[4]->w, 16u);
    // The fourth texture takes the format of slot 5.
    EXPECT_EQ(d.work[4]->format, d.work[5]->format);
  }
}

// Off means one pass. On means one pass plus echoN echoes, raised to at least one and capped at
// 32: 8 gives 9, 2.5 counts as 3 and gives 4, 100 gives 33, and 0.4, -3 and NaN all give 2.
TEST(RenderPlan, TonePassCount) {
  struct Case {
    bool on;
    float n;
    std::uint32_t passes;
  };
  const Case cases[] = {{false, 8, 1},  {true, 8, 9},   {true, 0.4f, 2}, {true, 100, 33},
                        {true, 2.5f, 4}, {true, -3, 2}, {true, std::numeric_limits<float>::quiet_NaN(), 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    quorvane_core::params::ImgParams img;
    img.echoOn = c.on;
    img.echoN = c.n;
    EXPECT_EQ(tone_pass_count(img), c.passes);
  }
}

// "k" uses 1 channel, or 2 with the underbase, and "cmyk" always uses 4. "spot" has between 1 and
// 4 ink plates (0 inks still give 1, 6 give 4), and the underbase channel fits only while fewer
// than 4 inks are in use. Only "k" without the underbase is single-channel; a one-ink spot is not.
TEST(RenderPlan, ChannelsAndTheirFormat) {
  struct Case {
    const char* mode;
    std::size_t inks;
    bool under;
    std::uint32_t channels;
    std::uint32_t ink_plates;
    bool single;
  };
  const Case cases[] = {
      {"k", 2, false, 1, 1, true},      {"k", 2, true, 2, 1, false},     {"cmyk", 0, true, 4, 4, false},
      {"spot", 0, false, 1, 1, false},  {"spot", 1, false, 1, 1, false}, {"spot", 3, true, 4, 3, false},
      {"spot", 6, false, 4, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.inks));
    quorvane_core::params::ImgParams img;
    img.mode = c.mode;
    img.inks.resize(c.inks);
    img.under = c.under;
    EXPECT_EQ(channel_count(img), c.channels);
    EXPECT_EQ(ink_plate_count(img), c.ink_plates);
    EXPECT_EQ(single_channel(img), c.single);
  }
}

// ---------------------------------------------------------------------------------
// Error diffusion

class DiffuseTest : public RenderTest {
 protected:
  // A horizontal grey ramp with some colour, so that every channel diffuses.
  static std::vector<std::uint8_t> ramp(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> px(4 * std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = px.data() + 4 * (std::size_t{y} * w + x);
        // Red rises across the image to 255 at the last column; w and h must be at least 2, since
        // each less one is a divisor.
        p[0] = static_cast<std::uint8_t>(255 * x / (w - 1));
        p[1] = static_cast<std::uint8_t>(255 * y / (h - 1));
        p[2] = 128;
        p[3] = 255;
      }
    }
    return px;
  }

  // A 24 × 10 ramp in pattern mode "ed".
  Doc ed_doc(const char* ink_mode) {
    Doc d = make_doc(24, 10, ramp(24, 10));
    d.state.pat.mode = "ed";
    d.state.img.mode = ink_mode;
    return d;
  }
};

// The plate masks must equal dither::diffuse run on the tone texture (work slot 3, widened to
// RGBA8) with the document's channel count. The seed is 2^32 + 7, and only its low 32 bits, 7, are
// passed.
TEST_F(DiffuseTest, BitmapIsTheHookOfTheToneDensities) {
  for (const char* mode : {"k", "cmyk"}) {
    SCOPED_TRACE(mode);
    Doc d = ed_doc(mode);
    d.state.pat.ed.strength = 0.8f;  // the seed counts below full strength
    d.state.pat.seed = (std::int64_t{1} << 32) + 7;
    render_document(gpu(), d, dither_hook(d));
    ASSERT_TRUE(d.render_ready);
    const std::vector<std::uint8_t> tone = gpu().readback(*d.work[3]);
    const std::uint32_t channels = channel_count(d.state.img);
    const std::vector<std::uint8_t> want = quorvane_core::dither::diffuse(
        to_rgba8(tone, 24, 10, d.work[3]->format), 24, 10, channels, d.state.pat.ed, 7);
    const auto masks = plates_from_readback(gpu(), d);
    ASSERT_TRUE(masks);
    // 240 = 24 × 10 pixels, 4 bytes per texel.
    EXPECT_EQ(masks->masks, plate_masks(want, 240, 4, channels));
  }
}

// The hook result is cached: a second render with the same inputs makes no call. Each change
// listed must cause exactly one more call, after which the same inputs are cached again.
TEST_F(DiffuseTest, HookRunsOnceAndAgainWhenTheToneInputsChange) {
  Doc d = ed_doc("cmyk");
  int calls = 0;
  const DitherHook base = dither_hook(d);
  const DitherHook counting = [&](std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h,
                                  std::uint32_t ch) {
    ++calls;
    return base(rgba, w, h, ch);
  };
  render_document(gpu(), d, counting);
  render_document(gpu(), d, counting);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(d.render_ready);

  struct Change {
    const char* what;
    void (*apply)(Doc&);
  };
  const Change changes[] = {
      {"anim_progress", [](Doc& x) { x.anim_progress = 0.5f; }},
      {"anim_progress by one ulp", [](Doc& x) { x.anim_progress = std::nextafter(0.5f, 1.0f); }},
      {"animStagger", [](Doc& x) { x.state.batch.animStagger = 0.25f; }},
      {"animOrder", [](Doc& x) { x.state.batch.animOrder = "random"; }},
      {"animEase", [](Doc& x) { x.state.batch.animEase = "linear"; }},
      {"an image setting", [](Doc& x) { x.state.img.bright = 10.0f; }},
      {"the dither settings", [](Doc& x) { x.state.pat.ed.algo = "atkinson"; }},
      {"the seed", [](Doc& x) { x.state.pat.seed = 99; }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    const int before = calls;
    c.apply(d);
    render_document(gpu(), d, counting);
    EXPECT_EQ(calls, before + 1);
    render_document(gpu(), d, counting);
    EXPECT_EQ(calls, before + 1);
    EXPECT_TRUE(d.render_ready);
  }
}

TEST_F(DiffuseTest, ResultOfTheWrongSizeIsNotUploaded) {
  Doc d = ed_doc("k");
  int calls = 0;
  const DitherHook short_hook = [&](std::span<const std::uint8_t> rgba, std::uint32_t, std::uint32_t, std::uint32_t) {
    ++calls;
    // Four bytes short: one pixel too few for the 24 × 10 texture.
    return std::vector<std::uint8_t>(rgba.begin(), rgba.end() - 4);
  };
  render_document(gpu(), d, short_hook);
  EXPECT_FALSE(d.render_ready);
  // A rejected result leaves no cache key, which is why the second render below calls the hook
  // again.
  EXPECT_FALSE(d.ed_key);
  EXPECT_FALSE(plates_from_readback(gpu(), d));
  // not cached: the next render asks again
  render_document(gpu(), d, short_hook);
  EXPECT_EQ(calls, 2);
  // a missing hook gives no bitmap either
  render_document(gpu(), d, {});
  EXPECT_FALSE(d.render_ready);
}

// The hook built from a 64-bit seed diffuses with its low 32 bits: (5 << 32) + 11 must match seed
// 11 and not 12.
TEST(DitherHook, DiffusesWithTheLowBitsOfTheSeed) {
  quorvane_core::dither::DitherParams ed;
  ed.strength = 0.6f;
  ed.algo = "stucki";
  std::mt19937 rng(3);
  // the seed only jitters the threshold slightly: a larger picture shows it
  std::vector<std::uint8_t> px(4 * 64 * 64);
  // Random bytes in every channel, alpha included, from a fixed generator seed, so runs repeat.
  for (auto& b : px) b = static_cast<std::uint8_t>(rng() & 0xffu);
  const DitherHook hook = dither_hook(ed, (std::int64_t{5} << 32) + 11);
  EXPECT_EQ(hook(px, 64, 64, 3), quorvane_core::dither::diffuse(px, 64, 64, 3, ed, 11));
  EXPECT_NE(hook(px, 64, 64, 3), quorvane_core::dither::diffuse(px, 64, 64, 3, ed, 12));
}

// ---------------------------------------------------------------------------------
// Flow requests

TEST_F(RenderTest, FlowRequestUntilItsTileArrives) {
  // Stripes 4 wide and 3 high give 12 × 3. Pixel 5 is column 5 of row 0 in the middle stripe, 51 /
  // 255 = 0.2, and pixel 35 is the last white one.
  const std::vector<std::uint8_t> px = stripes(std::array<Rgb8, 3>{black, Rgb8{51, 51, 51}, white}, 4, 3);
  Doc d = make_doc(12, 3, px);
  d.state.pat.mode = "fl";

  // a fresh document: a request and no bitmap
  RenderOutcome out = render_document(gpu(), d, {});
  EXPECT_FALSE(d.render_ready);
  ASSERT_TRUE(out.flow);
  EXPECT_EQ(out.flow->w, 12u);
  EXPECT_EQ(out.flow->h, 3u);
  EXPECT_EQ(out.flow->key, flow_key(d, 12, 3));
  ASSERT_EQ(out.flow->luma.size(), 36u);
  EXPECT_FLOAT_EQ(out.flow->luma[0], 0.0f);
  EXPECT_FLOAT_EQ(out.flow->luma[5], 0.2f);
  EXPECT_FLOAT_EQ(out.flow->luma[35], 1.0f);

  // the job is in flight: no second request
  d.flow_job_key = out.flow->key;
  EXPECT_FALSE(render_document(gpu(), d, {}).flow);
  EXPECT_FALSE(d.render_ready);

  // the tile arrives: the render completes without a request
  install_tile(d, true);
  d.flow_tile_key = out.flow->key;
  d.flow_job_key.reset();
  EXPECT_FALSE(render_document(gpu(), d, {}).flow);
  EXPECT_TRUE(d.render_ready);

  // a new angle: a new key, and the old flow tile still screens meanwhile
  d.state.img.angle = 30.0f;
  out = render_document(gpu(), d, {});
  ASSERT_TRUE(out.flow);
  EXPECT_NE(out.flow->key, *d.flow_tile_key);
  EXPECT_TRUE(d.render_ready);
}

// Grey 128 is about 0.5 density: it inks under the 0.25 rows and leaves paper under the 0.75 rows,
// so mask row y must match tile row y without any flip.
TEST_F(RenderTest, FlowTileRegistersWithTheImage) {
  // A flow tile is built from the image's rows top-down: its top half (thresholds 0.25)
  // must screen the top half of the output, its bottom half (0.75) the bottom.
  constexpr std::uint32_t w = 8;
  constexpr std::uint32_t h = 6;
  Doc d = make_doc(w, h, std::vector<std::uint8_t>(4 * w * h, 128));
  d.state.pat.mode = "fl";
  auto tile = std::make_shared<quorvane_core::Tile>();
  tile->w = w;
  tile->h = h;
  for (std::uint32_t y = 0; y < h; ++y) tile->data.insert(tile->data.end(), w, y < h / 2 ? 0.25f : 0.75f);
  d.main_tile = doc::MainTile{"fl", "", gpu().upload_tile(w, h, tile->data), tile, nullptr, true};
  // The matching key keeps the render from asking for a new flow tile.
  d.flow_tile_key = flow_key(d, w, h);
  render_document(gpu(), d, {});
  ASSERT_TRUE(d.render_ready);
  const auto masks = plates_from_readback(gpu(), d);
  ASSERT_TRUE(masks);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      EXPECT_EQ(masks->masks[0][y * w + x], y < h / 2 ? 0 : 255) << x << ", " << y;
    }
  }
}

// Luma uses the weights 0.2126, 0.7152 and 0.0722 on the bytes divided by 255, with no
// linearisation. The red pixel 0 gives 0.2126, and pixel 3 lies in the second stripe.
TEST_F(RenderTest, FlowLuminanceOfAColourImage) {
  const std::vector<std::uint8_t> px = stripes(std::array<Rgb8, 2>{Rgb8{255, 0, 0}, Rgb8{10, 200, 40}}, 2, 2);
  Doc d = make_doc(4, 2, px);
  d.state.pat.mode = "fl";
  d.state.img.mode = "cmyk";
  const RenderOutcome out = render_document(gpu(), d, {});
  ASSERT_TRUE(out.flow);
  EXPECT_FLOAT_EQ(out.flow->luma[0], 0.2126f);
  EXPECT_FLOAT_EQ(out.flow->luma[3], (0.2126f * 10 + 0.7152f * 200 + 0.0722f * 40) / 255.0f);
}

// Nine parts joined by '|': source id (0 with no source), width, height, ink mode, compact JSON of
// the flow settings, angle, seed, scale mode and reference width. Whole numbers are printed bare
// (1200, -3) and fractions in full (22.5, 800.5).
TEST(FlowKey, NinePartsWithWholeNumbersBare) {
  Doc d(State{}, "doc");
  d.state.img.angle = 22.5f;
  d.state.pat.seed = -3;
  const std::string fl = quorvane_core::json::to_compact(d.state.pat.fl);
  EXPECT_EQ(flow_key(d, 640, 480), "0|640|480|k|" + fl + "|22.5|-3|abs|1200");
  d.source = doc::Source::from_rgba(1, 1, {0, 0, 0, 255}, "a.png");
  d.state.img.refW = 800.5f;
  d.state.img.scaleMode = "rel";
  EXPECT_EQ(flow_key(d, 640, 480),
            std::to_string(d.source->id) + "|640|480|k|" + fl + "|22.5|-3|rel|800.5");
}

TEST(CacheKeys, TableAndCurveKeys) {
  quorvane_core::params::ImgParams img;
  img.mode = "spot";
  img.paper = "#F0E0D0";
  EXPECT_EQ(lut_key(img), "[\"#FF48B0\", \"#0078BF\"]|#F0E0D0");
  img.under = true;  // the underbase prints on white
  // With the underbase on, the table key takes white in place of the paper colour.
  EXPECT_EQ(lut_key(img), "[\"#FF48B0\", \"#0078BF\"]|#FFFFFF");
  // The default curve is the identity, printed with one decimal place.
  EXPECT_EQ(curve_key(img), "[[0.0, 0.0], [1.0, 1.0]]");
  img.curve = {{0.25f, 0.1f}};
  EXPECT_EQ(curve_key(img), "[[0.25, 0.1]]");
}

// The size limits of the CPU detours, at the size exactly allowed and one pixel more.
TEST_F(RenderTest, CpuDetoursStopAboveEightMillionPixels) {
  struct Case {
    const char* name;
    std::uint32_t src_w;
    std::uint32_t src_h;
    float scale;
    std::uint64_t pixels;
  };
  // 2 x 1 at 200000 % is 4000 x 2000; 1 x 22 at 60303 % is 603 x 13267.
  const Case cases[] = {{"at the limit", 2, 1, 200000.0f, 8'000'000}, {"one over", 1, 22, 60303.0f, 8'000'001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 4000 × 2000 is exactly 8,000,000; 22 × 603.03 gives 13267 rows, and 603 × 13267 is
    // 8,000,001.
    const bool allowed = c.pixels <= max_cpu_pixels;
    std::vector<std::uint8_t> px(4 * std::size_t{c.src_w} * c.src_h, 200);
    Doc d = make_doc(c.src_w, c.src_h, px);
    d.state.img.scale = c.scale;

    // The limit the render keeps is the one reported to the user.
    const std::uint32_t side = gpu().max_texture_side();
    using quorvane_core::params::PatternMode;
    const auto limited = [&](PatternMode m) { return allowed ? std::nullopt : std::optional<PatternMode>(m); };
    d.state.pat.mode = "am";
    // Amplitude screening has no CPU detour, so no size limit is reported.
    EXPECT_EQ(cpu_limited_mode(d, side), std::nullopt);

    d.state.pat.mode = "fl";
    EXPECT_EQ(cpu_limited_mode(d, side), limited(PatternMode::Flow));
    // A pending job key of another render. Over the limit the render clears it and sends no
    // request; within the limit a new request is sent and a key is kept.
    d.flow_job_key = "another";
    const RenderOutcome flow = render_document(gpu(), d, {});
    ASSERT_EQ(std::uint64_t{d.render_w} * d.render_h, c.pixels);
    EXPECT_EQ(flow.flow.has_value(), allowed);
    if (flow.flow) {
      EXPECT_EQ(flow.flow->luma.size(), c.pixels);
    }
    EXPECT_EQ(d.flow_job_key.has_value(), allowed);

    d.state.pat.mode = "ed";
    EXPECT_EQ(cpu_limited_mode(d, side), limited(PatternMode::ErrorDiffusion));
    int calls = 0;
    const DitherHook copy = [&](std::span<const std::uint8_t> rgba, std::uint32_t, std::uint32_t, std::uint32_t) {
      ++calls;
      return std::vector<std::uint8_t>(rgba.begin(), rgba.end());
    };
    render_document(gpu(), d, copy);
    // Over the limit the dither hook is never called and no bitmap is marked ready.
    EXPECT_EQ(calls, allowed ? 1 : 0);
    EXPECT_EQ(d.render_ready, allowed);
    d.source.reset();
    // With no source there is no size to limit.
    EXPECT_EQ(cpu_limited_mode(d, side), std::nullopt);
  }
}

// ---------------------------------------------------------------------------------
// Retile

TEST_F(RenderTest, RetileWhenTheTileWasBuiltForAnotherCellSize) {
  const std::array colours{black, white};
  Doc d = make_doc(16, 4, stripes(colours, 8, 4));
  install_tile(d);
  // dpi 300 and lpi 10: a cell of 10 / 10 * 300 / 72 output pixels
  const float cell = 300.0f / 72.0f;
  auto field = std::make_shared<quorvane_core::Field>();
  field->scale = 2.0f;
  auto tile = std::make_shared<quorvane_core::Tile>(*d.main_tile->tile);

  struct Case {
    const char* name;
    float tile_scale;
    bool with_field;
    bool flow;
    bool retile;
  };
  const Case cases[] = {
      {"built for this cell", cell * 2.0f, true, false, false},
      {"built for another cell", cell, true, false, true},
      {"no kept field", cell, false, false, false},
      {"a flow tile", cell, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tile->scale = c.tile_scale;
    d.main_tile->tile = std::make_shared<quorvane_core::Tile>(*tile);
    d.main_tile->field = c.with_field ? field : nullptr;
    d.main_tile->is_flow = c.flow;
    d.state.pat.mode = "am";
    EXPECT_EQ(render_document(gpu(), d, {}).retile, c.retile);
  }
}

// ---------------------------------------------------------------------------------
// Byte helpers

TEST(RenderBytes, ToRgba8AndChannelZero) {
  const std::vector<std::uint8_t> r8{10, 200};
  // R8 widens to R, 0, 0, 255 per pixel, while RGBA8 comes back unchanged.
  EXPECT_EQ(to_rgba8(r8, 2, 1, TextureFormat::R8Unorm), (std::vector<std::uint8_t>{10, 0, 0, 255, 200, 0, 0, 255}));
  const std::vector<std::uint8_t> rgba{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(to_rgba8(rgba, 2, 1, TextureFormat::Rgba8Unorm), rgba);
  // Takes byte 0 of each pixel in the range given. The range is clipped to the data, and a start
  // past the end gives an empty result.
  EXPECT_EQ(rgba_channel0(rgba, 0, 2), (std::vector<std::uint8_t>{1, 5}));
  EXPECT_EQ(rgba_channel0(rgba, 1, 2), (std::vector<std::uint8_t>{5}));
  EXPECT_TRUE(rgba_channel0(rgba, 2, 1).empty());
  const std::vector<Ink> inks{{"a", "#111111", 0}, {"b", "#222222", 0}};
  EXPECT_EQ(ink_hex_list(inks, 4), (std::vector<std::string>{"#111111", "#222222"}));
  // Returns at most the given count of ink hex strings, in ink order.
  EXPECT_EQ(ink_hex_list(inks, 1), (std::vector<std::string>{"#111111"}));
}

}  // namespace
}  // namespace quorvane::engine
