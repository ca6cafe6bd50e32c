#include "app/ui/toolkit_input.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::ui {
namespace {

// A toolkit context of its own for each test, with the window library's keys mapped.
class ToolkitInputTest : public ::testing::Test {
 protected:
  ToolkitInputTest() : context_(ImGui::CreateContext()), io_(ImGui::GetIO()) { ToolkitInput::map_keys(io_); }
  ~ToolkitInputTest() override { ImGui::DestroyContext(context_); }

  bool named_down(ImGuiKey key) const { return ImGui::IsKeyDown(ImGui::GetKeyIndex(key)); }

  ImGuiContext* context_;
  ImGuiIO& io_;
  ToolkitInput input_{WindowShape{1360, 860, 2720, 1720, false}};
};

TEST_F(ToolkitInputTest, EveryKeyTheToolkitNamesIsTheWindowLibrarysKey) {
  const struct {
    ImGuiKey named;
    int glfw;
  } keys[] = {{ImGuiKey_Tab, GLFW_KEY_TAB},
              {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},
              {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},
              {ImGuiKey_UpArrow, GLFW_KEY_UP},
              {ImGuiKey_DownArrow, GLFW_KEY_DOWN},
              {ImGuiKey_PageUp, GLFW_KEY_PAGE_UP},
              {ImGuiKey_PageDown, GLFW_KEY_PAGE_DOWN},
              {ImGuiKey_Home, GLFW_KEY_HOME},
              {ImGuiKey_End, GLFW_KEY_END},
              {ImGuiKey_Insert, GLFW_KEY_INSERT},
              {ImGuiKey_Delete, GLFW_KEY_DELETE},
              {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
              {ImGuiKey_Space, GLFW_KEY_SPACE},
              {ImGuiKey_Enter, GLFW_KEY_ENTER},
              {ImGuiKey_Escape, GLFW_KEY_ESCAPE},
              {ImGuiKey_KeyPadEnter, GLFW_KEY_KP_ENTER},
              {ImGuiKey_A, GLFW_KEY_A},
              {ImGuiKey_C, GLFW_KEY_C},
              {ImGuiKey_V, GLFW_KEY_V},
              {ImGuiKey_X, GLFW_KEY_X},
              {ImGuiKey_Y, GLFW_KEY_Y},
              {ImGuiKey_Z, GLFW_KEY_Z}};
  static_assert(std::size(keys) == ImGuiKey_COUNT);
  for (const auto& k : keys) {
    SCOPED_TRACE(k.glfw);
    input_.key(k.glfw, GLFW_PRESS);
    input_.begin_frame(io_, 0.016f);
    EXPECT_TRUE(named_down(k.named));
    input_.key(k.glfw, GLFW_RELEASE);
    input_.begin_frame(io_, 0.016f);
    EXPECT_FALSE(named_down(k.named));
  }
}

TEST_F(ToolkitInputTest, APressShorterThanAFrameIsDownForOneFrame) {
  input_.key(GLFW_KEY_BACKSPACE, GLFW_PRESS);
  input_.key(GLFW_KEY_BACKSPACE, GLFW_RELEASE);
  input_.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
  input_.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
  // Each is down for one frame, the key first: it came before the click.
  input_.begin_frame(io_, 0.016f);
  EXPECT_TRUE(named_down(ImGuiKey_Backspace));
  EXPECT_FALSE(io_.MouseDown[0]);
  input_.begin_frame(io_, 0.016f);
  EXPECT_FALSE(named_down(ImGuiKey_Backspace));
  EXPECT_TRUE(io_.MouseDown[0]);
  input_.begin_frame(io_, 0.016f);
  EXPECT_FALSE(named_down(ImGuiKey_Backspace));
  EXPECT_FALSE(io_.MouseDown[0]);
  // Held across frames, a key stays down; the window library's repeats change nothing.
  input_.key(GLFW_KEY_LEFT, GLFW_PRESS);
  input_.begin_frame(io_, 0.016f);
  input_.key(GLFW_KEY_LEFT, GLFW_REPEAT);
  input_.begin_frame(io_, 0.016f);
  EXPECT_TRUE(named_down(ImGuiKey_LeftArrow));
  // Codes outside the key array (the library's unknown key) are ignored.
  input_.key(GLFW_KEY_UNKNOWN, GLFW_PRESS);
  input_.key(600, GLFW_PRESS);
  input_.button(7, GLFW_PRESS);
  input_.begin_frame(io_, 0.016f);
}

TEST_F(ToolkitInputTest, ModifiersFollowEitherOfTheirKeysAndFocusLossLetsGoOfEveryKey) {
  const struct {
    const char* name;
    int left;
    int right;
    bool ImGuiIO::*flag;
  } mods[] = {{"ctrl", GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL, &ImGuiIO::KeyCtrl},
              {"shift", GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT, &ImGuiIO::KeyShift},
              {"alt", GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT, &ImGuiIO::KeyAlt},
              {"super", GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER, &ImGuiIO::KeySuper}};
  for (const auto& m : mods) {
    SCOPED_TRACE(m.name);
    for (const int key : {m.left, m.right}) {
      input_.key(key, GLFW_PRESS);
      input_.begin_frame(io_, 0.016f);
      EXPECT_TRUE(io_.*m.flag);
      input_.key(key, GLFW_RELEASE);
      input_.begin_frame(io_, 0.016f);
      EXPECT_FALSE(io_.*m.flag);
    }
  }
  // Control let go in the same frame as the C or the click it modifies: that frame shows
  // both down, the next one neither.
  const struct {
    const char* name;
    bool (ToolkitInput::*event)(int, int);
    int code;
    std::function<bool()> down;
  } held[] = {{"Ctrl+C", &ToolkitInput::key, GLFW_KEY_C, [&] { return named_down(ImGuiKey_C); }},
              {"Ctrl+click", &ToolkitInput::button, GLFW_MOUSE_BUTTON_LEFT, [&] { return io_.MouseDown[0]; }}};
  for (const auto& h : held) {
    SCOPED_TRACE(h.name);
    input_.key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS);
    input_.begin_frame(io_, 0.016f);
    (input_.*h.event)(h.code, GLFW_PRESS);
    (input_.*h.event)(h.code, GLFW_RELEASE);
    input_.key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE);
    input_.begin_frame(io_, 0.016f);
    EXPECT_TRUE(io_.KeyCtrl);
    EXPECT_TRUE(h.down());
    input_.begin_frame(io_, 0.016f);
    EXPECT_FALSE(io_.KeyCtrl);
    EXPECT_FALSE(h.down());
  }
  // A release with no press since the last frame shows at once.
  input_.key(GLFW_KEY_LEFT_SHIFT, GLFW_PRESS);
  input_.begin_frame(io_, 0.016f);
  input_.key(GLFW_KEY_LEFT_SHIFT, GLFW_RELEASE);
  input_.begin_frame(io_, 0.016f);
  EXPECT_FALSE(io_.KeyShift);
  // Alt held for Alt+Tab: its release goes to the other window.
  input_.key(GLFW_KEY_LEFT_ALT, GLFW_PRESS);
  input_.key(GLFW_KEY_A, GLFW_PRESS);
  input_.begin_frame(io_, 0.016f);
  input_.focus(false);
  input_.begin_frame(io_, 0.016f);
  EXPECT_FALSE(io_.KeyAlt);
  EXPECT_FALSE(named_down(ImGuiKey_A));
}

