/*
 * Builds and draws the menu bar and its pop-ups with Dear ImGui's internal API. menu_entries turns
 * a menu id and the context into entries: items with a hint, an enabled flag and an action,
 * separators, and File's Recent line. draw_entries lays them out through item_row and queues a
 * clicked item's action into the caller's vector. menu_bar_ui draws the titles, opens a pop-up on
 * press or hover, then begins every pop-up, so only the open one draws. The Recent line opens a
 * nested pop-up filled by recent_entries.
 */
#include "app/ui/menus.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <filesystem>

#include "app/ui/widgets/text.h"
#include "core/unicode.h"

namespace quorvane::ui {
namespace {

using shell::AppAction;
using shell::Family;
using shell::ModalKind;
using shell::Slot;
using shell::ViewMode;
using Kind = MenuEntry::Kind;

constexpr float item_height = 24.0f;     // the standard interaction height
constexpr float item_padding_x = 2.0f;   // the menus' button padding
constexpr float hint_gap = 24.0f;        // at least this between label and hint
constexpr float separator_height = 6.0f;
constexpr float title_pt = 12.0f;
constexpr float title_spacing = 0.3f;
constexpr widgets::Font item_font{Family::Proportional, 12.0f};
constexpr widgets::Font hint_font{Family::Mono, 9.5f};

// Pop-ups of the menus: sized to their content, never moved by the user.
constexpr ImGuiWindowFlags popup_flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove;

// The label is the translation of `key`; the hint is stored as given, so callers translate it
// themselves when it varies, as the SVG, PDF and redo shortcuts do.
MenuEntry item(const shell::I18n& t, std::string_view key, std::string_view hint, bool enabled, AppAction action) {
  return {Kind::Item, std::string(t.t(key)), hint, enabled, std::move(action)};
}

MenuEntry separator() { return {Kind::Separator, {}, {}, true, std::nullopt}; }

// "● " or "○ " before the text: shown or on, else hidden or off.
MenuEntry marked(const shell::I18n& t, bool on, std::string_view key, AppAction action) {
  // The mark makes the label show the state, so these entries are always enabled and carry no
  // hint.
  std::string label = on ? "● " : "○ ";
  label += t.t(key);
  return {Kind::Item, std::move(label), {}, true, std::move(action)};
}

ImU32 faded(ImU32 colour, bool enabled) {
  if (enabled) return colour;
  // A disabled row keeps its colour but scales the alpha byte by the style's DisabledAlpha,
  // rounded to the nearest value; e.g. alpha 255 with DisabledAlpha 0.6 gives 153.0 + 0.5, which
  // becomes 153.
  const float alpha = static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF) * ImGui::GetStyle().DisabledAlpha;
  // Only the alpha bits are masked out, so the three colour channels stay as they were before the
  // new alpha is shifted back in.
  return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha + 0.5f) << IM_COL32_A_SHIFT);
}

// An item row: its response, hovered included.
widgets::Response item_row(const widgets::Ui& ui, const widgets::ThemePalette& palette, std::string_view label,
                           std::string_view hint, bool enabled, std::string_view arrow = {}) {
  const widgets::Galley text =
      widgets::text_galley(ui, label, item_font, faded(palette.im(Slot::StrongText), enabled), 0.0f);
  // A submenu arrow takes the hint's place on the right and is drawn in the item font rather than
  // the smaller mono hint font.
  const std::string_view right = arrow.empty() ? hint : arrow;
  const widgets::Galley tail = widgets::text_galley(ui, right, arrow.empty() ? hint_font : item_font,
                                                    faded(palette.im(Slot::WeakText), enabled), 0.0f);
  // The width the row asks for: padding on both sides and the label, plus the gap and the
  // right-hand text when there is one. For example, a 60-point label with a 30-point hint asks for
  // 4 + 60 + 24 + 30 = 118 points.
  const float ideal = 2.0f * item_padding_x + text.size.x + (right.empty() ? 0.0f : hint_gap + tail.size.x);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->DC.CursorPos;
  // The row spans the pop-up; only its ideal width counts towards the pop-up's size.
  ImGui::ItemSize(ImVec2(ideal, item_height));
  // The sensed area reaches the pop-up's right edge, or goes past it when this row is the widest,
  // so the hints of all rows line up on the right.
  const float right_edge = std::max(pos.x + ideal, window->WorkRect.Max.x);
  // The id is the same string on every row, so it is unique only under an id the caller pushes for
  // each row, as draw_entries does per entry.
  const widgets::Response r = widgets::sense(ImGui::GetID("##item"), pos,
                                             ImVec2(right_edge, pos.y + item_height), enabled);
  ImDrawList& dl = *window->DrawList;
  // Disabled rows get no highlight; a held row is filled in the raised colour and a hovered one in
  // the field colour.
  if (enabled && (r.hovered || r.held)) dl.AddRectFilled(r.min, r.max, palette.im(r.held ? Slot::Raised : Slot::Field));
  const float mid = pos.y + item_height * 0.5f;
  text.paint(dl, ImVec2(pos.x + item_padding_x, mid - text.size.y * 0.5f));
  if (!right.empty()) tail.paint(dl, ImVec2(right_edge - item_padding_x - tail.size.x, mid - tail.size.y * 0.5f));
  return r;
}

