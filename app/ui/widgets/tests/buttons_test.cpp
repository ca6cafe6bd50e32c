/*
 * Checks card and base button sizes, checks that disabled buttons never report a click, and
 * samples the rendered pixels of the die button. The die test renders a 60 x 40 frame of its own.
 */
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
      // A label far wider than 120 points must be cut; it must not widen the button.
      fixed = card_button(ui_, palette(), "A rather long label for a button", false, true, 120, 30);
      own = card_button(ui_, palette(), "Export", true, true, 0, 26);
      tall = card_button(ui_, palette(), "Copy", false, true, 0, 40);
      base = button_base(ui_, palette(), "?", true);
      // MonoBold at 11 points, since primary card buttons draw their capitalised label in bold
      // monospace.
      label = text_galley(ui_, "EXPORT", {Family::MonoBold, 11.0f}, 0, label_spacing).size.x;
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
  // The buttons stack 30 high with 4 points between them, so y = 15, 49 and 83 hit the enabled
  // card, the disabled card and the icon button.
  gui_->click(ImVec2(50, 15), draw);
  gui_->click(ImVec2(50, 30 + 4 + 15), draw);
  gui_->click(ImVec2(15, 2 * 34 + 15), draw);
  EXPECT_EQ(enabled_clicks, 1);
  EXPECT_EQ(disabled_clicks, 0);
  EXPECT_EQ(icon_clicks, 0);
}

TEST(DieButton, FivePipsInASquareOnTheButtonsCentre) {
  ui::Headless::Options o;
  o.width = 60;
  o.height = 40;
  QUORVANE_RENDERING_GUI(h, o);
  const Ui ui{&h.fonts()};
  h.frame([&] { full_screen([&] { icon_button_die(ui, h.palette(), true); }); });
  // Readback pixels are compared as opaque RGBA, so alpha is fixed at 255.
  const auto px = [](shell::Color32 c) { return std::array<std::uint8_t, 4>{c.r, c.g, c.b, 255}; };
  const auto ink = px(h.palette()[shell::Text]);
  const auto fill = px(h.palette()[shell::Background]);
  // The 30 point button's centre is (15, 15): the square spans 8 to 22, the pips are
  // 2 points wide around 12, 15 and 18.
  struct Probe {
    float x, y;
    bool inked;
  };
  // Probes at .5 sample pixel centres. The first three sit on the square's outline and 9.5 just
  // inside it. The pips cover 11 to 13, 14 to 16 and 17 to 19, so 13.5 falls between pips and the
  // last two probes fall in gaps.
  for (const Probe& p : {Probe{8.5f, 15.5f, true}, Probe{21.5f, 15.5f, true}, Probe{15.5f, 8.5f, true},
                         Probe{9.5f, 15.5f, false}, Probe{11.5f, 11.5f, true}, Probe{18.5f, 11.5f, true},
                         Probe{14.5f, 14.5f, true}, Probe{15.5f, 15.5f, true}, Probe{11.5f, 18.5f, true},
                         Probe{18.5f, 18.5f, true}, Probe{13.5f, 11.5f, false}, Probe{15.5f, 12.5f, false},
                         Probe{12.5f, 15.5f, false}}) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    // Each probed pixel must match the ink or the background exactly; a blended edge at a probe
    // would fail.
    EXPECT_EQ(h.pixel(p.x, p.y), p.inked ? ink : fill);
  }
}

}  // namespace
}  // namespace quorvane::widgets
