#include "app/ui/widgets/named.h"

namespace quorvane::widgets {
namespace {

// Keys of a name in a window's storage: four corners' coordinates and the frame.
ImGuiID name_key(std::string_view name) {
  static const ImGuiID seed = ImHashStr("##named-items");
  return ImHashStr(name.data(), name.size(), seed);
}

}  // namespace

void name_rect(std::string_view name, ImVec2 min, ImVec2 max) {
  ImGuiWindow* root = ImGui::GetCurrentWindow()->RootWindow;
  const ImGuiID k = name_key(name);
  ImGuiStorage& s = root->StateStorage;
  s.SetFloat(k, min.x);
  s.SetFloat(k + 1, min.y);
  s.SetFloat(k + 2, max.x);
  s.SetFloat(k + 3, max.y);
  s.SetInt(k + 4, ImGui::GetFrameCount());
}

void name_item(std::string_view name) { name_rect(name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

std::optional<ImRect> named_item(std::string_view name) {
  const ImGuiContext& g = *GImGui;
  const ImGuiID k = name_key(name);
  for (ImGuiWindow* w : g.Windows) {
    if (w->RootWindow != w) continue;
    const ImGuiStorage& s = w->StateStorage;
    // Between frames the frame count is that of the frame just ended.
    if (s.GetInt(k + 4, -1) != g.FrameCount) continue;
    return ImRect(s.GetFloat(k), s.GetFloat(k + 1), s.GetFloat(k + 2), s.GetFloat(k + 3));
  }
  return std::nullopt;
}

}  // namespace quorvane::widgets
