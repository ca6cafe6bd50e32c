#pragma once
// Tests on the headless GUI. Tests that look at pixels need a GL context: they skip
// only when QUORVANE_GPU is "none" (a machine without a GPU) and fail when a context
// cannot be had otherwise. Tests of behaviour only run without rendering everywhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "app/ui/headless.h"
#include "app/ui/widgets/ui.h"
#include "app/tests/no_gpu.h"

namespace quorvane::ui {

using test::told_no_gpu;

// A headless GUI without rendering, `width` x `height` points, dark theme.
inline std::unique_ptr<Headless> layout_only(int width = 400, int height = 300) {
  Headless::Options o;
  o.width = width;
  o.height = height;
  o.render = false;
  auto h = Headless::create(o);
  EXPECT_TRUE(h.ok());
  return h.ok() ? std::move(*h) : nullptr;
}

// Tests of widget behaviour on a layout-only GUI of 400 x 300 points.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui_ = layout_only(400, 300);
    ASSERT_NE(gui_, nullptr);
    ui_.fonts = &gui_->fonts();
    widgets::attach_item_log(&log_);
  }
  const shell::ThemePalette& palette() const { return gui_->palette(); }

  // Declared first, so it outlives the GUI context it is attached to.
  widgets::ItemLog log_;  // where the widgets and the named controls were drawn
  std::unique_ptr<Headless> gui_;
  widgets::Ui ui_;
};

// A rendering headless GUI, or null after skipping (no GPU) or failing the test.
#define QUORVANE_RENDERING_GUI(var, options)                                              \
  if (::quorvane::ui::told_no_gpu()) GTEST_SKIP() << "QUORVANE_GPU=none: no GPU here";  \
  auto var##_made = ::quorvane::ui::Headless::create(options);                            \
  ASSERT_TRUE(var##_made.ok()) << var##_made.error()                                      \
                               << " (set QUORVANE_GPU=none on machines without a GPU)"; \
  ::quorvane::ui::Headless& var = **var##_made

// Draws `body` in one window covering the whole screen, without decoration or padding.
template <class F>
void full_screen(F&& body) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("screen", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleVar(2);
  body();
  ImGui::End();
}

}  // namespace quorvane::ui
