/*
 * These tests cover the panel helpers. The first four tests call pure functions: animation track
 * ends, adding and removing tracks, mode labels and column widths. The tests on the PanelHelpers
 * fixture draw a widget inside full_screen, and the fixed click coordinates imply a content width
 * of 400 points. Each draw lambda is rerun by every frame a click or key needs, and it adds
 * results into captured locals.
 */
#include "app/ui/panels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/tests/headless_fixture.h"
#include "app/ui/widgets/ui.h"

namespace quorvane::panels {
namespace {

using ui::full_screen;

// The end moves up by a quarter of the range unless that passes max. Example: 0.9 + 0.25 > 1, so
// the end is 0.65. For 0.29 in 0.25..0.3, the quarter is 0.0125, and 0.3025 > 0.3 gives 0.2775.
TEST(AnimateMarker, TrackEndsAQuarterOfTheRangeAway) {
  struct Case {
    float v, min, max, end;
  };
  const Case cases[] = {
      {0.5f, 0, 1, 0.75f},  {0.9f, 0, 1, 0.65f},  {1.0f, 0, 1, 0.75f},  // at max: downward
      {0.0f, 0, 1, 0.25f},  {0.75f, 0, 1, 1.0f},                         // exactly max is allowed
      {10, 0, 10, 7.5f},    {-5, -10, 10, 0.0f},  {0.29f, 0.25f, 0.3f, 0.2775f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(animation_end(c.v, c.min, c.max), c.end) << c.v;
}

TEST(AnimateMarker, AClickRemovesEveryTrackOfTheRowElseAddsOne) {
  std::vector<AnimTrack> tracks{{"slice_amp", "Amount", 0, 1}, {"kaleido_n", "Segments", 4, 8},
                                {"slice_amp", "Amount", 0.2f, 0.4f}, {"cell_shift_x", "Shift", 0, 1}};
  // Both "slice_amp" tracks go, whatever their ends, and the two other tracks keep their order.
  toggle_animation(tracks, "slice_amp", "Amount", 0.5f, 0, 1);
  EXPECT_EQ(tracks, (std::vector<AnimTrack>{{"kaleido_n", "Segments", 4, 8}, {"cell_shift_x", "Shift", 0, 1}}));
  // an exact comparison: "cell_shift" is not "cell_shift_x"
  EXPECT_FALSE(is_animated(tracks, "cell_shift"));
  // The new track starts at the row's value 0.9 and ends at 0.65, as in the cases above.
  toggle_animation(tracks, "cell_shift", "Shift", 0.9f, 0, 1);
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks.back(), (AnimTrack{"cell_shift", "Shift", 0.9f, 0.65f}));
}

TEST(ModeLabel, ShortLabelsWithRdForAnythingElse) {
  // The match is exact and case-sensitive: "AM" and the empty mode both fall back to "RD".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"am", "AM"},     {"ln", "Lines"},  {"bc", "Rocker"}, {"fl", "Flow"}, {"sp", "Spiral"}, {"bn", "Blue"},
      {"ed", "ED"},     {"cu", "Custom"}, {"rd", "RD"},     {"", "RD"},     {"RD", "RD"},     {"AM", "RD"},
      {"xyz", "RD"},
  };
  for (const auto& [mode, label] : cases) EXPECT_EQ(mode_label(mode), label) << mode;
}

// The width is 280 with a 6 gap. Two equal parts are (280 − 6) / 2 = 137, and three are (280 − 12)
// / 3 ≈ 89.33. A label wider than its equal part breaks the row into lines.
TEST(ColumnWidths, EqualPartsWhenEveryLabelFitsElseFullLinesInOrder) {
  struct Case {
    const char* name;
    std::vector<float> needed;
    std::vector<float> want;
  };
  const Case cases[] = {
      {"every label fits its part", {50, 130}, {137, 137}},
      {"one button takes the width", {400}, {280}},
      {"two that do not fit side by side each take a line", {150, 200}, {280, 280}},
      // 60 + 6 + 180 fit on one line, unequal, sharing the 34 left; the last two in halves
      {"lines of what fits, filled", {60, 180, 50, 50}, {77, 197, 137, 137}},
      {"a line of three equal parts", {80, 80, 80, 150}, {89.333336f, 89.333336f, 89.333336f, 280}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> got = column_widths(c.needed, 280.0f, 6.0f);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.want[i]) << i;
  }
}

using PanelHelpers = ui::GuiTest;

TEST_F(PanelHelpers, MarkerAddsThenRemovesTheRowsTrack) {
  std::vector<AnimTrack> tracks{{"kaleido_n", "Segments", 4, 8}};
  const shell::I18n texts(shell::Lang::En);
  float amount = 0.9f;
  int changes = 0;
  const auto draw = [&] {
    full_screen([&] {
      changes += param_row(ui_, palette(), texts, tracks, "slice_amp", "Amount", amount, 0, 1, 0.01, "", 0.5f) ? 1 : 0;
    });
  };
  gui_->frame(draw);
  // Setting up the tracks here counts as a change, so changes becomes 1 while amount keeps its
  // value.
  gui_->click(ImVec2(7, 17), draw);  // the 14 x 34 marker at the row's left
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[1], (AnimTrack{"slice_amp", "Amount", 0.9f, 0.65f}));
  EXPECT_EQ(changes, 1);
  gui_->click(ImVec2(7, 17), draw);
  EXPECT_EQ(tracks, (std::vector<AnimTrack>{{"kaleido_n", "Segments", 4, 8}}));
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(amount, 0.9f);

