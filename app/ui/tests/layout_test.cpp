/*
 * Checks the pure layout functions. timeline_height turns the timeline's open state and track
 * count into a height. frame_layout stacks the header, tabs and toolbar from the top and the
 * status bar from the bottom, then fits the optional side panels, timeline, central region and
 * canvas into what is left.
 */
#include "app/ui/layout.h"

#include <gtest/gtest.h>

namespace quorvane::ui {
namespace {

// Closed, the timeline is 40 high whatever the tracks. Open, it starts at 218 and grows 44 per
// track, so 3 tracks give 218 + 132 = 350, and growth stops at 5 tracks (438).
TEST(TimelineHeight, GrowsWithTheTracksUpToFive) {
  EXPECT_EQ(timeline_height(false, 3), 40.0f);
  EXPECT_EQ(timeline_height(true, 0), 218.0f);
  EXPECT_EQ(timeline_height(true, 3), 350.0f);
  EXPECT_EQ(timeline_height(true, 5), 438.0f);
  EXPECT_EQ(timeline_height(true, 7), 438.0f);
}

TEST(FrameLayout, StacksTheRegionsFromTheEdges) {
  struct Case {
    const char* name;
    LayoutInput in;
    FrameLayout want;
  };
  const Rect header{0, 0, 1360, 30};
  const Rect tabs{0, 30, 1360, 32};
  const Rect toolbar{0, 62, 1360, 44};
  const Rect status{0, 832, 1360, 28};
  // At 1360 x 860 the body runs from y 106 (30 + 32 + 44) down to the status bar at 832. Side
  // panels are 326 wide, the timeline ends 10 above the status bar, and the canvas sits 10 inside
  // the central region on the top, the bottom and any side with no panel. At 600 x 120 the status
  // bar stays at 106 with only 14 left, and every lower region has zero height.
  const Case cases[] = {
      {"both panels, open timeline",
       {1360, 860, true, true, 218.0f},
       {header, tabs, toolbar, status, Rect{0, 106, 326, 726}, Rect{1034, 106, 326, 726}, Rect{326, 604, 708, 218},
        Rect{326, 106, 708, 498}, Rect{326, 116, 708, 478}}},
      {"no left panel, closed timeline",
       {1360, 860, false, true, 40.0f},
       {header, tabs, toolbar, status, std::nullopt, Rect{1034, 106, 326, 726}, Rect{0, 782, 1034, 40},
        Rect{0, 106, 1034, 676}, Rect{10, 116, 1024, 656}}},
      {"no right panel, no timeline",
       {1360, 860, true, false, std::nullopt},
       {header, tabs, toolbar, status, Rect{0, 106, 326, 726}, std::nullopt, std::nullopt, Rect{326, 106, 1034, 726},
        Rect{326, 116, 1024, 706}}},
      {"no panels",
       {1360, 860, false, false, std::nullopt},
       {header, tabs, toolbar, status, std::nullopt, std::nullopt, std::nullopt, Rect{0, 106, 1360, 726},
        Rect{10, 116, 1340, 706}}},
      {"too small for everything",
       {600, 120, true, true, 218.0f},
       {Rect{0, 0, 600, 30}, Rect{0, 30, 600, 32}, Rect{0, 62, 600, 44}, Rect{0, 106, 600, 14},
        Rect{0, 106, 326, 0}, Rect{326, 106, 274, 0}, Rect{326, 106, 0, 0}, Rect{326, 106, 0, 0},
        Rect{326, 106, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameLayout got = frame_layout(c.in);
    EXPECT_EQ(got.header, c.want.header);
    EXPECT_EQ(got.tabs, c.want.tabs);
    EXPECT_EQ(got.toolbar, c.want.toolbar);
    EXPECT_EQ(got.status, c.want.status);
    EXPECT_EQ(got.left, c.want.left);
    EXPECT_EQ(got.right, c.want.right);
    EXPECT_EQ(got.timeline, c.want.timeline);
    EXPECT_EQ(got.central, c.want.central);
    EXPECT_EQ(got.canvas, c.want.canvas);
  }
}

}  // namespace
}  // namespace quorvane::ui
