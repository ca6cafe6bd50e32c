#include "app/ui/field_clipboard.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "app/shell/fake_platform.h"

namespace quorvane::ui {
namespace {

using namespace std::chrono_literals;

// A toolkit context with the fields' clipboard installed, as the window has it.
class FieldClipboardTest : public ::testing::Test {
 protected:
  FieldClipboardTest() : context_(ImGui::CreateContext()), io_(ImGui::GetIO()) { fields_.install(io_); }
  ~FieldClipboardTest() override { ImGui::DestroyContext(context_); }

  // What a text field's paste gets, as the toolkit asks for it.
  std::string paste() { return io_.GetClipboardTextFn(io_.ClipboardUserData); }
  // What the next frame would type into the field that has the keyboard.
  std::string typed() const {
    std::string out;
    for (const ImWchar c : io_.InputQueueCharacters) out += static_cast<char>(c);
    return out;
  }

  ImGuiContext* context_;
  ImGuiIO& io_;
  shell::FakePlatform platform_;
  FieldClipboard fields_{platform_};
};

TEST_F(FieldClipboardTest, CopiesToTheDesktopAndPastesWhatIsKnownAtOnce) {
  io_.SetClipboardTextFn(io_.ClipboardUserData, "trame");
  EXPECT_EQ(platform_.clipboard_text_, "trame");
  EXPECT_EQ(paste(), "trame");
  EXPECT_FALSE(fields_.deadline());
  // An image on the clipboard: nothing to paste, and nothing waits.
  ASSERT_TRUE(platform_.set_clipboard_image(image::Rgba{1, 1, {0, 0, 0, 255}}).ok());
  EXPECT_EQ(paste(), "");
  EXPECT_FALSE(fields_.deadline());
  EXPECT_FALSE(fields_.step(io_));
}

// A paste whose owner has not answered yet gives nothing at once; the answer is typed
// into the field that has the keyboard when it comes within the patience, and the owner
// is said to be silent when it does not.
TEST_F(FieldClipboardTest, APasteWaitingForTheOwnerTypesItsLateAnswerOrGivesUp) {
  struct Case {
    const char* what;
    std::chrono::milliseconds answered_after;  // none past the patience
    bool field_has_keyboard;
    std::string typed;
    bool silent;
  };
  const Case cases[] = {
      {"answered in time", 1000ms, true, "late", false},
      {"answered once the field lost the keyboard", 1000ms, false, "", false},
      {"never answered", shell::clipboard_patience, true, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    io_.InputQueueCharacters.resize(0);
    platform_.clipboard_text_ = "late";
    platform_.clipboard_silent = true;
    const auto asked = platform_.now();
    EXPECT_EQ(paste(), "");
    EXPECT_EQ(paste(), "") << "a second Ctrl+V while waiting";
    ASSERT_TRUE(fields_.deadline());
    EXPECT_EQ(*fields_.deadline(), asked + shell::clipboard_patience) << "a second Ctrl+V put the deadline off";
    EXPECT_FALSE(fields_.step(io_));
    platform_.advance(c.answered_after - 1ms);
    EXPECT_FALSE(fields_.step(io_));
    platform_.advance(1ms);
    if (!c.silent) platform_.clipboard_silent = false;
    io_.WantTextInput = c.field_has_keyboard;
    EXPECT_EQ(fields_.step(io_), c.silent);
    EXPECT_EQ(typed(), c.typed);
    EXPECT_FALSE(fields_.deadline());
    // Nothing more comes of it, whatever the owner does later.
    platform_.clipboard_silent = false;
    EXPECT_FALSE(fields_.step(io_));
    EXPECT_EQ(typed(), c.typed);
  }
}

}  // namespace
}  // namespace quorvane::ui
