/*
 * Tests the colour palette for the dark and light themes and the Dear ImGui style that apply_theme
 * builds from it. ThemePalette is checked on its own, without a GUI context, slot by slot and in
 * its two float and packed conversions. The style tests run inside a fresh ImGui context per test
 * and compare the live style after apply_theme against the palette and against the stock ImGui
 * styles.
 */
#include "app/shell/theme.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quorvane::shell {
namespace {

// ImGuiStyle is a flat record of floats, vectors, enums and flags; comparing every
// member catches a value left over from the previous theme.
bool same_style(const ImGuiStyle& a, const ImGuiStyle& b) {
  // ImVec2 has no equality operator of its own here, so the lambda compares both components
  // exactly.
  const auto v = [](ImVec2 x, ImVec2 y) { return x.x == y.x && x.y == y.y; };
  bool same = a.Alpha == b.Alpha && a.DisabledAlpha == b.DisabledAlpha && v(a.WindowPadding, b.WindowPadding) &&
              a.WindowRounding == b.WindowRounding && a.WindowBorderSize == b.WindowBorderSize &&
              v(a.WindowMinSize, b.WindowMinSize) && v(a.WindowTitleAlign, b.WindowTitleAlign) &&
              a.WindowMenuButtonPosition == b.WindowMenuButtonPosition && a.ChildRounding == b.ChildRounding &&
              a.ChildBorderSize == b.ChildBorderSize && a.PopupRounding == b.PopupRounding &&
              a.PopupBorderSize == b.PopupBorderSize && v(a.FramePadding, b.FramePadding) &&
              a.FrameRounding == b.FrameRounding && a.FrameBorderSize == b.FrameBorderSize &&
              v(a.ItemSpacing, b.ItemSpacing) && v(a.ItemInnerSpacing, b.ItemInnerSpacing) &&
              v(a.CellPadding, b.CellPadding) && v(a.TouchExtraPadding, b.TouchExtraPadding) &&
              a.IndentSpacing == b.IndentSpacing && a.ColumnsMinSpacing == b.ColumnsMinSpacing &&
              a.ScrollbarSize == b.ScrollbarSize && a.ScrollbarRounding == b.ScrollbarRounding &&
              a.GrabMinSize == b.GrabMinSize && a.GrabRounding == b.GrabRounding &&
              a.LogSliderDeadzone == b.LogSliderDeadzone && a.TabRounding == b.TabRounding &&
              a.TabBorderSize == b.TabBorderSize && a.TabMinWidthForCloseButton == b.TabMinWidthForCloseButton &&
              a.ColorButtonPosition == b.ColorButtonPosition && v(a.ButtonTextAlign, b.ButtonTextAlign) &&
              v(a.SelectableTextAlign, b.SelectableTextAlign) && v(a.DisplayWindowPadding, b.DisplayWindowPadding) &&
              v(a.DisplaySafeAreaPadding, b.DisplaySafeAreaPadding) && a.MouseCursorScale == b.MouseCursorScale &&
              a.AntiAliasedLines == b.AntiAliasedLines && a.AntiAliasedLinesUseTex == b.AntiAliasedLinesUseTex &&
              a.AntiAliasedFill == b.AntiAliasedFill && a.CurveTessellationTol == b.CurveTessellationTol &&
              a.CircleTessellationMaxError == b.CircleTessellationMaxError;
  // Colors is a plain array of ImVec4, so one memcmp over its whole size checks every colour slot
  // at once and needs no list of ImGuiCol values.
  return same && std::memcmp(a.Colors, b.Colors, sizeof a.Colors) == 0;
}

// Packing to 8 bits per channel makes colour comparisons exact at byte level, so float noise below
// one byte step does not fail a test.
ImU32 u32(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

// GetStyle and apply_theme act on the current ImGui context, so each style test gets its own
// context and cannot see styles left by another test.
class ThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // tests keep no GUI memory
  }
  // Destroys the context made in SetUp, so no current context outlives the test.
  void TearDown() override { ImGui::DestroyContext(ctx_); }
  ImGuiContext* ctx_ = nullptr;
};

