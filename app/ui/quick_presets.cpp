#include "app/ui/quick_presets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>

#include "app/ui/panels.h"
#include "app/ui/widgets/bars.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/list_row.h"
#include "app/ui/widgets/text.h"

namespace quorvane::ui {
namespace {

using shell::AppAction;
using shell::Slot;

constexpr float frame_margin = 8.0f;
constexpr float row_gap = 6.0f;
constexpr float row_height = 36.0f;
constexpr float note_margin = 10.0f;

// A 1 point line in the edge colour across the pop-up at `y`.
void line_at(const widgets::ThemePalette& palette, float y) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  w->DrawList->AddRectFilled(ImVec2(w->Pos.x, y), ImVec2(w->Pos.x + quick_width, y + 1.0f), palette.im(Slot::Edge));
}

// Starts a row inside the frame margins at the cursor's height.
void frame_row(float top) {
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCurrentWindow()->Pos.x + frame_margin, top + frame_margin));
}

float note_height(const widgets::Ui& ui, std::string_view text) {
  // Measured as the note draws itself: 10.5 pt is the face's em, not its line height.
  const shell::SizedFont font = ui.sized(shell::Family::Proportional, 10.5f);
  const float wrap = quick_width - 2.0f * note_margin;
  return font.font->CalcTextSizeA(font.size, FLT_MAX, wrap, text.data(), text.data() + text.size()).y +
         2.0f * note_margin;
}

// The list's content: the note of an empty user list, or one row per card.
void preset_rows(const widgets::Ui& ui, const widgets::ThemePalette& palette, const QuickView& view, bool note,
                 float list_height, QuickResponse& out) {
  const shell::I18n& t = *view.texts;
  if (note) {
    // A frame with a 10 point margin around the note.
    ImGui::SetCursorPos(ImVec2(note_margin, note_margin));
    ImGui::BeginChild("##note", ImVec2(quick_width - 2.0f * note_margin, list_height - 2.0f * note_margin), false,
                      ImGuiWindowFlags_NoBackground);
    widgets::note_label(ui, palette, t.t("noPresets"));
    ImGui::EndChild();
  }
  if (view.card_count == 0) return;
  // Only the rows the list's window shows are made and drawn.
  const widgets::RowsInView rows(view.card_count, row_height, 0.0f);
  const CardsInView shown = view.cards_in_view(rows.first(), rows.end() - rows.first());
  for (std::size_t i = 0; i < shown.cards.size(); ++i) {
    const LibraryCard& card = shown.cards[i];
    ImGui::PushID(card.id.c_str());
    const bool selected = view.active_preset && *view.active_preset == card.id;
    const std::optional<ImTextureID> thumb = i < shown.thumbnails.size() ? shown.thumbnails[i] : std::nullopt;
    if (widgets::thumbnail_row(ui, palette, thumb, card.name, t.t(library_tag_key(card)), selected)) {
      if (card.is_user) {
        out.actions.emplace_back(AppAction::ApplyUserPreset{card.id, false});
      } else {
        out.actions.emplace_back(AppAction::ApplyFactoryPreset{card.id, false});
      }
    }
    ImGui::PopID();
  }
  rows.close();
}

}  // namespace

std::string_view quick_source(std::string_view lib_tab) { return lib_tab == "user" ? "user" : "factory"; }

QuickResponse quick_presets_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const QuickView& view) {
  const shell::I18n& t = *view.texts;
  QuickResponse out;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float inner = quick_width - 2.0f * frame_margin;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(row_gap, 0.0f));

  // Search and source chips.
  const float top = window->DC.CursorPos.y;
  frame_row(top);
  panels::text_field(ui, palette, *view.search, t.t("search"), inner - 148.0f, panels::search_limit);
  ImGui::SameLine();
  const std::array<std::string, 2> sources = {std::string(t.t("libFactory")), std::string(t.t("libUser"))};
  const bool user = view.lib_tab == "user";
  ImGui::PushID("##sources");
  if (const auto chip = widgets::chip_row(ui, palette, sources, user ? 1 : 0, 70.0f, 26.0f))
    out.lib_tab = *chip == 0 ? "factory" : "user";
  ImGui::PopID();
  const float header_bottom = top + 2.0f * frame_margin + 28.0f;
  line_at(palette, header_bottom);

  // The list: at most 340 points high, scrolling beyond.
  const bool note = view.card_count == 0 && quick_source(view.lib_tab) == "user" && view.no_user_presets;
  const float list_height =
      note ? note_height(ui, t.t("noPresets"))
           : std::min(quick_list_max_height, row_height * static_cast<float>(view.card_count));
  ImGui::SetCursorScreenPos(ImVec2(window->Pos.x, header_bottom + 1.0f));
  // A search matching nothing leaves the list empty (a child of no height would take
  // the rest of the window).
  if (list_height > 0.0f) {
    ImGui::BeginChild("##quick-list", ImVec2(quick_width, list_height), false, ImGuiWindowFlags_NoBackground);
    preset_rows(ui, palette, view, note, list_height, out);
    ImGui::EndChild();
  }
  const float list_bottom = header_bottom + 1.0f + list_height;
  line_at(palette, list_bottom);

  // Save and see all, on one line when the save button's label fits beside the other
  // (in English); otherwise each button takes a whole line.
  frame_row(list_bottom + 1.0f);
  const std::string_view save = t.t("savePreset");
  const bool one_line = widgets::card_label_width(ui, save, true) <= inner - 96.0f;
  if (widgets::card_button(ui, palette, save, true, true, one_line ? inner - 96.0f : inner, 28.0f).clicked) {
    out.actions.emplace_back(AppAction::ShowModal{shell::ModalKind::SavePreset});
    out.close = true;
  }
  if (one_line) {
    ImGui::SameLine();
  } else {
    frame_row(list_bottom + 1.0f + 28.0f + row_gap);
  }
  if (widgets::card_button(ui, palette, t.t("libAll"), false, true, one_line ? 90.0f : inner, 28.0f).clicked) {
    out.actions.emplace_back(AppAction::ShowPresets{});
    out.close = true;
  }
  // The bottom margin of the footer frame.
  const float footer_h = one_line ? 28.0f : 2.0f * 28.0f + row_gap;
  ImGui::SetCursorScreenPos(ImVec2(window->Pos.x, list_bottom + 1.0f + 2.0f * frame_margin + footer_h));
  ImGui::Dummy(ImVec2(quick_width, 0.0f));
  ImGui::PopStyleVar();
  return out;
}

}  // namespace quorvane::ui
