/*
 * Tests the menu model and its drawing. menu_entries and recent_entries turn a MenuContext of
 * flags, texts and recent paths into ordered lines of label, hint, enabled state and action. The
 * MenuBar fixture draws menu_bar_ui on a headless screen and clicks at positions recomputed from
 * the same fonts and spacings. A chosen line must come back as a queued AppAction, and opening and
 * closing are read from ImGui's pop-up stack.
 */
#include "app/ui/menus.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "app/ui/tests/headless_fixture.h"
#include "app/ui/widgets/text.h"
#include "core/unicode.h"

namespace quorvane::ui {
namespace {

using shell::AppAction;
using shell::ModalKind;
using shell::ViewMode;
using Kind = MenuEntry::Kind;

// The site address handed to every menu_entries call; the Help menu's website line must carry it
// unchanged in its OpenUrl action.
constexpr std::string_view site = "https://quorvane.example/";

// A line as the tests spell it: the label, the hint, enabled, the action.
struct Line {
  std::string label;
  std::string hint;
  bool enabled = true;
  std::optional<AppAction> action;
  // Defaults to an ordinary item, so only separators and the Recent line spell out a kind.
  Kind kind = Kind::Item;
};
// A separator compares as an empty, enabled line with no action.
Line sep() { return {"", "", true, std::nullopt, Kind::Separator}; }

std::vector<Line> lines(const std::vector<MenuEntry>& entries) {
  std::vector<Line> out;
  // The hint is turned into a std::string so it compares as text with the expected hint.
  for (const MenuEntry& e : entries) out.push_back({e.label, std::string(e.hint), e.enabled, e.action, e.kind});
  return out;
}

void expect_lines(const std::vector<MenuEntry>& got, const std::vector<Line>& want) {
  // The sizes are asserted first so the indexed loop never reads past either vector; a failure
  // returns from this helper only, and the test goes on.
  ASSERT_EQ(got.size(), want.size());
  const std::vector<Line> g = lines(got);
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i) + " " + want[i].label);
    EXPECT_EQ(g[i].kind, want[i].kind);
    EXPECT_EQ(g[i].label, want[i].label);
    EXPECT_EQ(g[i].hint, want[i].hint);
    EXPECT_EQ(g[i].enabled, want[i].enabled);
    EXPECT_EQ(g[i].action, want[i].action);
  }
}

// The contexts here are in English, and `recent` supplies the recent paths. ctx() reads `recent`
// when it is called, so a test that changes the paths must build a new context afterwards.
class Menus : public GuiTest {
 protected:
  const shell::I18n texts{shell::Lang::En};
  std::vector<std::string> recent;
  // The fields not named keep their defaults: nothing rendered, no undo or redo, rulers and
  // minimap off, both panels shown, as the first test's expected lines show.
  MenuContext ctx() const { return MenuContext{.texts = &texts, .recent = recent}; }
};