TEST_F(ToolkitInputTest, TypedCharactersReachTheToolkitOnceAndInvalidOnesAreDropped) {
  for (const unsigned int c : {0x51u, 0xE9u, 0x25C6u, 0x1F600u, 0u, 0xD800u, 0x110000u}) input_.character(c);
  input_.begin_frame(io_, 0.016f);
  const std::u32string got(io_.InputQueueCharacters.begin(), io_.InputQueueCharacters.end());
  // The toolkit here keeps 16-bit characters: one beyond them becomes its replacement.
  EXPECT_EQ(got, (std::u32string{U'Q', U'é', U'◆', IM_UNICODE_CODEPOINT_INVALID}));
  io_.InputQueueCharacters.resize(0);
  input_.begin_frame(io_, 0.016f);
  EXPECT_TRUE(io_.InputQueueCharacters.empty());
}

// Typing and a click that came between two frames reach the toolkit in frames of their
// own, in the order they came: a click never acts before what was typed before it, nor
// what was typed after it before the click.
TEST_F(ToolkitInputTest, TypingAndClicksBetweenTwoFramesComeInFramesOfTheirOwnInTheirOrder) {
  // What a frame shows.
  struct Shown {
    std::u32string characters;
    bool button = false;
    bool enter = false;
    bool ctrl = false;
    float wheel = 0.0f;
    std::optional<ImVec2> pointer;  // checked when given
  };
  const auto typed = [](std::u32string text) {
    Shown s;
    s.characters = std::move(text);
    return s;
  };
  const auto clicked = [] {
    Shown s;
    s.button = true;
    return s;
  };
  struct Case {
    const char* name;
    std::function<void(ToolkitInput&)> events;
    std::vector<Shown> frames;  // until nothing waits
  };
  const auto click = [](ToolkitInput& in) {
    in.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    in.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
  };
  Shown enter;
  enter.enter = true;
  Shown ctrl_click = clicked();
  ctrl_click.ctrl = true;
  Shown typed_there = typed(U"5");
  typed_there.pointer = ImVec2(30.0f, 40.0f);
  Shown clicked_there = clicked();
  clicked_there.pointer = ImVec2(30.0f, 40.0f);
  clicked_there.wheel = 3.0f;
  const Case cases[] = {
      {"a character, then a click",
       [&](ToolkitInput& in) {
         in.character('5');
         click(in);
       },
       {typed(U"5"), clicked()}},
      {"Return, then a click",
       [&](ToolkitInput& in) {
         in.key(GLFW_KEY_ENTER, GLFW_PRESS);
         in.key(GLFW_KEY_ENTER, GLFW_RELEASE);
         click(in);
       },
       {enter, clicked()}},
      {"a click, then a character",
       [&](ToolkitInput& in) {
         click(in);
         in.character('5');
       },
       {clicked(), typed(U"5")}},
      {"characters and clicks in turn",
       [&](ToolkitInput& in) {
         in.character('1');
         in.character('2');
         click(in);
         in.character('3');
         click(in);
       },
       {typed(U"12"), clicked(), typed(U"3"), clicked()}},
      {"a Ctrl+click is one frame",
       [&](ToolkitInput& in) {
         in.key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS);
         click(in);
         in.key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE);
       },
       {ctrl_click}},
      {"the click where the pointer was, the wheel after it with it",
       [&](ToolkitInput& in) {
         in.pointer(10.0, 20.0);
         in.character('5');
         in.pointer(30.0, 40.0);
         click(in);
         in.scroll(0.0, 1.0);
         in.scroll(0.0, 2.0);
       },
       {typed_there, clicked_there}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolkitInput in(WindowShape{1360, 860, 1360, 860, false});
    in.pointer_inside(true);
    c.events(in);
    for (std::size_t f = 0; f < c.frames.size(); ++f) {
      SCOPED_TRACE("frame " + std::to_string(f + 1));
      EXPECT_EQ(in.holds_input(), f + 1 < c.frames.size());
      io_.InputQueueCharacters.resize(0);
      in.begin_frame(io_, 0.016f);
      const Shown& want = c.frames[f];
      EXPECT_EQ(std::u32string(io_.InputQueueCharacters.begin(), io_.InputQueueCharacters.end()), want.characters);
      EXPECT_EQ(io_.MouseDown[0], want.button);
      EXPECT_EQ(named_down(ImGuiKey_Enter), want.enter);
      EXPECT_EQ(io_.KeyCtrl, want.ctrl);
      EXPECT_EQ(io_.MouseWheel, want.wheel);
      if (want.pointer) {
        EXPECT_EQ(io_.MousePos.x, want.pointer->x);
        EXPECT_EQ(io_.MousePos.y, want.pointer->y);
      }
    }
    // Then nothing is left over.
    io_.InputQueueCharacters.resize(0);
    in.begin_frame(io_, 0.016f);
    EXPECT_TRUE(io_.InputQueueCharacters.empty());
    EXPECT_FALSE(io_.MouseDown[0]);
    EXPECT_FALSE(named_down(ImGuiKey_Enter));
    EXPECT_FALSE(in.holds_input());
  }
}

