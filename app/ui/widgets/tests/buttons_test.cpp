#include "app/ui/widgets/buttons.h"

#include <gtest/gtest.h>

#include "app/ui/tests/headless_fixture.h"
#include "app/ui/widgets/text.h"

namespace quorvane::widgets {
namespace {

using ui::full_screen;

using Buttons = ui::GuiTest;

TEST_F(Buttons, CardButtonsAreExactlyTheGivenWidthOrFitTheirLabel) {
  Response fixed, own, tall, base;
  float label = 0;
  gui_->frame([&] {
    full_screen([&] {
      fixed = card_button(ui_, palette(), "A rather long label for a button", false, true, 120, 30);
      own = card_button(ui_, palette(), "Export", true, true, 0, 26);
      tall = card_button(ui_, palette(), "Copy", false, true, 0, 40);
      base = button_base(ui_, palette(), "?", true);
      label = text_galley(ui_, "EXPORT", {Family::mono_bold, 11.0f}, 0, label_spacing).size.x;
    });
  });
  EXPECT_EQ(fixed.max.x - fixed.min.x, 120.0f);
  EXPECT_EQ(fixed.max.y - fixed.min.y, 30.0f);
  // the label in capitals and the theme's 12 pt padding on each side
  EXPECT_FLOAT_EQ(own.max.x - own.min.x, label + 24.0f);
  EXPECT_EQ(own.max.y - own.min.y, 26.0f);
  EXPECT_EQ(tall.max.y - tall.min.y, 40.0f);
  EXPECT_EQ(base.max.x - base.min.x, 30.0f);
  EXPECT_EQ(base.max.y - base.min.y, 30.0f);
}

TEST_F(Buttons, DisabledButtonsNeverReportAClick) {
  int enabled_clicks = 0, disabled_clicks = 0, icon_clicks = 0;
  const auto draw = [&] {
    full_screen([&] {
      enabled_clicks += card_button(ui_, palette(), "On", false, true, 100, 30).clicked;
      disabled_clicks += card_button(ui_, palette(), "Off", false, false, 100, 30).clicked;
      icon_clicks += icon_button_a(ui_, palette(), false).clicked;
    });
  };
  gui_->frame(draw);
  gui_->click(ImVec2(50, 15), draw);
  gui_->click(ImVec2(50, 30 + 4 + 15), draw);
  gui_->click(ImVec2(15, 2 * 34 + 15), draw);
  EXPECT_EQ(enabled_clicks, 1);
  EXPECT_EQ(disabled_clicks, 0);
  EXPECT_EQ(icon_clicks, 0);
}

}  // namespace
}  // namespace quorvane::widgets