TEST(ThemePalette, MatchesBothColumns) {
  struct Row {
    Slot slot;
    Color32 dark;
    Color32 light;
  };
  const Row rows[] = {
      {Background, {0x08, 0x0C, 0x08, 255}, {0xF3, 0xF6, 0xF3, 255}},
      {Canvas, {0x05, 0x08, 0x05, 255}, {0xE9, 0xEE, 0xE9, 255}},
      {Panel, {0x0A, 0x0F, 0x0A, 255}, {0xFF, 0xFF, 0xFF, 255}},
      {Field, {0x0E, 0x15, 0x0E, 255}, {0xF3, 0xF6, 0xF3, 255}},
      {Raised, {0x13, 0x20, 0x13, 255}, {0xE9, 0xEF, 0xE9, 255}},
      {Separator, {0x10, 0x18, 0x10, 255}, {0xE6, 0xEC, 0xE6, 255}},
      {Edge, {0x16, 0x22, 0x16, 255}, {0xDB, 0xE3, 0xDB, 255}},
      {Track, {0x1B, 0x2D, 0x1F, 255}, {0xCF, 0xD9, 0xCF, 255}},
      {Border, {0x1F, 0x55, 0x32, 255}, {0x86, 0xC7, 0x9B, 255}},
      {StrongText, {0xE6, 0xEF, 0xE6, 255}, {0x0B, 0x10, 0x0B, 255}},
      {Text, {0x93, 0xA0, 0x93, 255}, {0x4F, 0x5F, 0x52, 255}},
      {WeakText, {0x5F, 0x6F, 0x62, 255}, {0x8A, 0x96, 0x8C, 255}},
      {Faint, {0x36, 0x44, 0x3A, 255}, {0xB7, 0xC0, 0xB8, 255}},
      {Accent, {0x4A, 0xDE, 0x80, 255}, {0x15, 0xA3, 0x4A, 255}},
      // the accent at straight alpha 24 and 26, premultiplied
      {AccentWash, {7, 21, 12, 24}, {2, 17, 8, 26}},
      {Danger, {0xF0, 0x6B, 0x6B, 255}, {0xD0, 0x3A, 0x3A, 255}},
      {Warning, {0xF5, 0xC0, 0x4A, 255}, {0xB0, 0x7A, 0x10, 255}},
  };
  const ThemePalette dark(Theme::Dark);
  const ThemePalette light(Theme::Light);
  // A slot added to the enum without a row here fails this check before the loop, rather than
  // going untested.
  ASSERT_EQ(std::size(rows), slot_count);
  for (const Row& row : rows) {
    // Names the slot in any failure message from the two checks below.
    SCOPED_TRACE(row.slot);
    EXPECT_EQ(dark[row.slot], row.dark);
    EXPECT_EQ(light[row.slot], row.light);
  }
}

TEST(ThemePalette, DrawsTheWashAtItsStraightAlpha) {
  // The toolkit blends straight alpha: the colour it is given, times the alpha, puts
  // back exactly the premultiplied bytes of the slot.
  for (const Theme theme : {Theme::Dark, Theme::Light}) {
    const ThemePalette p(theme);
    const ImVec4 wash = p.im_vec(AccentWash);
    const Color32 want = p[AccentWash];
    // Alpha is carried straight: for the dark wash with alpha byte 24, w must be 24/255.
    EXPECT_FLOAT_EQ(wash.w * 255.0f, want.a);
    // Red times alpha gives back the premultiplied byte, so for the dark red byte 7 at alpha 24
    // the float red x must be 7/24.
    EXPECT_NEAR(wash.x * wash.w * 255.0f, want.r, 1e-3f);
    EXPECT_NEAR(wash.y * wash.w * 255.0f, want.g, 1e-3f);
    EXPECT_NEAR(wash.z * wash.w * 255.0f, want.b, 1e-3f);
  }
  // im returns the packed value of a slot, comparable with IM_COL32.
  EXPECT_EQ(ThemePalette(Theme::Light).im(StrongText), IM_COL32(0x0B, 0x10, 0x0B, 255));
}