void separator_row(const widgets::ThemePalette& palette) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->DC.CursorPos;
  ImGui::ItemSize(ImVec2(0.0f, separator_height));
  // Floored so the one-point line sits on a whole coordinate in the middle of the 6-point gap.
  const float y = std::floor(pos.y + separator_height * 0.5f);
  // The line spans the pop-up's work rectangle, although the row itself asks for no width.
  window->DrawList->AddRectFilled(ImVec2(window->WorkRect.Min.x, y), ImVec2(window->WorkRect.Max.x, y + 1.0f),
                                  palette.im(Slot::Separator));
}

// Draws the lines of a pop-up; a click queues the item's action and closes the menu.
void draw_entries(const widgets::Ui& ui, const widgets::ThemePalette& palette, const MenuContext& ctx,
                  std::span<const MenuEntry> entries, std::vector<AppAction>& out) {
  // Taken outside the per-entry PushID, so the Recent row's OpenPopupEx and the later BeginPopupEx
  // use the same id.
  const ImGuiID recent_id = ImGui::GetID("##recent-menu");
  bool other_hovered = false;
  std::optional<ImVec2> recent_row;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const MenuEntry& e = entries[index];
    // Lines may share a label (two recent files of one name): each has its own identity.
    ImGui::PushID(static_cast<int>(index));
    switch (e.kind) {
      case Kind::Separator:
        separator_row(palette);
        break;
      case Kind::Item: {
        const widgets::Response r = item_row(ui, palette, e.label, e.hint, e.enabled);
        // Whether any ordinary item is hovered; this later closes an open Recent submenu.
        other_hovered = other_hovered || r.hovered;
        // Only an item with an action queues it and closes the pop-up; the disabled line for an
        // empty recent list has none.
        if (r.clicked && e.action) {
          out.push_back(*e.action);
          ImGui::CloseCurrentPopup();
        }
        break;
      }
      case Kind::Recent: {
        // The Recent row is always enabled and shows an arrow in place of a hint; hovering or
        // clicking it opens the submenu unless it is already open.
        const widgets::Response r = item_row(ui, palette, e.label, {}, true, "▸");
        const bool open = ImGui::IsPopupOpen(recent_id, ImGuiPopupFlags_None);
        if ((r.hovered || r.clicked) && !open) ImGui::OpenPopupEx(recent_id);
        // The top is raised by the pop-up's window padding, so the submenu's first line sits level
        // with the Recent row.
        recent_row = ImVec2(r.min.x, r.min.y - ImGui::GetStyle().WindowPadding.y);
        break;
      }
    }
    ImGui::PopID();
  }
  // Only the File menu has a Recent line, and the submenu's own entries have none, so the other
  // pop-ups stop here.
  if (!recent_row) return;
  // Hovering another line of the menu closes the submenu.
  if (other_hovered && ImGui::IsPopupOpen(recent_id, ImGuiPopupFlags_None)) {
    // Keeps as many pop-ups open as the current begin-stack depth, which closes the submenu above
    // this menu and leaves the menu itself open.
    ImGui::ClosePopupToLevel(GImGui->BeginPopupStack.Size, true);
  }
  // A child of the menu, so both take the pointer; placed beside the menu.
  ImGui::SetNextWindowPos(*recent_row);
  // recent_min_width is only a lower bound; the pop-up still widens to fit long file names.
  ImGui::SetNextWindowSizeConstraints(ImVec2(recent_min_width, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopupEx(recent_id, popup_flags | ImGuiWindowFlags_ChildMenu | ImGuiWindowFlags_ChildWindow |
                                         ImGuiWindowFlags_NoNavFocus)) {
    // The nested call gets the recent files as plain items, so it draws no deeper submenu.
    draw_entries(ui, palette, ctx, recent_entries(ctx), out);
    ImGui::EndPopup();
  }
}

}  // namespace

