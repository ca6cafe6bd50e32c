#include "core/slit_scan.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace quorvane_core::slit {
namespace {

// A ring of `count` frames of w x h pixels in which every byte of the frame m steps
// older than the newest holds m: the output's bytes read as the delay each pixel got.
FrameRing ring_of_ages(std::uint32_t w, std::uint32_t h, std::uint32_t count) {
  FrameRing ring;
  for (std::uint32_t i = 0; i < count; ++i)
    ring.push_back(Frame(std::size_t{w} * h * 3, static_cast<std::uint8_t>(count - 1 - i)));
  return ring;
}

// The delay the pixel at (x, y) of `out` got, checking its three bytes agree.
int delay_at(const Frame& out, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * w + x) * 3;
  EXPECT_EQ(out[at], out[at + 1]);
  EXPECT_EQ(out[at], out[at + 2]);
  return out[at];
}

TEST(SlitScan, EmptyAndSingleFrameRings) {
  EXPECT_TRUE(slit_scan_frame({}, 4, 3, 24, "v", false).empty());
  FrameRing one;
  one.push_back(Frame(4 * 3 * 3));
  for (std::size_t i = 0; i < one.back().size(); ++i) one.back()[i] = static_cast<std::uint8_t>(i);
  // the first frame of a job is saved unchanged
  EXPECT_EQ(slit_scan_frame(one, 4, 3, 24, "radial", true), one.back());
}

