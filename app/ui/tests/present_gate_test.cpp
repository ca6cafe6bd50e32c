#include "app/ui/present_gate.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>

#include "app/ui/tests/headless_fixture.h"

namespace quorvane::ui {
namespace {

// What one frame draws: a filled box, a text and an image, each of which a case
// changes.
struct Scene {
  ImU32 colour = IM_COL32(200, 40, 40, 255);
  std::string text = "READY";
  std::uintptr_t texture = 7;
  float clip_w = 300.0f;
  bool callback = false;
};

void draw(const Scene& s) {
  full_screen([&] {
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.PushClipRect(ImVec2(0.0f, 0.0f), ImVec2(s.clip_w, 200.0f), true);
    list.AddRectFilled(ImVec2(10.0f, 10.0f), ImVec2(60.0f, 40.0f), s.colour);
    list.AddImage(reinterpret_cast<ImTextureID>(s.texture), ImVec2(70.0f, 10.0f), ImVec2(90.0f, 30.0f));
    if (s.callback) list.AddCallback([](const ImDrawList*, const ImDrawCmd*) {}, nullptr);
    list.PopClipRect();
    ImGui::TextUnformatted(s.text.c_str());
  });
}

const FrameSurroundings plain{800, 600, 41, 0x0a0e0aff, false};

class PresentGateTest : public GuiTest {
 protected:
  bool present(const Scene& s, const FrameSurroundings& around = plain) {
    gui_->frame([&] { draw(s); });
    return gate_.needs_drawing(*ImGui::GetDrawData(), around);
  }
  PresentGate gate_;
};

TEST_F(PresentGateTest, AFrameLikeTheOneOnScreenIsNotDrawnAgain) {
  EXPECT_TRUE(present({}));
  EXPECT_FALSE(present({}));
  EXPECT_FALSE(present({}));
}

// Each change of what decides the pixels draws the frame once, and the frame after
// it, unchanged again, is skipped.
TEST_F(PresentGateTest, EveryChangeOfWhatDecidesThePixelsIsDrawn) {
  struct Case {
    const char* name;
    std::function<void(Scene&, FrameSurroundings&)> change;
  };
  const Case cases[] = {
      {"colour", [](Scene& s, FrameSurroundings&) { s.colour = IM_COL32(200, 40, 41, 255); }},
      {"text", [](Scene& s, FrameSurroundings&) { s.text = "RENDERING"; }},
      {"texture", [](Scene& s, FrameSurroundings&) { s.texture = 8; }},
      {"clip rectangle", [](Scene& s, FrameSurroundings&) { s.clip_w = 299.0f; }},
      {"framebuffer size", [](Scene&, FrameSurroundings& a) { a.framebuffer_w = 801; }},
      {"GPU activity", [](Scene&, FrameSurroundings& a) { ++a.gpu_activity; }},
      {"clear colour", [](Scene&, FrameSurroundings& a) { a.clear_rgba = 0xf2eee6ff; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gate_ = PresentGate{};
    ASSERT_TRUE(present({}));
    ASSERT_FALSE(present({}));
    Scene s;
    FrameSurroundings a = plain;
    c.change(s, a);
    EXPECT_TRUE(present(s, a));
    EXPECT_FALSE(present(s, a));
    // and back again
    EXPECT_TRUE(present({}));
  }
}

TEST_F(PresentGateTest, ForcedFramesAndCallbacksAreAlwaysDrawn) {
  ASSERT_TRUE(present({}));
  FrameSurroundings forced = plain;
  forced.forced = true;
  EXPECT_TRUE(present({}, forced));
  EXPECT_FALSE(present({}));
  // a callback's effect cannot be compared: neither it nor the frame after it is skipped
  Scene with_callback;
  with_callback.callback = true;
  EXPECT_TRUE(present(with_callback));
  EXPECT_TRUE(present(with_callback));
  EXPECT_TRUE(present({}));
  EXPECT_FALSE(present({}));
}

}  // namespace
}  // namespace quorvane::ui