// Each event says whether it began a later frame's input, so the window's own record
// of the input is cut in the same places.
TEST_F(ToolkitInputTest, TheEventThatBeginsALaterFramesInputSaysSo) {
  EXPECT_FALSE(input_.character('5'));
  EXPECT_FALSE(input_.key(GLFW_KEY_LEFT_SHIFT, GLFW_PRESS));
  EXPECT_TRUE(input_.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS));
  EXPECT_FALSE(input_.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE));
  EXPECT_FALSE(input_.key(GLFW_KEY_LEFT_SHIFT, GLFW_RELEASE));
  EXPECT_TRUE(input_.key(GLFW_KEY_TAB, GLFW_PRESS));
  EXPECT_FALSE(input_.character('6'));
  // A frame that only pastes leaves it all waiting.
  input_.begin_paste_frame(io_, 0.016f);
  EXPECT_TRUE(input_.holds_input());
  input_.begin_frame(io_, 0.016f);  // the character
  EXPECT_TRUE(input_.holds_input());
  input_.begin_frame(io_, 0.016f);  // the click
  EXPECT_FALSE(input_.holds_input());  // Tab and the character are the next frame's input
  input_.begin_frame(io_, 0.016f);
  EXPECT_TRUE(named_down(ImGuiKey_Tab));
  // A new frame's input begins afresh: a click after a frame of typing is no cut.
  EXPECT_FALSE(input_.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS));
}

