#include "app/ui/toolbar.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/ui/menus.h"
#include "app/ui/quick_presets.h"
#include "app/ui/tests/app_harness.h"
#include "app/ui/tests/headless_fixture.h"
#include "app/ui/tests/panel_driver.h"

namespace quorvane::ui {
namespace {

using shell::AppAction;
using Item = ToolbarItem;

ImVec2 centre(const Rect& r) { return ImVec2(r.x + r.w * 0.5f, r.y + r.h * 0.5f); }

TEST(ToolbarTexts, ZoomPresetAndGenerateLabels) {
  const shell::I18n en(shell::Lang::En);
  EXPECT_EQ(zoom_text(2.0f, 2.0f), "100 %");
  EXPECT_EQ(zoom_text(0.333f, 1.0f), "33 %");
  EXPECT_EQ(zoom_text(1.0f, 1.0f), "100 %");
  store::UserPreset mine;
  mine.id = "u-17";
  mine.name = "My grain";
  const std::vector<store::UserPreset> user = {mine};
  struct Case {
    const char* name;
    std::optional<std::string> active;
    std::string want;
  };
  const Case cases[] = {{"a user preset shows its name", "u-17", "My grain"},
                        {"a factory key shows its name", "mazes", "Mazes"},
                        {"a key of neither kind shows the composed key", "gone", "factoryNames.gone"},
                        {"no preset", std::nullopt, "No preset"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(preset_title(en, c.active, user), c.want);
  }
  EXPECT_EQ(generate_label(en, false), "GENERATE   G");
  EXPECT_EQ(generate_label(en, true), "GENERATE");
  EXPECT_EQ(generate_label(shell::I18n(shell::Lang::Fr), false), "GÉNÉRER   G");
}

TEST(ToolbarKeys, EscapeIsAnyPressOrRepeatConsumedOrNot) {
  shell::FrameInput in;
  EXPECT_FALSE(escape_pressed(in));
  in.keys = {{GLFW_KEY_ESCAPE, 0, shell::KeyAction::Release, {}, "", false}};
  EXPECT_FALSE(escape_pressed(in));
  in.keys = {{GLFW_KEY_ESCAPE, 0, shell::KeyAction::Repeat, {}, "", true}};
  EXPECT_TRUE(escape_pressed(in));
}

// The toolbar alone, 44 points high over a screen of a given width.
class ToolbarRow : public GuiTest {
 protected:
  const shell::I18n texts{shell::Lang::En};
  ToolbarView view{.texts = &texts, .preset_title = "No preset", .zoom_text = "100 %"};
  ToolbarResponse last;
  std::vector<AppAction> got;
  float width = 1360.0f;

  void SetUp() override {
    gui_ = layout_only(1400, 300);
    ASSERT_NE(gui_, nullptr);
    ui_.fonts = &gui_->fonts();
  }
  void draw() {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 44));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin("toolbar", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    last = toolbar_ui(ui_, palette(), view);
    ImGui::End();
    got.insert(got.end(), last.actions.begin(), last.actions.end());
  }
  void frame() { gui_->frame([&] { draw(); }); }
  // Clicks the control and returns the actions it queued.
  std::vector<AppAction> click(Item item) {
    frame();
    got.clear();
    gui_->click(centre(last.rect(item)), [&] { draw(); });
    return got;
  }
  // The tooltip shown while the pointer rests on the control.
  std::optional<std::string> tooltip(Item item) {
    frame();
    gui_->input.mouse = centre(last.rect(item));
    frame();
    frame();
    return last.tooltip;
  }
};

TEST_F(ToolbarRow, ExportsWaitForARenderAndMp4ForTheJob) {
  struct Case {
    const char* name;
    bool render;
    bool job;
    bool exports;  // PNG, SVG, PDF
    bool mp4;
  };
  const Case cases[] = {{"no render", false, false, false, false},
                        {"a render", true, false, true, true},
                        {"a render during a job", true, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.render_available = c.render;
    view.job_running = c.job;
    const auto expect = [&](Item item, bool enabled, AppAction action, const char* tip) {
      EXPECT_EQ(click(item), enabled ? std::vector<AppAction>{action} : std::vector<AppAction>{});
      EXPECT_EQ(tooltip(item), enabled ? std::optional<std::string>(tip) : std::nullopt);
    };
    expect(Item::Png, c.exports, AppAction::SavePlatesPng{}, "Save 1-bit PNG");
    expect(Item::Svg, c.exports, AppAction::SaveSvg{}, "Save SVG (vector)");
    expect(Item::Pdf, c.exports, AppAction::SavePdf{}, "PDF plates");
    expect(Item::Mp4, c.mp4, AppAction::ExportAnimation{}, "Export the sequence…");
  }
}

TEST_F(ToolbarRow, UndoAndRedoFollowTheHistoryWithCtrlInTheirHints) {
  struct Case {
    const char* name;
    bool undo;
    bool redo;
  };
  for (const Case& c : {Case{"fresh document", false, false}, Case{"at the newest entry", true, false},
                        Case{"after one undo", true, true}}) {
    SCOPED_TRACE(c.name);
    view.can_undo = c.undo;
    view.can_redo = c.redo;
    EXPECT_EQ(click(Item::Undo), c.undo ? std::vector<AppAction>{AppAction::Undo{}} : std::vector<AppAction>{});
    EXPECT_EQ(click(Item::Redo), c.redo ? std::vector<AppAction>{AppAction::Redo{}} : std::vector<AppAction>{});
    EXPECT_EQ(tooltip(Item::Undo), c.undo ? std::optional<std::string>("Undo (Ctrl Z)") : std::nullopt);
    EXPECT_EQ(tooltip(Item::Redo), c.redo ? std::optional<std::string>("Redo (Ctrl Shift Z)") : std::nullopt);
  }
}

TEST_F(ToolbarRow, NarrowBelow1320) {
  struct Case {
    float width;
    bool narrow;
    float zoom_box;
    std::optional<std::string> fit_tip;
  };
  for (const Case& c : {Case{1319.0f, true, 44.0f, "Fit"}, Case{1320.0f, false, 52.0f, std::nullopt}}) {
    SCOPED_TRACE(c.width);
    width = c.width;
    view.narrow = c.width < toolbar_narrow_below;
    ASSERT_EQ(view.narrow, c.narrow);
    frame();
    EXPECT_FLOAT_EQ(last.rect(Item::Zoom).w, c.zoom_box);
    EXPECT_FLOAT_EQ(last.rect(Item::Zoom).h, 30.0f);
    // Icon buttons are 30 points square; the text buttons are wider.
    EXPECT_EQ(last.rect(Item::Fit).w == 30.0f, c.narrow);
    EXPECT_EQ(last.rect(Item::OneToOne).w == 30.0f, c.narrow);
    EXPECT_EQ(tooltip(Item::Fit), c.fit_tip);
    EXPECT_EQ(click(Item::Fit), std::vector<AppAction>{AppAction::Fit{}});
    EXPECT_EQ(click(Item::OneToOne), std::vector<AppAction>{AppAction::ZoomOne{}});
    // The right end ends 12 points from the right edge: generate, "?", language, theme.
    EXPECT_FLOAT_EQ(last.rect(Item::Generate).x + last.rect(Item::Generate).w, c.width - 12.0f);
    EXPECT_LT(last.rect(Item::Help).x, last.rect(Item::Generate).x);
    EXPECT_LT(last.rect(Item::Lang).x, last.rect(Item::Help).x);
    EXPECT_LT(last.rect(Item::Theme).x, last.rect(Item::Lang).x);
    EXPECT_EQ(click(Item::Generate), std::vector<AppAction>{AppAction::Generate{}});
  }
}

TEST_F(ToolbarRow, RowOrderSpacingAndTheRightEnd) {
  frame();
  EXPECT_FLOAT_EQ(last.rect(Item::Open).x, 12.0f);
  EXPECT_FLOAT_EQ(last.rect(Item::Open).h, 30.0f);
  EXPECT_FLOAT_EQ(last.rect(Item::Png).x, last.rect(Item::Open).x + last.rect(Item::Open).w + 8.0f);
  // a 9 point separator with 8 points on both sides
  EXPECT_FLOAT_EQ(last.rect(Item::Undo).x, last.rect(Item::Mp4).x + last.rect(Item::Mp4).w + 8.0f + 9.0f + 8.0f);
  EXPECT_FLOAT_EQ(last.rect(Item::Views).h, 28.0f);
  EXPECT_FLOAT_EQ(last.rect(Item::Open).y + 15.0f, 22.0f);  // centred on the bar
  EXPECT_EQ(click(Item::Open), std::vector<AppAction>{AppAction::Open{}});
  EXPECT_EQ(click(Item::ZoomOut), std::vector<AppAction>{AppAction::Zoom{0.8f}});
  EXPECT_EQ(click(Item::ZoomIn), std::vector<AppAction>{AppAction::Zoom{1.25f}});
  EXPECT_EQ(click(Item::Help), std::vector<AppAction>{AppAction::ShowModal{shell::ModalKind::Shortcuts}});
  EXPECT_EQ(click(Item::Lang), std::vector<AppAction>{AppAction::ToggleLang{}});
  EXPECT_EQ(click(Item::Theme), std::vector<AppAction>{AppAction::ToggleTheme{}});
  EXPECT_EQ(tooltip(Item::Theme), "Light / dark theme");
  EXPECT_EQ(tooltip(Item::Help), "Keyboard shortcuts");
  EXPECT_EQ(tooltip(Item::Open), std::nullopt);
  // The view chips: another chip sets its view; the selected one queues nothing.
  const Rect chips = last.rect(Item::Views);
  view.view = shell::ViewMode::Gray;
  frame();
  got.clear();
  gui_->click(ImVec2(chips.x + 6.0f, chips.y + 14.0f), [&] { draw(); });
  EXPECT_EQ(got, std::vector<AppAction>{AppAction::SetView{shell::ViewMode::Halftone}});
  got.clear();
  gui_->click(ImVec2(chips.x + chips.w * 0.5f, chips.y + 14.0f), [&] { draw(); });
  EXPECT_TRUE(got.empty());
  // The drop-down only reports its click.
  EXPECT_TRUE(click(Item::Presets).empty());
  EXPECT_TRUE(last.toggle_quick);
}

// However long the preset's name and the language's words, the row ends before the right
// end's block; the items close up (to 4 points apart) before a name is shortened, so the
// French "no preset" shows whole at the smallest width.
TEST_F(ToolbarRow, ALongPresetNameNeverRunsIntoTheRightEnd) {
  const shell::I18n fr(shell::Lang::Fr);
  const std::string long_name = "Trame stochastique pour affiches sérigraphiées en trois couleurs";
  struct Case {
    const char* name;
    float width;
    const shell::I18n* texts;
    std::string title;
    bool whole;
    std::optional<float> gap;  // between the items; none: closed up to between 4 and 8
  };
  const Case cases[] = {{"English, no preset, smallest window", 1240.0f, &texts, "No preset", true, 8.0f},
                        {"French, no preset, smallest window", 1240.0f, &fr, "Aucun préréglage", true, std::nullopt},
                        {"French, long name, smallest window", 1240.0f, &fr, long_name, false, 4.0f},
                        {"English, long name, narrow edge", 1319.0f, &texts, long_name, false, 4.0f},
                        {"English, long name, wide edge", 1320.0f, &texts, long_name, false, 4.0f},
                        {"French, short name, wide window", 1600.0f, &fr, "Grain", true, 8.0f},
                        {"French, long name, very wide window", 2400.0f, &fr, long_name, true, 8.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    width = c.width;
    view.texts = c.texts;
    view.narrow = c.width < toolbar_narrow_below;
    view.preset_title = c.title;
    frame();
    const Rect open = last.rect(Item::Open);
    const float gap = last.rect(Item::Png).x - (open.x + open.w);
    if (c.gap) {
      EXPECT_FLOAT_EQ(gap, *c.gap);
    } else {
      EXPECT_GT(gap, 4.0f);
      EXPECT_LT(gap, 8.0f);
    }
    const Rect one = last.rect(Item::OneToOne);
    EXPECT_LE(one.x + one.w + gap, last.rect(Item::Theme).x + 0.01f);
    const float whole_w = dropdown_button_size(ui_, c.title).x;
    EXPECT_EQ(std::abs(last.rect(Item::Presets).w - whole_w) < 0.01f, c.whole)
        << last.rect(Item::Presets).w << " of " << whole_w;
  }
}

TEST(ToolbarTexts, APresetTitleIsCutAtWholeCharactersBeforeAnEllipsis) {
  const auto gui = layout_only(400, 100);
  ASSERT_NE(gui, nullptr);
  const widgets::Ui ui{&gui->fonts()};
  const auto title_w = [&](std::string_view t) { return dropdown_button_size(ui, t).x - 56.0f; };
  const std::string name = "Épreuve à l’encre dorée";
  struct Case {
    const char* name;
    float room;
    std::string want;
  };
  const Case cases[] = {{"room for all of it", title_w(name), name},
                        {"one point short", title_w(name) - 1.0f, "Épreuve à l’encre dor…"},
                        {"room for one letter and the ellipsis", title_w("É…"), "É…"},
                        {"no room", 3.0f, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = fit_preset_title(ui, name, c.room);
    EXPECT_EQ(got, c.want);
    EXPECT_LE(title_w(got), c.room);
  }
}

// The application's toolbar and its quick-preset pop-up.
using QuickPresets = AppHarness;

ImGuiWindow* quick_window() {
  ImGuiWindow* w = ImGui::FindWindowByName("##quick-presets");
  return w != nullptr && w->Active ? w : nullptr;
}

TEST_F(QuickPresets, TheToolbarViewReadsTheApplication) {
  start();
  doc::Doc& d = app->active_doc();
  d.render_ready = false;
  EXPECT_FALSE(toolbar_view(*app, 1360, 1).render_available);
  EXPECT_FALSE(toolbar_view(*app, 1360, 1).can_undo);
  EXPECT_FALSE(toolbar_view(*app, 1360, 1).can_redo);
  d.history.push(d.state);
  auto changed = d.state;
  changed.pat.seed += 1;
  d.history.push(changed);
  EXPECT_TRUE(toolbar_view(*app, 1360, 1).can_undo);
  EXPECT_FALSE(toolbar_view(*app, 1360, 1).can_redo);
  (void)d.history.undo();
  EXPECT_TRUE(toolbar_view(*app, 1360, 1).can_redo);
  app->job_total = 3;
  EXPECT_TRUE(toolbar_view(*app, 1360, 1).job_running);
  EXPECT_TRUE(toolbar_view(*app, 1319, 1).narrow);
  EXPECT_FALSE(toolbar_view(*app, 1320, 1).narrow);
  d.zoom = 2.0f;
  EXPECT_EQ(toolbar_view(*app, 1360, 2).zoom_text, "100 %");
  app->active_preset = "stipple";
  EXPECT_EQ(toolbar_view(*app, 1360, 1).preset_title, "Stipple · spots");
  EXPECT_TRUE(toolbar_view(*app, 1360, 1).preset_active);
}

TEST_F(QuickPresets, OpensUnderTheButtonAndClosesOnOutsideClicksAndEscape) {
  start();
  frame();
  const ToolbarView v = toolbar_view(*app, width, 1.0f);
  // The drop-down sits after open, four exports, undo, redo and two separators.
  ImVec2 button;
  {
    ToolbarResponse r;
    gui->frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 62));
      ImGui::SetNextWindowSize(ImVec2(width, 44));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::Begin("probe-toolbar", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      ImGui::PopStyleVar();
      r = toolbar_ui(widgets::Ui{&gui->fonts()}, app->palette, v);
      ImGui::End();
    });
    button = centre(r.rect(Item::Presets));
    const Rect b = r.rect(Item::Presets);
    click(button);
    ASSERT_TRUE(app->quick_open);
    frame();
    ImGuiWindow* popup = quick_window();
    ASSERT_NE(popup, nullptr);
    // windows sit on whole points
    EXPECT_FLOAT_EQ(popup->Pos.x, std::floor(b.x));
    EXPECT_FLOAT_EQ(popup->Pos.y, std::floor(b.y + b.h + 6.0f));
    EXPECT_FLOAT_EQ(popup->Size.x, quick_width);
  }
  // A click inside leaves it open; a click on the canvas closes it.
  ImGuiWindow* popup = quick_window();
  click(ImVec2(popup->Pos.x + quick_width - 4.0f, popup->Pos.y + 4.0f));
  EXPECT_TRUE(app->quick_open);
  click(ImVec2(680, 500));
  EXPECT_FALSE(app->quick_open);
  frame();
  EXPECT_EQ(quick_window(), nullptr);
  // The button opens and closes it.
  click(button);
  EXPECT_TRUE(app->quick_open);
  click(button);
  EXPECT_FALSE(app->quick_open);
  // Escape closes it.
  click(button);
  ASSERT_TRUE(app->quick_open);
  next.keys = {{GLFW_KEY_ESCAPE, 0, shell::KeyAction::Press, {}, "", false}};
  frame();
  EXPECT_FALSE(app->quick_open);
}

TEST_F(QuickPresets, SharesSearchAndSourceAndAppliesARowWithOneClick) {
  start();
  app->settings.lib_tab = "recent";  // lists the factory presets, the Factory chip current
  app->quick_open = true;
  frame();
  frame();
  ImGuiWindow* popup = quick_window();
  ASSERT_NE(popup, nullptr);
  // The list shows ten rows of 36 points and scrolls beyond 340 points.
  const float list_top = popup->Pos.y + 8.0f + 28.0f + 8.0f + 1.0f;
  EXPECT_NEAR(popup->Size.y, (list_top - popup->Pos.y) + 340.0f + 1.0f + 8.0f + 28.0f + 8.0f, 1.0f);
  // Typing in the search field writes the library's search text.
  click(ImVec2(popup->Pos.x + 20.0f, popup->Pos.y + 22.0f));
  gui->input.text = "maz";
  frame();
  frame();
  EXPECT_EQ(app->library_search, "maz");
  frame();
  EXPECT_NEAR(quick_window()->Size.y, (list_top - popup->Pos.y) + 36.0f + 1.0f + 8.0f + 28.0f + 8.0f, 1.0f);
  // "Mine" sets the library source the Presets tab shows too.
  const float chips_x = popup->Pos.x + quick_width - 8.0f - 142.0f;
  click(ImVec2(chips_x + 1.0f + 70.0f + 35.0f, popup->Pos.y + 8.0f + 13.0f));
  EXPECT_EQ(app->settings.lib_tab, "user");
  EXPECT_TRUE(app->settings_dirty);
  click(ImVec2(chips_x + 35.0f, popup->Pos.y + 8.0f + 13.0f));
  EXPECT_EQ(app->settings.lib_tab, "factory");
  // The one row left applies the whole preset and closes the pop-up.
  frame();
  click(ImVec2(popup->Pos.x + 100.0f, list_top + 18.0f));
  EXPECT_EQ(app->active_preset, "mazes");
  EXPECT_FALSE(app->quick_open);
  const auto* mazes = quorvane_core::presets::find_factory(quorvane_core::presets::builtin_factory_presets(), "mazes");
  EXPECT_EQ(app->active_doc().state.pat.mode, quorvane_core::params::patched(quorvane_core::params::PatParams{}, mazes->pat)->mode);
  // Thumbnails were asked for, never waited on.
  EXPECT_FALSE(launched.empty());
}

// A library of a thousand presets in the pop-up: at the top, in the middle and at the
// end of its list, the rows drawn are those in view, each where the whole list puts it,
// and a click applies the preset drawn there.
TEST_F(QuickPresets, OnlyTheRowsInViewAreDrawnAndAClickAppliesTheOneThere) {
  constexpr std::size_t count = 1000;
  constexpr float row = 36.0f;
  start();
  widgets::ItemLog log;
  widgets::attach_item_log(&log);
  for (std::size_t i = 0; i < count; ++i) {
    store::UserPreset p;
    p.id = "q" + std::to_string(i);
    p.name = "Quick " + std::to_string(i);
    app->user_presets.push_back(std::move(p));
  }
  app->presets_changed();
  app->settings.lib_tab = "user";
  for (const float at : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(at);
    app->quick_open = true;
    frame();
    ImGuiWindow* list = window_named("##quick-presets/##quick-list");
    ASSERT_NE(list, nullptr);
    ImGui::SetScrollY(list, at * list->ScrollMax.y);
    frame();
    log.clear();
    frame();
    EXPECT_FLOAT_EQ(list->ContentSize.y, static_cast<float>(count) * row)
        << "the list's height is that of all its rows";
    std::vector<std::pair<std::size_t, ImRect>> drawn;
    for (std::size_t i = 0; i < count; ++i) {
      const store::UserPreset& p = app->user_presets[i];
      if (const auto* item = log.find(id_path(list->ID, {p.id, p.name})))
        drawn.emplace_back(i, ImRect(item->min, item->max));
    }
    ASSERT_FALSE(drawn.empty());
    const std::size_t first = drawn.front().first;
    const float origin = drawn.front().second.Min.y - static_cast<float>(first) * row;
    for (std::size_t k = 0; k < drawn.size(); ++k) {
      ASSERT_EQ(drawn[k].first, first + k) << "the rows drawn follow one another in the listing";
      EXPECT_FLOAT_EQ(drawn[k].second.Min.y, origin + static_cast<float>(first + k) * row);
    }
    if (at == 1.0f) {
      EXPECT_EQ(drawn.back().first, count - 1) << "the last row shows at the end";
    }
    const ImRect view = list->InnerClipRect;
    for (std::size_t i = 0; i < count; ++i) {
      const float top = origin + static_cast<float>(i) * row;
      if (top + row == view.Min.y || top == view.Max.y) continue;  // touching the view's edge
      EXPECT_EQ(i >= first && i < first + drawn.size(), top + row > view.Min.y && top < view.Max.y) << "row " << i;
    }
    const auto& [middle, rect] = drawn[drawn.size() / 2];
    click(rect.GetCenter());
    EXPECT_EQ(app->active_preset, app->user_presets[middle].id);
    EXPECT_FALSE(app->quick_open);
  }
  widgets::attach_item_log(nullptr);
}

// The note of an empty user list stands whole inside its frame, in both languages.
TEST_F(QuickPresets, TheNoteOfAnEmptyUserListIsNotCut) {
  start();
  app->settings.lib_tab = "user";
  app->quick_open = true;
  for (const shell::Lang lang : {shell::Lang::En, shell::Lang::Fr}) {
    SCOPED_TRACE(lang == shell::Lang::En ? "English" : "French");
    if (app->settings.lang != lang) app->actions.emplace_back(AppAction::ToggleLang{});
    frame();
    frame();
    const ImGuiWindow* note = nullptr;
    for (const ImGuiWindow* w : GImGui->Windows)
      if (w->Active && std::string_view(w->Name).find("##note") != std::string_view::npos) note = w;
    ASSERT_NE(note, nullptr);
    EXPECT_GT(note->ContentSize.y, 0.0f);
    EXPECT_LE(note->ContentSize.y, note->Size.y + 0.01f) << "the note's text runs below its frame";
  }
}

// The footer's two buttons share a line in English; in French the save button's label
// needs the whole width, and each button takes a line of its own inside the margins.
TEST_F(QuickPresets, FooterButtonsOpenTheSaveWindowOrTheLibraryAndClose) {
  start();
  widgets::ItemLog log;
  widgets::attach_item_log(&log);
  app->settings.lib_tab = "user";  // no user preset: the note, then the footer
  for (const shell::Lang lang : {shell::Lang::En, shell::Lang::Fr}) {
    SCOPED_TRACE(lang == shell::Lang::En ? "English" : "French");
    if (app->settings.lang != lang) app->actions.emplace_back(AppAction::ToggleLang{});
    app->quick_open = true;
    frame();
    frame();  // the pop-up takes the size of its new content
    log.clear();
    frame();
    ImGuiWindow* popup = quick_window();
    ASSERT_NE(popup, nullptr);
    // The footer's buttons are the last two items of the pop-up's own window.
    std::vector<ImRect> buttons;
    for (const widgets::ItemLog::Item& item : log.items)
      if (item.window == popup->ID) buttons.emplace_back(item.min, item.max);
    ASSERT_GE(buttons.size(), 2u);
    const ImRect save = buttons[buttons.size() - 2];
    const ImRect all = buttons.back();
    const float left = popup->Pos.x + 8.0f;
    const float right = popup->Pos.x + quick_width - 8.0f;
    const float bottom = popup->Pos.y + popup->Size.y - 8.0f;
    EXPECT_FLOAT_EQ(save.Min.x, left);
    EXPECT_FLOAT_EQ(all.Max.x, right);
    EXPECT_NEAR(all.Max.y, bottom, 1.0f);  // the pop-up's size is in whole points
    if (lang == shell::Lang::En) {
      EXPECT_FLOAT_EQ(save.Min.y, all.Min.y);
      EXPECT_FLOAT_EQ(save.GetWidth(), quick_width - 16.0f - 96.0f);
      EXPECT_FLOAT_EQ(all.GetWidth(), 90.0f);
    } else {
      EXPECT_FLOAT_EQ(all.Min.x, left);
      EXPECT_FLOAT_EQ(save.Max.x, right);
      EXPECT_FLOAT_EQ(all.Min.y, save.Max.y + 6.0f);
    }
    click(save.GetCenter());
    EXPECT_EQ(app->modal, shell::ModalKind::SavePreset);
    EXPECT_FALSE(app->quick_open);
    app->modal = shell::ModalKind::None;
    app->quick_open = true;
    app->settings.hide_left = true;
    frame();
    frame();
    click(all.GetCenter());
    EXPECT_FALSE(app->quick_open);
    EXPECT_FALSE(app->settings.hide_left);  // the library is shown
  }
  widgets::attach_item_log(nullptr);
}

// The toolbar and its pop-up in both languages, at the smallest window and a tall one,
// with the texts laid out in full: none cut by its box or painted over another.
using ToolbarAndPopUpTexts = SizedScreen<PanelHarness>;

INSTANTIATE_TEST_SUITE_P(Sizes, ToolbarAndPopUpTexts, ::testing::ValuesIn(text_walk_sizes), size_name);

TEST_P(ToolbarAndPopUpTexts, ShowWholeInEveryViewInBothLanguages) {
  start_panel();
  store::UserPreset mine;
  mine.id = "u1";
  mine.name = "Night lines";
  mine.scope = "pat";
  const TextView bar[] = {
      {"no preset", [&] { app->active_preset.reset(); }},
      {"a factory preset", [&] { app->active_preset = "mazes"; }},
      {"a factory preset of a long name", [&] { app->active_preset = "dark_tee"; }},
      {"a user preset", [&] {
         app->user_presets = {mine};
         app->active_preset = "u1";
       }},
      {"the light theme", [&] {
         app->active_preset.reset();
         if (app->settings.theme != shell::Theme::Light) app->actions.emplace_back(AppAction::ToggleTheme{});
       }},
  };
  // Only a preset name too long for the room the row leaves ends with an ellipsis (the
  // whole of it in a tooltip); "no preset" shows whole in both languages.
  std::set<std::string> too_long = {"T-shirt noir · 2 encres + blanc"};
  if (GetParam().x < 1300.0f) too_long.insert("Black tee · 2 inks + white");
  EXPECT_EQ(walk_texts("toolbar", bar), too_long);

  const TextView popup[] = {
      {"factory presets", [&] {
         app->quick_open = true;
         app->settings.lib_tab = "factory";
       }},
      {"a user preset", [&] {
         app->quick_open = true;
         app->settings.lib_tab = "user";
         app->user_presets = {mine};
       }},
      {"no user preset", [&] {
         app->quick_open = true;
         app->user_presets.clear();
       }},
  };
  EXPECT_TRUE(walk_texts("##quick-presets", popup).empty());
}

}  // namespace
}  // namespace quorvane::ui
