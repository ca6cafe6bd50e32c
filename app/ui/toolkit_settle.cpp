#include "app/ui/toolkit_settle.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

namespace quorvane::ui {
namespace {

bool equal(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }

// Something the next frame finishes whatever the windows' places say.
bool pending(const ImGuiContext& g) {
  // A pop-up opened after its window was laid out shows from the next frame on.
  for (const ImGuiPopupData& popup : g.OpenPopupStack)
    if (popup.OpenFrameCount == g.FrameCount) return true;
  // The dimming behind a modal pop-up or the window switcher fades in and out.
  if (g.DimBgRatio > 0.0f && g.DimBgRatio < 1.0f) return true;
  if (g.NavWindowingTarget != nullptr) return true;
  for (const ImGuiWindow* w : g.Windows) {
    if (!w->Active) continue;
    // A scroll asked for lands on the next frame; an auto-fit grows over a few.
    if (w->ScrollTarget.x != FLT_MAX || w->ScrollTarget.y != FLT_MAX) return true;
    if (w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0) return true;
  }
  return false;
}

}  // namespace

bool ToolkitSettle::same(const WindowPlace& a, const WindowPlace& b) {
  return a.id == b.id && equal(a.pos, b.pos) && equal(a.size, b.size) && equal(a.content, b.content) &&
         equal(a.scroll, b.scroll) && a.hidden == b.hidden;
}

bool ToolkitSettle::needs_frames(bool had_input) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  now_.clear();
  for (const ImGuiWindow* w : g.Windows) {
    if (!w->Active) continue;
    // What this frame laid out, which sizes an auto-fitting window on the next one.
    const ImVec2 reach(std::max(w->DC.CursorMaxPos.x, w->DC.IdealMaxPos.x) - w->DC.CursorStartPos.x,
                       std::max(w->DC.CursorMaxPos.y, w->DC.IdealMaxPos.y) - w->DC.CursorStartPos.y);
    now_.push_back({w->ID, w->Pos, w->SizeFull, reach, w->Scroll, w->Hidden});
  }
  const bool moved = !std::equal(now_.begin(), now_.end(), last_.begin(), last_.end(), same);
  std::swap(now_, last_);
  if (had_input) streak_ = 0;
  if (!moved && !pending(g)) {
    streak_ = 0;
    return false;
  }
  if (streak_ >= max_frames) return false;
  ++streak_;
  return true;
}

}  // namespace quorvane::ui
