#pragma once
// The shape every part of the window is drawn in. A panel is a pure function from a
// small view record to a response record, drawn with the widget kit:
//
//   XResponse x_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const XView& view);
//
// and a thin adapter that fills the view from the application, draws the panel and
// carries its response back (document edits through `doc::mark_edits`, everything else
// queued as actions):
//
//   void x_panel(shell::App& app, const PanelContext& ctx);
//
// Regions are fixed toolkit windows at the places the frame's layout gives them.
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>

#include "app/ui/layout.h"
#include "app/ui/widgets/ui.h"

namespace quorvane::shell {
struct Frame;
}

namespace quorvane::ui {

// What every panel and region adapter draws with: the widget context, the same for
// every region of a frame, and the frame itself (its input and window commands).
struct PanelContext {
  widgets::Ui ui;                 // the fonts baked for this frame
  widgets::ThemePalette palette;  // a copy: an action may replace the application's
  shell::Frame* frame = nullptr;  // never null
};

// A region's fill and outline (1 point wide), each optional.
struct Look {
  std::optional<ImU32> fill;
  std::optional<ImU32> outline = std::nullopt;
};

// A region is a fixed toolkit window that never moves, resizes, scrolls by itself or
// comes to the front when clicked, so the layers drawn after it stay above it.
inline constexpr ImGuiWindowFlags region_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                                 ImGuiWindowFlags_NoBringToFrontOnFocus;

// Draws `body` in a region at `r`, in `look`'s fill and outline, with square corners
// and no inner margin. Returns the region's window.
template <class Body>
ImGuiWindow* region(const char* id, const Rect& r, const Look& look, ImGuiWindowFlags extra, Body&& body) {
  ImGui::SetNextWindowPos(ImVec2(r.x, r.y));
  ImGui::SetNextWindowSize(ImVec2(r.w, r.h));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, look.outline ? 1.0f : 0.0f);
  // Strips thinner than the toolkit's default minimum window size keep their size.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, look.fill ? *look.fill : IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, look.outline ? *look.outline : IM_COL32(0, 0, 0, 0));
  ImGui::Begin(id, nullptr, region_flags | extra);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(4);
  body();
  ImGui::End();
  return window;
}

}  // namespace quorvane::ui
