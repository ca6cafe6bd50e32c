/*
 * Draws the document tab strip from draw-list shapes and hand-placed hit areas: doc_tabs lays the
 * tabs out from left to right, senses each tab and its cross, paints them and collects the clicks.
 * doc_tabs_panel turns the application's documents into TabDoc views and queues one action for
 * each click. Nothing is changed while the strip is drawn, so a close or select takes effect only
 * when the queued actions are handled.
 */
#include "app/ui/doc_tabs.h"

#include <string>

#include "app/shell/app.h"
#include "app/ui/widgets/text.h"
#include "core/unicode.h"

namespace quorvane::ui {
namespace {

using shell::Family;
using widgets::Font;

constexpr Font tab_font{Family::Mono, tab_font_pt};
constexpr float name_inset = 12.0f;
constexpr float cross_room = 18.0f;
constexpr float cross_from_right = 14.0f;  // centre of the cross target
// The cross target is a 14-point square, cross_half to each side of a centre 14 points left of the
// tab's right edge.
constexpr float cross_half = 7.0f;

// Hashes the string "what#id" in the current ID scope, so a tab and its cross get distinct IDs
// tied to the document id rather than to the tab's position.
ImGuiID tab_id(std::string_view what, std::uint64_t doc_id) {
  const std::string s = std::string(what) + "#" + std::to_string(doc_id);
  return ImGui::GetID(s.c_str());
}

}  // namespace

float tab_width(const widgets::Ui& ui, std::string_view name, std::size_t count) {
  const float text = widgets::text_galley(ui, name, tab_font, 0, 0.0f).size.x;
  // Example: a name 60 points wide gives 84 for a lone tab and 102 in a strip of two; a count of 0
  // also adds the cross room.
  return text + 24.0f + (count != 1 ? cross_room : 0.0f);
}

std::vector<TabClick> doc_tabs(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                               std::span<const TabDoc> docs, std::size_t active) {
  std::vector<TabClick> clicks;
  ImDrawList& list = *ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float top = origin.y;
  const float bottom = top + tab_height;
  const float mid = top + tab_height * 0.5f;
  // A single open document gets no cross, so the last tab cannot be closed from the strip.
  const bool several = docs.size() != 1;
  float x = origin.x;

  for (std::size_t i = 0; i < docs.size(); ++i) {
    const TabDoc& d = docs[i];
    const float w = tab_width(ui, d.name, docs.size());
    const ImVec2 min(x, top);
    const ImVec2 max(x + w, bottom);
    // The cross is sensed before its tab so that it owns the press: a click on it closes
    // the tab without selecting it.
    widgets::Response cross;
    if (several) {
      const ImVec2 c(x + w - cross_from_right, mid);
      cross = widgets::sense(tab_id("doctab-close", d.id), ImVec2(c.x - cross_half, c.y - cross_half),
                             ImVec2(c.x + cross_half, c.y + cross_half));
    }
    const widgets::Response tab = widgets::sense(tab_id("doctab", d.id), min, max);
    const bool is_active = i == active;
    if (is_active) {
      list.AddRectFilled(min, max, palette.im(shell::Panel));
      // The active tab gets the panel fill plus a two-point accent bar starting one point below
      // its top edge.
      list.AddRectFilled(ImVec2(x, top + 1.0f), ImVec2(x + w, top + 3.0f), palette.im(shell::Accent));
    } else if (tab.hovered || cross.hovered) {
      list.AddRectFilled(min, max, palette.im(shell::Panel));
    }
    const widgets::Galley name =
        widgets::text_galley(ui, d.name, tab_font, palette.im(is_active ? shell::StrongText : shell::Text), 0.0f);
    name.paint(list, ImVec2(x + name_inset, mid - name.size.y * 0.5f));
    if (several) {
      // With a cross, its click is checked first, so a press that both areas report becomes a
      // close, never also a select.
      const ImU32 colour = palette.im(cross.hovered ? shell::StrongText : shell::WeakText);
      widgets::text_galley(ui, "×", tab_font, colour, 0.0f).paint_centred(list, ImVec2(x + w - cross_from_right, mid));
      if (cross.clicked) {
        clicks.push_back({TabClick::Kind::Close, i});
      } else if (tab.clicked) {
        clicks.push_back({TabClick::Kind::Select, i});
      }
    } else if (tab.clicked) {
      clicks.push_back({TabClick::Kind::Select, i});
    }
    // A one-point separator runs along each tab's right edge; x then moves on to the next tab's
    // start.
    list.AddRectFilled(ImVec2(x + w - 1.0f, top), ImVec2(x + w, bottom), palette.im(shell::Separator));
    x += w;
  }

  const widgets::Response plus =
      widgets::sense(ImGui::GetID("doctab-open"), ImVec2(x, top), ImVec2(x + new_tab_button_width, bottom));
  widgets::text_galley(ui, "+", {Family::Mono, 13.0f}, palette.im(plus.hovered ? shell::StrongText : shell::Text),
                       0.0f)
      .paint_centred(list, ImVec2(x + new_tab_button_width * 0.5f, mid));
  // Clicks are appended tab by tab and the plus button's comes last; Open carries index 0, which
  // nothing reads.
  if (plus.clicked) clicks.push_back({TabClick::Kind::Open, 0});

  // A one-point rule runs across the full available width at the strip's bottom, past the plus
  // button.
  list.AddRectFilled(ImVec2(origin.x, bottom - 1.0f), ImVec2(origin.x + avail.x, bottom), palette.im(shell::Edge));
  return clicks;
}

void doc_tabs_panel(shell::App& app, const PanelContext& ctx) {
  // A name's control characters are written out, so a tab stays one line.
  std::vector<std::string> names;
  // Every name is built before any TabDoc takes a view into it, so no later push_back can move a
  // string that is viewed; names outlives the doc_tabs call below.
  names.reserve(app.docs.size());
  for (const doc::Doc& d : app.docs) names.push_back(quorvane_core::unicode::visible_controls(d.name));
  std::vector<TabDoc> docs;
  docs.reserve(app.docs.size());
  for (std::size_t i = 0; i < app.docs.size(); ++i) docs.push_back({names[i], app.docs[i].id});
  std::vector<shell::AppAction>& actions = app.actions;
  // Tab app.active is highlighted, and each click is queued as an action in the order doc_tabs
  // returns them.
  for (const TabClick& c : doc_tabs(ctx.ui, ctx.palette, docs, app.active)) {
    switch (c.kind) {
      case TabClick::Kind::Select:
        actions.emplace_back(shell::AppAction::SelectTab{c.index});
        break;
      case TabClick::Kind::Close:
        actions.emplace_back(shell::AppAction::CloseTab{c.index});
        break;
      case TabClick::Kind::Open:
        actions.emplace_back(shell::AppAction::Open{});
        break;
    }
  }
}

}  // namespace quorvane::ui
