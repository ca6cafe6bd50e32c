// Plate masks and the composite read back from a finished bitmap: the split of texels
// into masks, and the composite of a known two-ink bitmap against paper times inks in
// linear light.
#include "app/engine/masks.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/engine/tests/render_fixture.h"
#include "core/inks.h"

namespace quorvane::engine {
namespace {

using doc::Doc;
using gpu::TextureFormat;
using quorvane_core::params::State;
using Bytes = std::vector<std::uint8_t>;

// Each case feeds plate_masks texels packed bytes_per_texel to a pixel and expects one mask per
// plate, pixels bytes long. Plate p reads byte p of each texel: 128 and up gives 0 (ink), anything
// lower gives 255 (paper). In "four channels in byte order" the second texel 0, 255, 130, 0 gives
// 255, 0, 0, 255 across the four masks. Plates past bytes_per_texel and pixels past the end of
// texels stay 255. A pixel count of zero still yields one empty mask per plate.
TEST(PlateMasks, SplitTexelsIntoMasks) {
  struct Case {
    const char* name;
    Bytes texels;
    std::size_t pixels;
    std::uint32_t bytes_per_texel;
    std::uint32_t plates;
    std::vector<Bytes> masks;
  };
  const Case cases[] = {
      {"one channel: 128 and up is ink", {255, 128, 127, 0}, 4, 1, 1, {{0, 0, 255, 255}}},
      {"four channels in byte order", {255, 0, 0, 200, 0, 255, 130, 0}, 2, 4, 4,
       {{0, 255}, {255, 0}, {255, 0}, {0, 255}}},
      {"two plates of four", {255, 0, 9, 9, 0, 255, 9, 9}, 2, 4, 2, {{0, 255}, {255, 0}}},
      {"a plate past the texel stays paper", {255, 0, 0, 255}, 2, 2, 3, {{0, 255}, {255, 0}, {255, 255}}},
      {"missing texels are paper", {255}, 3, 1, 1, {{0, 255, 255}}},
      {"four plates of four, short texels", {255, 0, 0, 200, 0, 255, 130, 0, 9}, 3, 4, 4,
       {{0, 255, 255}, {255, 0, 255}, {255, 0, 255}, {0, 255, 255}}},
      {"no pixels", {}, 0, 4, 2, {{}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plate_masks(c.texels, c.pixels, c.bytes_per_texel, c.plates), c.masks);
  }
}

// composite keeps the first three bytes of each RGBA pixel. The second check shows that a buffer
// shorter than pixels × 4 is filled out with zeros, so pixel 1 of a 4-byte input comes back 0, 0,
// 0.
TEST(PlateMasks, CompositeDropsAlpha) {
  EXPECT_EQ(composite(Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 2), (Bytes{1, 2, 3, 5, 6, 7}));
  EXPECT_EQ(composite(Bytes{1, 2, 3, 4}, 2), (Bytes{1, 2, 3, 0, 0, 0}));
}

class CompositeTest : public testing::RenderFixture {
 protected:
  // Fakes a finished render: the RGBA bytes go straight into work slot 5 and the size and
  // render_ready are set, so the readers find a bitmap without any render pass running.
  // NothingBeforeACompleteRender shows that with bitmap_in_4 set the readers look in slot 4
  // instead, which this helper never fills.
  Doc bitmap_doc(const State& state, std::uint32_t w, std::uint32_t h, const Bytes& rgba) {
    Doc d(state, "bitmap");
    d.work[5] = gpu().create_target(w, h, TextureFormat::Rgba8Unorm);
    gpu().write_texture(*d.work[5], rgba);
    d.render_w = w;
    d.render_h = h;
    d.render_ready = true;
    return d;
  }
};

// Converts display gamma 2.2 to linear light. Negatives are clamped to 0, because pow of a
// negative base with a fractional exponent is NaN.
float lin(float c) { return std::pow(std::fmax(c, 0.0f), 2.2f); }

TEST_F(CompositeTest, InksPrintOnPaperInLinearLight) {
  // Every combination of the two inks and the underbase (channel 2), one per pixel.
  Bytes bitmap;
  // Pixel index is ink0 + 2 × ink1 + 4 × under, so pixel 0 has nothing set and pixel 7 has
  // everything set.
  for (int under = 0; under < 2; ++under) {
    for (int ink1 = 0; ink1 < 2; ++ink1) {
      for (int ink0 = 0; ink0 < 2; ++ink0) {
        bitmap.insert(bitmap.end(), {std::uint8_t(ink0 * 255), std::uint8_t(ink1 * 255), std::uint8_t(under * 255), 0});
      }
    }
  }
  struct Case {
    const char* name;
    bool under;
    std::int32_t plate_view;
  };
  // The third case sets plateView to 1 and still expects the full two-ink composite, not plate 1
  // alone.
  const Case cases[] = {{"two inks", false, -1}, {"with the underbase", true, -1}, {"a plate view is ignored", false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state;
    state.img.mode = "spot";
    state.img.paper = "#E8D8B0";
    state.img.under = c.under;
    state.img.plateView = c.plate_view;
    Doc d = bitmap_doc(state, 8, 1, bitmap);
    const auto out = render_composite(gpu(), d);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->width, 8u);
    EXPECT_EQ(out->height, 1u);
    // 8 pixels × 3 bytes, because alpha is dropped.
    ASSERT_EQ(out->bytes.size(), 24u);
    const auto paper = quorvane_core::inks::hex_rgb(state.img.paper);
    const auto ink0 = quorvane_core::inks::hex_rgb(state.img.inks[0].hex);
    const auto ink1 = quorvane_core::inks::hex_rgb(state.img.inks[1].hex);
    for (std::size_t i = 0; i < 8; ++i) {
      const float s0 = static_cast<float>(bitmap[4 * i]) / 255.0f;
      const float s1 = static_cast<float>(bitmap[4 * i + 1]) / 255.0f;
      // With the underbase off, channel 2 is ignored even on pixels 4 to 7, where it is 255.
      const float w = c.under ? static_cast<float>(bitmap[4 * i + 2]) / 255.0f : 0.0f;
      for (std::size_t k = 0; k < 3; ++k) {
        float v = lin(paper[k]);
        // The underbase lifts the paper toward white: w = 1 gives v = 1, and w = 0 leaves the
        // paper as it is.
        v = v + (1.0f - v) * w;
        // Each ink multiplies by its transmission: coverage 1 scales v by the ink's linear value,
        // and coverage 0 leaves v alone. Pixel 0 therefore expects the paper colour itself.
        v *= 1.0f - s0 * (1.0f - lin(ink0[k]));
        v *= 1.0f - s1 * (1.0f - lin(ink1[k]));
        const long want = std::lround(std::pow(v, 1.0f / 2.2f) * 255.0f);
        EXPECT_NEAR(out->bytes[3 * i + k], want, 1) << "pixel " << i << " channel " << k;
      }
    }
  }
}

// With nothing inked the composite is plain paper. While the press is off, every byte must be
// within 1 of 0xC0; once pressOn is set, grain 80 must push some byte more than 4 away.
TEST_F(CompositeTest, PaperGrainOnlyWithThePress) {
  State state;
  state.img.mode = "k";
  state.img.paper = "#C0C0C0";
  state.img.grain = 80.0f;
  const Bytes blank(4 * 32 * 32, 0);
  for (const bool press : {false, true}) {
    SCOPED_TRACE(press);
    state.img.pressOn = press;
    Doc d = bitmap_doc(state, 32, 32, blank);
    const auto out = render_composite(gpu(), d);
    ASSERT_TRUE(out);
    int worst = 0;
    for (const std::uint8_t b : out->bytes) worst = std::max(worst, std::abs(int(b) - 0xC0));
    if (press) {
      EXPECT_GT(worst, 4);
    } else {
      EXPECT_LE(worst, 1);
    }
  }
}

TEST_F(CompositeTest, AQueuedReadbackHoldsTheRenderItWasQueuedAfter) {
  // Read on another thread after the document's bitmap was written again, as a job's
  // files are encoded while the next picture renders.
  State state;
  state.img.mode = "cmyk";
  Bytes first(4 * 4 * 2, 0);
  // Every fifth byte is set to 255: byte 0 (pixel 0, channel 0), byte 5 (pixel 1, channel 1), byte
  // 10 (pixel 2, channel 2) and so on, so the plates get ink in different pixels.
  for (std::size_t i = 0; i < first.size(); i += 5) first[i] = 255;
  Doc d = bitmap_doc(state, 4, 2, first);
  const std::optional<Composite> want_composite = render_composite(gpu(), d);
  const std::optional<PlateMasks> want_plates = plates_from_readback(gpu(), d);
  ASSERT_TRUE(want_composite && want_plates);
  // These are queued before the overwrite below, so their results must equal the synchronous reads
  // taken just above.
  std::optional<PendingComposite> composite = queue_composite(gpu(), d);
  std::optional<PendingPlates> plates = queue_plates(gpu(), d);
  ASSERT_TRUE(composite && plates);
  // Writing all 255 would change the masks and the composite, if the queued reads only looked at
  // the texture when get() runs.
  gpu().write_texture(*d.work[5], Bytes(first.size(), 255));
  std::optional<Composite> got_composite;
  std::optional<PlateMasks> got_plates;
  // get() runs on another thread, which is joined before any check.
  std::thread([&] {
    got_composite = composite->get();
    got_plates = plates->get();
  }).join();
  EXPECT_EQ(got_composite, want_composite);
  EXPECT_EQ(got_plates, want_plates);
  ASSERT_EQ(got_plates->masks.size(), 4u);
  EXPECT_EQ(got_plates->masks[0][0], 0);  // ink where the first bitmap had it
  // A fresh composite reads the overwritten texture and differs, so the match above cannot come
  // from an overwrite that changed nothing.
  EXPECT_NE(render_composite(gpu(), d), want_composite);  // the document holds the new one
}

TEST_F(CompositeTest, NothingBeforeACompleteRender) {
  State state;
  Doc d = bitmap_doc(state, 4, 4, Bytes(64, 0));
  // Everything else is in place, so each of the four readers returns nothing because of this flag
  // alone.
  d.render_ready = false;
  EXPECT_FALSE(render_composite(gpu(), d));
  EXPECT_FALSE(plates_from_readback(gpu(), d));
  EXPECT_FALSE(queue_composite(gpu(), d));
  EXPECT_FALSE(queue_plates(gpu(), d));
  d.render_ready = true;
  d.bitmap_in_4 = true;  // that texture does not exist
  EXPECT_FALSE(plates_from_readback(gpu(), d));
  EXPECT_FALSE(render_composite(gpu(), d));
}

}  // namespace
}  // namespace quorvane::engine
