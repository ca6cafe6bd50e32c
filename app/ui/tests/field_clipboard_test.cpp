#include "app/ui/field_clipboard.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/shell/fake_platform.h"
#include "app/ui/toolkit_input.h"

namespace quorvane::ui {
namespace {

using namespace std::chrono_literals;
using shell::ClipboardWait;

// Two text fields in a toolkit context with the fields' clipboard installed, fed and
// stepped as the window does it: a seed field and a resolution field that takes digits
// only and holds seven bytes.
class FieldClipboardTest : public ::testing::Test {
 protected:
  FieldClipboardTest() : context_(ImGui::CreateContext()), io_(ImGui::GetIO()) {
    io_.IniFilename = nullptr;
    io_.Fonts->AddFontDefault();
    io_.Fonts->Build();
    ToolkitInput::map_keys(io_);
    fields_.install(io_);
    input_.pointer_inside(true);
    frame();
  }
  ~FieldClipboardTest() override { ImGui::DestroyContext(context_); }

  // One frame, as the window runs it; what the clipboard said before it.
  FieldClipboard::Step frame() {
    const FieldClipboard::Step step = fields_.step(document_);
    if (step.paste) {
      input_.begin_paste_frame(io_, 1.0f / 60.0f);
    } else {
      input_.begin_frame(io_, 1.0f / 60.0f);
    }
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("fields", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::InputText("##seed", seed_, sizeof seed_);
    seed_at_ = ImGui::GetItemRectMin();
    ImGui::InputText("##resolution", resolution_, sizeof resolution_, ImGuiInputTextFlags_CharsDecimal);
    resolution_at_ = ImGui::GetItemRectMin();
    ImGui::End();
    ImGui::Render();
    return step;
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }

  void click(ImVec2 at) {
    input_.pointer(at.x + 5.0f, at.y + 5.0f);
    input_.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS);
    input_.button(GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE);
    frames(3);
  }
  void key(int key, bool ctrl = false) {
    if (ctrl) input_.key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS);
    input_.key(key, GLFW_PRESS);
    input_.key(key, GLFW_RELEASE);
    if (ctrl) input_.key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE);
  }
  void type(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) input_.character(static_cast<unsigned char>(*c));
  }
  enum class Leave { Click, Tab, Return };
  // Takes the keyboard from the resolution field.
  void leave(Leave how) {
    if (how == Leave::Click) return click(seed_at_);
    key(how == Leave::Tab ? GLFW_KEY_TAB : GLFW_KEY_ENTER);
    frames(3);
  }
  // The resolution field with the keyboard, its text selected.
  void into_resolution() {
    click(resolution_at_);
    key(GLFW_KEY_A, true);
    frames(2);
  }

  ImGuiContext* context_;
  ImGuiIO& io_;
  shell::FakePlatform platform_;
  FieldClipboard fields_{platform_};
  ToolkitInput input_{WindowShape{400, 300, 400, 300, false}};
  std::uint64_t document_ = 1;  // the one the window shows
  char seed_[16] = "1";
  char resolution_[8] = "300";
  ImVec2 seed_at_;
  ImVec2 resolution_at_;
};

TEST_F(FieldClipboardTest, CopiesToTheDesktopAndPastesTheProgramsOwnCopyAtOnce) {
  click(seed_at_);
  key(GLFW_KEY_A, true);
  frame();
  key(GLFW_KEY_C, true);
  frames(2);
  EXPECT_EQ(platform_.clipboard_text_, "1");
  ASSERT_TRUE(platform_.set_clipboard_text("42").ok());
  into_resolution();
  key(GLFW_KEY_V, true);
  frame();
  EXPECT_STREQ(resolution_, "42") << "the paste did not land in its own frame";
  EXPECT_FALSE(fields_.deadline());
  // An image on the clipboard: nothing to paste, and nothing waits.
  ASSERT_TRUE(platform_.set_clipboard_image(image::Rgba{1, 1, {0, 0, 0, 255}}).ok());
  key(GLFW_KEY_V, true);
  frames(2);
  EXPECT_STREQ(resolution_, "42");
  EXPECT_FALSE(fields_.deadline());
}

