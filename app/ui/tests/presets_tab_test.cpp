// The Presets tab in the whole application, driven with the pointer and keys: sources,
// search, the grid of cards, the detail card and the save row.
#include "app/ui/presets_tab.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/tests/many_presets.h"
#include "app/tests/temp_dir.h"
#include "app/ui/tests/panel_driver.h"
#include "core/presets.h"

namespace quorvane::ui {
namespace {

using namespace std::chrono_literals;
using shell::AppAction;

TEST(LibrarySources, ChipsCountFactoryAndUserPresets) {
  const shell::I18n en(shell::Lang::En);
  EXPECT_EQ(panels::library_source_labels(en, 20, 0), (std::vector<std::string>{"Factory 20", "Mine 0", "Recent"}));
  EXPECT_EQ(panels::library_source_labels(en, 20, 3)[1], "Mine 3");
  struct Case {
    const char* lib_tab;
    std::size_t chip;
  };
  for (const Case& c : {Case{"factory", 0}, Case{"user", 1}, Case{"recent", 2}, Case{"Recent", 0}, Case{"", 0}}) {
    SCOPED_TRACE(c.lib_tab);
    EXPECT_EQ(panels::library_source_index(c.lib_tab), c.chip);
  }
}

class PresetsTab : public PanelHarness {
 protected:
  std::string t(std::string_view key) const { return std::string(app->i18n.t(key)); }

  void start_presets() {
    start_panel();
    app->settings.left_tab = "presets";
    step();
  }

  store::UserPreset& add_user(std::string id, std::string name, std::string scope) {
    store::UserPreset p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.scope = std::move(scope);
    app->user_presets.push_back(std::move(p));
    return app->user_presets.back();
  }

  static ImGuiID card_id(std::string_view id, bool user) {
    return in_left({"presets", "cards", id, user ? "user" : "factory", "card"});
  }
  // The ids of the cards drawn in the last frame with their rectangles, in layout order.
  std::vector<std::pair<std::string, ImRect>> cards_shown() const {
    std::vector<std::pair<std::string, ImRect>> out;
    for (const auto& p : quorvane_core::presets::builtin_factory_presets())
      if (const auto* item = log.find(card_id(p.key, false))) out.emplace_back(p.key, ImRect(item->min, item->max));
    for (const auto& p : app->user_presets)
      if (const auto* item = log.find(card_id(p.id, true))) out.emplace_back(p.id, ImRect(item->min, item->max));
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.second.Min.y != b.second.Min.y ? a.second.Min.y < b.second.Min.y : a.second.Min.x < b.second.Min.x;
    });
    return out;
  }
  // The ids of every card the grid lists, in order: the panel is scrolled from its top
  // to its end, as only the cards in view are drawn, then back to its top.
  std::vector<std::string> ids_shown() {
    std::vector<std::string> ids;
    scroll_grid([&] {
      for (const auto& [id, r] : cards_shown())
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
      return false;
    });
    return ids;
  }
  // Scrolls the left panel from its top down a view at a time until `found` says so or
  // its end is drawn, each view drawn and logged before `found` is asked; false when
  // never found. The panel is left where it was found, else back at its top.
  template <class Found>
  bool scroll_grid(Found found) {
    ImGuiWindow* area = left_scroll();
    if (area == nullptr) return false;
    ImGui::SetScrollY(area, 0.0f);
    step();
    step();
    for (int view = 0; view < 1000; ++view) {
      if (found()) return true;
      if (area->Scroll.y >= area->ScrollMax.y) break;
      ImGui::SetScrollY(area, std::min(area->Scroll.y + area->InnerClipRect.GetHeight() - 120.0f, area->ScrollMax.y));
      step();
      step();
    }
    ImGui::SetScrollY(area, 0.0f);
    step();
    step();
    return false;
  }
  std::optional<ImVec2> card_centre(std::string_view id, bool user) {
    if (!scroll_grid([&] { return log.find(card_id(id, user)) != nullptr; })) return std::nullopt;
    const auto r = reveal(card_id(id, user), left_scroll());
    if (!r) return std::nullopt;
    return r->GetCenter();
  }
  // `count` user presets of the pattern only, "Preset 0000" … as "p0000" …, numbered on
  // after those there are: a library too long to lay out whole.
  void add_many(std::size_t count) {
    const std::size_t there = app->user_presets.size();
    for (std::size_t i = there; i < there + count; ++i) {
      char n[24];
      std::snprintf(n, sizeof n, "%04zu", i);
      add_user(std::string("p") + n, std::string("Preset ") + n, "pat");
    }
    app->presets_changed();
  }
};

