/*
 * These tests cover the output-size helpers and the export card. The first two tests call pure
 * functions that turn a source size and scale into the pixels and centimetres shown, turn a typed
 * size back into a scale held to 1..400 %, and build the print summary. The ExportCard fixture
 * redraws export_section_ui on a layout-only GUI at every frame. It gathers the actions and the
 * marks flag of every frame, so a click that spans several frames is still recorded.
 */
#include "app/ui/output_cards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/tests/headless_fixture.h"
#include "app/ui/widgets/ui.h"

namespace quorvane::panels {
namespace {

using shell::AppAction;

TEST(OutputSize, FieldsShowTheScaledSourceAndEditsSetTheScale) {
  const struct {
    std::string name;
    float src, scale, dpi;
    float px, cm;  // shown
  } shown[] = {
      {"100 %", 1200.0f, 100.0f, 300.0f, 1200.0f, 10.2f},
      {"a quarter", 800.0f, 25.0f, 300.0f, 200.0f, 1.7f},
      {"300 px at 300 dpi: 2.54 cm shown to one decimal", 1200.0f, 25.0f, 300.0f, 300.0f, 2.5f},
      {"halves round away from zero", 3.0f, 50.0f, 300.0f, 2.0f, 0.0f},
      {"without an image the source counts as 1 x 1", 1.0f, 250.0f, 300.0f, 3.0f, 0.0f},
  };
  // SCOPED_TRACE puts the case name on any failure inside the loop.
  for (const auto& c : shown) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scaled_px(c.src, c.scale), c.px);
    EXPECT_FLOAT_EQ(scaled_cm(c.src, c.scale, c.dpi), c.cm);
  }
  // Example: 1.27 cm at 300 dpi is 1.27 / 2.54 × 300 = 150 px, and 150 / 1200 gives 12.5 %.
  const struct {
    std::string name;
    float typed, src, dpi;
    bool cm;
    float scale;
  } edits[] = {
      {"a quarter of the width", 300.0f, 1200.0f, 300.0f, false, 25.0f},
      {"more than 400 % is 400", 5000.0f, 1200.0f, 300.0f, false, 400.0f},
      {"less than 1 % is 1", 3.0f, 1200.0f, 300.0f, false, 1.0f},
      {"without an image, 100 v", 3.0f, 1.0f, 300.0f, false, 300.0f},
      {"1.27 cm at 300 dpi from 1200 px", 1.27f, 1200.0f, 300.0f, true, 12.5f},
      {"centimetres over 400 %", 500.0f, 1200.0f, 300.0f, true, 400.0f},
  };
  for (const auto& c : edits) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(c.cm ? scale_for_cm(c.typed, c.src, c.dpi) : scale_for_px(c.typed, c.src), c.scale);
  }
  // A typed 5000 px is held to 400 %, so the width field then shows 1200 × 4 = 4800 px.
  EXPECT_EQ(scaled_px(1200.0f, scale_for_px(5000.0f, 1200.0f)), 4800.0f);  // the width then shows 4 x W0
}

TEST(OutputSize, PrintSummaryUsesTheUnlimitedScaledSize) {
  const shell::I18n texts(shell::Lang::En);
  ImgParams img;
  // With the default params, 1200 px gives 10.2 cm, as at 300 dpi: 1200 / 300 × 2.54 ≈ 10.16. The
  // area is 0.96 Mpx, shown as 1.0.
  EXPECT_EQ(print_summary(texts, {1200.0f, 800.0f}, img), "Print 10.2 × 6.8 cm · 1.0 Mpx");
  img.scale = 400.0f;
  img.dpi = 600.0f;
  img.maxMpx = 2.0f;  // not applied
  // Example: 6000 × 4 = 24000 px at 600 dpi is 101.6 cm, and 24000 × 16000 is 384 Mpx, above the 2
  // Mpx limit.
  EXPECT_EQ(print_summary(texts, {6000.0f, 4000.0f}, img), "Print 101.6 × 67.7 cm · 384.0 Mpx");
  EXPECT_EQ(print_summary(texts, {}, ImgParams{}), "Print 0.0 × 0.0 cm · 0.0 Mpx");
}

// The export card alone on a layout-only GUI, its clicks collected.
class ExportCard : public ui::GuiTest {
 protected:
  // The closure is drawn by every frame that a click runs. The OR and the append keep what earlier
  // frames reported.
  std::function<void()> card(bool ready) {
    return [this, ready] {
      ui::full_screen([&] {
        ExportResponse r = export_section_ui(ui_, palette(), {&texts, &img, ready});
        marks_changed = marks_changed || r.marks_changed;
        actions.insert(actions.end(), r.actions.begin(), r.actions.end());
      });
    };
  }
  // The point lies at fraction fx across the item's width, at its vertical middle. A failed ASSERT
  // leaves only this helper.
  void click(std::string_view name, float fx, const std::function<void()>& draw) {
    const auto r = widgets::named_item(name);
    ASSERT_TRUE(r) << name;
    gui_->click(ImVec2(r->Min.x + (r->Max.x - r->Min.x) * fx, (r->Min.y + r->Max.y) * 0.5f), draw);
  }
  void click_every_button(const std::function<void()>& draw) {
    gui_->frame(draw);
    // The three points fall in the thirds of one row of buttons. The next test expects them to be
    // PNG plates, PDF and SVG.
    for (const float fx : {1.0f / 6.0f, 0.5f, 5.0f / 6.0f}) click("exportFiles", fx, draw);
    for (const float fx : {0.25f, 0.75f}) click("exportComposites", fx, draw);
    click("svgComposite", 0.5f, draw);
  }

  const shell::I18n texts{shell::Lang::En};
  ImgParams img;
  bool marks_changed = false;
  std::vector<AppAction> actions;
};

TEST_F(ExportCard, ButtonsNeedingARenderAreGreyedWithoutOneButTheCompositeSvg) {
  click_every_button(card(false));
  EXPECT_EQ(actions, (std::vector<AppAction>{AppAction::SaveSvgComposite{}}));
}

// The expected order follows the order of the clicks: three file buttons, two composite buttons,
// then the composite SVG.
TEST_F(ExportCard, EachButtonQueuesItsOneAction) {
  click_every_button(card(true));
  EXPECT_EQ(actions, (std::vector<AppAction>{AppAction::SavePlatesPng{}, AppAction::SavePdf{}, AppAction::SaveSvg{},
                                             AppAction::CopyComposite{}, AppAction::SaveCompositePng{},
                                             AppAction::SaveSvgComposite{}}));
  EXPECT_FALSE(marks_changed);
}

// Clicking svgSmooth is expected to leave the flag false and report no change. Clicking marks
// turns img.marks on and reports a change. Neither click queues an action.
TEST_F(ExportCard, MarksAskForAnUndoStepAndTheSvgOptionsForNothing) {
  const auto draw = card(true);
  gui_->frame(draw);
  click("svgSmooth", 0.5f, draw);
  EXPECT_FALSE(img.svgSmooth);
  EXPECT_FALSE(marks_changed);
  click("marks", 0.5f, draw);
  EXPECT_TRUE(img.marks);
  EXPECT_TRUE(marks_changed);
  EXPECT_TRUE(actions.empty());
}

}  // namespace
}  // namespace quorvane::panels