TEST_F(Menus, EveryMenuListsItsItemsInOrderWithStoredHints) {
  MenuContext c = ctx();
  struct Case {
    MenuId id;
    std::vector<Line> want;
  };
  // In the default context every export and Undo and Redo are disabled. Recent is a line without
  // an action that stands for the submenu, and zooming steps by 1.25 in and 0.8 out.
  const Case cases[] = {
      {MenuId::File,
       {{"Open…", "Ctrl O", true, AppAction::Open{}},
        {"Recent", "", true, std::nullopt, Kind::Recent},
        {"Demo image", "", true, AppAction::Demo{}},
        {"New document", "", true, AppAction::NewTab{}},
        sep(),
        {"Save 1-bit PNG", "Ctrl S", false, AppAction::SavePlatesPng{}},
        {"Composite PNG", "", false, AppAction::SaveCompositePng{}},
        {"Save SVG (vector)", "Ctrl Shift S", false, AppAction::SaveSvg{}},
        {"Composite SVG", "", false, AppAction::SaveSvgComposite{}},
        {"PDF plates", "Ctrl Shift P", false, AppAction::SavePdf{}},
        {"Copy image", "Ctrl C", false, AppAction::CopyComposite{}},
        sep(),
        {"Save project", "", true, AppAction::SaveProject{}},
        {"Load project…", "", true, AppAction::LoadProject{}},
        sep(),
        {"Quit", "", true, AppAction::Quit{}}}},
      {MenuId::Edit,
       {{"Undo", "Ctrl Z", false, AppAction::Undo{}},
        {"Redo", "Ctrl Shift Z", false, AppAction::Redo{}},
        sep(),
        {"Paste", "Ctrl V", true, AppAction::Paste{}}}},
      {MenuId::Pattern,
       {{"Generate", "G", true, AppAction::Generate{}},
        {"New random seed", "", true, AppAction::Reseed{}},
        {"Presets", "P", true, AppAction::ShowPresets{}},
        sep(),
        {"Load an image as pattern…", "", true, AppAction::LoadTile{}},
        {"Save pattern (PNG)", "", true, AppAction::SaveTile{}},
        sep(),
        {"Reset pattern", "", true, AppAction::ResetPattern{}}}},
      {MenuId::Image,
       {{"Reset filters", "", true, AppAction::ResetFilters{}}, {"Reset image", "", true, AppAction::ResetImage{}}}},
      {MenuId::View,
       {{"Halftone", "B", true, AppAction::SetView{ViewMode::Halftone}},
        {"Gray", "T", true, AppAction::SetView{ViewMode::Gray}},
        {"Original", "O", true, AppAction::SetView{ViewMode::Original}},
        sep(),
        {"Fit", "0", true, AppAction::Fit{}},
        {"1:1", "1", true, AppAction::ZoomOne{}},
        {"Print size", "", true, AppAction::PrintSize{}},
        {"Zoom in", "+", true, AppAction::Zoom{1.25f}},
        {"Zoom out", "−", true, AppAction::Zoom{0.8f}},
        sep(),
        {"○ Rulers (cm)", "", true, AppAction::ToggleRulers{}},
        {"○ Minimap", "", true, AppAction::ToggleMinimap{}},
        {"Light / dark theme", "", true, AppAction::ToggleTheme{}}}},
      {MenuId::Window,
       {{"● Pattern panel", "", true, AppAction::ToggleLeftPanel{}},
        {"● Image panel", "", true, AppAction::ToggleRightPanel{}},
        {"Reset layout", "", true, AppAction::ResetLayout{}}}},
      {MenuId::Help,
       {{"Getting started", "", true, AppAction::ShowModal{ModalKind::Guide}},
        {"Keyboard shortcuts", "", true, AppAction::ShowModal{ModalKind::Shortcuts}},
        sep(),
        {"Quorvane website", "", true, AppAction::OpenUrl{std::string(site)}},
        sep(),
        {"About Quorvane", "", true, AppAction::ShowModal{ModalKind::About}}}},
  };
  for (const Case& cs : cases) {
    // The title is looked up by the MenuId's integer value, so menu_titles must follow the order
    // of MenuId.
    SCOPED_TRACE(std::string(menu_titles[static_cast<std::size_t>(cs.id)].title_key));
    expect_lines(menu_entries(cs.id, c, site), cs.want);
  }
}

// Shift is named as the interface's language names it; Ctrl and the letter stay.
TEST_F(Menus, ShortcutHintsNameShiftInTheInterfacesLanguage) {
  struct Case {
    shell::Lang lang;
    std::vector<std::string> want;  // Save SVG, PDF plates, Redo
  };
  for (const Case& c : {Case{shell::Lang::En, {"Ctrl Shift S", "Ctrl Shift P", "Ctrl Shift Z"}},
                        Case{shell::Lang::Fr, {"Ctrl Maj S", "Ctrl Maj P", "Ctrl Maj Z"}}}) {
    SCOPED_TRACE(c.lang == shell::Lang::En ? "English" : "French");
    const shell::I18n t(c.lang);
    MenuContext mc = ctx();
    mc.texts = &t;
    // Lines are found by equal action rather than label. A missing one yields a text no expected
    // hint matches, so the vector comparison fails instead of the lookup crashing.
    const auto hint_of = [&](MenuId id, AppAction action) {
      for (const MenuEntry& e : menu_entries(id, mc, site))
        if (e.action == action) return std::string(e.hint);
      return std::string("no such line");
    };
    EXPECT_EQ((std::vector<std::string>{hint_of(MenuId::File, AppAction::SaveSvg{}),
                                        hint_of(MenuId::File, AppAction::SavePdf{}),
                                        hint_of(MenuId::Edit, AppAction::Redo{})}),
              c.want);
  }
}

