/*
 * Tests the chip row, the chip grid and the segmented bar by drawing each in a full-screen window
 * and clicking at points computed from their layout. Each test checks what the widget reports and,
 * for the chip row, its size against the measured capitalised labels.
 */
#include "app/ui/widgets/bars.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/ui/tests/headless_fixture.h"
#include "app/ui/widgets/text.h"

namespace quorvane::widgets {
namespace {

using ui::full_screen;

using Bars = ui::GuiTest;

TEST_F(Bars, ChipRowReportsAnotherChipOnceAndTheSelectedChipNever) {
  const std::vector<std::string> views{"Halftone", "Tone", "Original"};
  std::vector<std::size_t> reports;
  const auto draw = [&] {
    full_screen([&] {
      // Chip 0 is the selected one; only clicks on other chips yield an index.
      if (const auto i = chip_row(ui_, palette(), views, 0, 80.0f, 28)) reports.push_back(*i);
    });
  };
  gui_->frame(draw);
  // chips of 80 start 1 in from the row's left edge
  gui_->click(ImVec2(1 + 80 + 40, 14), draw);
  EXPECT_EQ(reports, (std::vector<std::size_t>{1}));
  reports.clear();
  // The middle of the first, already selected chip, which reports nothing.
  gui_->click(ImVec2(1 + 40, 14), draw);
  EXPECT_TRUE(reports.empty());
}

TEST_F(Bars, ChipWidthsFollowTheirLabelsAndTheFontFollowsTheHeight) {
  // The label size steps from 10 to 11 points once the height reaches 28.
  EXPECT_EQ(chip_text_pt(26), 10.0f);
  EXPECT_EQ(chip_text_pt(27.9f), 10.0f);
  EXPECT_EQ(chip_text_pt(28), 11.0f);
  const std::vector<std::string> kinds{"Tile", "Mosaïque"};
  ImVec2 row;
  float labels = 0;
  gui_->frame([&] {
    full_screen([&] {
      chip_row(ui_, palette(), kinds, 5, std::nullopt, 26);
      row = ImGui::GetItemRectSize();
      for (const char* l : {"TILE", "MOSAÏQUE"})
        labels += text_galley(ui_, l, {Family::Mono, 10.0f}, 0, label_spacing).size.x;
    });
  });
  // The row is both labels, plus 24 points per chip, plus the 1 point inset at each edge.
  EXPECT_FLOAT_EQ(row.x, labels + 2 * 24 + 2);
  EXPECT_EQ(row.y, 26.0f);
}

TEST_F(Bars, ChipGridReportsEveryClickIncludingTheCurrentChip) {
  const std::vector<ComboOption> presets{{"fine", "Fine"}, {"wavy", "Wavy"}, {"hatch", "Hatch"}, {"burin", "Burin"}};
  std::vector<std::string> reports;
  ImVec2 size;
  const auto draw = [&] {
    full_screen([&] {
      if (auto v = chip_grid(ui_, palette(), presets, "fine")) reports.push_back(*v);
      size = ImGui::GetItemRectSize();
    });
  };
  gui_->frame(draw);
  // three chips of (400 - 8) / 3 to a line, 4 apart; the fourth starts the second line
  EXPECT_EQ(size.y, 24.0f + 4.0f + 24.0f);
  gui_->click(ImVec2(60, 12), draw);
  gui_->click(ImVec2(400 - 60, 12), draw);
  gui_->click(ImVec2(60, 28 + 12), draw);
  EXPECT_EQ(reports, (std::vector<std::string>{"fine", "hatch", "burin"}));
}

TEST_F(Bars, SegmentedBarSelectsTheClickedSegmentOnce) {
  const std::vector<ComboOption> tabs{{"pattern", "Pattern"}, {"effects", "Effects"}, {"presets", "Presets"}};
  std::string tab = "gone";  // matches no segment: none is selected
  int changes = 0;
  const auto draw = [&] { full_screen([&] { changes += segmented_bar(ui_, palette(), tabs, tab) ? 1 : 0; }); };
  gui_->frame(draw);
  // x 333 falls in the last of three equal segments across 400 points.
  gui_->click(ImVec2(400 * 5 / 6, 16), draw);
  EXPECT_EQ(tab, "presets");
  EXPECT_EQ(changes, 1);
  // A click on the segment already selected leaves the change count at 1.
  gui_->click(ImVec2(400 * 5 / 6, 16), draw);
  EXPECT_EQ(changes, 1);
  gui_->click(ImVec2(10, 16), draw);
  EXPECT_EQ(tab, "pattern");
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace quorvane::widgets
