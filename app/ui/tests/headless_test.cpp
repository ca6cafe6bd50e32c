/*
 * Tests of the headless GUI. Rendering tests get a GL-backed Headless through
 * QUORVANE_RENDERING_GUI, draw one frame with a known mark, and read it back through rgba(),
 * pixel() and write_png(). The input test uses a layout-only GUI and drives widgets over several
 * frames with scripted clicks, text and keys. Each frame's callback redraws the same widgets,
 * since the toolkit acts on input only for the items submitted in the frame that sees it.
 */
#include "app/ui/headless.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/io/files.h"
#include "app/ui/tests/headless_fixture.h"
#include "app/tests/read_back.h"

namespace quorvane::ui {
namespace {

using Px = std::array<std::uint8_t, 4>;

// One red square 10 pt from the top-left corner: a flipped or mirrored readback moves it.
void marked_corner() {
  // full_screen puts the window at the main viewport's origin, so the square covers points (10,
  // 10) to (20, 20).
  full_screen([] {
    const ImVec2 o = ImGui::GetWindowPos();
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(o.x + 10, o.y + 10), ImVec2(o.x + 20, o.y + 20),
                                              IM_COL32(255, 0, 0, 255));
  });
}

// At 2 pixels per point, the 64 x 48 point screen becomes 128 x 96 pixels, and point (15, 15)
// falls on pixel (30, 30).
TEST(Headless, ReadsBackTopRowFirstAtThePixelDensity) {
  Headless::Options o;
  o.width = 64;
  o.height = 48;
  o.pixels_per_point = 2.0f;
  QUORVANE_RENDERING_GUI(h, o);
  h.frame(marked_corner);
  ASSERT_EQ(h.framebuffer_width(), 128);
  ASSERT_EQ(h.framebuffer_height(), 96);
  const auto rgba = h.rgba();
  ASSERT_EQ(rgba.size(), 128u * 96u * 4u);
  // Rows are top first: pixel (30, 30) starts at byte (30 × 128 + 30) × 4 = 15480.
  const auto at = [&rgba](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 128 + x) * 4;
    return Px{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  };
  EXPECT_EQ(at(30, 30), (Px{255, 0, 0, 255}));  // point (15, 15)
  EXPECT_EQ(h.pixel(15.0f, 15.0f), (Px{255, 0, 0, 255}));
  // The rest is the window, in the dark theme's panel colour #0A0F0A, opaque.
  EXPECT_EQ(at(30, 96 - 30), (Px{10, 15, 10, 255}));
  // This is the horizontal mirror of (30, 30), which catches a readback reversed left to right.
  EXPECT_EQ(at(128 - 30, 30), (Px{10, 15, 10, 255}));
  // A point outside the screen yields transparent black instead of failing.
  EXPECT_EQ(h.pixel(-1.0f, 5.0f), (Px{0, 0, 0, 0}));

  // Without a window the screen is the theme's background.
  h.set_theme(shell::Theme::Light);
  // The empty frame submits no window, so only the clear colour remains.
  h.frame([] {});
  EXPECT_EQ(h.pixel(40.0f, 40.0f), (Px{0xF3, 0xF6, 0xF3, 255}));
}

TEST(Headless, WritesTheFrameAsPng) {
  Headless::Options o;
  o.width = 32;
  o.height = 24;
  QUORVANE_RENDERING_GUI(h, o);
  h.frame(marked_corner);
  const auto path = std::filesystem::path(::testing::TempDir()) / "headless_frame.png";
  // No pixel density is set here, so the frame is written at the default.
  ASSERT_TRUE(h.write_png(path).ok());
  const auto bytes = files::read_file(path, test::kReadBack);
  ASSERT_TRUE(bytes.ok());
  // Only the first eight bytes are compared: the PNG signature.
  EXPECT_EQ(bytes->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Removing the file keeps repeated runs from finding a stale frame.
  std::filesystem::remove(path);
}

TEST(Headless, ScriptedClicksAndTypingReachTheWidgets) {
  auto h = layout_only(200, 100);
  ASSERT_NE(h, nullptr);
  int clicks = 0;
  char buf[32] = "";
  bool deactivated = false;
  const auto draw = [&] {
    full_screen([&] {
      if (ImGui::Button("go", ImVec2(80, 30))) ++clicks;
      ImGui::InputText("##t", buf, sizeof buf);
      deactivated = deactivated || ImGui::IsItemDeactivated();
    });
  };
  h->frame(draw);
  // With no padding, the 80 x 30 button starts at the origin, and (20, 15) falls inside it.
  h->click(ImVec2(20, 15), draw);
  EXPECT_EQ(clicks, 1);
  // the text field is below the button
  h->click(ImVec2(20, 50), draw);
  h->input.text = "4é";
  h->frame(draw);
  // Enter ends editing. IsItemDeactivated reports that for one frame only, hence the accumulating
  // || above.
  h->input.keys = {ImGuiKey_Enter};
  h->frame(draw);
  // Clearing the keys stops Enter from being pressed again in later frames.
  h->input.keys.clear();
  h->frame(draw);
  EXPECT_STREQ(buf, "4é");
  EXPECT_TRUE(deactivated);
  // A layout-only GUI has nothing to read back.
  EXPECT_EQ(h->rgba().size(), 0u);
}

}  // namespace
}  // namespace quorvane::ui