// An owner that answers late: its text goes into the field where Ctrl+V was pressed,
// replacing the selection or at the cursor, even with Control still held, after what
// was typed there meanwhile; and by the toolkit's own paste, in one step.
TEST_F(FieldClipboardTest, ALateAnswerGoesIntoTheFieldThatAsked) {
  struct Case {
    const char* what;
    bool select_all;   // else the cursor at the end
    bool ctrl_held;    // Control stays down until the answer is in
    const char* typed_meanwhile;
    const char* want;
  };
  const Case cases[] = {
      {"over the selection", true, false, "", "777"},
      {"with Control still held", true, true, "", "777"},
      {"after what was typed meanwhile", false, false, "4", "3004777"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::strcpy(resolution_, "300");
    std::strcpy(seed_, "1");
    click(seed_at_);  // leaves the resolution field, which then takes "300" anew
    platform_.clipboard_text_ = "777";
    platform_.clipboard_silent = true;
    if (c.select_all) {
      into_resolution();
    } else {
      click(resolution_at_);
      key(GLFW_KEY_END);
      frames(2);
    }
    if (c.ctrl_held) {
      input_.key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS);
      input_.key(GLFW_KEY_V, GLFW_PRESS);
    } else {
      key(GLFW_KEY_V, true);
    }
    frames(3);
    EXPECT_TRUE(fields_.deadline()) << "the paste does not wait";
    type(c.typed_meanwhile);
    frames(3);
    platform_.advance(2s);
    platform_.clipboard_silent = false;
    const FieldClipboard::Step step = frame();
    EXPECT_TRUE(step.paste);
    EXPECT_STREQ(resolution_, c.want);
    if (c.ctrl_held) {
      input_.key(GLFW_KEY_V, GLFW_RELEASE);
      input_.key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE);
    }
    frames(3);
    EXPECT_STREQ(resolution_, c.want) << "pasted twice";
    EXPECT_STREQ(seed_, "1");
    EXPECT_FALSE(fields_.deadline());
  }
}

// Once the user has left the field where Ctrl+V was pressed, the owner's late answer
// goes nowhere: not into the field the user went to, nor back into the first.
TEST_F(FieldClipboardTest, ALateAnswerGoesNowhereOnceTheUserLeftTheField) {
  struct Case {
    const char* what;
    Leave how;
  };
  const Case cases[] = {
      {"a click on another field", Leave::Click},
      {"Tab", Leave::Tab},
      {"Return", Leave::Return},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::strcpy(resolution_, "300");
    std::strcpy(seed_, "1");
    platform_.clipboard_text_ = "777";
    platform_.clipboard_silent = true;
    into_resolution();
    key(GLFW_KEY_V, true);
    frames(3);
    leave(c.how);
    platform_.advance(1s);
    platform_.clipboard_silent = false;
    const FieldClipboard::Step step = frame();
    EXPECT_FALSE(step.paste);
    EXPECT_EQ(step.given_up, ClipboardWait::Waiting) << "a paste the user left was said to fail";
    frames(3);
    EXPECT_STREQ(resolution_, "300");
    EXPECT_STREQ(seed_, "1");
    EXPECT_FALSE(fields_.deadline());
    click(seed_at_);
  }
}

// The same field showing another document (a tab a drop or a picture's paste opened
// under it) is another field: the late answer goes nowhere, in neither document.
TEST_F(FieldClipboardTest, ALateAnswerGoesNowhereOnceAnotherDocumentIsShown) {
  platform_.clipboard_text_ = "777";
  platform_.clipboard_silent = true;
  into_resolution();
  key(GLFW_KEY_V, true);
  frames(3);
  document_ = 2;
  frames(2);
  platform_.clipboard_silent = false;
  const FieldClipboard::Step step = frame();
  EXPECT_FALSE(step.paste);
  EXPECT_EQ(step.given_up, ClipboardWait::Waiting);
  EXPECT_FALSE(fields_.deadline());
  document_ = 1;
  frames(3);
  EXPECT_STREQ(resolution_, "300");
}

// Each Ctrl+V pressed while the owner is asked pastes once when its answer comes.
TEST_F(FieldClipboardTest, EachCtrlVPressedWhileWaitingPastesOnce) {
  click(resolution_at_);
  key(GLFW_KEY_END);
  frames(2);
  platform_.clipboard_text_ = "77";
  platform_.clipboard_silent = true;
  key(GLFW_KEY_V, true);
  frames(2);
  key(GLFW_KEY_V, true);
  frames(2);
  platform_.clipboard_silent = false;
  EXPECT_TRUE(frame().paste);
  frames(2);
  EXPECT_STREQ(resolution_, "3007777");
}

