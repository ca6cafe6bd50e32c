// The detail card's rules: descriptions of factory and user presets, lookups, and when
// the save row saves.
#include "app/ui/preset_detail.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace quorvane::panels {
namespace {

using quorvane_core::json::parse;
using quorvane_core::presets::FactoryPreset;

// Builds one English text table on first use and shares it across every test here, so each
// expected string below is in its English wording.
const shell::I18n& english() {
  static const shell::I18n texts(shell::Lang::En);
  return texts;
}

// Finds a built-in factory preset by key and throws when the key is missing, so a renamed preset
// fails the case that names it instead of dereferencing null.
const FactoryPreset& builtin(std::string_view key) {
  const auto& list = quorvane_core::presets::builtin_factory_presets();
  const FactoryPreset* p = quorvane_core::presets::find_factory(list, key);
  if (p == nullptr) throw std::runtime_error("no factory preset " + std::string(key));
  return *p;
}

// Makes a factory preset keyed "made" from two JSON texts, the pattern's and the image's; value()
// on each parse stops the test here if either text does not parse.
FactoryPreset made(std::string_view pat, std::string_view img) {
  return {"made", parse(pat).value(), parse(img).value()};
}

TEST(FactoryDescription, InksModeDpiAndRuling) {
  struct Case {
    const char* name;
    FactoryPreset preset;
    std::string expected;
  };
  // In "values of other kinds fall back", a numeric mode, a string dpi, a null lpi and an object
  // for inks still give 72 dpi and ≈ 9 lpi, the same figures as atkinson, and no inks at all; in
  // the next case only Red and Green carry both a string name and a numeric angle.
  const Case cases[] = {
      {"riso_2", builtin("riso_2"),
       "Fluorescent Pink 45° · Blue 75° · Serpentines (reaction-diffusion) · 300 dpi · ≈ 15 lpi"},
      {"atkinson", builtin("atkinson"), "Error diffusion · 72 dpi · ≈ 9 lpi"},
      {"values of other kinds fall back", made(R"({"mode": 3})", R"({"dpi": "300", "lpi": null, "inks": {}})"),
       "Serpentines (reaction-diffusion) · 72 dpi · ≈ 9 lpi"},
      {"inks without a name or an angle are left out",
       made(R"({"mode": "ln"})",
            R"({"dpi": 1200.5, "lpi": 55, "inks": [{"name": "Red", "angle": 22.5}, {"name": 4, "angle": 1},
               {"name": "Gold"}, {"name": "Green", "angle": -15}]})"),
       "Red 22.5° · Green -15° · Lines / engraving · 1200.5 dpi · ≈ 50 lpi"},
      // Values read into floats show the digits a float carries, not the float's last bits.
      {"numbers show as far as a float holds them",
       made(R"({"mode": "ln"})", R"({"dpi": 93.979996, "inks": [{"name": "Cyan", "angle": 22.499999}]})"),
       "Cyan 22.5° · Lines / engraving · 93.98 dpi · ≈ 9 lpi"},
      // 5 × 7.2 × 0.125 is 4.5 in single precision: the half goes up, not to even.
      {"a ruling rounds halves away from zero", made(R"({"mode": "am"})", R"({"lpi": 5})"),
       "Classic (regular dots) · 72 dpi · ≈ 5 lpi"},
  };
  // All cases share one expectation, so the trace names the case that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(factory_description(english(), c.preset), c.expected);
  }
}