TEST_F(Menus, FlagsEnableItemsAndSetMarks) {
  // A missing label is reported with ADD_FAILURE and counts as disabled, so the test goes on to
  // its other checks.
  const auto enabled = [&](MenuId id, std::string_view label, const MenuContext& c) {
    for (const MenuEntry& e : menu_entries(id, c, site))
      if (e.label == label) return e.enabled;
    ADD_FAILURE() << "no line " << label;
    return false;
  };
  // The on/off mark is part of the label, so a flag is checked by whether the line with the marked
  // label exists at all.
  const auto has = [&](MenuId id, std::string_view label, const MenuContext& c) {
    for (const MenuEntry& e : menu_entries(id, c, site))
      if (e.label == label) return true;
    return false;
  };
  MenuContext c = ctx();
  // render_available alone enables all six exports.
  c.render_available = true;
  for (const char* label : {"Save 1-bit PNG", "Composite PNG", "Save SVG (vector)", "Composite SVG", "PDF plates",
                            "Copy image"})
    EXPECT_TRUE(enabled(MenuId::File, label, c)) << label;
  c.can_undo = true;
  EXPECT_TRUE(enabled(MenuId::Edit, "Undo", c));
  // can_undo does not carry over to Redo; each flag enables only its own line.
  EXPECT_FALSE(enabled(MenuId::Edit, "Redo", c));
  c.can_redo = true;
  EXPECT_TRUE(enabled(MenuId::Edit, "Redo", c));
  c.rulers = true;
  // Turning the rulers on changes only their mark; the minimap keeps its empty one until its own
  // flag is set.
  EXPECT_TRUE(has(MenuId::View, "● Rulers (cm)", c));
  EXPECT_TRUE(has(MenuId::View, "○ Minimap", c));
  c.minimap = true;
  EXPECT_TRUE(has(MenuId::View, "● Minimap", c));
  c.left_hidden = true;
  // Hiding the left panel unmarks only the Pattern panel line.
  EXPECT_TRUE(has(MenuId::Window, "○ Pattern panel", c));
  EXPECT_TRUE(has(MenuId::Window, "● Image panel", c));
  c.right_hidden = true;
  EXPECT_TRUE(has(MenuId::Window, "○ Image panel", c));
}

TEST_F(Menus, RecentShowsFileNamesAndCarriesFullPaths) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::vector<Line> want;
  };
  // Each of the ten paths lies in its own folder. The expected labels are just the file names, and
  // each action carries the full path, in the order given.
  std::vector<std::string> ten;
  std::vector<Line> ten_lines;
  for (int i = 0; i < 10; ++i) {
    ten.push_back("/pictures/set " + std::to_string(i) + "/scan" + std::to_string(i) + ".png");
    ten_lines.push_back({"scan" + std::to_string(i) + ".png", "", true, AppAction::OpenPath{ten.back()}});
  }
  // With no paths there is a single disabled placeholder without an action. Label text is made
  // printable: byte 0xFF becomes U+FFFD and a newline is written as a backslash and n. The action
  // still carries the raw path, so the file it names is the one opened.
  const Case cases[] = {
      {"none: one disabled line", {}, {{"No recent file", "", false, std::nullopt}}},
      {"ten, newest first", ten, ten_lines},
      {"two of the same name open their own paths",
       {"/a/photo.jpg", "/b/photo.jpg"},
       {{"photo.jpg", "", true, AppAction::OpenPath{"/a/photo.jpg"}},
        {"photo.jpg", "", true, AppAction::OpenPath{"/b/photo.jpg"}}}},
      {"a path without a file name shows whole", {"/"}, {{"/", "", true, AppAction::OpenPath{"/"}}}},
      {"invalid bytes are replaced", {"/p/bad\xFF.png"}, {{"bad\uFFFD.png", "", true, AppAction::OpenPath{"/p/bad\xFF.png"}}}},
      {"control characters are written out, the line stays one",
       {"/p/miss\ning.png"},
       {{"miss\\ning.png", "", true, AppAction::OpenPath{"/p/miss\ning.png"}}}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    recent = cs.paths;
    // The context is built after `recent` changes so it lists this case's paths.
    expect_lines(recent_entries(ctx()), cs.want);
  }
}

