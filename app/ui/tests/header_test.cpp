/*
 * Tests the header's text and layout: the image strip's wording for each kind of image, the left
 * inset for each window mode, how a long image name is shortened so the menu titles stay free,
 * where the File title starts, what the menus read from the document and settings, and the window
 * commands that clicks on the header send. The strip tests draw the header alone through
 * HeaderStrip::draw. The others run the whole application through AppHarness and click at
 * positions worked out from measured title widths.
 */
#include "app/ui/header.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/shell/version.h"
#include "app/ui/tests/app_harness.h"
#include "app/ui/tests/headless_fixture.h"
#include "app/ui/widgets/text.h"
#include "core/unicode.h"

namespace quorvane::ui {
namespace {

using shell::AppAction;

// Each case builds a doc with the chosen dpi and, when sized, a grey source. Comparing after
// to_upper keeps the check independent of the letter case of the source text. A line break in the
// file name comes out as a backslash followed by n.
TEST(HeaderTexts, TheImageStripNamesTheActiveImage) {
  const shell::I18n en(shell::Lang::En);
  struct Case {
    const char* name;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    std::string file;
    float dpi;
    std::string want;  // as drawn, in capitals
  };
  const Case cases[] = {
      {"no image", std::nullopt, "", 300.0f, "NO IMAGE LOADED"},
      {"a photograph", std::pair{1200u, 800u}, "photo.jpg", 300.0f, "PHOTO.JPG · 1200×800 · 300 DPI"},
      {"a resolution with a fraction", std::pair{5u, 3u}, "scan.tif", 72.5f, "SCAN.TIF · 5×3 · 72.5 DPI"},
      {"a name holding a line break, written out", std::pair{5u, 3u}, "two\nlines.png", 300.0f,
       "TWO\\NLINES.PNG · 5×3 · 300 DPI"},
      // 37 px/cm: 37 × 2.54 in floats lies just below 93.98
      {"a resolution from pixels per centimetre", std::pair{600u, 400u}, "cm.png", 37.0f * 2.54f,
       "CM.PNG · 600×400 · 93.98 DPI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doc::Doc d(quorvane_core::params::State{}, "doc");
    d.state.img.dpi = c.dpi;
    if (c.size) {
      // Widening to std::size_t before multiplying keeps width×height×4 out of 32-bit arithmetic;
      // for 1200×800 that is 3,840,000 bytes of value 128.
      d.source = doc::Source::from_rgba(c.size->first, c.size->second,
                                        std::vector<std::uint8_t>(std::size_t{c.size->first} * c.size->second * 4, 128),
                                        c.file);
    }
    EXPECT_EQ(quorvane_core::unicode::to_upper(image_info_text(en, d)), c.want);
  }
  // The inset is 78 points only when both flags are false; either flag set gives 12.
  EXPECT_EQ(header_left_inset(false, false), 78.0f);
  EXPECT_EQ(header_left_inset(true, false), 12.0f);
  EXPECT_EQ(header_left_inset(false, true), 12.0f);
}

// The header alone, 30 points high, over a screen of a given width.
class HeaderStrip : public GuiTest {
 protected:
  // Pins a borderless window at the origin with zero padding, so the header's coordinates start at
  // 0,0 and its width is the whole strip. The padding is popped right after Begin, which reads it
  // then. The response is captured inside the frame lambda and returned.
  HeaderResponse draw(float width, const HeaderView& view) {
    HeaderResponse r;
    gui_->frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, 30));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::Begin("header", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      ImGui::PopStyleVar();
      r = header_bar_ui(ui_, palette(), view);
      ImGui::End();
    });
    return r;
  }
};