TEST(PresetDetail, UserPresetsFirstThenFactory) {
  store::UserPreset mine;
  mine.id = "u1";
  mine.name = "Mine too";
  mine.scope = "pat";
  mine.pat.mode = "sp";
  // The copy keeps the "sp" pattern mode, which shows as "Spirals", but takes the id "mazes" that
  // a factory preset also uses.
  store::UserPreset shadow = mine;  // a user preset that takes a factory key wins
  shadow.id = "mazes";
  shadow.name = "My mazes";
  shadow.scope = "all";
  const std::vector<store::UserPreset> user = {mine, shadow};
  const auto& factory = quorvane_core::presets::builtin_factory_presets();

  struct Case {
    const char* name;
    std::optional<std::string> selected;
    std::optional<PresetDetail> expected;
  };
  // Scope "pat" adds "Pattern only" and "all" adds "Pattern + image" to a user preset's mode; a
  // factory preset shows factory_description's text; an unknown id and no selection both give no
  // detail.
  const Case cases[] = {
      {"pattern-only user preset", "u1", PresetDetail{"u1", "Mine too", "Mine", "Spirals · Pattern only", true}},
      {"user preset over factory", "mazes",
       PresetDetail{"mazes", "My mazes", "Mine", "Spirals · Pattern + image", true}},
      {"factory", "atkinson",
       PresetDetail{"atkinson", "Dither · Atkinson", "Factory", "Error diffusion · 72 dpi · ≈ 9 lpi", false}},
      {"unknown id", "gone", std::nullopt},
      {"no selection", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = preset_detail(english(), c.selected, user, factory);
    // Asserting first means c.expected is only dereferenced below when both sides hold a value.
    ASSERT_EQ(d.has_value(), c.expected.has_value());
    if (!d) continue;
    // Compared field by field, so a failure names the field that differs.
    EXPECT_EQ(d->id, c.expected->id);
    EXPECT_EQ(d->name, c.expected->name);
    EXPECT_EQ(d->tag, c.expected->tag);
    EXPECT_EQ(d->description, c.expected->description);
    EXPECT_EQ(d->is_user, c.expected->is_user);
  }
}

TEST(SaveRow, SavesOnPlusOrOnEnterAsTheFieldLetsGoNeverABlankName) {
  struct Case {
    const char* name;
    std::string_view text;
    bool plus;
    bool lost_focus;
    bool enter;
    bool saves;
  };
  // A save needs a name that is not blank and either the plus button or Enter in the same call as
  // the field losing focus; tabs, spaces and a no-break space all count as blank, and an empty
  // name never saves even with all three set.
  const Case cases[] = {
      {"plus", "Night", true, false, false, true},
      {"enter as the field lets go", "Night", false, true, true, true},
      {"enter while the field keeps the keyboard", "Night", false, false, true, false},
      {"a click elsewhere", "Night", false, true, false, false},
      {"blank name with plus", " \t ", true, false, false, false},
      {"blank name with enter", "\u00a0", false, true, true, false},
      {"empty", "", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(save_confirmed(c.text, c.plus, c.lost_focus, c.enter), c.saves);
  }
}

TEST(SaveRow, EnterAmongTheFramesKeys) {
  using shell::KeyAction;
  using shell::KeyEvent;
  // Every key event of the frame is scanned: a press of Enter counts after other keys and with
  // Ctrl held, and keypad Enter counts too, while a release or an empty list does not.
  EXPECT_TRUE(enter_pressed(std::vector<KeyEvent>{{GLFW_KEY_A, 0, KeyAction::Press, {}, "a"},
                                                  {GLFW_KEY_ENTER, 0, KeyAction::Press, {.ctrl = true}, ""}}));
  EXPECT_TRUE(enter_pressed(std::vector<KeyEvent>{{GLFW_KEY_KP_ENTER, 0, KeyAction::Press, {}, ""}}));
  EXPECT_FALSE(enter_pressed(std::vector<KeyEvent>{{GLFW_KEY_ENTER, 0, KeyAction::Release, {}, ""}}));
  EXPECT_FALSE(enter_pressed({}));
}

TEST(SaveRow, ScopeFollowsTheLibraryFilter) {
  // Only the "pat" filter saves pattern-only; "full" saves with scope "all", just as "all" does.
  EXPECT_FALSE(save_scope_all("pat"));
  EXPECT_TRUE(save_scope_all("all"));
  EXPECT_TRUE(save_scope_all("full"));
}

}  // namespace
}  // namespace quorvane::panels