  // the slider beside the marker still works, and its default is always offered
  gui_->input.mouse = ImVec2(200, 26);
  gui_->input.wheel_y = -1.0f;
  gui_->frame(draw);
  EXPECT_FLOAT_EQ(amount, 0.89f);
  // A double click on the slider resets amount to the default, the last argument 0.5. That counts
  // as the fourth change.
  gui_->double_click(ImVec2(200, 9), draw);
  EXPECT_EQ(amount, 0.5f);
  EXPECT_EQ(changes, 4);
}

TEST_F(PanelHelpers, ColumnsShareTheWidthAndReportTheirIndex) {
  std::vector<ImVec2> sizes;
  std::vector<std::size_t> clicks;
  std::vector<ColumnButton> entries{{"Only", false, true}};
  const auto draw = [&] {
    full_screen([&] {
      if (const auto i = columns_row(ui_, palette(), entries, 24)) clicks.push_back(*i);
      sizes.push_back(ImGui::GetItemRectSize());
    });
  };
  gui_->frame(draw);
  // A single entry takes the whole 400-point width at the given height of 24.
  EXPECT_EQ(sizes.back().x, 400.0f);
  EXPECT_EQ(sizes.back().y, 24.0f);

  entries = {{"Generate", true, true}, {"Seed", false, true}, {"Save", false, false}};
  gui_->frame(draw);
  // Three entries share 400 minus two 6-point gaps, so each is about 129.33 wide.
  EXPECT_FLOAT_EQ(sizes.back().x, (400.0f - 12.0f) / 3.0f);
  const float step = (400.0f - 12.0f) / 3.0f + 6.0f;
  // step is one column plus its gap, so x = step + 20 falls inside the second column. Index 1 is
  // the only click recorded, because the third entry's last flag is false.
  gui_->click(ImVec2(step + 20, 12), draw);
  gui_->click(ImVec2(2 * step + 20, 12), draw);  // disabled
  EXPECT_EQ(clicks, (std::vector<std::size_t>{1}));
}

TEST_F(PanelHelpers, TextFieldHasItsSizeAndReportsTheEndOfEditing) {
  std::string name;
  TextFieldResponse last;
  bool lost = false;
  ImVec2 size;
  const auto draw = [&] {
    full_screen([&] {
      last = text_field(ui_, palette(), name, "Name", 180, name_limit);
      // lost is ORed because the frame that ends editing may differ from the frame that is
      // checked.
      lost = lost || last.lost_focus;
      size = ImGui::GetItemRectSize();
    });
  };
  gui_->frame(draw);
  EXPECT_EQ(size.x, 180.0f);
  EXPECT_EQ(size.y, 28.0f);
  // The click at the middle of the 180 × 28 field gives it the keyboard, so the next frame's text
  // goes into the field.
  gui_->click(ImVec2(90, 14), draw);
  gui_->input.text = "Kraft";
  gui_->frame(draw);
  EXPECT_TRUE(last.changed);
  EXPECT_TRUE(last.active);
  gui_->input.keys = {ImGuiKey_Enter};
  gui_->frame(draw);
  EXPECT_EQ(name, "Kraft");
  EXPECT_TRUE(lost);
}

// A text field holds no more than its limit: typing stops there, whole characters
// only, and a text longer already is shown and stored cut once edited.
TEST_F(PanelHelpers, TextFieldHoldsNoMoreThanItsLimit) {
  struct Case {
    const char* what;
    std::string start;
    std::string typed;  // empty: Backspace
    std::string want;
  };
  // The limit of 8 is counted in bytes without splitting a character. Five two-byte é need 10
  // bytes, so 4 are kept, which is 8 bytes.
  const Case cases[] = {
      {"typed past the limit", "", "Kraft paper", "Kraft pa"},
      {"two-byte characters", "", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
      {"a longer text edited", "Newsprint grey", "", "Newspri"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.start;
    const auto draw = [&] { full_screen([&] { text_field(ui_, palette(), text, "", 180, 8); }); };
    gui_->frame(draw);
    gui_->click(ImVec2(90, 14), draw);
    // End puts the caret after the text. An empty key set on the next frame releases the key
    // before typing.
    gui_->input.keys = {ImGuiKey_End};
    gui_->frame(draw);
    gui_->input.keys = {};
    gui_->frame(draw);
    if (c.typed.empty()) gui_->input.keys = {ImGuiKey_Backspace};
    gui_->input.text = c.typed;
    gui_->frame(draw);
    gui_->input.keys = {};
    gui_->frame(draw);
    // Enter ends editing, and only then does the test read the stored text.
    gui_->input.keys = {ImGuiKey_Enter};
    gui_->frame(draw);
    gui_->input.keys = {};
    EXPECT_EQ(text, c.want);
  }
}

TEST_F(PanelHelpers, SectionsFollowTheFrameConvention) {
  float first_top = 0, content_bottom = 0, after = 0, next_top = 0;
  gui_->frame([&] {
    full_screen([&] {
      const float start = ImGui::GetCursorScreenPos().y;
      section_begin(ui_, palette(), "");
      first_top = ImGui::GetCursorScreenPos().y - start;
      ImGui::Dummy(ImVec2(50, 20));
      content_bottom = ImGui::GetItemRectMax().y;
      section_end(palette());
      after = ImGui::GetCursorScreenPos().y;
      section_begin(ui_, palette(), "Inks");
      next_top = ImGui::GetCursorScreenPos().y;
    });
  });
  // An untitled section puts its content 8 below where it starts.
  EXPECT_EQ(first_top, 8.0f);
  // a 1 pt line 12 below the content, then a 1 pt advance
  EXPECT_EQ(after, content_bottom + 12.0f + 1.0f);
  // the next section's title row (10.5 pt) and the spacing below it, kept on whole
  // points by the layout, and 4 more
  EXPECT_EQ(next_top, after + 8.0f + 14.0f + 4.0f);
}

TEST_F(PanelHelpers, ACombosPopUpListsItsEntriesAndAChoiceWritesTheValue) {
  const std::vector<ComboOption> papers{{"#FFFFFF", "Blanc"}, {"#C8A878", "Kraft"}, {"#141414", "Noir"}};
  std::string paper = "#FFFFFF";
  std::string mode = "k";
  int changes = 0;
  const auto draw = [&] {
    full_screen([&] {
      // Two combos without a label in one scope: their names tell them apart.
      changes += named_combo(ui_, palette(), "paper", "", papers, paper) ? 1 : 0;
      changes += named_combo(ui_, palette(), "mode", "", {{{"k", "One"}, {"cmyk", "Four"}}}, mode) ? 1 : 0;
    });
  };
  gui_->frame(draw);
  const auto face = widgets::named_item("paper");
  ASSERT_TRUE(face);
  // The face of a named combo is 28 high.
  EXPECT_EQ(face->GetHeight(), 28.0f);
  gui_->click(face->GetCenter(), draw);
  // The list opened by the click places its entries only in the following frame, so the named
  // items are found after that frame.
  gui_->frame(draw);  // the open pop-up draws its entries in their places
  // Only the combo that was clicked has its list open, so the other combo's "cmyk" entry is not
  // drawn.
  ASSERT_FALSE(widgets::named_item("option:cmyk"));
  const auto kraft = widgets::named_item("option:#C8A878");
  ASSERT_TRUE(kraft);
  gui_->click(kraft->GetCenter(), draw);
  EXPECT_EQ(paper, "#C8A878");
  EXPECT_EQ(mode, "k");
  EXPECT_EQ(changes, 1);
  // Choosing the current entry changes nothing.
  gui_->click(face->GetCenter(), draw);
  gui_->frame(draw);
  gui_->click(widgets::named_item("option:#C8A878")->GetCenter(), draw);
  EXPECT_EQ(changes, 1);
}

TEST_F(PanelHelpers, ANamedComboIsNamedByItsFaceWhereverItsLabelStands) {
  const std::vector<ComboOption> short_entries{{"a", "One"}, {"b", "Two"}};
  const std::vector<ComboOption> long_entries{{"a", "An entry far too long to stand beside a label in 400 points"},
                                              {"b", "Two"}};
  std::string beside = "a";
  std::string above = "a";
  float above_row = 0.0f;
  const auto draw = [&] {
    full_screen([&] {
      (void)named_combo(ui_, palette(), "beside", "Separation", short_entries, beside);
      above_row = ImGui::GetCursorScreenPos().y;
      (void)named_combo(ui_, palette(), "above", "Separation", long_entries, above);
    });
  };
  gui_->frame(draw);
  const auto b = widgets::named_item("beside");
  const auto a = widgets::named_item("above");
  ASSERT_TRUE(b && a);
  // Beside: the label holds the left of the row, the face the rest.
  EXPECT_EQ(b->Min.y, 0.0f);
  EXPECT_GT(b->Min.x, 30.0f);
  // The label is short enough to stand beside the face, so the face runs on to the right edge at
  // 400.
  EXPECT_EQ(b->Max.x, 400.0f);
  EXPECT_EQ(b->GetHeight(), 28.0f);
  // Above: the face starts below the label's line and takes the whole width.
  EXPECT_GT(a->Min.y, above_row + 12.0f);
  EXPECT_EQ(a->Min.x, 0.0f);
  EXPECT_EQ(a->Max.x, 400.0f);
  EXPECT_EQ(a->GetHeight(), 28.0f);
  // The middle of either box opens its list.
  for (const auto& [name, value] : {std::pair{"above", &above}, std::pair{"beside", &beside}}) {
    SCOPED_TRACE(name);
    gui_->click(widgets::named_item(name)->GetCenter(), draw);
    gui_->frame(draw);
    const auto entry = widgets::named_item("option:b");
    ASSERT_TRUE(entry);
    gui_->click(entry->GetCenter(), draw);
    EXPECT_EQ(*value, "b");
  }
}

TEST_F(PanelHelpers, EqualColumnsShareTheWidthAndEachSeesItsOwn) {
  std::vector<float> widths, lefts;
  gui_->frame([&] {
    full_screen([&] {
      equal_columns(2, 6.0f, [&](std::size_t) {
        widths.push_back(ImGui::GetContentRegionAvail().x);
        lefts.push_back(ImGui::GetCursorScreenPos().x);
        ImGui::Dummy(ImVec2(10.0f, 20.0f));
      });
    });
  });
  ASSERT_EQ(widths.size(), 2u);
  // Two columns with a 6 gap are (400 − 6) / 2 = 197 wide each, and the second starts at 197 + 6 =
  // 203.
  EXPECT_NEAR(widths[0], 197.0f, 1.0f);
  EXPECT_NEAR(widths[1], 197.0f, 1.0f);
  EXPECT_NEAR(lefts[1] - lefts[0], 203.0f, 1.0f);
}

}  // namespace
}  // namespace quorvane::panels