TEST_F(ToolkitInputTest, ThePointerIsKnownInsideTheWindowOrWhileAButtonIsHeld) {
  input_.pointer(10.0, 20.0);
  input_.begin_frame(io_, 0.016f);
  EXPECT_EQ(io_.MousePos.x, -FLT_MAX);  // not yet inside
  input_.pointer_inside(true);
  input_.begin_frame(io_, 0.016f);
  EXPECT_EQ(io_.MousePos.x, 10.0f);
  EXPECT_EQ(io_.MousePos.y, 20.0f);
  // A drag that leaves the window keeps reporting the pointer until the button is up.
  input_.button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS);
  input_.pointer_inside(false);
  input_.pointer(-30.0, 900.0);
  input_.begin_frame(io_, 0.016f);
  EXPECT_TRUE(io_.MouseDown[1]);
  EXPECT_EQ(io_.MousePos.x, -30.0f);
  EXPECT_EQ(io_.MousePos.y, 900.0f);
  input_.button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_RELEASE);
  input_.begin_frame(io_, 0.016f);
  EXPECT_FALSE(io_.MouseDown[1]);
  EXPECT_EQ(io_.MousePos.x, -FLT_MAX);
}

TEST_F(ToolkitInputTest, TheWheelSumsItsStepsOverAFrameAndStartsAgainAtZero) {
  input_.scroll(0.0, 1.0);
  input_.scroll(-0.5, 2.0);
  input_.begin_frame(io_, 0.016f);
  EXPECT_FLOAT_EQ(io_.MouseWheel, 3.0f);
  EXPECT_FLOAT_EQ(io_.MouseWheelH, -0.5f);
  input_.begin_frame(io_, 0.016f);
  EXPECT_FLOAT_EQ(io_.MouseWheel, 0.0f);
  EXPECT_FLOAT_EQ(io_.MouseWheelH, 0.0f);
}

TEST_F(ToolkitInputTest, TheDisplayIsTheShapeTheCallbacksLastGave) {
  input_.begin_frame(io_, 0.25f);
  EXPECT_EQ(io_.DisplaySize.x, 1360.0f);
  EXPECT_EQ(io_.DisplaySize.y, 860.0f);
  EXPECT_EQ(io_.DisplayFramebufferScale.x, 2.0f);
  EXPECT_FLOAT_EQ(io_.DeltaTime, 0.25f);
  input_.resize(1920, 1200);
  input_.resize_framebuffer(1920, 1200);
  input_.maximise(true);
  input_.begin_frame(io_, 0.0f);
  EXPECT_EQ(io_.DisplaySize.x, 1920.0f);
  EXPECT_EQ(io_.DisplaySize.y, 1200.0f);
  EXPECT_EQ(io_.DisplayFramebufferScale.y, 1.0f);
  EXPECT_GT(io_.DeltaTime, 0.0f);  // the toolkit refuses a frame that took no time
  EXPECT_TRUE(input_.shape().maximised);
  EXPECT_EQ(input_.shape().fb_width, 1920);
  // Minimised: nothing to show, and the last scale is kept.
  input_.resize(0, 0);
  input_.resize_framebuffer(0, 0);
  input_.begin_frame(io_, 0.016f);
  EXPECT_EQ(io_.DisplaySize.x, 0.0f);
  EXPECT_EQ(io_.DisplayFramebufferScale.x, 1.0f);
}

TEST(CursorShape, EachToolkitCursorShowsTheLibrarysNearestShape) {
  const struct {
    ImGuiMouseCursor cursor;
    int shape;
  } cases[] = {{ImGuiMouseCursor_Arrow, GLFW_ARROW_CURSOR},      {ImGuiMouseCursor_TextInput, GLFW_IBEAM_CURSOR},
               {ImGuiMouseCursor_ResizeAll, GLFW_ARROW_CURSOR},  {ImGuiMouseCursor_ResizeNS, GLFW_VRESIZE_CURSOR},
               {ImGuiMouseCursor_ResizeEW, GLFW_HRESIZE_CURSOR}, {ImGuiMouseCursor_ResizeNESW, GLFW_ARROW_CURSOR},
               {ImGuiMouseCursor_ResizeNWSE, GLFW_ARROW_CURSOR}, {ImGuiMouseCursor_Hand, GLFW_HAND_CURSOR},
               {ImGuiMouseCursor_NotAllowed, GLFW_ARROW_CURSOR}};
  static_assert(std::size(cases) == ImGuiMouseCursor_COUNT);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cursor);
    EXPECT_EQ(cursor_shape(c.cursor), c.shape);
  }
}

}  // namespace
}  // namespace quorvane::ui