TEST_F(PresetsTab, SourcesScopesAndSearch) {
  start_presets();
  add_user("u-full", "Night full", "all");
  add_user("u-pat", "Night lines", "pat");
  app->settings.recent_presets = {"u-pat", "mazes"};
  struct Case {
    const char* name;
    const char* source;
    const char* scope;
    const char* search;
    std::vector<std::string> ids;  // empty: the "nothing here" note
  };
  std::vector<std::string> factory;
  for (const auto& p : quorvane_core::presets::builtin_factory_presets()) factory.push_back(p.key);
  const Case cases[] = {
      {"recent, most recent first", "recent", "all", "", {"u-pat", "mazes"}},
      {"user, full", "user", "full", "", {"u-full"}},
      {"user, pattern only", "user", "pat", "", {"u-pat"}},
      {"factory, full", "factory", "full", "", factory},
      {"factory, pattern only", "factory", "pat", "", {}},
      {"search in small letters", "factory", "all", "RISO", {}},
      {"a source of another name", "Factory", "all", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->settings.lib_tab = c.source;
    app->settings.lib_scope = c.scope;
    app->library_search = c.search;
    step();
    const std::vector<std::string> ids = ids_shown();
    if (std::string_view(c.search) == "RISO") {
      ASSERT_FALSE(ids.empty());
      for (const std::string& id : ids) EXPECT_TRUE(id.starts_with("riso")) << id;
      continue;
    }
    EXPECT_EQ(ids, c.ids);
  }
  app->settings.recent_presets.clear();
  app->settings.lib_tab = "recent";
  app->library_search.clear();
  step();
  EXPECT_TRUE(ids_shown().empty());
}

TEST_F(PresetsTab, FiveCardsMakeThreeRows) {
  start_presets();
  for (int i = 0; i < 5; ++i) add_user("u" + std::to_string(i), "Mine " + std::to_string(i), "all");
  app->settings.lib_tab = "user";
  step();
  const auto cards = cards_shown();
  ASSERT_EQ(cards.size(), 5u);
  std::vector<float> rows;
  for (const auto& [id, r] : cards) {
    if (rows.empty() || rows.back() != r.Min.y) rows.push_back(r.Min.y);
    EXPECT_EQ(r.GetHeight(), 104.0f);
  }
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(cards[0].second.Min.x, cards[4].second.Min.x) << "the last row holds one card, at the left";
  EXPECT_EQ(cards[1].second.Min.x - cards[0].second.Max.x, 6.0f);
}

// A library of a thousand presets shows a view of its grid at a time: at the top, in
// the middle and at the end, the cards drawn are those of the rows in view, each where
// the whole grid puts it, and the panel scrolls over the whole grid.
TEST_F(PresetsTab, OnlyTheRowsInViewAreDrawnWhereTheWholeGridPutsThem) {
  constexpr float pitch = 104.0f + 6.0f;
  start_presets();
  app->settings.lib_tab = "user";
  add_many(3);
  step();
  step();
  ImGuiWindow* area = left_scroll();
  ASSERT_NE(area, nullptr);
  const float two_rows = area->ContentSize.y;
  add_many(998);  // 1,001: the last row holds one card
  step();
  step();
  EXPECT_FLOAT_EQ(area->ContentSize.y - two_rows, 499.0f * pitch) << "the grid's height is that of all its rows";
  const auto place = [](const std::string& id) { return static_cast<std::size_t>(std::stoul(id.substr(1))); };
  for (const float at : {0.0f, 0.37f, 1.0f}) {
    SCOPED_TRACE(at);
    ImGui::SetScrollY(area, at * area->ScrollMax.y);
    step();
    step();
    const auto cards = cards_shown();
    ASSERT_FALSE(cards.empty());
    const std::size_t first = place(cards.front().first);
    EXPECT_EQ(first % 2, 0u) << "a row is drawn whole";
    const ImVec2 origin(cards.front().second.Min.x, cards.front().second.Min.y - static_cast<float>(first / 2) * pitch);
    const float right_x = origin.x + cards.front().second.GetWidth() + 6.0f;
    for (std::size_t k = 0; k < cards.size(); ++k) {
      const std::size_t i = first + k;
      ASSERT_EQ(place(cards[k].first), i) << "the cards drawn follow one another in the listing";
      EXPECT_FLOAT_EQ(cards[k].second.Min.y, origin.y + static_cast<float>(i / 2) * pitch) << cards[k].first;
      EXPECT_FLOAT_EQ(cards[k].second.Min.x, i % 2 == 0 ? origin.x : right_x) << cards[k].first;
    }
    if (at == 1.0f) {
      EXPECT_EQ(cards.back().first, "p1000") << "the last card shows at the end";
    }
    // Every row that shows in the panel is drawn, and none that does not.
    const ImRect view = area->InnerClipRect;
    const std::size_t first_row = first / 2, end_row = (first + cards.size() + 1) / 2;
    for (std::size_t row = 0; row < 501; ++row) {
      const float top = origin.y + static_cast<float>(row) * pitch;
      const bool shows = top + 104.0f > view.Min.y && top < view.Max.y;
      const bool drawn = row >= first_row && row < end_row;
      if (top + 104.0f == view.Min.y || top == view.Max.y) continue;  // touching the view's edge
      EXPECT_EQ(drawn, shows) << "row " << row;
    }
    // A click on a card in view selects the preset drawn there.
    const auto& [id, rect] = cards[cards.size() / 2];
    if (rect.Min.y >= view.Min.y && rect.Max.y <= view.Max.y) {
      click(rect.GetCenter());
      EXPECT_EQ(app->selected_card, id);
    }
  }
}

// The grid follows the library and the search from one frame to the next: presets
// imported, a search typed, presets deleted, one deleted and one saved in the same
// frame (the count kept), the search cleared.
TEST_F(PresetsTab, TheGridFollowsTheLibraryAndTheSearch) {
  start_presets();
  app->settings.lib_tab = "user";
  add_user("u1", "Dawn", "pat");
  step();
  const test::TempDir files("import");
  const std::filesystem::path collection = files.path() / "collection.json";
  {
    std::ofstream(collection, std::ios::binary) << test::many_presets(3);
  }
  struct Step {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> want;
  };
  const Step steps[] = {
      {"a collection imported",
       [&] {
         platform.open_answers.push_back({collection});
         app->actions.emplace_back(AppAction::ImportCollection{});
       },
       {"u1", "i0", "i1", "i2"}},
      {"a search typed", [&] { app->library_search = "p"; }, {"i0", "i1", "i2"}},
      {"one deleted", [&] { app->actions.emplace_back(AppAction::DeleteUserPreset{"i1"}); }, {"i0", "i2"}},
      {"one found deleted and one found saved in the same frame: the count stays",
       [&] {
         app->preset_name = "Pale";
         app->actions.emplace_back(AppAction::DeleteUserPreset{"i0"});
         app->actions.emplace_back(AppAction::SaveUserPreset{});
       },
       {"new", "i2"}},
      {"the search cleared", [&] { app->library_search.clear(); }, {"new", "u1", "i2"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    step();
    step();
    std::vector<std::string> want = s.want;
    for (std::string& id : want)
      if (id == "new") id = app->user_presets.front().id;
    EXPECT_EQ(ids_shown(), want);
  }
}

TEST_F(PresetsTab, AClickSelectsAndADoubleClickApplies) {
  start_presets();
  const auto at = card_centre("mazes", false);
  ASSERT_TRUE(at);
  click(*at);
  EXPECT_EQ(app->selected_card, "mazes");
  double_click(*at);
  EXPECT_EQ(app->active_preset, "mazes");
  EXPECT_EQ(app->settings.recent_presets.front(), "mazes");
}

TEST_F(PresetsTab, UpdateAndDeleteOnlyForUserPresets) {
  start_presets();
  add_user("u1", "Mine", "pat");
  struct Case {
    const char* id;
    bool user;
  };
  for (const Case& c : {Case{"u1", true}, Case{"riso_2", false}, Case{"gone", false}}) {
    SCOPED_TRACE(c.id);
    app->selected_card = c.id;
    step();
    EXPECT_EQ(log.find(in_left({"presets", "detail", "user", 0, t("presetUpdate")})) != nullptr, c.user);
    EXPECT_EQ(log.find(in_left({"presets", "detail", "user", 1, t("deletePreset")})) != nullptr, c.user);
    EXPECT_EQ(log.find(in_left({"presets", "detail", 0, t("factoryApply")})) != nullptr,
              std::string_view(c.id) != "gone");
  }
  app->selected_card = "u1";
  step();
  ASSERT_TRUE(click_left({"presets", "detail", "user", 1, t("deletePreset")}));
  EXPECT_TRUE(app->user_presets.empty());
  EXPECT_FALSE(app->selected_card);
}

TEST_F(PresetsTab, SavingTakesItsScopeFromTheFilterAndNeedsAName) {
  start_presets();
  struct Case {
    const char* name;
    const char* scope;
    const char* typed;
    std::optional<std::string> saved_scope;  // none: nothing saved
  };
  const Case cases[] = {{"pattern filter", "pat", "Lines", "pat"},
                        {"any filter", "all", "Any", "all"},
                        {"full filter", "full", "Full", "all"},
                        {"blanks", "all", "   ", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app->settings.lib_scope = c.scope;
    app->preset_name = c.typed;
    const std::size_t before = app->user_presets.size();
    step();
    ASSERT_TRUE(click_left({"presets", "detail", "save", "+"}));
    ASSERT_EQ(app->user_presets.size(), before + (c.saved_scope ? 1 : 0));
    if (c.saved_scope) {
      EXPECT_EQ(app->user_presets.front().scope, *c.saved_scope);
    }
  }
}

TEST_F(PresetsTab, EnterSavesOnceAndAClickElsewhereDoesNot) {
  start_presets();
  const auto field = reveal_left({"presets", "detail", "save", "##text"});
  ASSERT_TRUE(field);
  // Typing, then a click elsewhere: the field lets go without Enter.
  click(field->GetCenter());
  gui->input.text = "Dusk";
  step();
  ASSERT_TRUE(click_left({"presets", "sources", "##text"}));  // the search field
  EXPECT_EQ(app->preset_name, "Dusk");
  EXPECT_TRUE(app->user_presets.empty());

  const auto again = reveal_left({"presets", "detail", "save", "##text"});
  ASSERT_TRUE(again);
  click(again->GetCenter());
  gui->input.keys = {ImGuiKey_Enter};
  next.keys = {{GLFW_KEY_ENTER, 0, shell::KeyAction::Press, {}, ""}};
  step();
  gui->input.keys.clear();
  step();
  step();
  ASSERT_EQ(app->user_presets.size(), 1u) << "saved once";
  EXPECT_EQ(app->user_presets.front().name, "Dusk");
}

// --- Pictures ---------------------------------------------------------------------

class PresetsPictures : public PresetsTab {
 protected:
  bool draws() const override { return true; }
  ImVec2 screen() const override { return ImVec2(1360.0f, 1700.0f); }
};

// Without a window sharing the engine's textures the cards show their waiting mark; the
// window test pictures them with their thumbnails.
TEST_F(PresetsPictures, FactorySourceWithTheDetailOfRiso2AndAUserPresetInTheLightTheme) {
  start_presets();
  app->selected_card = "riso_2";
  step();
  step();
  left_panel_picture("presets_tab_dark_riso_2.png");
  add_user("u1", "Night lines", "pat");
  app->settings.lib_tab = "user";
  app->selected_card = "u1";
  app->actions.emplace_back(AppAction::ToggleTheme{});
  step();
  step();
  step();
  left_panel_picture("presets_tab_light_user.png");
}

}  // namespace
}  // namespace quorvane::ui
