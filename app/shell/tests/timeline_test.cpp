#include "app/shell/timeline.h"

#include <gtest/gtest.h>

namespace quorvane::shell {
namespace {

using namespace std::chrono_literals;

TEST(Playback, PositionWrapsOverTheDuration) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    float duration_s;
    float want;
  };
  const Case cases[] = {
      {0ms, 3.0f, 0.0f},     {750ms, 3.0f, 0.25f}, {3750ms, 3.0f, 0.25f},
      {250ms, 0.0f, 0.5f},   // no duration plays with a 0.1 s period
      {50ms, -4.0f, 0.5f},   {-2s, 3.0f, 0.0f},    // a clock that went backwards counts as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.elapsed.count() << " ns over " << c.duration_s << " s");
    EXPECT_NEAR(playback_position(c.elapsed, c.duration_s), c.want, 1e-5f);
  }
}

TEST(Playback, HoldKeepsThePhaseAtItsEnds) {
  struct Case {
    float pos;
    bool pingpong;
    float hold;
    float want;
  };
  const Case cases[] = {
      // half the period held: the first quarter at 0, the last at 1
      {0.0f, false, 0.5f, 0.0f},  {0.24f, false, 0.5f, 0.0f}, {0.5f, false, 0.5f, 0.5f},
      {0.76f, false, 0.5f, 1.0f}, {0.99f, false, 0.5f, 1.0f},
      // ping-pong runs up and back down
      {0.25f, true, 0.0f, 0.5f},  {0.5f, true, 0.0f, 1.0f},   {0.75f, true, 0.0f, 0.5f},
      // the hold is limited to 0.8 and to no less than nothing
      {0.05f, false, 2.0f, 0.0f}, {0.5f, false, 2.0f, 0.5f},  {0.3f, false, -1.0f, 0.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pos " << c.pos << " pingpong " << c.pingpong << " hold " << c.hold);
    EXPECT_NEAR(timeline_phase(c.pos, c.pingpong, c.hold), c.want, 1e-6f);
  }
}

}  // namespace
}  // namespace quorvane::shell