// However long the image's name, the strip leaves the menu titles free; the size and the
// resolution always show, and a name that fits shows whole.
TEST_F(HeaderStrip, ALongImageNameNeverCoversTheMenus) {
  const shell::I18n en(shell::Lang::En);
  const shell::I18n fr(shell::Lang::Fr);
  const std::string details = " · 6000×4000 · 300 dpi";
  const std::string long_name = "scan-of-the-old-poster-for-the-spring-fair-in-the-town-hall-final-version-3.tiff";
  struct Case {
    const char* name;
    float width;
    const shell::I18n* texts;
    std::string text;
    std::optional<std::string> busy;
    bool whole;
  };
  const Case cases[] = {
      {"short name", 1240.0f, &en, "photo.jpg" + details, std::nullopt, true},
      {"short name while busy", 1240.0f, &fr, "photo.jpg" + details, "Croissance du motif… 45 %", true},
      {"long name", 1240.0f, &en, long_name + details, std::nullopt, false},
      {"long name while busy", 1240.0f, &fr, long_name + details, "Croissance du motif… 45 %", false},
      {"long name, a name with dots of its own", 1240.0f, &en, "a · b " + long_name + details, "Rendering…", false},
      {"long name on a wide screen", 2400.0f, &en, long_name + details, "Rendering…", true},
      {"no image", 1240.0f, &en, "No image loaded", "Rendering…", true},
  };
  // For every case, the menus must reach past 300 points, and the strip must start at least 10
  // points after them, with 0.01 of slack for float rounding. The image text must start no earlier
  // than the strip and be unchanged exactly when whole. The details suffix must survive
  // shortening, and an ellipsis must appear exactly when the name was cut.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderView view;
    view.menus.texts = c.texts;
    view.image_text = c.text;
    view.busy_text = c.busy;
    const HeaderResponse r = draw(c.width, view);
    EXPECT_GT(r.menus_right, 300.0f);
    EXPECT_GE(r.strip_left, r.menus_right + 10.0f - 0.01f);
    EXPECT_LE(r.strip_left, r.image_left);
    EXPECT_EQ(r.image_text == c.text, c.whole) << r.image_text;
    // The "a · b" case puts the separator inside the name too, yet the text must still end with
    // the full details.
    if (c.text.ends_with(details)) {
      EXPECT_TRUE(r.image_text.ends_with(details)) << r.image_text;
    }
    EXPECT_EQ(r.image_text.find("…") != std::string::npos, !c.whole) << r.image_text;
  }
}

using Header = AppHarness;

// Where the File menu's title starts for a left inset: the mark, the wordmark and the
// gaps between them.
float file_title_x(const shell::FontSet& fonts, float inset) {
  const float word =
      widgets::text_galley(widgets::Ui{&fonts}, "QUORVANE", {shell::Family::MonoBold, 12.0f}, 0, 3.0f).size.x;
  // Inset, 20 for the mark, 10 of gap, the wordmark, then 10 + 4 + 10. With inset 78 and a
  // wordmark w wide, this gives 132 + w.
  return inset + 20.0f + 10.0f + word + 10.0f + 4.0f + 10.0f;
}

// A non-empty pop-up stack in ImGui's global context means some menu is open.
bool a_menu_is_open() { return !GImGui->OpenPopupStack.empty(); }

TEST_F(Header, TheMenusStartAfterTheInsetOfEachMode) {
  start();
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "fullscreen" : "windowed");
    fullscreen = full;
    const float x = file_title_x(gui->fonts(), full ? 12.0f : 78.0f);
    frame();
    // Three points before the computed start misses the title, three points after it opens the
    // menu, and a click in the body at 680,500 closes it again.
    click(ImVec2(x - 3.0f, 15.0f));
    EXPECT_FALSE(a_menu_is_open());
    click(ImVec2(x + 3.0f, 15.0f));
    EXPECT_TRUE(a_menu_is_open());
    click(ImVec2(680.0f, 500.0f));
    EXPECT_FALSE(a_menu_is_open());
  }
}

