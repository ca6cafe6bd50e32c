#include "app/ui/toolkit_settle.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "app/ui/tests/headless_fixture.h"

namespace quorvane::ui {
namespace {

// How the toolkit shows one window at the end of a frame.
struct Shown {
  bool active = false;
  bool hidden = false;
  ImVec2 pos;
  ImVec2 size;
  float scroll_y = 0.0f;
  bool operator==(const Shown& o) const {
    return active == o.active && hidden == o.hidden && pos.x == o.pos.x && pos.y == o.pos.y &&
           size.x == o.size.x && size.y == o.size.y && scroll_y == o.scroll_y;
  }
};

Shown shown(const char* name) {
  const ImGuiWindow* w = ImGui::FindWindowByName(name);
  if (w == nullptr) return {};
  return {w->Active, w->Hidden, w->Pos, w->SizeFull, w->Scroll.y};
}

// The window loop's use, on a headless GUI: frames without input come only while the
// toolkit asks for them.
class Settle : public ::testing::Test {
 protected:
  void SetUp() override {
    gui_ = layout_only(800, 600);
    ASSERT_NE(gui_, nullptr);
  }
  // One frame of `draw`; whether the toolkit asked for another.
  bool frame(bool had_input = false) {
    gui_->frame(draw);
    return settle_.needs_frames(had_input);
  }
  // A frame brought by input, then the frames the toolkit asks for; how many it asked for.
  int frames_after_input() {
    int asked = 0;
    for (bool more = frame(true); more && asked < 100; more = frame()) ++asked;
    return asked;
  }
  // Whether the window `name` stays as it is over more frames: the loop stopped with
  // nothing left half done.
  void expect_final(const char* name) {
    const Shown before = shown(name);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(shown(name), before) << name << " changed after the loop stopped";
  }

  std::unique_ptr<Headless> gui_;
  ToolkitSettle settle_;
  std::function<void()> draw = [] {};
};

// An auto-sized window whose body is `lines` rows of text.
void auto_sized(const char* name, int lines) {
  ImGui::SetNextWindowPos(ImVec2(400, 300), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::Begin(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  for (int i = 0; i < lines; ++i) ImGui::Text("row %d of a window that sizes itself to its text", i);
  ImGui::End();
}

TEST_F(Settle, AStillLayoutAsksForNoFrames) {
  draw = [] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("fixed", nullptr, ImGuiWindowFlags_NoSavedSettings);
    ImGui::Text("nothing moves");
    ImGui::End();
  };
  frames_after_input();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(frame()) << "frame " << i;
}

TEST_F(Settle, WindowsOpenedWithoutInputGetTheFramesTheyNeedToShowWhole) {
  struct Case {
    const char* name;
    std::function<void()> draw;
    const char* window;
  };
  bool open = false;
  ImGuiID popup = 0;
  const Case cases[] = {
      {"a new auto-sized window", [&] { if (open) auto_sized("dialog", 12); }, "dialog"},
      // Reused for other content, as one dialog window is for each dialog.
      {"the same window with more content", [&] { if (open) auto_sized("dialog", 30); }, "dialog"},
      {"a pop-up opened after its place in the frame",
       [&] {
         ImGui::SetNextWindowPos(ImVec2(0, 0));
         ImGui::SetNextWindowSize(ImVec2(800, 600));
         ImGui::Begin("screen", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
         popup = ImGui::GetID("menu");
         if (ImGui::BeginPopup("menu")) {
           for (int i = 0; i < 8; ++i) ImGui::Selectable(("item " + std::to_string(i)).c_str());
           ImGui::EndPopup();
         }
         if (open && !ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
         ImGui::End();
       },
       "##Popup_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    draw = c.draw;
    open = false;
    frames_after_input();
    // Opened by something that is not input: an action, a key handled before the
    // frame, a worker's result.
    open = true;
    int asked = 0;
    while (frame() && asked < 100) ++asked;
    EXPECT_GE(asked, 1);
    EXPECT_LE(asked, 6);
    std::string window = c.window;
    if (window == "##Popup_") {
      char name[32];
      std::snprintf(name, sizeof name, "##Popup_%08x", popup);
      window = name;
    }
    const Shown now = shown(window.c_str());
    EXPECT_TRUE(now.active);
    EXPECT_FALSE(now.hidden);
    EXPECT_GT(now.size.y, 100.0f);
    expect_final(window.c_str());
  }
}

TEST_F(Settle, AScrollAskedForLandsWithoutInput) {
  bool jump = false;
  draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoSavedSettings);
    for (int i = 0; i < 100; ++i) ImGui::Text("line %d", i);
    if (std::exchange(jump, false)) ImGui::SetScrollY(500.0f);
    ImGui::End();
  };
  frames_after_input();
  jump = true;
  int asked = 0;
  while (frame() && asked < 100) ++asked;
  EXPECT_GE(asked, 1);
  EXPECT_EQ(shown("list").scroll_y, 500.0f);
  expect_final("list");
}

TEST_F(Settle, ALayoutThatNeverSettlesIsGivenUpOnUntilInput) {
  int swing = 0;
  // Each frame the window's content alternates between two heights.
  draw = [&] { auto_sized("swinging", ++swing % 2 == 0 ? 4 : 8); };
  const int asked = frames_after_input();
  EXPECT_EQ(asked, ToolkitSettle::max_frames);
  EXPECT_FALSE(frame());
  EXPECT_FALSE(frame());
  // Input starts the count again.
  EXPECT_EQ(frames_after_input(), ToolkitSettle::max_frames);
}

}  // namespace
}  // namespace quorvane::ui
