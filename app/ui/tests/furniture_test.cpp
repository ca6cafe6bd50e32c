// Pictures of the window's furniture (every menu, the toolbar on both sides of its
// narrow width, the quick-preset pop-up, the four modal windows, in both themes and
// languages) written into the test's working folder, and the glyphs it draws.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/shell/fonts.h"
#include "app/ui/header.h"
#include "app/ui/menus.h"
#include "app/ui/modals.h"
#include "app/ui/quick_presets.h"
#include "app/ui/tests/app_harness.h"
#include "app/ui/toolbar.h"
#include "app/ui/widgets/text.h"
#include "core/unicode.h"

namespace quorvane::ui {
namespace {

using shell::ModalKind;

// Every symbol the header, menus, toolbar, pop-up and modal windows draw.
constexpr std::u32string_view furniture_glyphs = U"●○☀◆×↺▶■−↶↷▲▼▸·…";

TEST(FurnitureGlyphs, EveryFaceAtEverySizeHasThem) {
  ImGuiContext* ctx = ImGui::CreateContext();
  const shell::FontSet fonts = shell::install_fonts(ImGui::GetIO(), 1.0f);
  for (std::size_t f = 0; f < shell::family_count; ++f) {
    const auto family = static_cast<shell::Family>(f);
    for (const float size : shell::baked_sizes(family)) {
      const ImFont* font = fonts.font(family, size);
      ASSERT_NE(font, nullptr);
      for (const char32_t c : furniture_glyphs) {
        const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
        EXPECT_TRUE(g != nullptr && g->Visible) << "U+" << std::hex << static_cast<unsigned>(c) << " family " << f
                                                << " at " << size << " pt";
      }
    }
  }
  ImGui::DestroyContext(ctx);
}

// The whole window drawn, `W` points wide.
template <int W>
class Pictures : public AppHarness {
 protected:
  bool draws() const override { return true; }
  ImVec2 screen() const override { return ImVec2(static_cast<float>(W), height); }