// Each menu is rebuilt from the context on every call, so enabled states and marks follow the
// current document; an id outside the switch gives an empty menu.
std::vector<MenuEntry> menu_entries(MenuId id, const MenuContext& ctx, std::string_view site_url) {
  const shell::I18n& t = *ctx.texts;
  // Export and copy items are greyed out while no render is available; project saving and loading
  // stay enabled.
  const bool render = ctx.render_available;
  switch (id) {
    case MenuId::File:
      return {item(t, "open", "Ctrl O", true, AppAction::Open{}),
              {Kind::Recent, std::string(t.t("recent")), {}, true, std::nullopt},
              item(t, "demo", "", true, AppAction::Demo{}),
              item(t, "docNew", "", true, AppAction::NewTab{}),
              separator(),
              item(t, "savePng", "Ctrl S", render, AppAction::SavePlatesPng{}),
              item(t, "saveComposite", "", render, AppAction::SaveCompositePng{}),
              item(t, "saveSvg", t.t("keysSaveSvg"), render, AppAction::SaveSvg{}),
              item(t, "saveSvgComposite", "", render, AppAction::SaveSvgComposite{}),
              item(t, "savePdf", t.t("keysSavePdf"), render, AppAction::SavePdf{}),
              item(t, "copy", "Ctrl C", render, AppAction::CopyComposite{}),
              separator(),
              item(t, "saveProject", "", true, AppAction::SaveProject{}),
              item(t, "loadProject", "", true, AppAction::LoadProject{}),
              separator(),
              item(t, "quit", "", true, AppAction::Quit{})};
    case MenuId::Edit:
      return {item(t, "undo", "Ctrl Z", ctx.can_undo, AppAction::Undo{}),
              item(t, "redo", t.t("keysRedo"), ctx.can_redo, AppAction::Redo{}), separator(),
              item(t, "paste", "Ctrl V", true, AppAction::Paste{})};
    case MenuId::Pattern:
      return {item(t, "generate", "G", true, AppAction::Generate{}),
              item(t, "newSeed", "", true, AppAction::Reseed{}),
              item(t, "presetsSec", "P", true, AppAction::ShowPresets{}),
              separator(),
              item(t, "loadTile", "", true, AppAction::LoadTile{}),
              item(t, "saveTile", "", true, AppAction::SaveTile{}),
              separator(),
              item(t, "resetPat", "", true, AppAction::ResetPattern{})};
    case MenuId::Image:
      return {item(t, "resetFilters", "", true, AppAction::ResetFilters{}),
              item(t, "resetImg", "", true, AppAction::ResetImage{})};
    // The two zoom items use reciprocal factors, 1.25 and 0.8 (1.25 × 0.8 = 1), so zooming in and
    // then out returns to the starting scale.
    case MenuId::View:
      return {item(t, "viewBitmap", "B", true, AppAction::SetView{ViewMode::Halftone}),
              item(t, "viewTone", "T", true, AppAction::SetView{ViewMode::Gray}),
              item(t, "viewOrig", "O", true, AppAction::SetView{ViewMode::Original}),
              separator(),
              item(t, "fit", "0", true, AppAction::Fit{}),
              item(t, "oneToOne", "1", true, AppAction::ZoomOne{}),
              item(t, "printSize", "", true, AppAction::PrintSize{}),
              item(t, "zoomIn", "+", true, AppAction::Zoom{1.25f}),
              item(t, "zoomOut", "−", true, AppAction::Zoom{0.8f}),
              separator(),
              marked(t, ctx.rulers, "rulers", AppAction::ToggleRulers{}),
              marked(t, ctx.minimap, "minimap", AppAction::ToggleMinimap{}),
              item(t, "theme", "", true, AppAction::ToggleTheme{})};
    // A panel's mark shows it as on when it is not hidden, hence the negations.
    case MenuId::Window:
      return {marked(t, !ctx.left_hidden, "panelPattern", AppAction::ToggleLeftPanel{}),
              marked(t, !ctx.right_hidden, "panelImage", AppAction::ToggleRightPanel{}),
              item(t, "resetLayout", "", true, AppAction::ResetLayout{})};
    case MenuId::Help:
      return {item(t, "mGuide", "", true, AppAction::ShowModal{ModalKind::Guide}),
              item(t, "shortcutsTitle", "", true, AppAction::ShowModal{ModalKind::Shortcuts}),
              separator(),
              item(t, "site", "", true, AppAction::OpenUrl{std::string(site_url)}),
              separator(),
              item(t, "aboutTitle", "", true, AppAction::ShowModal{ModalKind::About})};
  }
  return {};
}