// A text sent in pieces is waited for while they come, however long in all, up to a
// minute: an owner still trickling then is given up, and said to be.
TEST_F(FieldClipboardTest, ATextStillComingIsWaitedForUpToAMinute) {
  struct Case {
    const char* what;
    std::chrono::seconds sending;  // how long pieces keep coming, one each 2 s
    bool pasted;
    ClipboardWait given_up;
  };
  const Case cases[] = {
      {"pieces over 10 s", 10s, true, ClipboardWait::Waiting},
      {"a trickle past the minute", 70s, false, ClipboardWait::TooSlow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::strcpy(resolution_, "300");
    click(seed_at_);
    platform_.clipboard_text_ = "777";
    platform_.clipboard_silent = true;
    platform_.clipboard_sent.reset();
    into_resolution();
    key(GLFW_KEY_V, true);
    frame();
    const auto asked = platform_.now();
    ClipboardWait given_up = ClipboardWait::Waiting;
    for (auto at = 2s; at <= c.sending && given_up == ClipboardWait::Waiting; at += 2s) {
      platform_.advance(2s);
      platform_.clipboard_sent = platform_.now();
      given_up = frame().given_up;
    }
    EXPECT_EQ(given_up, c.given_up);
    EXPECT_LE(platform_.now() - asked, shell::clipboard_whole_patience);
    platform_.clipboard_silent = false;
    frames(3);
    EXPECT_STREQ(resolution_, c.pasted ? "777" : "300");
  }
}

// What the field is handed, counted as the toolkit's own paste calls the clipboard.
struct HandedToTheField {
  ImGuiIO& io;
  const char* (*paste)(void*) = io.GetClipboardTextFn;
  void* data = io.ClipboardUserData;
  std::size_t longest = 0;  // bytes

  explicit HandedToTheField(ImGuiIO& io_) : io(io_) {
    io.ClipboardUserData = this;
    io.GetClipboardTextFn = [](void* self) {
      auto& spy = *static_cast<HandedToTheField*>(self);
      const char* text = spy.paste(spy.data);
      spy.longest = std::max(spy.longest, std::strlen(text));
      return text;
    };
  }
  ~HandedToTheField() {
    io.GetClipboardTextFn = paste;
    io.ClipboardUserData = data;
  }
  HandedToTheField(const HandedToTheField&) = delete;
  HandedToTheField& operator=(const HandedToTheField&) = delete;
};

// Ctrl+V held while a large text comes (the key repeats) pastes it as many times as
// it was pressed, as far as the field's length limit goes: the field is handed only
// that, and the text is walked once, so the paste costs what the field holds.
TEST_F(FieldClipboardTest, TwentyPressesDuringALargeAnswerCostWhatTheFieldHolds) {
  struct Case {
    const char* what;
    std::string text;
    const char* want;
  };
  std::string large(20u << 20, '7');
  large.front() = '4';
  const Case cases[] = {
      {"20 MB", large, "4777777"},
      {"a short text, repeated as far as it fits", "12", "1212121"},
      {"a text the filter takes none of", std::string(1u << 20, 'x'), "300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::strcpy(resolution_, "300");
    click(seed_at_);
    platform_.clipboard_text_ = c.text;
    platform_.clipboard_silent = true;
    into_resolution();
    const HandedToTheField handed(io_);
    for (int i = 0; i < 20; ++i) {
      key(GLFW_KEY_V, true);
      frames(2);
    }
    platform_.clipboard_silent = false;
    EXPECT_TRUE(frame().paste);
    frames(2);
    EXPECT_STREQ(resolution_, c.want);
    EXPECT_LT(handed.longest, sizeof resolution_) << "the field was handed more than it holds";
  }
}

// A text longer than the field's room gives what fits, by a paste made at once or a
// late one: the field never ends empty for it, and a character is never cut.
TEST_F(FieldClipboardTest, ALongerTextGivesWhatFits) {
  struct Case {
    const char* what;
    std::string text;
    bool into_seed;
    bool select_all;
    const char* want;
  };
  const Case cases[] = {
      {"60 digits over the selection", std::string(60, '9'), false, true, "9999999"},
      {"digits after the text", "123456789", false, false, "3001234"},
      {"two-byte characters, none cut", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", true, true,
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool late : {false, true}) {
      SCOPED_TRACE(late ? "late" : "at once");
      std::strcpy(resolution_, "300");
      std::strcpy(seed_, "1");
      click(c.into_seed ? resolution_at_ : seed_at_);
      platform_.clipboard_text_ = c.text;
      platform_.clipboard_silent = late;
      click(c.into_seed ? seed_at_ : resolution_at_);
      key(c.select_all ? GLFW_KEY_A : GLFW_KEY_END, c.select_all);
      frames(2);
      key(GLFW_KEY_V, true);
      frames(2);
      platform_.clipboard_silent = false;
      frames(3);
      EXPECT_STREQ(c.into_seed ? seed_ : resolution_, c.want);
    }
  }
}

// A late answer pastes what a paste made at once would: through the field's filter,
// and what fits.
TEST_F(FieldClipboardTest, ALateAnswerPastesWhatAPasteMadeAtOnceWould) {
  for (const char* text : {"7a7", "123456789012", "9"}) {
    SCOPED_TRACE(text);
    std::string at_once;
    for (const bool late : {false, true}) {
      std::strcpy(resolution_, "300");
      click(seed_at_);
      platform_.clipboard_text_ = text;
      platform_.clipboard_silent = late;
      into_resolution();
      key(GLFW_KEY_V, true);
      frames(2);
      platform_.clipboard_silent = false;
      frames(3);
      if (!late) {
        at_once = resolution_;
      } else {
        EXPECT_EQ(resolution_, at_once);
      }
    }
  }
}

// An owner silent for the whole patience is given up, and said to be; an answer
// without a text pastes nothing and says nothing.
TEST_F(FieldClipboardTest, ASilentOwnerIsGivenUpAndAClipboardWithoutTextPastesNothing) {
  platform_.clipboard_text_ = "777";
  platform_.clipboard_silent = true;
  into_resolution();
  key(GLFW_KEY_V, true);
  const auto asked = platform_.now();
  frame();
  ASSERT_TRUE(fields_.deadline());
  EXPECT_EQ(*fields_.deadline(), asked + shell::clipboard_patience);
  key(GLFW_KEY_V, true);
  frames(2);
  EXPECT_EQ(*fields_.deadline(), asked + shell::clipboard_patience) << "a second Ctrl+V put the end off";
  platform_.advance(shell::clipboard_patience - 1ms);
  EXPECT_EQ(frame().given_up, ClipboardWait::Waiting);
  platform_.advance(1ms);
  EXPECT_EQ(frame().given_up, ClipboardWait::Silent);
  EXPECT_FALSE(fields_.deadline());
  platform_.clipboard_silent = false;
  frames(3);
  EXPECT_STREQ(resolution_, "300") << "an answer to a paste given up was pasted";

  platform_.clipboard_text_.reset();
  platform_.clipboard_silent = true;
  key(GLFW_KEY_V, true);
  frames(2);
  platform_.clipboard_silent = false;
  const FieldClipboard::Step step = frame();
  EXPECT_FALSE(step.paste);
  EXPECT_EQ(step.given_up, ClipboardWait::Waiting);
  EXPECT_STREQ(resolution_, "300");
}

// A text that finds no memory here, whether the owner answered at once or later,
// pastes nothing and is said (`NoMemory`, which the frame puts in an error toast).
TEST_F(FieldClipboardTest, ATextThatFindsNoMemoryPastesNothingAndIsSaid) {
  platform_.clipboard_text_ = "777";
  for (const bool late : {false, true}) {
    SCOPED_TRACE(late ? "answered later" : "answered at once");
    into_resolution();
    platform_.clipboard_silent = late;
    platform_.fail_next = "not enough memory";
    platform_.fail_next_kind = quorvane_core::ErrorKind::NoMemory;
    key(GLFW_KEY_V, true);
    frame();
    platform_.clipboard_silent = false;
    ClipboardWait said = ClipboardWait::Waiting;
    for (int i = 0; i < 3 && said == ClipboardWait::Waiting; ++i) {
      const FieldClipboard::Step step = frame();
      EXPECT_FALSE(step.paste);
      said = step.given_up;
    }
    EXPECT_EQ(said, ClipboardWait::NoMemory);
    EXPECT_EQ(shell::given_up_key(said), "clipboardNoMemory");
    frames(2);
    EXPECT_STREQ(resolution_, "300");
    EXPECT_FALSE(fields_.deadline());
    leave(Leave::Tab);
  }
}

}  // namespace
}  // namespace quorvane::ui
