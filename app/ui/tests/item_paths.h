#pragma once
// Finding a widget of a frame by its identity: the toolkit's id of a path of names and
// indices under a window, and the window drawn in the last frame by its name.
#include <imgui.h>
#include <imgui_internal.h>

#include <initializer_list>
#include <string_view>
#include <variant>

namespace quorvane::ui {

// One part of an identity path: a name or an index, as pushed with ImGui::PushID.
using IdPart = std::variant<std::string_view, int>;

// The toolkit's id of `path` under `seed`, as the window whose id stack starts at
// `seed` would give it.
inline ImGuiID id_path(ImGuiID seed, std::initializer_list<IdPart> path) {
  ImGuiID id = seed;
  for (const IdPart& part : path) {
    if (const auto* name = std::get_if<std::string_view>(&part)) {
      id = ImHashStr(name->data(), name->size(), id);
    } else {
      const int n = std::get<int>(part);
      id = ImHashData(&n, sizeof n, id);
    }
  }
  return id;
}

// The window drawn in the last frame whose name starts with `prefix` (child windows
// are named "parent/child_XXXXXXXX"), or null.
inline ImGuiWindow* window_named(std::string_view prefix) {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (w->Active && std::string_view(w->Name).starts_with(prefix)) return w;
  }
  return nullptr;
}

}  // namespace quorvane::ui