TEST_F(ThemeTest, SwitchingTwiceGivesTheStartStyleBack) {
  apply_theme(Theme::Dark);
  const ImGuiStyle start = ImGui::GetStyle();
  apply_theme(Theme::Light);
  // Checks that the light theme really differs, so that the equality below is not met trivially.
  EXPECT_FALSE(same_style(start, ImGui::GetStyle()));
  apply_theme(Theme::Dark);
  EXPECT_TRUE(same_style(start, ImGui::GetStyle()));
  // An edit by hand does not survive the next switch: the style is built afresh.
  ImGui::GetStyle().ItemSpacing = ImVec2(40.0f, 40.0f);
  apply_theme(Theme::Dark);
  EXPECT_TRUE(same_style(start, ImGui::GetStyle()));
}

TEST_F(ThemeTest, RecoloursStockWidgetsFromThePalette) {
  for (const Theme theme : {Theme::Dark, Theme::Light}) {
    // Labels failures with the theme under test, since both themes run through the same checks.
    SCOPED_TRACE(theme == Theme::Dark ? "dark" : "light");
    apply_theme(theme);
    const ImGuiStyle& s = ImGui::GetStyle();
    const ThemePalette p(theme);
    // Each check ties one stock ImGui colour to the palette slot the theme maps it to, compared as
    // packed bytes.
    EXPECT_EQ(u32(s.Colors[ImGuiCol_Text]), p.im(StrongText));
    EXPECT_EQ(u32(s.Colors[ImGuiCol_Button]), p.im(Background));
    EXPECT_EQ(u32(s.Colors[ImGuiCol_ButtonHovered]), p.im(Field));
    EXPECT_EQ(u32(s.Colors[ImGuiCol_ButtonActive]), p.im(Raised));
    EXPECT_EQ(u32(s.Colors[ImGuiCol_Header]), p.im(Raised));
    EXPECT_EQ(u32(s.Colors[ImGuiCol_WindowBg]), p.im(Panel));
    EXPECT_EQ(u32(s.Colors[ImGuiCol_PopupBg]), p.im(Panel));
    EXPECT_EQ(u32(s.Colors[ImGuiCol_Border]), p.im(Border));
    EXPECT_EQ(u32(s.Colors[ImGuiCol_TextSelectedBg]), p.im(AccentWash));
    EXPECT_EQ(u32(s.Colors[ImGuiCol_TableRowBgAlt]), p.im(Field));
    EXPECT_EQ(s.FrameRounding, 0.0f);
    EXPECT_EQ(s.WindowRounding, 0.0f);
    EXPECT_EQ(s.PopupRounding, 0.0f);
    EXPECT_EQ(s.FrameBorderSize, 1.0f);
    EXPECT_EQ(s.ItemSpacing.x, 6.0f);
    EXPECT_EQ(s.ItemSpacing.y, 4.0f);
    EXPECT_EQ(s.FramePadding.x, 12.0f);
    // body text plus the padding reaches the 24 px minimum height of a widget
    EXPECT_FLOAT_EQ(12.5f + 2.0f * s.FramePadding.y, 24.0f);
    // Worked through, 0.6 * (24 - 4) gives a minimum grab size of 12.
    EXPECT_FLOAT_EQ(s.GrabMinSize, 0.6f * (24.0f - 2.0f * 2.0f));
  }
  // Colours the theme does not name keep the stock light or dark value.
  ImGuiStyle stock_light;
  // Fills a standalone style, leaving the context's style untouched, to serve as the reference for
  // unnamed colours.
  ImGui::StyleColorsLight(&stock_light);
  // Applied after the reference is built, so the comparison reads the style the theme produced.
  apply_theme(Theme::Light);
  EXPECT_EQ(u32(ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]), u32(stock_light.Colors[ImGuiCol_TextDisabled]));
  EXPECT_EQ(u32(ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg]),
            u32(stock_light.Colors[ImGuiCol_ModalWindowDimBg]));
}

}  // namespace
}  // namespace quorvane::shell