std::string recent_label(std::string_view path) {
  const std::filesystem::path p{std::string(path)};
  // Only the file name is shown; a path with no file-name part, such as one ending in a separator,
  // is shown whole.
  const std::string name = p.has_filename() ? p.filename().string() : std::string(path);
  return quorvane_core::unicode::visible_controls(name);
}

std::vector<MenuEntry> recent_entries(const MenuContext& ctx) {
  // An empty list yields one disabled line saying so, so the submenu never opens empty.
  if (ctx.recent.empty()) return {{Kind::Item, std::string(ctx.texts->t("recentNone")), {}, false, std::nullopt}};
  std::vector<MenuEntry> out;
  for (const std::string& path : ctx.recent)
    out.push_back({Kind::Item, recent_label(path), {}, true, AppAction::OpenPath{path}});
  return out;
}

bool menu_item(const widgets::Ui& ui, const widgets::ThemePalette& palette, std::string_view label,
               std::string_view hint, bool enabled) {
  // Exposes a single row to other pop-ups; only the click is returned and the hover is dropped.
  return item_row(ui, palette, label, hint, enabled).clicked;
}

std::vector<AppAction> menu_bar_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                   const MenuContext& ctx, std::string_view site_url) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Title and pop-up ids are scoped under this id, so they cannot clash with other widgets of the
  // window.
  ImGui::PushID("##menus");
  std::array<ImGuiID, menu_titles.size()> popup_ids{};
  bool any_open = false;
  for (std::size_t i = 0; i < menu_titles.size(); ++i) {
    // The pop-up ids hash the untranslated title keys, so a menu keeps its id whatever the
    // language.
    popup_ids[i] = ImGui::GetID(menu_titles[i].title_key.data(),
                                menu_titles[i].title_key.data() + menu_titles[i].title_key.size());
    // any_open is settled before any title is handled, so every title this frame sees the same
    // state.
    any_open = any_open || ImGui::IsPopupOpen(popup_ids[i], ImGuiPopupFlags_None);
  }
  // An open menu has the keyboard and pointer focus, which would keep the titles from
  // being hovered; the titles are one set, so the pointer moves from one to the next.
  ImGuiWindow* focused = g.NavWindow;
  // While a menu is open the bar's window is made the focused one so its titles can be hovered;
  // the previous focus is kept in `focused` for restoring afterwards.
  if (any_open) g.NavWindow = window;

  const ImVec2 origin = ImGui::GetCursorScreenPos();
  std::array<ImVec2, menu_titles.size()> anchors{};
  float x = origin.x;
  bool pressed_any = false;
  for (std::size_t i = 0; i < menu_titles.size(); ++i) {
    const MenuTitle& menu = menu_titles[i];
    const bool open = ImGui::IsPopupOpen(popup_ids[i], ImGuiPopupFlags_None);
    // Titles are measured with no colour; the colour is passed at paint time because it depends on
    // the hover state known only after ButtonBehavior.
    const widgets::Galley title = widgets::text_galley(ui, ctx.texts->t(menu.title_key), {Family::Proportional, title_pt},
                                                       0, title_spacing);
    const ImVec2 min(x, origin.y);
    // Each title's box is its text plus padding on both sides; e.g. a 40-point title spans 44
    // points, and the next one starts menu_title_gap after it.
    const ImVec2 max(x + title.size.x + 2.0f * item_padding_x, origin.y + menu_title_height);
    const std::string title_id = std::string(menu.title_key) + "##title";
    const ImGuiID id = ImGui::GetID(title_id.c_str());
    bool hovered = false;
    bool held = false;
    bool pressed = false;
    widgets::log_item(id, min, max);
    widgets::name_rect("menu." + std::string(menu.title_key), min, max);
    if (ImGui::ItemAdd(ImRect(min, max), id)) {
      // PressedOnClick reports the press on the mouse-down itself rather than on release.
      pressed = ImGui::ButtonBehavior(ImRect(min, max), id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
    }
    pressed_any = pressed_any || pressed;
    // A press on the open menu's title closed it (the press took the focus); on another
    // title it opens that menu; hovering a title while a menu is open opens its menu.
    if ((pressed && !open) || (hovered && any_open && !open && !pressed)) ImGui::OpenPopupEx(popup_ids[i]);
    // Checked again after a possible OpenPopupEx, so a menu opened this frame already lights its
    // title.
    const bool lit = hovered || ImGui::IsPopupOpen(popup_ids[i], ImGuiPopupFlags_None);
    ImDrawList& dl = *window->DrawList;
    if (lit) dl.AddRectFilled(min, max, palette.im(Slot::Field));
    title.paint(dl, ImVec2(min.x + item_padding_x, (min.y + max.y - title.size.y) * 0.5f),
                palette.im(lit ? Slot::StrongText : Slot::Text));
    anchors[i] = ImVec2(min.x, max.y);
    x = max.x + menu_title_gap;
  }
  // The bar's size ends at the last title; the gap added after it is taken back.
  ImGui::ItemSize(ImVec2(x - menu_title_gap - origin.x, menu_title_height));
  // The earlier focus is restored only when no title was pressed and the bar still holds the focus
  // set above; after a press the focus stays where the press left it.
  if (any_open && !pressed_any && g.NavWindow == window) g.NavWindow = focused;

  std::vector<AppAction> out;
  for (std::size_t i = 0; i < menu_titles.size(); ++i) {
    // Position and width floor are set for every menu before its BeginPopupEx, which returns false
    // and draws nothing for a menu that is not open.
    ImGui::SetNextWindowPos(anchors[i]);
    ImGui::SetNextWindowSizeConstraints(ImVec2(menu_titles[i].min_width, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    // Pop-ups are begun after all titles, so a menu opened by a title this frame is drawn in the
    // same frame.
    if (!ImGui::BeginPopupEx(popup_ids[i], popup_flags)) continue;
    draw_entries(ui, palette, ctx, menu_entries(menu_titles[i].id, ctx, site_url), out);
    ImGui::EndPopup();
  }
  ImGui::PopID();
  return out;
}

// Gives the size dropdown_button later asks for: the uppercased title's width plus 56 points, 30
// points high, so callers can place the button before drawing it.
ImVec2 dropdown_button_size(const widgets::Ui& ui, std::string_view title) {
  const widgets::Galley g = widgets::text_galley(ui, quorvane_core::unicode::to_upper(title), {Family::Mono, 11.0f}, 0,
                                                 widgets::label_spacing);
  return ImVec2(g.size.x + 56.0f, 30.0f);
}

widgets::Response dropdown_button(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                  std::string_view title, bool active, bool open, std::string_view whole) {
  widgets::Galley g =
      widgets::text_galley(ui, quorvane_core::unicode::to_upper(title), {Family::Mono, 11.0f},
                           palette.im(active ? Slot::StrongText : Slot::Text), widgets::label_spacing);
  // An empty `whole`, or one equal to the title, leaves the galley as measured.
  if (!whole.empty() && whole != title) g.full = whole;
  const widgets::Response r = widgets::interact(ImGui::GetID("##preset-dropdown"), ImVec2(g.size.x + 56.0f, 30.0f));
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  dl.AddRectFilled(r.min, r.max, palette.im(Slot::Background));
  // The outline turns to the accent colour while the list is open or the button is hovered.
  widgets::inner_outline(dl, r.min, r.max, palette.im(open || r.hovered ? Slot::Accent : Slot::Border));
  const float mid = std::floor((r.min.y + r.max.y) * 0.5f);
  const ImVec2 marker(r.min.x + 16.0f, mid);
  // An 8-point square centred 16 points in from the left edge, in the accent colour when `active`
  // and faint otherwise.
  dl.AddRectFilled(ImVec2(marker.x - 4.0f, marker.y - 4.0f), ImVec2(marker.x + 4.0f, marker.y + 4.0f),
                   palette.im(active ? Slot::Accent : Slot::Faint));
  g.paint(dl, ImVec2(r.min.x + 30.0f, mid - g.size.y * 0.5f));
  g.tooltip_when(r.hovered);
  // The arrow points up while the list is open and down while it is closed, and is right-aligned
  // 12 points from the edge.
  const widgets::Galley arrow =
      widgets::text_galley(ui, open ? "▲" : "▼", {Family::Mono, 9.0f}, palette.im(Slot::Text), 0.0f);
  arrow.paint(dl, ImVec2(r.max.x - 12.0f - arrow.size.x, mid - arrow.size.y * 0.5f));
  return r;
}

}  // namespace quorvane::ui
