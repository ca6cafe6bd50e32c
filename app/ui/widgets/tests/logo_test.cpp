#include "app/ui/widgets/logo.h"

#include <gtest/gtest.h>

namespace quorvane::widgets {
namespace {

TEST(Logo, CornerRadiusScalesWithTheMarkAndIsCapped) {
  EXPECT_EQ(logo_corner_radius(20), 4.0f);  // round(3.75)
  EXPECT_EQ(logo_corner_radius(64), 12.0f);
  EXPECT_EQ(logo_corner_radius(2000), 255.0f);
}

TEST(Logo, StrokesLandOnTheirGridPoints) {
  // On the 64 grid, offset by the square's corner.
  const ImVec2 grid[2][4] = {{{26.54f, 32.0f}, {32.0f, 32.0f}, {26.34f, 55.0f}, {20.55f, 55.0f}},
                             {{37.98f, 9.0f}, {43.45f, 9.0f}, {37.80f, 32.0f}, {32.0f, 32.0f}}};
  const auto strokes = logo_strokes(ImVec2(100, 200), 64);
  for (int q = 0; q < 2; ++q) {
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(strokes[q][i].x, 100 + grid[q][i].x, 0.01f) << q << " " << i;
      EXPECT_NEAR(strokes[q][i].y, 200 + grid[q][i].y, 0.01f) << q << " " << i;
    }
  }
  // the two parts meet at the middle of the mark, and scale with it
  EXPECT_NEAR(strokes[0][1].x, strokes[1][3].x, 1e-4f);
  const auto small = logo_strokes(ImVec2(0, 0), 20);
  EXPECT_NEAR(small[1][3].x, 10.0f, 0.01f);
  EXPECT_NEAR(small[1][3].y, 10.0f, 0.01f);
}

}  // namespace
}  // namespace quorvane::widgets