  // Switches theme and language as the toolbar's buttons do.
  void look(shell::Theme theme, shell::Lang lang) {
    if (app->settings.theme != theme) app->actions.emplace_back(shell::AppAction::ToggleTheme{});
    if (app->settings.lang != lang) app->actions.emplace_back(shell::AppAction::ToggleLang{});
    frame();
    frame();
  }
  std::filesystem::path shot(const std::string& name) {
    // A window sized to its content is measured in its first frames and shown after.
    for (int i = 0; i < 4; ++i) frame();
    const auto path = picture(name);
    std::printf("picture: %s\n", path.c_str());
    return path;
  }
  // The centre of menu title `index` in the header.
  ImVec2 title(std::size_t index) const {
    const widgets::Ui ui{&gui->fonts()};
    float x = 78.0f + 20.0f + 10.0f +
              widgets::text_galley(ui, "QUORVANE", {shell::Family::MonoBold, 12.0f}, 0, 3.0f).size.x + 24.0f;
    for (std::size_t i = 0;; ++i) {
      const float w = widgets::text_galley(ui, app->i18n.t(menu_titles[i].title_key),
                                           {shell::Family::Proportional, 12.0f}, 0, 0.3f)
                          .size.x +
                      4.0f;
      if (i == index) return ImVec2(x + w * 0.5f, 15.0f);
      x += w + menu_title_gap;
    }
  }
  std::array<std::uint8_t, 4> rgba(std::size_t slot) const {
    const shell::Color32 c = app->palette[slot];
    return {c.r, c.g, c.b, 255};
  }
};

using Wide = Pictures<1360>;
using Narrow = Pictures<1319>;
using AtTheEdge = Pictures<1320>;

const char* const menu_names[] = {"file", "edit", "pattern", "image", "view", "window", "help"};

TEST_F(Wide, EveryMenuOpenInTurn) {
  start();
  app->settings.recent = {"/home/ana/prints/poster.png", "/home/ana/scans/poster.png"};
  app->active_doc().render_ready = false;  // the export items show disabled
  look(shell::Theme::Dark, shell::Lang::En);
  for (std::size_t i = 0; i < menu_titles.size(); ++i) {
    click(title(i));
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());
    shot(std::string("menu_") + menu_names[i] + "_dark_en.png");
    const ImGuiWindow* menu = GImGui->OpenPopupStack[0].Window;
    ASSERT_NE(menu, nullptr);
    EXPECT_GE(menu->Size.x, menu_titles[i].min_width);
    // The menu's fill, below its title.
    EXPECT_EQ(gui->pixel(menu->Pos.x + menu->Size.x - 3.0f, menu->Pos.y + menu->Size.y - 3.0f), rgba(shell::Panel));
    click(title(i));  // closes it
  }
  // The Recent submenu beside the File menu.
  click(title(0));
  frame();
  const ImGuiWindow* file = GImGui->OpenPopupStack[0].Window;
  gui->input.mouse = ImVec2(file->Pos.x + 40.0f, file->Pos.y + 6.0f + 28.0f + 12.0f);
  shot("menu_file_recent_dark_en.png");
  EXPECT_EQ(GImGui->OpenPopupStack.size(), 2u);
  click(ImVec2(680, 600));
  // The minimap off: the View menu shows the other mark.
  app->settings.minimap = false;
  look(shell::Theme::Light, shell::Lang::Fr);
  for (const std::size_t i : {std::size_t{0}, std::size_t{4}}) {
    click(title(i));
    shot(std::string("menu_") + menu_names[i] + "_light_fr.png");
    click(title(i));
  }
}

TEST_F(Narrow, TheToolbarAt1319) {
  start();
  look(shell::Theme::Dark, shell::Lang::En);
  shot("toolbar_1319_dark_en.png");
  look(shell::Theme::Light, shell::Lang::En);
  shot("toolbar_1319_light_en.png");
  // The theme button's right half is filled in the light theme.
  const ToolbarView v = toolbar_view(*app, 1319.0f, 1.0f);
  EXPECT_TRUE(v.narrow);
}

TEST_F(AtTheEdge, TheToolbarAt1320) {
  start();
  look(shell::Theme::Dark, shell::Lang::En);
  shot("toolbar_1320_dark_en.png");
  look(shell::Theme::Light, shell::Lang::Fr);
  shot("toolbar_1320_light_fr.png");
  EXPECT_FALSE(toolbar_view(*app, 1320.0f, 1.0f).narrow);
}

TEST_F(Wide, TheQuickPresetPopUp) {
  start();
  app->active_preset = "stipple";
  app->quick_open = true;
  look(shell::Theme::Dark, shell::Lang::En);
  shot("quick_presets_dark_en.png");
  const ImGuiWindow* popup = ImGui::FindWindowByName("##quick-presets");
  ASSERT_NE(popup, nullptr);
  // "stipple" is the second factory preset: its row is drawn selected.
  const float list_top = popup->Pos.y + 8.0f + 28.0f + 8.0f + 1.0f;
  EXPECT_EQ(gui->pixel(popup->Pos.x + 120.0f, list_top + 36.0f + 4.0f), rgba(shell::Raised));
  EXPECT_EQ(gui->pixel(popup->Pos.x + 120.0f, list_top + 2.0f * 36.0f + 4.0f), rgba(shell::Panel));
  app->settings.lib_tab = "user";
  look(shell::Theme::Light, shell::Lang::Fr);
  shot("quick_presets_user_light_fr.png");
  app->settings.lib_tab = "factory";
  app->library_search = "riso";
  shot("quick_presets_search_light_fr.png");
}

TEST_F(Wide, TheFourModalWindows) {
  start();
  look(shell::Theme::Dark, shell::Lang::En);
  const std::pair<ModalKind, const char*> kinds[] = {{ModalKind::About, "about"},
                                                     {ModalKind::Shortcuts, "shortcuts"},
                                                     {ModalKind::Guide, "guide"},
                                                     {ModalKind::SavePreset, "save_preset"}};
  for (const auto& [kind, name] : kinds) {
    app->actions.emplace_back(shell::AppAction::ShowModal{kind});
    shot(std::string("modal_") + name + "_dark_en.png");
    const ImGuiWindow* d = drawn("###dialog");
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->Size.x, modal_width);
    // The backdrop darkens the header.
    const auto header = gui->pixel(700, 15);
    const auto bg = rgba(shell::Background);
    EXPECT_LE(header[1], bg[1]);
    app->modal = ModalKind::None;
  }
  look(shell::Theme::Light, shell::Lang::Fr);
  for (const auto& [kind, name] : kinds) {
    if (kind == ModalKind::Guide) continue;
    app->actions.emplace_back(shell::AppAction::ShowModal{kind});
    shot(std::string("modal_") + name + "_light_fr.png");
    app->modal = ModalKind::None;
  }
}

}  // namespace
}  // namespace quorvane::ui
