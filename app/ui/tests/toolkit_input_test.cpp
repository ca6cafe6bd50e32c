#include "app/ui/toolkit_input.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>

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
  input_.begin_frame(io_, 0.016f);
  EXPECT_TRUE(named_down(ImGuiKey_Backspace));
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
    void (ToolkitInput::*event)(int, int);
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
