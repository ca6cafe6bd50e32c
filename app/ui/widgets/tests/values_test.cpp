#include "app/ui/widgets/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui_internal.h>

#include "app/ui/panels.h"
#include "app/ui/tests/headless_fixture.h"
#include "app/ui/tests/id_clashes.h"

namespace quorvane::widgets {
namespace {

using ui::full_screen;
using ui::Headless;

TEST(SliderArithmetic, DecimalsFollowTheStep) {
  const std::pair<double, int> cases[] = {
      {100.0, 0}, {1.0, 0},    {0.999, 1},  {0.5, 1},   {0.1, 1},    {0.05, 2}, {0.01, 2},
      {0.005, 3}, {0.001, 3},  {0.0009, 4}, {0.0, 4},   {-1.0, 4},   {std::nan(""), 4},
  };
  for (const auto& [step, decimals] : cases) EXPECT_EQ(decimals_for_step(step), decimals) << step;
}

TEST(SliderArithmetic, ValueTextHasTheDecimalsAndAnOptionalUnit) {
  EXPECT_EQ(value_text(22.5f, 1, "°"), "22.5 °");
  EXPECT_EQ(value_text(0.35f, 2, "%"), "0.35 %");
  EXPECT_EQ(value_text(6.0f, 0, ""), "6");  // no trailing space without a unit
  EXPECT_EQ(value_text(0.5f, 4, ""), "0.5000");
  EXPECT_EQ(value_text(-3.25f, 1, "px"), "-3.2 px");  // exact binary halves round to even, as printed
}

TEST(SliderArithmetic, SnappingIsInDoublesWithHalvesAwayFromZero) {
  struct Case {
    const char* name;
    double v;
    double step;
    float min, max;
    float want;
  };
  const Case cases[] = {
      {"halves of an angle", 22.3, 0.5, -90, 90, 22.5f},
      {"half a step rounds up", 0.25, 0.5, 0, 1, 0.5f},
      {"negative half a step rounds down", -0.25, 0.5, -1, 1, -0.5f},
      {"tenths", 0.349999, 0.1, 0, 1, 0.3f},
      {"step 0 keeps the value", 0.123456, 0.0, 0, 1, 0.123456f},
      {"snapped past the end, then clamped", 10.5, 3.0, 0, 10, 10.0f},
      {"below the range", -3.0, 1.0, 0, 10, 0.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(snap_to_step(c.v, c.step, c.min, c.max), c.want) << c.name;
}

TEST(SliderArithmetic, PointerOnTheTrackMapsOntoTheRange) {
  // a track from 100 with 200 points of travel for the knob centre
  EXPECT_FLOAT_EQ(track_value(100.0f, 100.0f, 200.0f, 0, 10, 1), 0.0f);
  EXPECT_FLOAT_EQ(track_value(300.0f, 100.0f, 200.0f, 0, 10, 1), 10.0f);
  EXPECT_FLOAT_EQ(track_value(50.0f, 100.0f, 200.0f, 0, 10, 1), 0.0f);     // left of the track
  EXPECT_FLOAT_EQ(track_value(900.0f, 100.0f, 200.0f, 0, 10, 1), 10.0f);   // right of it
  EXPECT_FLOAT_EQ(track_value(130.0f, 100.0f, 200.0f, 0, 10, 1), 2.0f);    // 1.5 rounds away from zero
  EXPECT_FLOAT_EQ(track_value(150.0f, 100.0f, 200.0f, -90, 90, 0.5), -45.0f);
  EXPECT_FLOAT_EQ(track_value(151.0f, 100.0f, 200.0f, 0, 1, 0), 0.255f);  // no step, no snapping
}

TEST(SliderArithmetic, WheelMovesOneStepAndStopsAtTheEnds) {
  EXPECT_EQ(wheel_value(1.0f, 1.0f, 0.5, 0, 10), 1.5f);
  EXPECT_EQ(wheel_value(1.0f, 7.0f, 0.5, 0, 10), 1.5f);  // one step whatever the delta
  EXPECT_EQ(wheel_value(1.0f, -0.1f, 0.5, 0, 10), 0.5f);
  EXPECT_EQ(wheel_value(10.0f, 1.0f, 0.5, 0, 10), 10.0f);
  EXPECT_EQ(wheel_value(1.0f, 0.0f, 0.5, 0, 10), std::nullopt);
  EXPECT_EQ(wheel_value(1.0f, 1.0f, 0.0, 0, 10), std::nullopt);  // step 0: the wheel does nothing
}

TEST(SliderArithmetic, ChangesBelowTwoToTheMinus23AreNotStored) {
  float v = 1.0f;
  EXPECT_FALSE(store_if_changed(v, 1.0f + 1.0e-7f));
  EXPECT_EQ(v, 1.0f);
  EXPECT_TRUE(store_if_changed(v, 1.0f + 2.4e-7f));
  EXPECT_EQ(v, 1.0f + 2.4e-7f);
  float big = 1000.0f;
  EXPECT_TRUE(store_if_changed(big, std::nextafter(1000.0f, 2000.0f)));  // an absolute rule

  float r = 0.3f;
  EXPECT_FALSE(reset_to_default(r, std::nullopt));
  EXPECT_FALSE(reset_to_default(r, 0.3f + 1.0e-8f));
  EXPECT_EQ(r, 0.3f);
  EXPECT_TRUE(reset_to_default(r, 0.5f));
  EXPECT_EQ(r, 0.5f);
}

TEST(SliderArithmetic, KnobStaysOnTheTrackForValuesOutsideTheRange) {
  EXPECT_FLOAT_EQ(knob_fraction(5.0f, 0.0f, 10.0f), 0.5f);
  EXPECT_FLOAT_EQ(knob_fraction(-4.0f, 0.0f, 10.0f), 0.0f);
  EXPECT_FLOAT_EQ(knob_fraction(40.0f, 0.0f, 10.0f), 1.0f);
  EXPECT_FLOAT_EQ(knob_fraction(3.0f, 3.0f, 3.0f), 0.0f);
}

TEST(SwatchArithmetic, HexTextsAndColours) {
  EXPECT_EQ(swatch_colour("#AABBCC"), IM_COL32(0xAA, 0xBB, 0xCC, 255));
  EXPECT_EQ(swatch_colour("#abc"), IM_COL32(0xAA, 0xBB, 0xCC, 255));
  EXPECT_EQ(swatch_colour("not a colour"), IM_COL32(0, 0, 0, 255));
  EXPECT_EQ(swatch_hex(0xE4, 0x00, 0x7C), "#E4007C");
  EXPECT_EQ(swatch_hex(0x0a, 0xb, 255), "#0A0BFF");
}

TEST(ComboArithmetic, FaceShowsTheLabelElseTheValueItself) {
  const std::vector<ComboOption> areas{{"1", "1 px"}, {"4", "4 px (2×2)"}, {"9", "9 px (3×3)"}, {"9", "again"}};
  EXPECT_EQ(combo_face_text(areas, "4"), "4 px (2×2)");
  EXPECT_EQ(combo_face_text(areas, "9"), "9 px (3×3)");  // the first match
  EXPECT_EQ(combo_face_text(areas, "7"), "7");           // a dot area read from a file
  EXPECT_EQ(combo_face_text({}, ""), "");
}

// --- Behaviour in the GUI ---------------------------------------------------------

// What a number field's text makes, the same in either language: a decimal comma or
// point, and the toolkit's operations on what the field showed.
TEST(TypedNumber, ReadsACommaOrAPointAndOperationsOnTheNumberShown) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    std::optional<double> before;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"2,5", {}, 2.5},
      {"2.5", {}, 2.5},
      {"-0,5", {}, -0.5},
      {",5", {}, 0.5},
      {"12.", {}, 12.0},
      {"1,5e2", {}, 150.0},
      {"1E3", {}, 1000.0},
      {" 7\t", {}, 7.0},
      {"*2", 300.0, 600.0},
      {"/ 4", 300.0, 75.0},
      {"+5", 300.0, 305.0},
      {"+-5,5", 300.0, 294.5},
      {"*2", {}, {}},
      {"/0", 300.0, {}},
      {"1,2,3", {}, {}},
      {"1,234.5", {}, {}},
      {"", {}, {}},
      {"-", {}, {}},
      {",", {}, {}},
      {"5e", {}, {}},
      {"2 5", {}, {}},
      {"--5", {}, {}},
      {"inf", {}, {}},
      {"nan", {}, {}},
      {"0x10", {}, {}},
      {"1e999", {}, inf},
      {"-1e999", {}, -inf},
      {"1e-999", {}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(typed_number(c.text, c.before), c.want);
  }
}

class ValueWidgets : public ui::GuiTest {
 protected:
  // Runs `body` in a full-screen window for one frame.
  template <class F>
  std::function<void()> screen(F body) {
    return [body] { full_screen(body); };
  }
  void frames(int n, const std::function<void()>& draw) {
    for (int i = 0; i < n; ++i) gui_->frame(draw);
  }
  shell::I18n texts_{shell::Lang::En};
};

TEST_F(ValueWidgets, DoubleClickOnTheLabelResetsOnlyToAGivenDefault) {
  struct Case {
    const char* name;
    std::optional<float> default_value;
    float start;
    float after;
    int changes;
  };
  const Case cases[] = {
      {"with a default", 0.5f, 0.2f, 0.5f, 1},
      {"without a default", std::nullopt, 0.2f, 0.2f, 0},
      {"already at the default", 0.5f, 0.5f, 0.5f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float value = c.start;
    int changes = 0;
    const auto draw = screen([&] {
      changes += param_slider(ui_, palette(), texts_, "Amount", value, "", 0, 1, 0.01, c.default_value) ? 1 : 0;
    });
    // the label row spans the first 18 points; the pause keeps the last case's clicks
    // from pairing with this one's
    gui_->input.mouse = ImVec2(100, 9);
    frames(30, draw);
    gui_->double_click(ImVec2(100, 9), draw);
    EXPECT_EQ(value, c.after);
    EXPECT_EQ(changes, c.changes);
  }
}

// The label's tooltip says what a double click does, in the interface's language.
TEST_F(ValueWidgets, TheResetTooltipFollowsTheInterfacesLanguage) {
  // What the toolkit logs of the text it renders goes to the clipboard when a window
  // ends: the tooltip's own window hands over its text there.
  std::string shown;
  ImGuiIO& io = ImGui::GetIO();
  io.ClipboardUserData = &shown;
  io.SetClipboardTextFn = [](void* to, const char* text) { *static_cast<std::string*>(to) += text; };
  struct Case {
    shell::Lang lang;
    const char* want;
  };
  for (const Case& c : {Case{shell::Lang::En, "double-click: 0.50 %"}, Case{shell::Lang::Fr, "double-clic : 0.50 %"}}) {
    SCOPED_TRACE(c.want);
    texts_.lang = c.lang;
    float value = 0.2f;
    const auto draw = screen([&] {
      ImGui::LogToClipboard();
      param_slider(ui_, palette(), texts_, "Amount", value, "%", 0, 1, 0.01, 0.5f);
      ImGui::LogFinish();
    });
    shown.clear();
    gui_->input.mouse = ImVec2(-100, -100);
    frames(2, draw);
    EXPECT_EQ(shown.find(c.want), std::string::npos) << "shown without the pointer on the label";
    gui_->input.mouse = ImVec2(100, 9);  // on the label row
    frames(2, draw);
    EXPECT_NE(shown.find(c.want), std::string::npos) << shown;
  }
}

TEST_F(ValueWidgets, TrackClickSnapsAndTheWheelStepsOncePerFrame) {
  float angle = 0.0f;
  int changes = 0;
  const auto draw =
      screen([&] { changes += param_slider(ui_, palette(), texts_, "Angle", angle, "°", -90, 90, 0.5, 0.0f); });
  // the track row: 18 to 34 points down, 400 wide: knob centres from 5.5 to 394.5
  gui_->frame(draw);
  gui_->click(ImVec2(5.5f + 389.0f * 0.7525f, 26), draw);
  EXPECT_EQ(angle, 45.5f);  // 45.45 snapped to halves
  EXPECT_EQ(changes, 1);

  gui_->input.wheel_y = 3.0f;
  gui_->frame(draw);
  EXPECT_EQ(angle, 46.0f);
  gui_->input.wheel_y = -1.0f;
  gui_->frame(draw);
  gui_->input.wheel_y = -1.0f;
  gui_->frame(draw);
  EXPECT_EQ(angle, 45.0f);
  EXPECT_EQ(changes, 4);

  // at the end of the range the wheel reports nothing
  angle = 90.0f;
  gui_->input.wheel_y = 1.0f;
  gui_->frame(draw);
  EXPECT_EQ(angle, 90.0f);
  EXPECT_EQ(changes, 4);
}

TEST_F(ValueWidgets, AValueOutsideTheRangeIsClampedOnlyWhenTouched) {
  float v = 14.0f;
  const auto draw = screen([&] { param_slider(ui_, palette(), texts_, "Level", v, "", 0, 10, 1, std::nullopt); });
  frames(3, draw);
  EXPECT_EQ(v, 14.0f);
  gui_->input.mouse = ImVec2(200, 26);
  gui_->input.wheel_y = 1.0f;
  gui_->frame(draw);
  EXPECT_EQ(v, 10.0f);
}

TEST_F(ValueWidgets, ControlsKeepTheirHeightsAndTheCallersSpacing) {
  float v = 1.0f;
  std::vector<float> tops;
  gui_->frame(screen([&] {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
    tops.push_back(ImGui::GetCursorScreenPos().y);
    param_slider(ui_, palette(), texts_, "Gain", v, "", 0, 2, 0.1, std::nullopt);
    tops.push_back(ImGui::GetCursorScreenPos().y);
    numeric_field(ui_, palette(), "Width", v, "mm", 0, 2, 0.1);
    tops.push_back(ImGui::GetCursorScreenPos().y);
    numeric_field(ui_, palette(), "", v, "mm", 0, 2, 0.1);
    tops.push_back(ImGui::GetCursorScreenPos().y);
    ImGui::PopStyleVar();
  }));
  // the slider's two rows touch (18 + 16); the field has an 11 pt label 3 pt above it
  EXPECT_EQ(tops[1] - tops[0], 18 + 16 + 4);
  EXPECT_EQ(tops[2] - tops[1], 11 + 3 + 28 + 4);
  EXPECT_EQ(tops[3] - tops[2], 28 + 4);  // no label line without a label
}

TEST_F(ValueWidgets, CheckboxRowFlipsOnAClickAnywhereAndGrowsWithItsLabel) {
  bool on = false;
  int changes = 0;
  ImVec2 short_size, long_size;
  const auto draw = screen([&] {
    changes += checkbox_row(ui_, palette(), "Invert", on) ? 1 : 0;
    short_size = ImGui::GetItemRectSize();
    bool other = false;
    checkbox_row(ui_, palette(),
                 "Seeds: keep the smallest dots where the tile would drop them, at every size of tile and cell", other);
    long_size = ImGui::GetItemRectSize();
  });
  gui_->frame(draw);
  EXPECT_EQ(short_size.y, 22.0f);
  EXPECT_GT(long_size.y, 30.0f);  // two lines
  EXPECT_EQ(long_size.x, 400.0f);
  gui_->click(ImVec2(350, 11), draw);  // far right of the label
  EXPECT_TRUE(on);
  gui_->click(ImVec2(5, 11), draw);  // on the box
  EXPECT_FALSE(on);
  EXPECT_EQ(changes, 2);
}

class TypedNumbers : public ValueWidgets {
 protected:
  void SetUp() override {
    ValueWidgets::SetUp();
    draw_ = screen([this] {
      changes_ += numeric_field(ui_, palette(), "Resolution", dpi_, "dpi", 36, 2400, 1) ? 1 : 0;
    });
    gui_->frame(draw_);
    // a click without moving turns the field into a text field
    gui_->click(field_centre, draw_);
  }
  void type(const std::string& text) {
    gui_->input.text = text;
    gui_->frame(draw_);
  }
  void key(ImGuiKey k) {
    gui_->input.keys = {k};
    gui_->frame(draw_);
    gui_->input.keys.clear();
    gui_->frame(draw_);
  }

  // below the 11 pt label and a 3 pt gap, the field is 28 pt high
  static constexpr float field_y = 11.0f + 3.0f + 14.0f;
  const ImVec2 field_centre{200.0f, field_y};
  float dpi_ = 300.0f;
  int changes_ = 0;
  std::function<void()> draw_;
};

TEST_F(TypedNumbers, StoresOnEnterNotWhileTyping) {
  type("6");
  type("00");
  EXPECT_EQ(dpi_, 300.0f);
  EXPECT_EQ(changes_, 0);
  key(ImGuiKey_Enter);
  EXPECT_EQ(dpi_, 600.0f);
  EXPECT_EQ(changes_, 1);
}

TEST_F(TypedNumbers, StoresWhenFocusMovesAwayAndClampsToTheRange) {
  type("9999");
  gui_->click(ImVec2(200, 280), draw_);  // empty space below the field
  EXPECT_EQ(dpi_, 2400.0f);
  EXPECT_EQ(changes_, 1);
}

TEST_F(TypedNumbers, EscapeKeepsTheValue) {
  type("72");
  key(ImGuiKey_Escape);
  EXPECT_EQ(dpi_, 300.0f);
  EXPECT_EQ(changes_, 0);
  // and a later edit starts afresh
  gui_->click(field_centre, draw_);
  key(ImGuiKey_Enter);
  EXPECT_EQ(dpi_, 300.0f);
  EXPECT_EQ(changes_, 0);
}

// A decimal comma or point typed into the field: the number it makes, shown with the
// point the field shows its number with (the C library's, a point here).
TEST_F(ValueWidgets, ATypedCommaOrPointIsTheDecimalSeparator) {
  struct Case {
    const char* typed;
    const char* shown;
    float want;
  };
  const Case cases[] = {{"2,5", "2.5", 2.5f}, {"7.25", "7.25", 7.25f}, {"-0,5", "-0.5", 0.0f}, {"*2", "*2", 2.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    float v = 1.0f;
    const auto draw = screen([&] { numeric_field_body(ui_, palette(), 120, v, 0, 10, 0.1, ""); });
    gui_->frame(draw);
    gui_->click(ImVec2(60, 14), draw);  // a click without moving types
    gui_->input.ctrl = true;
    gui_->input.keys = {ImGuiKey_A};
    gui_->frame(draw);
    gui_->input.ctrl = false;
    gui_->input.keys = {};
    gui_->input.text = c.typed;
    gui_->frame(draw);
    const ImGuiInputTextState* state = ImGui::GetInputTextState(ImGui::GetActiveID());
    ASSERT_NE(state, nullptr);
    std::string text(64, '\0');
    text.resize(static_cast<std::size_t>(
        ImTextStrToUtf8(text.data(), 64, state->TextW.Data, state->TextW.Data + state->CurLenW)));
    EXPECT_EQ(text, c.shown);
    gui_->input.keys = {ImGuiKey_Enter};
    gui_->frame(draw);
    gui_->input.keys = {};
    gui_->frame(draw);
    EXPECT_EQ(v, c.want);
  }
}

// A number typed and not entered goes in when a click on a widget laid out before the
// field takes the keyboard from it: in the frame of the press, before that widget acts
// on the release. A text that is no number changes nothing.
TEST_F(ValueWidgets, ATypedNumberGoesInWhenAClickLandsOnAWidgetLaidOutBeforeIt) {
  float gain = 1.0f;
  float seed = 1.0f;
  std::string search;
  bool invert = false;
  float dpi = 300.0f;
  int changes = 0;
  const auto draw = screen([&] {
    checkbox_row(ui_, palette(), "Invert", invert);
    name_item("checkbox");
    param_slider(ui_, palette(), texts_, "Gain", gain, "", 0, 2, 0.1, std::nullopt);
    name_item("slider");
    ImGui::PushID("seed");
    numeric_field_body(ui_, palette(), 120, seed, 1, 999999, 1, "");
    name_item("number");
    ImGui::PopID();
    ImGui::PushID("search");
    panels::text_field(ui_, palette(), search, "search", 200, 100);
    name_item("text");
    ImGui::PopID();
    changes += numeric_field(ui_, palette(), "Resolution", dpi, "dpi", 36, 2400, 1) ? 1 : 0;
    name_item("dpi");
  });
  struct Case {
    const char* target;
    float fy;  // of the target's height, from its top
    const char* typed;
    float want;
  };
  const Case cases[] = {
      {"checkbox", 0.5f, "555", 555.0f},  {"slider", 0.8f, "600", 600.0f}, {"number", 0.5f, "9999", 2400.0f},
      {"text", 0.5f, "72,5", 72.5f},      {"text", 0.5f, "", 300.0f},     {"checkbox", 0.5f, "-", 300.0f},
  };
  gui_->frame(draw);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " after \"" + c.typed + "\"");
    dpi = 300.0f;
    changes = 0;
    for (int i = 0; i < 30; ++i) gui_->frame(draw);  // no click pairs with the last case's
    const auto field = named_item("dpi");
    ASSERT_TRUE(field);
    gui_->click(ImVec2(field->GetCenter().x, field->Max.y - 14.0f), draw);
    gui_->input.ctrl = true;
    gui_->input.keys = {ImGuiKey_A};
    gui_->frame(draw);
    gui_->input.ctrl = false;
    gui_->input.keys = {};
    if (*c.typed == '\0') {
      gui_->input.keys = {ImGuiKey_Backspace};
    } else {
      gui_->input.text = c.typed;
    }
    gui_->frame(draw);
    gui_->input.keys = {};
    gui_->frame(draw);
    ASSERT_EQ(dpi, 300.0f) << "entered before typing ended";
    const auto target = named_item(c.target);
    ASSERT_TRUE(target);
    gui_->input.mouse = ImVec2(target->GetCenter().x, target->Min.y + target->GetHeight() * c.fy);
    gui_->frame(draw);
    gui_->input.buttons[0] = true;
    gui_->frame(draw);
    EXPECT_EQ(dpi, c.want) << "not in the frame of the press";
    EXPECT_EQ(changes, c.want != 300.0f ? 1 : 0);
    gui_->input.buttons[0] = false;
    gui_->frame(draw);
    gui_->frame(draw);
    EXPECT_EQ(dpi, c.want);
    EXPECT_EQ(changes, c.want != 300.0f ? 1 : 0);
  }
}

TEST_F(ValueWidgets, DraggingTheFieldChangesByTheSpeed) {
  float v = 10.0f;
  int changes = 0;
  const auto draw = screen([&] { changes += numeric_field_body(ui_, palette(), 120, v, 0, 100, 0.5, "") ? 1 : 0; });
  gui_->input.mouse = ImVec2(60, 14);
  gui_->frame(draw);
  gui_->input.buttons[0] = true;
  gui_->frame(draw);
  for (int i = 0; i < 5; ++i) {
    gui_->input.mouse.x += 10.0f;
    gui_->frame(draw);
  }
  gui_->input.buttons[0] = false;
  gui_->frame(draw);
  // 50 points at 0.5 per point, less the few points the toolkit waits before a drag starts
  EXPECT_GT(v, 30.0f);
  EXPECT_LE(v, 35.0f);
  EXPECT_EQ(v, std::round(v * 10.0f) / 10.0f);  // one decimal, from the speed
  EXPECT_GE(changes, 3);
}

// Two number fields in one scope share the toolkit's identifier: the interface's test
// programs catch that in the frame it happens. In scopes of their own they do not clash.
TEST_F(ValueWidgets, TwoFieldsInOneScopeAreCaughtAsAClash) {
  float a = 1.0f;
  float b = 2.0f;
  const long before = ui::test::items_checked();
  {
    const ui::test::CaughtClashes caught;
    gui_->frame(screen([&] {
      numeric_field_body(ui_, palette(), 80, a, 0, 10, 1, "");
      numeric_field_body(ui_, palette(), 80, b, 0, 10, 1, "");
    }));
    ASSERT_EQ(caught.lines().size(), 1u);
    EXPECT_NE(caught.lines()[0].find("window \"screen\": two items under the identifier"), std::string::npos)
        << caught.lines()[0];
  }
  EXPECT_GE(ui::test::items_checked(), before + 2);
  const ui::test::CaughtClashes caught;
  gui_->frame(screen([&] {
    for (float* v : {&a, &b}) {
      ImGui::PushID(v);
      numeric_field_body(ui_, palette(), 80, *v, 0, 10, 1, "");
      ImGui::PopID();
    }
  }));
  EXPECT_TRUE(caught.lines().empty());
}

TEST_F(ValueWidgets, ComboRowWritesAChosenEntryOnly) {
  const std::vector<ComboOption> areas{{"1", "1 px"}, {"4", "4 px (2×2)"}, {"9", "9 px (3×3)"}};
  std::string area = "7";  // no entry: the face shows the value
  int changes = 0;
  const auto draw = screen([&] { changes += combo_row(ui_, palette(), "Area", area, areas) ? 1 : 0; });
  gui_->frame(draw);
  gui_->click(ImVec2(300, 14), draw);  // opens the list below the face
  // below the 28 pt face and the list's 6 pt margin, entries are 12 pt rows 4 pt apart
  gui_->click(ImVec2(300, 56), draw);
  EXPECT_EQ(area, "4");
  EXPECT_EQ(changes, 1);
  // choosing the current entry again changes nothing
  gui_->click(ImVec2(300, 14), draw);
  gui_->click(ImVec2(300, 56), draw);
  EXPECT_EQ(area, "4");
  EXPECT_EQ(changes, 1);
}

TEST_F(ValueWidgets, InkCatalogueWritesNameAndColour) {
  const std::vector<ComboOption> catalogue{{"#E4007C", "Magenta"}, {"#00A0E9", "Cyan"}};
  std::string hex = "#e4007c";
  std::string name = "My pink";
  bool changed = false;
  float width = 0;
  const auto draw = screen([&] {
    option_combo_body(ui_, palette(), "#E4007C", catalogue, name, hex, changed);
    width = ImGui::GetItemRectSize().x;
  });
  gui_->frame(draw);
  EXPECT_EQ(width, 400.0f - 56 - 30 - 12);
  gui_->frame(draw);
  EXPECT_FALSE(changed);
  EXPECT_EQ(hex, "#e4007c");
  gui_->click(ImVec2(100, 14), draw);
  gui_->click(ImVec2(100, 56), draw);  // the second entry
  EXPECT_TRUE(changed);
  EXPECT_EQ(name, "Cyan");
  EXPECT_EQ(hex, "#00A0E9");
}

}  // namespace
}  // namespace quorvane::widgets
