/*
 * Tests the icon code from resizing up to the finished window icons. resize_lanczos3 must return a
 * flat colour unchanged at any size, and must let fully transparent pixels add no colour to their
 * neighbours. fit_icon must scale an image to fit a square side while keeping its aspect.
 * window_icons must return six square sizes, largest first, or an empty list, without throwing,
 * when one allocation is refused. The helpers filled and at build and index row-major RGBA buffers
 * of four bytes per pixel.
 */
#include "app/shell/icon.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <vector>

#include "app/tests/refused_new.h"

namespace quorvane::shell {
namespace {

// The pixel count is taken in size_t, so w * h cannot wrap in 32 bits; each pixel appends the same
// four bytes.
image::Rgba filled(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  image::Rgba img{w, h, {}};
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) img.pixels.insert(img.pixels.end(), px.begin(), px.end());
  return img;
}

// The pointer is to the pixel's first byte at (y * width + x) * 4, with no bounds check: for
// example, (1, 2) in a 16-wide image is byte 132.
const std::uint8_t* at(const image::Rgba& img, std::uint32_t x, std::uint32_t y) {
  return &img.pixels[(std::size_t{y} * img.width + x) * 4];
}

TEST(Lanczos3, KeepsAFlatColourAtAnySize) {
  const image::Rgba flat = filled(40, 30, {200, 100, 50, 255});
  // The sizes shrink, enlarge, change the aspect and reach 1x1. Every channel must come back
  // exact, so any ringing or rounding drift fails the test.
  for (const auto& [w, h] : {std::pair{20u, 15u}, {7u, 3u}, {80u, 60u}, {1u, 1u}, {41u, 29u}}) {
    const image::Rgba out = resize_lanczos3(flat, w, h);
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
      ASSERT_EQ(out.pixels[i], 200);
      ASSERT_EQ(out.pixels[i + 1], 100);
      ASSERT_EQ(out.pixels[i + 2], 50);
      ASSERT_EQ(out.pixels[i + 3], 255);
    }
  }
}

TEST(Lanczos3, TransparentPixelsLendNoColour) {
  // Opaque red on the left, fully transparent black on the right: the soft edge must
  // stay red, only less opaque.
  image::Rgba img = filled(16, 4, {0, 0, 0, 0});
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) std::copy_n(std::array<std::uint8_t, 4>{255, 0, 0, 255}.data(), 4,
                                                      &img.pixels[(std::size_t{y} * 16 + x) * 4]);
  // 16x4 goes to 4x1: the left outputs draw mostly on the red half and the right ones on the
  // transparent half.
  const image::Rgba out = resize_lanczos3(img, 4, 1);
  EXPECT_EQ(at(out, 0, 0)[3], 255);
  EXPECT_EQ(at(out, 3, 0)[3], 0);
  bool saw_edge = false;
  for (std::uint32_t x = 0; x < 4; ++x) {
    const std::uint8_t* p = at(out, x, 0);
    // Pixels with no opacity carry no colour worth checking; any other pixel, even a half-opaque
    // one, must still be pure red.
    if (p[3] == 0) continue;
    saw_edge |= p[3] < 255;
    EXPECT_GE(p[0], 250) << x;
    EXPECT_EQ(p[1], 0) << x;
    EXPECT_EQ(p[2], 0) << x;
  }
  // At least one pixel must be partly opaque, so the filter really blended across the edge.
  EXPECT_TRUE(saw_edge);
  // Left stays left: a bright left half gives a brighter left pixel.
  image::Rgba half = filled(8, 2, {0, 0, 0, 255});
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) half.pixels[(std::size_t{y} * 8 + x) * 4] = 255;
  // Shrinking 8x2 to 2x1 checks that the image is not mirrored: the bright source half must stay
  // on the left.
  const image::Rgba two = resize_lanczos3(half, 2, 1);
  EXPECT_GT(at(two, 0, 0)[0], 200);
  EXPECT_LT(at(two, 1, 0)[0], 55);
}

TEST(WindowIcon, FitsWithinTheSideKeepingTheAspect) {
  struct Case {
    std::uint32_t w, h, side, want_w, want_h;
  };
  // 3x2 at side 16 gives 16x10.67, which is expected as 11, so the short side is rounded, not cut.
  // 100x50 becomes 256x128, so small images are enlarged.
  for (const Case& c : {Case{512, 512, 256, 256, 256}, Case{520, 260, 256, 256, 128}, Case{300, 1, 256, 256, 1},
                        Case{1, 1000, 256, 1, 256}, Case{100, 50, 256, 256, 128}, Case{3, 2, 16, 16, 11}}) {
    const image::Rgba out = fit_icon(filled(c.w, c.h, {9, 9, 9, 255}), c.side);
    EXPECT_EQ(out.width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(out.height, c.want_h) << c.w << "x" << c.h;
  }
  const image::Rgba exact = filled(256, 256, {1, 2, 3, 4});
  // An image already at the side comes back equal to the input, byte for byte.
  EXPECT_EQ(fit_icon(exact, 256), exact);
}

TEST(WindowIcon, ComesInTheWindowManagersSizes) {
  const std::vector<image::Rgba> icons = window_icons();
  ASSERT_EQ(icons.size(), 6u);
  const std::uint32_t sides[] = {256, 128, 64, 48, 32, 16};
  for (std::size_t i = 0; i < icons.size(); ++i) {
    EXPECT_EQ(icons[i].width, sides[i]);
    EXPECT_EQ(icons[i].height, sides[i]);
  }
  const image::Rgba& big = icons.front();
  EXPECT_EQ(at(big, 0, 0)[3], 0);        // rounded corner: transparent
  EXPECT_EQ(at(big, 128, 20)[3], 255);   // the tile itself is opaque
}

// Memory that runs out making the icons, wherever it does (decoding the picture, or
// scaling it to one size or another), leaves the window without one and ends nothing.
TEST(WindowIcon, NoneWhenMemoryRunsOutMakingThem) {
  // Thread names on Linux fit in 16 bytes with the terminator; the name read here is handed to the
  // seam.
  char self[16] = {};
  ASSERT_EQ(pthread_getname_np(pthread_self(), self, sizeof self), 0);
  // Each pass gives the seam a different skip count. Every pass must see exactly one refusal and
  // get an empty list, never a partial one.
  for (const int skip : {0, 4, 12}) {
    SCOPED_TRACE(skip);
    std::vector<image::Rgba> icons;
    int refused = 0;
    {
      const test::RefusedNew seam(4096, self, 1, skip);
      EXPECT_NO_THROW(icons = window_icons());
      // The refusal count is read while the seam still exists; the checks below run after it is
      // gone.
      refused = seam.refused();
    }
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(icons.empty());
  }
  // A normal call afterwards still yields all six icons, so no failed pass leaves lasting state
  // behind.
  EXPECT_EQ(window_icons().size(), 6u);
}

}  // namespace
}  // namespace quorvane::shell