TEST(SlitScan, DelaysFollowTheDirection) {
  struct Pixel {
    std::uint32_t x, y;
    int delay;
  };
  struct Case {
    const char* name;
    std::uint32_t w, h, span, frames;
    const char* dir;
    bool invert;
    std::vector<Pixel> want;
  };
  const Case cases[] = {
      {"v: top row newest, bottom row span frames older",
       3, 100, 24, 25, "v", false,
       {{0, 0, 0}, {2, 99, 24}, {1, 50, 12}, {0, 33, 8} /* round(24 * 33 / 99) */, {0, 2, 0} /* 0.48 */,
        {0, 3, 1} /* 0.73 */}},
      {"v inverted: the bottom row is the newest", 3, 100, 24, 25, "v", true, {{0, 99, 0}, {0, 0, 24}}},
      {"an unknown direction behaves as v", 3, 100, 24, 25, "diagonal", false, {{0, 0, 0}, {2, 99, 24}}},
      {"h: left column newest", 9, 2, 8, 9, "h", false, {{0, 0, 0}, {8, 1, 8}, {4, 0, 4}, {1, 1, 1}}},
      {"h on a frame one pixel wide: x / 1 = 0", 1, 5, 8, 9, "h", false, {{0, 0, 0}, {0, 4, 0}}},
      {"radial: nothing at the centre, the span at the corner", 10, 8, 6, 7, "radial", false,
       {{5, 4, 0}, {0, 0, 6}}},
      {"radial inverted: the span at the centre", 10, 8, 6, 7, "radial", true, {{5, 4, 6}, {0, 0, 0}}},
      {"a ring shorter than the delay uses its oldest frame", 3, 100, 24, 5, "v", false,
       {{0, 99, 4}, {0, 50, 4}, {0, 10, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame out = slit_scan_frame(ring_of_ages(c.w, c.h, c.frames), c.w, c.h, c.span, c.dir, c.invert);
    ASSERT_EQ(out.size(), std::size_t{c.w} * c.h * 3);
    for (const Pixel& p : c.want) {
      SCOPED_TRACE(testing::Message() << "pixel " << p.x << "," << p.y);
      EXPECT_EQ(delay_at(out, c.w, p.x, p.y), p.delay);
    }
  }
}

TEST(SlitScan, VerticalDelayOfEveryRowIsTheRoundedShare) {
  const Frame out = slit_scan_frame(ring_of_ages(2, 100, 25), 2, 100, 24, "v", false);
  for (std::uint32_t y = 0; y < 100; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(delay_at(out, 2, 1, y), static_cast<int>(std::round(24.0f * static_cast<float>(y) / 99.0f)));
  }
}

TEST(SlitScan, LumaLagsDarkPixels) {
  // older frames hold 100 + their age; the newest has a white, a black, a mid-grey and
  // a pure red pixel
  const std::uint32_t span = 10;
  FrameRing ring;
  for (std::uint32_t age = span; age >= 1; --age) ring.push_back(Frame(4 * 3, static_cast<std::uint8_t>(100 + age)));
  ring.push_back(Frame{255, 255, 255, 0, 0, 0, 128, 128, 128, 255, 0, 0});
  const Frame out = slit_scan_frame(ring, 4, 1, span, "luma", false);
  EXPECT_EQ(out[0], 255);                    // white never lags
  EXPECT_EQ(out[3], 100 + span);             // black lags the whole span
  EXPECT_EQ(out[6], 100 + 5);                // 1 - 128 / 255 = 0.498: round(4.98) = 5
  EXPECT_EQ(out[9], 100 + 8);                // red: 1 - 0.2126 = 0.787, round(7.87) = 8
  const Frame inverted = slit_scan_frame(ring, 4, 1, span, "luma", true);
  EXPECT_EQ(inverted[0], 100 + span);        // inverted, white lags most
  EXPECT_EQ(inverted[3], 0);                 // and black is the newest
}

TEST(SlitScan, ShortFramesAreNeverRead) {
  FrameRing ring = ring_of_ages(3, 10, 4);
  ring.front().resize(5);  // the oldest frame (age 3) is cut short
  const Frame out = slit_scan_frame(ring, 3, 10, 3, "v", false);
  EXPECT_EQ(delay_at(out, 3, 0, 9), 0);  // its delay keeps the newest frame's value
  EXPECT_EQ(delay_at(out, 3, 0, 6), 2);
  FrameRing short_newest = ring_of_ages(3, 10, 4);
  short_newest.back().resize(7);
  EXPECT_EQ(slit_scan_frame(short_newest, 3, 10, 3, "v", false), short_newest.back());
}

TEST(SlitScan, SameResultForAnyThreadCount) {
  const std::uint32_t w = 257;
  const std::uint32_t h = 193;
  FrameRing ring;
  std::uint32_t state = 12345;
  for (int f = 0; f < 13; ++f) {
    Frame frame(std::size_t{w} * h * 3);
    for (std::uint8_t& b : frame) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(state >> 24);
    }
    ring.push_back(std::move(frame));
  }
  for (const char* dir : {"v", "h", "radial", "luma"}) {
    SCOPED_TRACE(dir);
    Frame one;
    Frame many;
    tbb::task_arena(1).execute([&] { one = slit_scan_frame(ring, w, h, 12, dir, false); });
    tbb::task_arena(8).execute([&] { many = slit_scan_frame(ring, w, h, 12, dir, false); });
    EXPECT_EQ(one, many);
    EXPECT_NE(one, ring.back());  // the effect did something
  }
}

TEST(SlitRing, SpanAndUpkeep) {
  struct Case {
    float setting;
    std::uint32_t want;
  };
  for (const Case& c : {Case{24.0f, 24}, Case{2.5f, 3}, Case{0.2f, 1}, Case{-5.0f, 1}, Case{240.4f, 240},
                        Case{1e9f, 240}, Case{NAN, 1}}) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(slit_span(c.setting), c.want);
  }
  EXPECT_EQ(ring_bytes(1920, 1080, 240), 241ull * 1920 * 1080 * 3);

  FrameRing ring;
  for (std::uint8_t i = 0; i < 6; ++i) push_frame(ring, Frame(6, i), 3);
  ASSERT_EQ(ring.size(), 4u);  // span + 1 frames
  EXPECT_EQ(ring.front()[0], 2);
  EXPECT_EQ(ring.back()[0], 5);
  push_frame(ring, Frame(9, 7), 3);  // a frame of another size starts the ring afresh
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring.back(), Frame(9, 7));
}

}  // namespace
}  // namespace quorvane_core::slit
