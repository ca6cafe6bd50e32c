/*
 * Draws the open modal window. modal_layer lays a dimmed full-screen backdrop, centres an
 * auto-sizing window of modal_width over it and hands its content to modal_window_body.
 * modal_window_body paints the title row, then one body chosen by the modal's kind. The bodies
 * report through a ModalResponse: close asks the caller to clear app.modal, and actions are
 * appended to app.actions once the window has ended. The save-preset body also edits the preset's
 * name and scope in place through the pointers in ModalView. A backdrop click, Escape, the title's
 * cross and every Close button all end in the same close flag.
 */
#include "app/ui/modals.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <string>
#include <utility>

#include "app/shell/app.h"
#include "app/shell/version.h"
#include "app/ui/keys.h"
#include "app/ui/panels.h"
#include "app/ui/widgets/bars.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/logo.h"
#include "app/ui/widgets/text.h"
#include "core/unicode.h"

namespace quorvane::ui {

// None falls out of the switch to the empty key; modal_layer only asks for a title while a modal
// is open.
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

namespace {

using shell::Family;
using shell::Slot;

constexpr float body_margin = 16.0f;
constexpr float body_spacing = 8.0f;
// The body's text and table width: 540 minus 16 on each side gives 508 points.
constexpr float inner_width = modal_width - 2.0f * body_margin;

// The title in capitals and the close cross at the right end, over a line.
void modal_header(const widgets::Ui& ui, const widgets::ThemePalette& palette, std::string_view title,
                  ModalResponse& out) {
  // Paints straight into the window's draw list at the cursor and reserves the space with ItemSize
  // afterwards, so the cross is sensed over a raw rectangle rather than drawn as a widget.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 origin = window->DC.CursorPos;
  constexpr float margin_y = 8.0f;
  constexpr float row_height = 24.0f;
  const float mid = origin.y + margin_y + row_height * 0.5f;
  ImDrawList& dl = *window->DrawList;
  const widgets::StyledText caps = widgets::caps_text(title, palette.im(Slot::Accent), 10.5f);
  const widgets::Galley g = widgets::text_galley(ui, caps.text, caps.font, caps.colour, caps.spacing);
  g.paint(dl, ImVec2(origin.x + body_margin, mid - g.size.y * 0.5f));
  const widgets::Galley cross =
      widgets::text_galley(ui, "×", {Family::Mono, 14.0f}, palette.im(Slot::Text), 0.0f);
  const ImVec2 cross_max(origin.x + modal_width - body_margin, mid + row_height * 0.5f);
  // The cross's hit box is at least one row square (24 by 24) even when the glyph is narrower, and
  // it is anchored to the right margin.
  const ImVec2 cross_min(cross_max.x - std::max(cross.size.x, row_height), mid - row_height * 0.5f);
  const widgets::Response r = widgets::sense(ImGui::GetID("##modal-close"), cross_min, cross_max);
  cross.paint_centred(dl, ImVec2((cross_min.x + cross_max.x) * 0.5f, mid));
  if (r.clicked) out.close = true;
  const float bottom = origin.y + 2.0f * margin_y + row_height;
  // The row is 8 + 24 + 8 = 40 points tall; the reserved height stops one point short, so the edge
  // line drawn next fills the row's last point.
  ImGui::ItemSize(ImVec2(modal_width, bottom - origin.y - 1.0f));
  // The line starts at the window's own left edge, not at the cursor, so it spans the whole modal
  // width.
  dl.AddRectFilled(ImVec2(window->Pos.x, bottom - 1.0f), ImVec2(window->Pos.x + modal_width, bottom),
                   palette.im(Slot::Edge));
  // The body starts right under the line, whatever item spacing the ItemSize call would have
  // added.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, bottom));
}

// A label wrapping at the body's width, in `font` and `colour`.
void wrapped(const widgets::Ui& ui, std::string_view text, widgets::Font font, ImU32 colour) {
  // The size is the face's em, as for every other text.
  const shell::SizedFont f = ui.sized(font.family, font.size_pt);
  const char* end = text.data() + text.size();
  // CalcTextSizeA with the wrap width gives the wrapped height; AddText is given the same wrap
  // width, so the painted lines match the reserved Dummy.
  const ImVec2 size = f.font->CalcTextSizeA(f.size, FLT_MAX, inner_width, text.data(), end);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(inner_width, size.y));
  ImGui::GetWindowDrawList()->AddText(f.font, f.size, pos, colour, text.data(), end, inner_width);
}

// A row of items `height` high whose vertical centres line up; each draws at the cursor
// and returns its size.
template <class... Items>
void centred_row(float height, float spacing, Items&&... items) {
  // Each item is handed the point on the row's vertical middle at its own left edge, and x moves
  // on by the item's width plus spacing.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  float x = origin.x;
  const auto place = [&](auto&& item) {
    const ImVec2 size = item(ImVec2(x, origin.y + height * 0.5f));
    x += size.x + spacing;
  };
  (place(items), ...);
  // The cursor returns to the row's start so one Dummy reserves the whole row; its width leaves
  // out the spacing added after the last item.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(x - spacing - origin.x, height));
}

// A galley painted centred on `mid`'s line from `at`'s left edge; its size.
ImVec2 paint_from(const widgets::Galley& g, ImVec2 at) {
  // Moves up by half the galley's height so its vertical middle lies on at.y.
  g.paint(*ImGui::GetWindowDrawList(), ImVec2(at.x, at.y - g.size.y * 0.5f));
  return g.size;
}

bool close_button(const widgets::Ui& ui, const widgets::ThemePalette& palette, const shell::I18n& t) {
  // A plain (not accent), always enabled button 30 points high; true on the frame it is clicked.
  return widgets::card_button(ui, palette, t.t("close"), false, true, 0.0f, 30.0f).clicked;
}

void about_body(const widgets::Ui& ui, const widgets::ThemePalette& palette, const shell::I18n& t, ModalResponse& out) {
  const widgets::Galley name = widgets::text_galley(ui, "Quorvane", {Family::Serif, 26.0f}, palette.im(Slot::StrongText), 0.0f);
  // The version text is the translated word followed by kVersion, drawn in capitals at 9 points.
  const std::string version = std::string(t.t("version")) + " " + std::string(kVersion);
  const widgets::StyledText v = widgets::caps_text(version, palette.im(Slot::Text), 9.0f);
  const widgets::Galley ver = widgets::text_galley(ui, v.text, v.font, v.colour, v.spacing);
  centred_row(40.0f, 12.0f,
              [&](ImVec2 at) {
                // The logo square is 40 by 40 with its top 20 points above the row's middle, so it
                // fills the 40-point row.
                const ImVec2 min(at.x, at.y - 20.0f);
                widgets::draw_logo(*ImGui::GetWindowDrawList(), min, ImVec2(min.x + 40.0f, min.y + 40.0f),
                                   palette.im(Slot::Border));
                return ImVec2(40.0f, 40.0f);
              },
              [&](ImVec2 at) { return paint_from(name, at); }, [&](ImVec2 at) { return paint_from(ver, at); });
  const widgets::Galley slash = widgets::text_galley(ui, "/ ", {Family::Mono, 11.0f}, palette.im(Slot::Accent), 0.0f);
  const widgets::Galley tagline =
      widgets::text_galley(ui, t.t("tagline"), {Family::SerifItalic, 15.0f}, palette.im(Slot::Text), 0.0f);
  // No spacing between slash and tagline: the slash text carries its own trailing space.
  centred_row(tagline.size.y, 0.0f, [&](ImVec2 at) { return paint_from(slash, at); },
              [&](ImVec2 at) { return paint_from(tagline, at); });
  // Both paragraphs wrap at inner_width; the notice is the fixed about_notice, not a translated
  // text.
  wrapped(ui, t.t("about"), {Family::Proportional, 12.5f}, palette.im(Slot::StrongText));
  wrapped(ui, about_notice, {Family::Proportional, 11.0f}, palette.im(Slot::WeakText));
  if (close_button(ui, palette, t)) out.close = true;
}

void shortcuts_body(const widgets::Ui& ui, const widgets::ThemePalette& palette, const shell::I18n& t,
                    ModalResponse& out) {
  // The narrower cell padding is scoped to the table and popped before the Close button.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 3.0f));
  if (ImGui::BeginTable("##shortcuts", 2, ImGuiTableFlags_RowBg, ImVec2(inner_width, 0.0f))) {
    ImGui::TableSetupColumn("keys", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("action", ImGuiTableColumnFlags_WidthStretch);
    // Rows come from the translated "shortcuts" text as split by shortcut_lines; keys sit in a
    // fixed column as wide as its widest entry, actions stretch over the rest.
    for (const ShortcutLine& line : shortcut_lines(t.t("shortcuts"))) {
      // Each row is at least 16 points high.
      ImGui::TableNextRow(ImGuiTableRowFlags_None, 16.0f);
      ImGui::TableNextColumn();
      widgets::label(ui, {line.keys, {Family::Mono, 10.5f}, palette.im(Slot::StrongText), 0.0f});
      ImGui::TableNextColumn();
      widgets::label(ui, {line.action, {Family::Proportional, 12.0f}, palette.im(Slot::StrongText), 0.0f});
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  if (close_button(ui, palette, t)) out.close = true;
}

void guide_body(const widgets::Ui& ui, const widgets::ThemePalette& palette, const shell::I18n& t, ModalResponse& out) {
  wrapped(ui, t.t("guide"), {Family::Proportional, 12.5f}, palette.im(Slot::StrongText));
  if (close_button(ui, palette, t)) out.close = true;
}

void save_preset_body(const widgets::Ui& ui, const widgets::ThemePalette& palette, const ModalView& view,
                      ModalResponse& out) {
  const shell::I18n& t = *view.texts;
  widgets::label(ui, widgets::caps_text(t.t("presetName"), palette.im(Slot::Text), 9.5f));
  panels::text_field(ui, palette, *view.preset_name, "", inner_width, panels::name_limit);
  // Chip 0 stands for pattern and image, chip 1 for pattern only; the row shows preset_scope_all
  // and a pick writes it back.
  const std::array<std::string, 2> scopes = {std::string(t.t("scopeAll")), std::string(t.t("scopePat"))};
  // Scopes the chip row's IDs so its buttons cannot clash with other items of the window.
  ImGui::PushID("##scope");
  if (const auto chip = widgets::chip_row(ui, palette, scopes, *view.preset_scope_all ? 0 : 1, std::nullopt, 28.0f))
    *view.preset_scope_all = *chip == 0;
  ImGui::PopID();
  // The window-local y of the Close button's row, taken before it is drawn, so the save button can
  // be put on the same row.
  const float row_y = ImGui::GetCursorPosY();
  if (close_button(ui, palette, t)) out.close = true;
  // The save button sits at the row's right end.
  const std::string_view save = t.t("savePreset");
  const float save_w = widgets::card_button_size(ui, save, true, 30.0f).x;
  // SetCursorPos is window-local and body_margin + inner_width is the body's right edge, so the
  // save button ends at the right margin.
  ImGui::SetCursorPos(ImVec2(body_margin + inner_width - save_w, row_y));
  // Save is enabled only when the name holds something besides whitespace; saving queues
  // SaveUserPreset and does not close the window here.
  const bool named = !quorvane_core::unicode::trim(*view.preset_name).empty();
  if (widgets::card_button(ui, palette, save, true, named, 0.0f, 30.0f).clicked)
    out.actions.emplace_back(shell::AppAction::SaveUserPreset{});
}

}  // namespace

// E.g. "Ctrl S|Save\r\nF1|Help\n" gives {"Ctrl S", "Save"} and {"F1", "Help"}: the first line
// loses its \r, each splits at its bar, and the text is then empty, so no third row follows.
std::vector<ShortcutLine> shortcut_lines(std::string_view text) {
  std::vector<ShortcutLine> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // A \r is only dropped when a line break followed it; an empty line between two breaks still
    // yields a row with empty keys and action.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t bar = line.find('|');
    if (bar == std::string_view::npos) {
      lines.push_back({std::string(line), {}});
    } else {
      // Only the first bar splits, so any later bar stays part of the action text.
      lines.push_back({std::string(line.substr(0, bar)), std::string(line.substr(bar + 1))});
    }
  }
  return lines;
}

ModalResponse modal_window_body(const widgets::Ui& ui, const widgets::ThemePalette& palette, const ModalView& view) {
  ModalResponse out;
  // Nothing is drawn for None, not even the title row.
  if (view.kind == shell::ModalKind::None) return out;
  modal_header(ui, palette, view.texts->t(modal_title_key(view.kind)), out);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Items in the body are spaced body_spacing (8 points) apart vertically; the horizontal spacing
  // is kept.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, body_spacing));
  // The body starts body_margin in from the window's left and body_margin below the header's line.
  ImGui::SetCursorScreenPos(ImVec2(window->Pos.x + body_margin, window->DC.CursorPos.y + body_margin));
  ImGui::BeginGroup();
  switch (view.kind) {
    case shell::ModalKind::About:
      about_body(ui, palette, *view.texts, out);
      break;
    case shell::ModalKind::Shortcuts:
      shortcuts_body(ui, palette, *view.texts, out);
      break;
    case shell::ModalKind::Guide:
      guide_body(ui, palette, *view.texts, out);
      break;
    case shell::ModalKind::SavePreset:
      save_preset_body(ui, palette, view, out);
      break;
    case shell::ModalKind::None:
      break;
  }
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  // The bottom margin.
  ImGui::Dummy(ImVec2(modal_width, body_margin - body_spacing));
  return out;
}

void modal_layer(shell::App& app, const PanelContext& ctx) {
  // With no modal open, neither the backdrop nor the window is drawn and nothing is consumed.
  if (app.modal == shell::ModalKind::None) return;
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  bool close = false;
  ImGuiWindow* backdrop = region("##dialog-backdrop", Rect{0.0f, 0.0f, screen.x, screen.y},
                                 {IM_COL32(0, 0, 0, 100), std::nullopt}, ImGuiWindowFlags_NoFocusOnAppearing, [&] {
                                   // Only a left click while the backdrop itself is hovered
                                   // counts; the dialog is raised over the backdrop below, so
                                   // clicks inside the dialog land on the dialog.
                                   close = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
                                 });
  // The backdrop goes in front of every other window; the dialog is raised after it, so it ends
  // above the backdrop.
  ImGui::BringWindowToDisplayFront(backdrop);
  // The key is consumed first, even when the backdrop was clicked, so the same Escape press does
  // not reach anything else this frame.
  close = consume_plain_key(ctx.frame->input.keys, GLFW_KEY_ESCAPE) || close;

  // "###dialog" fixes the window's ID while the visible part of the title changes with the kind
  // and the language.
  const std::string title = std::string(app.i18n.t(modal_title_key(app.modal))) + "###dialog";
  // The pivot of 0.5, 0.5 puts the window's centre at the screen's centre, every frame.
  ImGui::SetNextWindowPos(ImVec2(screen.x / 2.0f, screen.y / 2.0f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // A height of 0 with AlwaysAutoResize lets the content decide the height; the width stays
  // modal_width.
  ImGui::SetNextWindowSize(ImVec2(modal_width, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ctx.palette.im(shell::Panel));
  ImGui::PushStyleColor(ImGuiCol_Border, ctx.palette.im(shell::Border));
  ImGui::Begin(title.c_str(), nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  // The colours and style vars only shape the window itself, so they are popped right after Begin
  // and the body draws with the usual style.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  ModalResponse body = modal_window_body(ctx.ui, ctx.palette,
                                         ModalView{app.modal, &app.i18n, &app.preset_name, &app.preset_scope_all});
  ImGui::End();
  // Closing takes effect after End; the actions the body queued are still passed on in the same
  // frame.
  if (close || body.close) app.modal = shell::ModalKind::None;
  app.actions.insert(app.actions.end(), std::make_move_iterator(body.actions.begin()),
                     std::make_move_iterator(body.actions.end()));
}

}  // namespace quorvane::ui
