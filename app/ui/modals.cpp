#include "app/ui/modals.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <string>
#include <utility>

#include "app/shell/app.h"
#include "app/ui/keys.h"

namespace quorvane::ui {

std::string_view modal_title_key(shell::ModalKind kind) {
  switch (kind) {
    case shell::ModalKind::About:
      return "aboutTitle";
    case shell::ModalKind::Shortcuts:
      return "shortcutsTitle";
    case shell::ModalKind::Guide:
      return "guideTitle";
    case shell::ModalKind::SavePreset:
      return "savePreset";
    case shell::ModalKind::None:
      break;
  }
  return {};
}

ModalResponse modal_window_body(const widgets::Ui&, const widgets::ThemePalette&, const ModalView&) { return {}; }

void modal_layer(shell::App& app, const PanelContext& ctx) {
  if (app.modal == shell::ModalKind::None) return;
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  bool close = false;
  ImGuiWindow* backdrop = region("##dialog-backdrop", Rect{0.0f, 0.0f, screen.x, screen.y},
                                 {IM_COL32(0, 0, 0, 100), std::nullopt}, ImGuiWindowFlags_NoFocusOnAppearing, [&] {
                                   close = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
                                 });
  ImGui::BringWindowToDisplayFront(backdrop);
  close = consume_plain_key(ctx.frame->input.keys, GLFW_KEY_ESCAPE) || close;

  const std::string title = std::string(app.i18n.t(modal_title_key(app.modal))) + "###dialog";
  ImGui::SetNextWindowPos(ImVec2(screen.x / 2.0f, screen.y / 2.0f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ctx.palette.im(shell::panel));
  ImGui::PushStyleColor(ImGuiCol_Border, ctx.palette.im(shell::border));
  ImGui::Begin(title.c_str(), nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  ModalResponse body = modal_window_body(ctx.ui, ctx.palette, ModalView{app.modal, &app.i18n});
  ImGui::End();
  if (close || body.close) app.modal = shell::ModalKind::None;
  app.actions.insert(app.actions.end(), std::make_move_iterator(body.actions.begin()),
                     std::make_move_iterator(body.actions.end()));
}

}  // namespace quorvane::ui