TEST_F(Header, TheMenusReadTheDocumentAndTheSettings) {
  start();
  doc::Doc& d = app->active_doc();
  d.render_ready = false;
  MenuContext c = header_menu_context(*app);
  EXPECT_FALSE(c.render_available);
  EXPECT_FALSE(c.can_undo);
  EXPECT_FALSE(c.can_redo);
  d.render_ready = true;
  // After two pushes there is an undo but no redo; after one undo, can_redo turns true.
  d.history.push(d.state);
  auto changed = d.state;
  changed.img.dpi = 150.0f;
  d.history.push(changed);
  c = header_menu_context(*app);
  EXPECT_TRUE(c.render_available);
  EXPECT_TRUE(c.can_undo);
  EXPECT_FALSE(c.can_redo);
  (void)d.history.undo();
  EXPECT_TRUE(header_menu_context(*app).can_redo);
  app->settings.recent = {"/a/photo.jpg", "/b/photo.jpg"};
  app->settings.hide_left = true;
  app->settings.rulers = false;
  c = header_menu_context(*app);
  EXPECT_EQ(std::vector<std::string>(c.recent.begin(), c.recent.end()), app->settings.recent);
  EXPECT_TRUE(c.left_hidden);
  EXPECT_FALSE(c.right_hidden);
  EXPECT_FALSE(c.rulers);
  // The minimap is left untouched here and reads true.
  EXPECT_TRUE(c.minimap);
}

TEST_F(Header, ADoubleClickOnTheEmptyPartMaximisesThenRestores) {
  start();
  frame();
  // Collects the maximise values in log order, while moves counts start_move commands.
  const auto maximise_commands = [&] {
    std::vector<bool> out;
    for (const shell::WindowCommands& c : command_log)
      if (c.maximise) out.push_back(*c.maximise);
    return out;
  };
  const auto moves = [&] {
    return std::count_if(command_log.begin(), command_log.end(), [](const auto& c) { return c.start_move; });
  };
  double_click(ImVec2(700.0f, 15.0f));
  EXPECT_EQ(maximise_commands(), std::vector<bool>{true});
  EXPECT_EQ(moves(), 1);  // the first press starts a move; the window moves only if the pointer does
  command_log.clear();
  // Marking the harness maximised makes the header's next double click ask for false.
  maximised = true;
  // The toolkit takes a click just after a double click as its continuation: a person
  // double-clicks again later.
  for (int i = 0; i < 40; ++i) frame();
  command_log.clear();
  double_click(ImVec2(700.0f, 15.0f));
  EXPECT_EQ(maximise_commands(), std::vector<bool>{false});
  // On a menu title a double click opens and closes the menu and moves nothing.
  for (int i = 0; i < 40; ++i) frame();
  command_log.clear();
  const float x = file_title_x(gui->fonts(), 78.0f);
  // x + 5 lies inside the File title, so the double click goes to the menu and sends neither a
  // maximise nor a move.
  double_click(ImVec2(x + 5.0f, 15.0f));
  EXPECT_TRUE(maximise_commands().empty());
  EXPECT_EQ(moves(), 0);
}

TEST_F(Header, TheSiteItemOpensTheProductsAddress) {
  start();
  frame();
  // The Help menu is the last title.
  const shell::I18n& t = app->i18n;
  float x = file_title_x(gui->fonts(), 78.0f);
  // Adds each earlier title's measured width plus 4 and menu_title_gap to reach the Help title's
  // start; +6 then lands inside it.
  for (std::size_t i = 0; i + 1 < menu_titles.size(); ++i)
    x += widgets::text_galley(widgets::Ui{&gui->fonts()}, t.t(menu_titles[i].title_key),
                              {shell::Family::Proportional, 12.0f}, 0, 0.3f)
             .size.x +
         4.0f + menu_title_gap;
  click(ImVec2(x + 6.0f, 15.0f));
  ASSERT_TRUE(a_menu_is_open());
  frame();
  const ImGuiWindow* help = GImGui->OpenPopupStack[0].Window;
  ASSERT_NE(help, nullptr);
  // Getting started, Keyboard shortcuts, a separator, then the site.
  click(ImVec2(help->Pos.x + 40.0f, help->Pos.y + 6.0f + 2.0f * 28.0f + 10.0f + 12.0f));
  // The site item goes through the fake platform, whose last recorded call must carry site_url, an
  // https address.
  ASSERT_FALSE(platform.calls.empty());
  EXPECT_EQ(platform.calls.back().text, site_url());
  EXPECT_TRUE(site_url().starts_with("https://"));
}

}  // namespace
}  // namespace quorvane::ui
