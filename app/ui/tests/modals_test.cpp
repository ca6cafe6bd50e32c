/*
 * Tests the modal windows. shortcut_lines splits a shortcut table's text into key and description
 * rows. The harness tests open each window through a queued ShowModal action and close it by the
 * cross, Escape, a click on the backdrop or its close button. They also check that the save-preset
 * form demands a non-blank name and remembers its scope, clicking at points worked out from the
 * window's fixed margins.
 */
#include "app/ui/modals.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/tests/app_harness.h"
#include "app/ui/widgets/text.h"

namespace quorvane::ui {
namespace {

using shell::ModalKind;

TEST(ShortcutLines, SplitAtLineBreaksThenAtTheFirstBar) {
  using Lines = std::vector<ShortcutLine>;
  struct Case {
    const char* name;
    std::string_view text;
    Lines want;
  };
  // Rows split at each line break, and a carriage return before the break is dropped. A final
  // break adds no row, while an empty line in the middle is an empty row. Only the first bar
  // splits, and the spaces around it stay.
  const Case cases[] = {
      {"two lines", "Ctrl+Z|undo\nG|generate", {{"Ctrl+Z", "undo"}, {"G", "generate"}}},
      {"a final line break gives no row", "G|generate\n", {{"G", "generate"}}},
      {"a carriage return before the break is dropped", "G|generate\r\nP|presets", {{"G", "generate"}, {"P", "presets"}}},
      {"a line without a bar is all keys", "Space\nB|views", {{"Space", ""}, {"B", "views"}}},
      {"an empty line is an empty row", "A|a\n\nB|b", {{"A", "a"}, {"", ""}, {"B", "b"}}},
      {"only the first bar splits", "+ | −|zoom|x", {{"+ ", " −|zoom|x"}}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shortcut_lines(c.text), c.want);
  }
  // The table's own text keeps "Ctrl" and reads in both languages.
  const Lines en = shortcut_lines(shell::I18n(shell::Lang::En).t("shortcuts"));
  ASSERT_EQ(en.size(), 14u);
  EXPECT_EQ(en[1], (ShortcutLine{"Ctrl+Shift+Z", "redo"}));
  EXPECT_EQ(en.back(), (ShortcutLine{"Space", "toggle halftone / original"}));
  const Lines fr = shortcut_lines(shell::I18n(shell::Lang::Fr).t("shortcuts"));
  EXPECT_EQ(fr[1], (ShortcutLine{"Ctrl+Maj+Z", "rétablir"}));
  EXPECT_EQ(fr.back(), (ShortcutLine{"Espace", "bascule trame / original"}));
}

class Modals : public AppHarness {
 protected:
  // The "###dialog" id makes ImGui give the window the same id whatever its visible title, so
  // every kind is found under one name.
  ImGuiWindow* dialog() { return drawn("###dialog"); }
  // Opens `kind` and runs the frames it needs to be measured and shown.
  void open(ModalKind kind) {
    app->actions.emplace_back(shell::AppAction::ShowModal{kind});
    frame();
    frame();
    frame();
  }
  ImVec2 close_cross() {
    const ImGuiWindow* d = dialog();
    // The cross is centred 12 points in from the 16 point right margin and 20 points below the
    // window's top edge.
    return ImVec2(d->Pos.x + modal_width - 16.0f - 12.0f, d->Pos.y + 8.0f + 12.0f);
  }
};

TEST_F(Modals, EveryWindowIs540WideAndClosesByCrossEscapeAndBackdrop) {
  start();
  frame();
  for (const ModalKind kind : {ModalKind::About, ModalKind::Shortcuts, ModalKind::Guide, ModalKind::SavePreset}) {
    SCOPED_TRACE(static_cast<int>(kind));
    open(kind);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_FLOAT_EQ(dialog()->Size.x, modal_width);
    EXPECT_GT(dialog()->Size.y, 80.0f);
    click(close_cross());
    EXPECT_EQ(app->modal, ModalKind::None);
    open(kind);
    // A single Escape press fed into the next frame.
    next.keys = {{GLFW_KEY_ESCAPE, 0, shell::KeyAction::Press, {}, "", false}};
    frame();
    EXPECT_EQ(app->modal, ModalKind::None);
    open(kind);
    // A point at the screen's lower left, on the backdrop outside the dialog.
    click(ImVec2(20, 840));
    EXPECT_EQ(app->modal, ModalKind::None);
  }
}

TEST_F(Modals, TheCloseButtonClosesTheAboutShortcutsAndGuideWindows) {
  start();
  frame();
  for (const ModalKind kind : {ModalKind::About, ModalKind::Shortcuts, ModalKind::Guide}) {
    SCOPED_TRACE(static_cast<int>(kind));
    open(kind);
    const ImGuiWindow* d = dialog();
    ASSERT_NE(d, nullptr);
    // The close button is the body's last row, 16 points above the bottom.
    click(ImVec2(d->Pos.x + 16.0f + 20.0f, d->Pos.y + d->Size.y - 16.0f - 15.0f));
    EXPECT_EQ(app->modal, ModalKind::None);
  }
}

TEST_F(Modals, SavePresetNeedsANameAndKeepsItsScope) {
  start();
  frame();
  open(ModalKind::SavePreset);
  // Opening the form fills in "Preset 1" and the scope of pattern and image.
  EXPECT_EQ(app->preset_name, "Preset 1");
  EXPECT_TRUE(app->preset_scope_all);
  const ImGuiWindow* d = dialog();
  ASSERT_NE(d, nullptr);
  // The body starts below the 40 point title row and 16 points of padding.
  const float body_top = d->Pos.y + 40.0f + 16.0f;
  // caption 9.5, the field 28, the chips 28, the footer 30, 8 points apart
  const float chips_y = body_top + 9.5f + 8.0f + 28.0f + 8.0f + 14.0f;
  const float footer_y = chips_y + 14.0f + 8.0f + 15.0f;
  const ImVec2 save(d->Pos.x + modal_width - 16.0f - 10.0f, footer_y);
  // Choosing "Pattern only" and closing with the cross keeps the choice and saves nothing.
  const float all_w = widgets::text_galley(widgets::Ui{&gui->fonts()}, "PATTERN + IMAGE", {shell::Family::Mono, 11.0f},
                                           0, widgets::label_spacing)
                          .size.x +
                      24.0f;
  click(ImVec2(d->Pos.x + 16.0f + 1.0f + all_w + 20.0f, chips_y));
  EXPECT_FALSE(app->preset_scope_all);
  click(close_cross());
  EXPECT_EQ(app->modal, ModalKind::None);
  EXPECT_TRUE(app->user_presets.empty());
  open(ModalKind::SavePreset);
  // The scope chosen before the cross closed the window is still there when it reopens.
  EXPECT_FALSE(app->preset_scope_all);
  // A name of spaces leaves the save button disabled.
  struct Case {
    const char* name;
    std::string text;
    bool saves;
  };
  for (const Case& c : {Case{"only spaces", "   ", false}, Case{"a word with spaces around", "  grain  ", true}}) {
    SCOPED_TRACE(c.name);
    app->preset_name = c.text;
    // A frame is drawn before clicking so the button reflects the new name.
    frame();
    click(save);
    // A name that is empty once trimmed saves nothing and leaves the form open; "  grain  " saves
    // once and closes it.
    EXPECT_EQ(app->user_presets.size(), c.saves ? 1u : 0u);
    EXPECT_EQ(app->modal, c.saves ? ModalKind::None : ModalKind::SavePreset);
  }
  ASSERT_EQ(app->user_presets.size(), 1u);
  // The single saved preset keeps the pattern-only scope chosen before the window was closed and
  // reopened.
  EXPECT_EQ(app->user_presets[0].scope, "pat");
}

}  // namespace
}  // namespace quorvane::ui
