#include "app/ui/status_bar.h"

#include <imgui.h>

namespace quorvane::ui {

void status_bar_panel(shell::App&, std::vector<shell::AppAction>&) {}

void toast_body(const shell::App& app, const shell::Toast& toast) {
  ImGui::PushStyleColor(ImGuiCol_Text, app.palette.im_vec(toast.error ? shell::danger : shell::strong_text));
  ImGui::TextUnformatted(toast.text.data(), toast.text.data() + toast.text.size());
  ImGui::PopStyleColor();
}

}  // namespace quorvane::ui
