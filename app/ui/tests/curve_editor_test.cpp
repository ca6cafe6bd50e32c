/*
 * Tests the curve editor in two layers: the free geometry functions that map curve points to plot
 * coordinates and pick, drag, release, insert and reset points, then the whole widget driven frame
 * by frame on a headless GUI with a scripted pointer and button. The geometry cases share a 100 ×
 * 100 plot at the origin, so screen positions turn into curve values by dividing by 100. The
 * widget cases draw through one reusable callback that records the change report and the item
 * rectangle each frame. Every widget test begins with one plain frame, so that later pointer moves
 * and presses land on an already laid out plot.
 */
#include "app/ui/curve_editor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/ui/tests/headless_fixture.h"

namespace quorvane::curve {
namespace {

using Points = std::vector<Point>;

// A 100 x 100 plot at the origin: point (x, y) shows at (100 x, 100 - 100 y).
constexpr Box box{0.0f, 0.0f, 100.0f, 100.0f};

// The box reads as left, top, width, height, and the output grows upwards. For example, (0.25,
// 0.5) lands at x = 10 + 0.25 × 200 = 60 and y = 20 + 130 − 0.5 × 130 = 85, so output 0 sits on
// the bottom edge at y = 150.
TEST(CurveGeometry, PointsMapOntoThePlotWithTheOutputUpwards) {
  const Box b{10.0f, 20.0f, 200.0f, 130.0f};
  EXPECT_EQ(to_screen(b, {0.0f, 0.0f}).x, 10.0f);
  EXPECT_EQ(to_screen(b, {0.0f, 0.0f}).y, 150.0f);
  EXPECT_EQ(to_screen(b, {1.0f, 1.0f}).x, 210.0f);
  EXPECT_EQ(to_screen(b, {1.0f, 1.0f}).y, 20.0f);
  EXPECT_EQ(to_screen(b, {0.25f, 0.5f}).x, 60.0f);
  EXPECT_EQ(to_screen(b, {0.25f, 0.5f}).y, 85.0f);
}

TEST(CurveGeometry, ShortListsBecomeTheIdentity) {
  const struct {
    std::string name;
    Points points;
    bool reset;
  } cases[] = {
      {"empty", {}, true},
      {"one point", {{0.3f, 0.8f}}, true},
      {"two points", {{0.0f, 0.2f}, {1.0f, 0.9f}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Points p = c.points;
    // ensure_points returns true only when it replaced a list of fewer than two points with the
    // identity. A two point list is kept as it is even though it does not span 0 to 1 in output.
    EXPECT_EQ(ensure_points(p), c.reset);
    const Points identity{{0.0f, 0.0f}, {1.0f, 1.0f}};
    EXPECT_EQ(p, c.reset ? identity : c.points);
  }
}

// The distance test is strictly less than 10 points. (5, 95) is √50 ≈ 7.1 from (0, 100) and is
// held, while (10, 100) at exactly 10 is not. On a tie the lower index wins. (6, 100) is 6 from
// the first point and 4 from the second, so it holds index 1.
TEST(CurveGeometry, APressTakesTheNearestPointCloserThanTenPoints) {
  const Points ends{{0.0f, 0.0f}, {1.0f, 1.0f}};
  const Points close_pair{{0.0f, 0.0f}, {0.1f, 0.0f}, {1.0f, 1.0f}};  // at (0, 100) and (10, 100)
  const struct {
    std::string name;
    Points points;
    ImVec2 at;
    std::optional<std::size_t> held;
  } cases[] = {
      {"on the first point", ends, {0.0f, 100.0f}, 0},
      {"7 points from the first", ends, {5.0f, 95.0f}, 0},
      {"near the last", ends, {97.0f, 2.0f}, 1},
      {"exactly 10 points away", ends, {10.0f, 100.0f}, std::nullopt},
      {"12 points away", ends, {0.0f, 88.0f}, std::nullopt},
      {"the middle of the plot", ends, {50.0f, 50.0f}, std::nullopt},
      {"halfway between two: the lower index", close_pair, {5.0f, 100.0f}, 0},
      {"nearer the second", close_pair, {6.0f, 100.0f}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pick(c.points, box, c.at), c.held);
  }
}

// End points keep their input of 0 or 1 and take only the pointer's output. Every output is
// clamped to [0, 1], so (20, 140) gives −0.4 and is clamped to 0. An inner point's input stays
// 0.01 inside its neighbours, so (95, 50) on index 1 gives 0.95, which is clamped to 0.7 − 0.01 =
// 0.69.
TEST(CurveGeometry, DraggingKeepsTheEndsAtTheEdgesAndInnerPointsInsideTheirNeighbours) {
  const Points four{{0.0f, 0.0f}, {0.5f, 0.5f}, {0.7f, 0.7f}, {1.0f, 1.0f}};
  // Neighbours out of order (from a file): the interval is taken the right way round.
  const Points crossed{{0.0f, 0.0f}, {0.8f, 0.2f}, {0.5f, 0.5f}, {0.3f, 0.7f}, {1.0f, 1.0f}};
  // With crossed neighbours the two bounds, previous + 0.01 = 0.81 and next − 0.01 = 0.29, are put
  // in order as [0.29, 0.81], so the pointer's 0.9 is clamped to 0.81.
  const struct {
    std::string name;
    Points points;
    std::size_t index;
    ImVec2 at;
    Point moved;
  } cases[] = {
      {"the first point only moves up and down", four, 0, {50.0f, 30.0f}, {0.0f, 0.7f}},
      {"the last point stays at input 1", four, 3, {20.0f, 40.0f}, {1.0f, 0.6f}},
      {"the output is clamped below the plot", four, 3, {20.0f, 140.0f}, {1.0f, 0.0f}},
      {"the output is clamped above the plot", four, 1, {55.0f, -30.0f}, {0.55f, 1.0f}},
      {"an inner point follows the pointer", four, 1, {40.0f, 75.0f}, {0.4f, 0.25f}},
      {"far right: 0.01 before the next point", four, 1, {95.0f, 50.0f}, {0.69f, 0.5f}},
      {"far left: 0.01 after the previous point", four, 2, {-40.0f, 50.0f}, {0.51f, 0.5f}},
      {"crossed neighbours", crossed, 2, {90.0f, 50.0f}, {0.81f, 0.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Points p = c.points;
    EXPECT_TRUE(drag_to(p, c.index, box, c.at));
    EXPECT_NEAR(p[c.index][0], c.moved[0], 1e-6f);
    EXPECT_NEAR(p[c.index][1], c.moved[1], 1e-6f);
    // A drag moves only the held point. Every other point must be equal to its original.
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (i == c.index) continue;
      EXPECT_EQ(p[i], c.points[i]) << i;
    }
  }
  // Index 4 is past the end of a four point list, so drag_to reports false and leaves the list
  // untouched.
  Points p = four;
  EXPECT_FALSE(drag_to(p, 4, box, {50.0f, 50.0f}));  // an index the list no longer has
  EXPECT_EQ(p, four);
}

// An inner point goes when the release is more than 20 points above or below the plot. 125 is 25
// below and removes it, while 120, exactly 20 below, keeps it. Horizontal distance never counts,
// the two end points are never removed, and an index out of range reports false.
TEST(CurveGeometry, ReleasingFarAboveOrBelowRemovesOnlyInnerPoints) {
  const Points three{{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}};
  const struct {
    std::string name;
    std::size_t index;
    ImVec2 at;
    bool removed;
  } cases[] = {
      {"an inner point 25 below", 1, {50.0f, 125.0f}, true},
      {"an inner point 15 below", 1, {50.0f, 115.0f}, false},
      {"an inner point 20 below", 1, {50.0f, 120.0f}, false},
      {"an inner point 25 above", 1, {50.0f, -25.0f}, true},
      {"an inner point far to the side", 1, {400.0f, 50.0f}, false},
      {"the first point far below", 0, {0.0f, 300.0f}, false},
      {"the last point far below", 2, {100.0f, 300.0f}, false},
      {"an index the list does not have", 7, {50.0f, 300.0f}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Points p = three;
    EXPECT_EQ(release(p, c.index, box, c.at), c.removed);
    const Points ends{{0.0f, 0.0f}, {1.0f, 1.0f}};
    EXPECT_EQ(p, c.removed ? ends : three);
  }
}

// The new point takes its input from x clamped to [0, 1] and its output from y, and it goes in at
// index 1 at least. (100, 40) gives (1.0, 0.6), which goes before the last point even though that
// point's input is equal. (50, 20) gives (0.5, 0.8), which goes before 0.7 at index 2.
TEST(CurveGeometry, ADoubleClickInsertsBeforeTheFirstPointOfGreaterInput) {
  const Points ends{{0.0f, 0.0f}, {1.0f, 1.0f}};
  const Points four{{0.0f, 0.0f}, {0.3f, 0.3f}, {0.7f, 0.7f}, {1.0f, 1.0f}};
  const struct {
    std::string name;
    Points points;
    ImVec2 at;
    std::size_t index;
    Point added;
  } cases[] = {
      {"the far right: before the last point", ends, {100.0f, 40.0f}, 1, {1.0f, 0.6f}},
      {"beyond the right edge", ends, {130.0f, 40.0f}, 1, {1.0f, 0.6f}},
      {"between two inner points", four, {50.0f, 20.0f}, 2, {0.5f, 0.8f}},
      {"the left edge: never before the first", four, {0.0f, 90.0f}, 1, {0.0f, 0.1f}},
      {"beyond the left edge", four, {-20.0f, 90.0f}, 1, {0.0f, 0.1f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Points p = c.points;
    EXPECT_EQ(insert_at(p, box, c.at), c.index);
    ASSERT_EQ(p.size(), c.points.size() + 1);
    EXPECT_NEAR(p[c.index][0], c.added[0], 1e-6f);
    EXPECT_NEAR(p[c.index][1], c.added[1], 1e-6f);
    EXPECT_EQ(p.front(), c.points.front());
  }
}

// The editor on a layout-only GUI: a 130 point plot at the top-left corner of the screen.
class CurveEditor : public ui::GuiTest {
 protected:
  // The returned callback is reused for every frame. Each run overwrites changed and the item
  // rectangle, so each value reflects only the latest frame.
  std::function<void()> editor() {
    return [this] {
      ui::full_screen([&] {
        changed = curve_editor(ui_, palette(), points, 130.0f);
        rect_min = ImGui::GetItemRectMin();
        rect_max = ImGui::GetItemRectMax();
      });
    };
  }
  // Maps a curve point to the screen with the measured width and the 130 point height, relying on
  // full_screen to put the plot at the origin. At 290 wide, (0.5, 0.5) lands at (145, 65).
  ImVec2 at(Point p) const { return to_screen({0.0f, 0.0f, rect_max.x - rect_min.x, 130.0f}, p); }

  Points points{{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}};
  bool changed = false;
  ImVec2 rect_min, rect_max;
};

// On the default headless screen the width is capped at 290 points. Inside a 200 point child
// window the plot takes the full 200, and its height stays 130.
TEST_F(CurveEditor, IsAsWideAsTheRoomUpTo290Points) {
  const auto draw = editor();
  gui_->frame(draw);
  EXPECT_EQ(rect_max.x - rect_min.x, 290.0f);
  EXPECT_EQ(rect_max.y - rect_min.y, 130.0f);
  EXPECT_FALSE(changed);
  float narrow = 0.0f;
  gui_->frame([&] {
    ui::full_screen([&] {
      ImGui::BeginChild("narrow", ImVec2(200.0f, 200.0f));
      (void)curve_editor(ui_, palette(), points, 130.0f);
      narrow = ImGui::GetItemRectSize().x;
      ImGui::EndChild();
    });
  });
  EXPECT_EQ(narrow, 200.0f);
}

TEST_F(CurveEditor, AnEmptyCurveIsResetAndReportedOnFirstDisplay) {
  points.clear();
  const auto draw = editor();
  gui_->frame(draw);
  EXPECT_TRUE(changed);
  // The first frame replaces the empty list with the identity and reports it. The second frame
  // finds nothing to fix and reports no change.
  EXPECT_EQ(points, (Points{{0.0f, 0.0f}, {1.0f, 1.0f}}));
  gui_->frame(draw);
  EXPECT_FALSE(changed);
}

// The pointer first hovers over the middle point at (145, 65), and pressing there already reports
// a change. While the button is held, every frame reports, including a frame where the pointer
// does not move. At (200, 30) the point becomes (200 / 290, (130 − 30) / 130). Releasing inside
// the plot reports nothing and keeps all three points.
TEST_F(CurveEditor, AHeldPointFollowsThePointerAndReportsEveryFrameUntilReleased) {
  const auto draw = editor();
  gui_->frame(draw);
  gui_->input.mouse = at({0.5f, 0.5f});
  gui_->frame(draw);
  gui_->input.buttons[0] = true;
  gui_->frame(draw);
  EXPECT_TRUE(changed);
  std::vector<bool> reports;
  for (const ImVec2 to : {ImVec2(160.0f, 40.0f), ImVec2(200.0f, 30.0f), ImVec2(200.0f, 30.0f)}) {
    gui_->input.mouse = to;
    gui_->frame(draw);
    reports.push_back(changed);
  }
  EXPECT_EQ(reports, (std::vector<bool>{true, true, true}));  // held still in the last frame too
  EXPECT_NEAR(points[1][0], 200.0f / 290.0f, 1e-6f);
  EXPECT_NEAR(points[1][1], 100.0f / 130.0f, 1e-6f);
  gui_->input.buttons[0] = false;
  gui_->frame(draw);
  EXPECT_FALSE(changed);
  EXPECT_EQ(points.size(), 3u);
  gui_->frame(draw);
  EXPECT_FALSE(changed);
}

TEST_F(CurveEditor, ReleasingBelowThePlotRemovesOrKeepsAnInnerPoint) {
  const struct {
    std::string name;
    float below;
    std::size_t left;
  } cases[] = {{"25 points below", 25.0f, 2}, {"15 points below", 15.0f, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    points = {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}};
    const auto draw = editor();
    // Long enough after the last press for the next not to make a double click.
    for (int i = 0; i < 40; ++i) gui_->frame(draw);
    gui_->input.mouse = at({0.5f, 0.5f});
    gui_->frame(draw);
    gui_->input.buttons[0] = true;
    gui_->frame(draw);
    // The drag ends 25 or 15 points below the 130 point plot, on either side of the 20 point
    // removal distance used by release.
    gui_->input.mouse = ImVec2(145.0f, 130.0f + c.below);
    gui_->frame(draw);
    gui_->input.buttons[0] = false;
    gui_->frame(draw);
    ASSERT_EQ(points.size(), c.left);
    if (c.left == 3) {
      // A point kept below the plot has its output clamped to 0 while it is dragged.
      EXPECT_EQ(points[1][1], 0.0f);  // kept, at the bottom
    }
  }
}

TEST_F(CurveEditor, APressFarFromEveryPointHoldsNothing) {
  const auto draw = editor();
  gui_->frame(draw);
  gui_->input.mouse = ImVec2(145.0f, 20.0f);  // above the middle point, far from all
  gui_->frame(draw);
  gui_->input.buttons[0] = true;
  gui_->frame(draw);
  // The press at (145, 20) is 45 points above the middle point at (145, 65), so no point is held,
  // and moving the pointer afterwards changes nothing.
  gui_->input.mouse = ImVec2(60.0f, 100.0f);
  gui_->frame(draw);
  EXPECT_FALSE(changed);
  gui_->input.buttons[0] = false;
  gui_->frame(draw);
  EXPECT_EQ(points, (Points{{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}}));
}

TEST_F(CurveEditor, ADoubleClickAddsAPointWhereItIs) {
  const auto draw = editor();
  gui_->frame(draw);
  bool reported = false;
  // The toolkit floors pointer positions to whole points.
  gui_->double_click(ImVec2(87.0f, 39.0f), [&] {
    draw();
    reported = reported || changed;
  });
  EXPECT_TRUE(reported);
  ASSERT_EQ(points.size(), 4u);
  // On the 290 × 130 plot, (87, 39) gives input 87 / 290 = 0.3 and output (130 − 39) / 130 = 0.7.
  // The new point goes in at index 1, before the middle point at 0.5.
  EXPECT_NEAR(points[1][0], 0.3f, 1e-6f);
  EXPECT_NEAR(points[1][1], 0.7f, 1e-6f);
}

}  // namespace
}  // namespace quorvane::curve