TEST_F(Menus, TheDropDownButtonIsItsTitlePlus56By30) {
  for (std::string_view title : {"", "Mazes", "No preset"}) {
    SCOPED_TRACE(std::string(title));
    // The expected width uses the button's own text style: the title upper-cased, Mono at 11
    // points, with label spacing. The empty title gives a text width of 0, so its button is just
    // 56 wide.
    const float text = widgets::text_galley(ui_, quorvane_core::unicode::to_upper(title), {shell::Family::Mono, 11.0f},
                                            0, widgets::label_spacing)
                           .size.x;
    widgets::Response r;
    gui_->frame([&] {
      full_screen([&] {
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        r = dropdown_button(ui_, palette(), title, false, false);
      });
    });
    EXPECT_FLOAT_EQ(r.max.x - r.min.x, text + 56.0f);
    EXPECT_FLOAT_EQ(r.max.y - r.min.y, 30.0f);
    // dropdown_button_size must match the drawn width, so space can be set aside before the button
    // is drawn.
    const ImVec2 size = dropdown_button_size(ui_, title);
    EXPECT_FLOAT_EQ(size.x, text + 56.0f);
  }
}

// The bar drawn at (10, 3) on a 900 x 600 screen, with the actions of each frame kept.
class MenuBar : public Menus {
 protected:
  // Replaces the GUI with a layout-only 900 x 600 one, so the fonts are pointed again at the new
  // GUI's fonts.
  void SetUp() override {
    gui_ = layout_only(900, 600);
    ASSERT_NE(gui_, nullptr);
    ui_.fonts = &gui_->fonts();
  }
  // Collects the actions of every frame, so a test sees anything queued at any point since it
  // began.
  std::vector<AppAction> got;
  MenuContext context;
  void draw() {
    full_screen([&] {
      ImGui::SetCursorScreenPos(ImVec2(10, 3));
      const auto actions = menu_bar_ui(ui_, palette(), context, site);
      got.insert(got.end(), actions.begin(), actions.end());
    });
  }
  void frame() { gui_->frame([&] { draw(); }); }
  // The bar is redrawn on each frame the click runs, so its actions land in `got` as well.
  void click(ImVec2 at) { gui_->click(at, [&] { draw(); }); }

  // The centre of title `index`.
  ImVec2 title(std::size_t index) const {
    // Titles start at x 10. Each is as wide as its 12 point proportional text with 0.3 spacing
    // plus 4, and titles are menu_title_gap apart, so title(1) sits at 10 + w0 + gap + w1 / 2. The
    // loop has no bound, so `index` must lie within menu_titles.
    float x = 10.0f;
    for (std::size_t i = 0;; ++i) {
      const float w = widgets::text_galley(ui_, texts.t(menu_titles[i].title_key), {shell::Family::Proportional, 12.0f},
                                           0, 0.3f)
                          .size.x +
                      4.0f;
      if (i == index) return ImVec2(x + w * 0.5f, 3.0f + menu_title_height * 0.5f);
      x += w + menu_title_gap;
    }
  }
  // The open menus, outermost first.
  static std::vector<ImGuiWindow*> open_menus() {
    std::vector<ImGuiWindow*> out;
    // ImGui keeps the pop-up stack outermost first, so index 0 is the top-level menu and index 1 a
    // submenu.
    for (const ImGuiPopupData& p : GImGui->OpenPopupStack) out.push_back(p.Window);
    return out;
  }
  // The centre of line `index` of an open menu: rows of 24 points, separators of 6,
  // 4 points apart, inside a 6 point margin.
  ImVec2 line(const ImGuiWindow* menu, const std::vector<MenuEntry>& entries, std::size_t index) const {
    float y = menu->Pos.y + 6.0f;
    for (std::size_t i = 0; i < index; ++i) y += (entries[i].kind == Kind::Separator ? 6.0f : 24.0f) + 4.0f;
    return ImVec2(menu->Pos.x + 40.0f, y + 12.0f);
  }
};

