/*
 * Tests the document tab strip on a headless GUI. The tests check tab widths, where clicks land
 * (select, close and the "+" button), how a held press follows its document when the list shrinks,
 * and, on a rendering GUI, which theme colours the strip paints. The fixture's draw callback
 * appends every click that doc_tabs returns to one list, so each test compares the whole sequence
 * of clicks at the end. Tab positions come from tab_width, so the expected hit points follow the
 * measured text widths.
 */
#include "app/ui/doc_tabs.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/ui/tests/headless_fixture.h"
#include "app/ui/widgets/text.h"

namespace quorvane::ui {
namespace {

using Kind = TabClick::Kind;

// Vertical centre of the strip, which is used as the click height so that clicks fall inside a tab
// rather than on its edges.
constexpr float strip_mid = tab_height / 2.0f;

class TabStrip : public GuiTest {
 protected:
  // Draws the strip of `docs` with `active` highlighted and collects its clicks.
  std::function<void()> strip(const std::vector<TabDoc>& docs, std::size_t active) {
    // Captures docs by reference, so the vector must outlive every frame drawn with the callback.
    // Clicks accumulate across frames and are never cleared.
    return [this, &docs, active] {
      full_screen([&] {
        const std::vector<TabClick> c = doc_tabs(ui_, palette(), docs, active);
        clicks.insert(clicks.end(), c.begin(), c.end());
      });
    };
  }
  // Measures the name in the same monospace family and point size that the tabs use, so the width
  // expectations below depend only on padding.
  float name_width(std::string_view name) const {
    return widgets::text_galley(ui_, name, {shell::Family::Mono, tab_font_pt}, 0, 0.0f).size.x;
  }
  std::vector<TabClick> clicks;
};

TEST_F(TabStrip, TabsAreTheirNameWideWithRoomForTheCrossOnlyWhenSeveralAreOpen) {
  // With exactly one open document a tab is its name plus 24 points. For any other count, zero
  // included, it gets 18 more points of room for the close cross.
  EXPECT_FLOAT_EQ(tab_width(ui_, "demo.png", 1), name_width("demo.png") + 24.0f);
  EXPECT_FLOAT_EQ(tab_width(ui_, "demo.png", 2), name_width("demo.png") + 42.0f);
  EXPECT_FLOAT_EQ(tab_width(ui_, "demo.png", 0), name_width("demo.png") + 42.0f);

  // The tab edges are where the clicks change tab.
  const std::vector<TabDoc> docs{{"alpha.png", 11}, {"b", 12}};
  const float w0 = tab_width(ui_, "alpha.png", 2);
  const auto draw = strip(docs, 0);
  gui_->frame(draw);
  // One point either side of the first tab's right edge, the clicks select tab 0 and then tab 1.
  gui_->click(ImVec2(w0 - 1.0f, strip_mid), draw);
  gui_->click(ImVec2(w0 + 1.0f, strip_mid), draw);
  EXPECT_EQ(clicks, (std::vector<TabClick>{{Kind::Select, 0}, {Kind::Select, 1}}));
}

TEST_F(TabStrip, CrossClosesWithoutSelectingAndPlusAsksToOpen) {
  const std::vector<TabDoc> docs{{"one.png", 3}, {"two.png", 4}, {"three.png", 5}};
  const float w0 = tab_width(ui_, "one.png", 3);
  const float w1 = tab_width(ui_, "two.png", 3);
  const float w2 = tab_width(ui_, "three.png", 3);
  const auto draw = strip(docs, 2);
  gui_->frame(draw);
  // The cross is centred 14 points left of its tab's right edge. A point 6 right and 6 below that
  // centre still closes, while 4 points from the edge selects. Closing, even the active tab,
  // reports no Select. The "+" button 18 points past the last tab reports Open with index 0.
  gui_->click(ImVec2(w0 + w1 + w2 - 14.0f, strip_mid), draw);  // the cross of tab 2, the active one
  gui_->click(ImVec2(w0 + w1 - 14.0f + 6.0f, strip_mid + 6.0f), draw);  // a corner of tab 1's cross
  gui_->click(ImVec2(w0 + w1 + w2 - 4.0f, strip_mid), draw);  // tab 2, right of its cross
  gui_->click(ImVec2(w0 + w1 + w2 + 18.0f, strip_mid), draw);  // "+"
  EXPECT_EQ(clicks, (std::vector<TabClick>{{Kind::Close, 2}, {Kind::Close, 1}, {Kind::Select, 2}, {Kind::Open, 0}}));
}

TEST_F(TabStrip, ASingleTabHasNoCrossAndReselectingTheActiveTabIsReported) {
  const std::vector<TabDoc> docs{{"demo.png", 1}};
  const float w = tab_width(ui_, "demo.png", 1);
  const auto draw = strip(docs, 0);
  gui_->frame(draw);
  // With one tab there is no cross, so a click where the cross would be selects. Clicking the tab
  // that is already active is still reported.
  gui_->click(ImVec2(w - 14.0f, strip_mid), draw);
  gui_->click(ImVec2(20.0f, strip_mid), draw);
  EXPECT_EQ(clicks, (std::vector<TabClick>{{Kind::Select, 0}, {Kind::Select, 0}}));
}

TEST_F(TabStrip, APressFollowsItsDocumentWhenATabBeforeItCloses) {
  std::vector<TabDoc> docs{{"first.png", 21}, {"second.png", 22}};
  const float w0 = tab_width(ui_, "first.png", 2);
  std::size_t active = 0;
  const auto draw = [&] {
    full_screen([&] {
      const std::vector<TabClick> c = doc_tabs(ui_, palette(), docs, active);
      clicks.insert(clicks.end(), c.begin(), c.end());
    });
  };
  gui_->input.mouse = ImVec2(w0 + 20.0f, strip_mid);
  gui_->frame(draw);
  gui_->input.buttons[0] = true;
  gui_->frame(draw);
  // The first tab goes away while the button is held over the second, which slides left.
  docs.erase(docs.begin());
  gui_->input.mouse = ImVec2(20.0f, strip_mid);
  gui_->frame(draw);
  gui_->input.buttons[0] = false;
  gui_->frame(draw);
  // The release reports one Select with index 0, the document's position in the shortened list,
  // and not its index 1 at the time of the press.
  EXPECT_EQ(clicks, (std::vector<TabClick>{{Kind::Select, 0}}));
}

TEST(TabStripLook, ActiveTabIsFilledAndMarkedInTheThemesAccent) {
  Headless::Options o;
  o.width = 400;
  o.height = 64;
  o.theme = shell::Theme::Light;
  // The rendering variant is needed because this test reads back pixels, which the layout-only
  // fixture cannot provide.
  QUORVANE_RENDERING_GUI(gui, o);
  const widgets::Ui ui{&gui.fonts()};
  const shell::ThemePalette& p = gui.palette();
  const std::vector<TabDoc> docs{{"a.png", 1}, {"b.png", 2}};
  gui.frame([&] {
    full_screen([&] {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      // The whole area is painted in the Canvas colour first, so that an inactive tab, which gets
      // no fill of its own, reads back as Canvas.
      ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + 400, at.y + 64), p.im(shell::Canvas));
      (void)doc_tabs(ui, p, docs, 1);
    });
  });
  // Alpha is forced to 255 because the samples are compared against opaque pixels.
  const auto rgb = [](shell::Color32 c) { return std::array<std::uint8_t, 4>{c.r, c.g, c.b, 255}; };
  const float w0 = tab_width(ui, "a.png", 2);
  const float w1 = tab_width(ui, "b.png", 2);
  EXPECT_EQ(gui.pixel(w0 + 5.5f, 2.5f), rgb(p[shell::Accent]));       // the 2 px line at the top
  EXPECT_EQ(gui.pixel(w0 + 5.5f, 0.5f), rgb(p[shell::Panel]));        // above it, the tab's fill
  EXPECT_EQ(gui.pixel(w0 + 5.5f, 28.5f), rgb(p[shell::Panel]));
  EXPECT_EQ(gui.pixel(5.5f, 2.5f), rgb(p[shell::Canvas]));            // the other tab is not filled
  EXPECT_EQ(gui.pixel(w0 - 0.5f, 16.5f), rgb(p[shell::Separator]));   // the line after each tab
  EXPECT_EQ(gui.pixel(w0 + w1 + 40.0f, 31.5f), rgb(p[shell::Edge]));  // the strip's bottom line
}

}  // namespace
}  // namespace quorvane::ui