TEST_F(MenuBar, TitlesOpenMenusAndItemsQueueTheirActions) {
  context = ctx();
  frame();
  click(title(0));
  ASSERT_EQ(open_menus().size(), 1u);
  ImGuiWindow* file = open_menus()[0];
  frame();  // a pop-up sized to its content shows from its second frame
  EXPECT_GE(file->Size.x, 260.0f);
  EXPECT_FLOAT_EQ(file->Pos.x, 10.0f);  // under its title
  EXPECT_FLOAT_EQ(file->Pos.y, 3.0f + menu_title_height);
  const auto entries = menu_entries(MenuId::File, context, site);
  // A disabled export queues nothing and leaves the menu open.
  click(line(file, entries, 5));
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(open_menus().size(), 1u);
  // "Demo image" queues its action and closes the menu.
  click(line(file, entries, 2));
  EXPECT_EQ(got, (std::vector<AppAction>{AppAction::Demo{}}));
  EXPECT_TRUE(open_menus().empty());
}

TEST_F(MenuBar, HoverMovesBetweenOpenMenusAndClicksOutsideClose) {
  context = ctx();
  frame();
  click(title(0));
  ASSERT_EQ(open_menus().size(), 1u);
  const ImGuiWindow* file = open_menus()[0];
  // Moving onto another title while a menu is open switches menus without a click. The two frames
  // let the new pop-up open and then take its size.
  gui_->input.mouse = title(4);  // View
  frame();
  frame();
  ASSERT_EQ(open_menus().size(), 1u);
  EXPECT_NE(open_menus()[0], file);
  EXPECT_GE(open_menus()[0]->Size.x, 220.0f);
  // Clicking the open menu's title closes it.
  click(title(4));
  EXPECT_TRUE(open_menus().empty());
  // Hovering without an open menu opens nothing.
  gui_->input.mouse = title(1);
  frame();
  EXPECT_TRUE(open_menus().empty());
  // Without an open menu, the title has to be clicked.
  click(title(1));
  ASSERT_EQ(open_menus().size(), 1u);
  // A click far from the bar and the menu closes it without queuing anything.
  click(ImVec2(800, 500));
  EXPECT_TRUE(open_menus().empty());
  EXPECT_TRUE(got.empty());
}

TEST_F(MenuBar, RecentItemsOpenTheirOwnPaths) {
  recent = {"/a/photo.jpg", "/b/photo.jpg"};
  context = ctx();
  frame();
  click(title(0));
  frame();
  ImGuiWindow* file = open_menus().at(0);
  const auto entries = menu_entries(MenuId::File, context, site);
  gui_->input.mouse = line(file, entries, 1);  // Recent
  frame();
  frame();
  frame();
  ASSERT_EQ(open_menus().size(), 2u);
  ImGuiWindow* sub = open_menus()[1];
  EXPECT_GE(sub->Size.x, recent_min_width);
  // The 8 point allowance lets the submenu overlap the menu's right edge a little.
  EXPECT_GE(sub->Pos.x, file->Pos.x + file->Size.x - 8.0f);  // beside the menu
  click(line(sub, recent_entries(context), 1));
  EXPECT_EQ(got, (std::vector<AppAction>{AppAction::OpenPath{"/b/photo.jpg"}}));
  EXPECT_TRUE(open_menus().empty());
}

TEST_F(MenuBar, ADisabledItemNeverReportsAClick) {
  bool clicked = false;
  // Each pass resets `clicked`. Because menu_item comes first in the `||`, it is drawn on every
  // frame of the click, and a true from any of those frames is kept.
  for (const bool enabled : {false, true}) {
    clicked = false;
    // Point (50, 15) lies inside the item drawn at (10, 3).
    gui_->click(ImVec2(50, 15), [&] {
      full_screen([&] {
        ImGui::SetCursorScreenPos(ImVec2(10, 3));
        clicked = menu_item(ui_, palette(), "Save 1-bit PNG", "Ctrl S", enabled) || clicked;
      });
    });
    EXPECT_EQ(clicked, enabled);
  }
}

}  // namespace
}  // namespace quorvane::ui
