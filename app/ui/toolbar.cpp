/*
 * Draws the application's toolbar with Dear ImGui, turns its clicks into AppActions, and shows the
 * quick-preset pop-up under the preset drop-down. toolbar_panel builds a ToolbarView from the App
 * with toolbar_view and hands it to toolbar_ui. toolbar_ui measures every item first, chooses the
 * gap between items and the room left for the preset title, then places the items with one Row
 * running rightwards from the left margin and a second running leftwards from the right margin. It
 * returns the actions, each control's rectangle and whether the drop-down was clicked.
 * toolbar_panel then flips quick_open and appends the actions to app.actions. Only after that does
 * it call quick_popup, anchored at this frame's drop-down rectangle.
 */
#include "app/ui/toolbar.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/shell/app.h"
#include "app/ui/menus.h"
#include "app/ui/quick_presets.h"
#include "app/ui/widgets/bars.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/text.h"
#include "core/presets.h"
#include "core/unicode.h"

namespace quorvane::ui {
namespace {

using shell::AppAction;
using shell::Family;
using shell::Slot;
using shell::ViewMode;

// Room kept free at both ends: the left Row starts 12 points in from the left edge and the
// right-end Row 12 points in from the right edge.
constexpr float side_margin = 12.0f;
constexpr float gap = 8.0f;
// The least room between items, when the row closes up to show the preset's title whole.
constexpr float least_gap = 4.0f;
// The spaces between the row's items: nine before the drop-down, seven after it, one
// before the right end's block and three inside it.
constexpr int gap_count = 20;
// The separator's 1-point line is drawn 4 points into this width, which puts it near the middle of
// the slot.
constexpr float separator_width = 9.0f;
constexpr float button_height = 30.0f;
// Vertical space between the bottom of the drop-down and the top of the pop-up.
constexpr float popup_offset = 6.0f;

// Lays the row's items out left to right (or right to left from an end), each centred
// on the bar's middle line.
class Row {
 public:
  // When rightwards, `x` is the left edge of the next item; when leftwards, it is that item's
  // right edge.
  Row(float x, float mid, bool leftwards, float gap) : x_(x), mid_(mid), leftwards_(leftwards), gap_(gap) {}
  // Puts the cursor where the next item of `size` goes.
  void place(ImVec2 size) {
    // Example, leftwards with x_ = 1000, a width of 60 and a gap of 8: the item goes at 940 and x_
    // becomes 932. The floor keeps the item's top on a whole point.
    const float left = leftwards_ ? x_ - size.x : x_;
    ImGui::SetCursorScreenPos(ImVec2(left, std::floor(mid_ - size.y * 0.5f)));
    x_ = leftwards_ ? left - gap_ : left + size.x + gap_;
  }

 private:
  float x_;
  float mid_;
  bool leftwards_;
  float gap_;
};

// The Dummy takes up the slot so the row's cursor and item rectangle advance; the line is then
// painted over it.
void separator(Row& row, const widgets::ThemePalette& palette) {
  const ImVec2 size(separator_width, 22.0f);
  row.place(size);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::Dummy(size);
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(pos.x + 4.0f, pos.y), ImVec2(pos.x + 5.0f, pos.y + size.y),
                                            palette.im(Slot::Track));
}

// The controls' names in the item log ("toolbar.png"), in the order of ToolbarItem.
constexpr std::array<std::string_view, static_cast<std::size_t>(ToolbarItem::Count)> item_names = {
    "open", "png", "svg", "pdf", "mp4", "undo", "redo", "presets", "views",
    "zoomOut", "zoom", "zoomIn", "fit", "oneToOne", "generate", "help", "lang", "theme"};

// Turns a response's min and max corners into x, y, width and height.
Rect rect_of(const widgets::Response& r) { return Rect{r.min.x, r.min.y, r.max.x - r.min.x, r.max.y - r.min.y}; }

// Gives the rectangle of whatever item the toolkit submitted last; used for the chip row and the
// zoom box, which return no Response.
Rect last_item_rect() {
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  return Rect{min.x, min.y, max.x - min.x, max.y - min.y};
}

// Example: the translated "undo" text followed by " (Ctrl Z)".
std::string with_hint(const shell::I18n& t, std::string_view key, std::string_view hint) {
  return std::string(t.t(key)) + " (" + std::string(hint) + ")";
}

}  // namespace

// A candidate fits when the drop-down's width for it, less 56 points, is no more than `room`. When
// even the cut text fails that test, the result is empty.
std::string fit_preset_title(const widgets::Ui& ui, std::string_view title, float room) {
  const auto fits = [&](std::string_view t) { return dropdown_button_size(ui, t).x - 56.0f <= room; };
  if (fits(title)) return std::string(title);
  std::string cut = widgets::cut_before_ellipsis(title, {}, fits);
  return fits(cut) ? cut : std::string();
}

// User presets are searched first and the first matching id wins; only when none matches is the
// factory name looked up by key.
std::string preset_title(const shell::I18n& texts, const std::optional<std::string>& active,
                         std::span<const store::UserPreset> user) {
  if (!active) return std::string(texts.t("libNone"));
  for (const store::UserPreset& p : user)
    if (p.id == *active) return p.name;
  return std::string(texts.t("factoryNames." + *active));
}

// Dividing by pixels_per_point gives the percentage in logical pixels: a zoom of 2.0 at 2 pixels
// per point shows "100 %". %.0f rounds to a whole number.
std::string zoom_text(float zoom, float pixels_per_point) {
  char text[48];
  std::snprintf(text, sizeof text, "%.0f %%", static_cast<double>(zoom / pixels_per_point * 100.0f));
  return text;
}

// Only the wide layout adds the key hint, so generate's button is narrower in the narrow layout.
std::string generate_label(const shell::I18n& texts, bool narrow) {
  std::string label = quorvane_core::unicode::to_upper(texts.t("generate"));
  if (!narrow) label += "   G";
  return label;
}

// Every width is measured before anything is placed, because the gap and the title's room both
// depend on the whole row's width.
ToolbarResponse toolbar_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const ToolbarView& view) {
  const shell::I18n& t = *view.texts;
  ToolbarResponse out;
  std::vector<AppAction>& actions = out.actions;
  // Records the response's rectangle at the item's index in out.rects and passes the response
  // through, so a click can be tested in the same expression.
  const auto keep = [&](ToolbarItem item, const widgets::Response& r) {
    out.rects[static_cast<std::size_t>(item)] = rect_of(r);
    return r;
  };
  // Tooltips only on enabled buttons.
  const auto tooltip = [&](const widgets::Response& r, bool enabled, std::string_view text) {
    if (!enabled || !r.hovered) return;
    out.tooltip = std::string(text);
    ImGui::SetTooltip("%s", out.tooltip->c_str());
  };
  // Reads the current window's internals, so toolbar_ui must run inside the window that covers the
  // bar.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 top_left = window->Pos;
  const float width = window->Size.x;
  const float height = window->Size.y;
  const float mid = top_left.y + height * 0.5f;

  const bool render = view.render_available;
  struct Export {
    ToolbarItem item;
    std::string_view label;
    std::string_view tip_key;
    bool enabled;
    AppAction action;
  };
  // MP4 also needs no job to be running; the other three exports need only a finished render.
  const std::array<Export, 4> exports = {
      {{ToolbarItem::Png, "PNG", "savePng", render, AppAction::SavePlatesPng{}},
       {ToolbarItem::Svg, "SVG", "saveSvg", render, AppAction::SaveSvg{}},
       {ToolbarItem::Pdf, "PDF", "savePdf", render, AppAction::SavePdf{}},
       {ToolbarItem::Mp4, "MP4", "animRun", render && !view.job_running, AppAction::ExportAnimation{}}}};

  // Every item but the preset's title is measured first. The items stand 8 points apart
  // while the whole title fits; when it would not, they close up to 4 points apart, and
  // only a title too long even then is shortened (its whole text in a tooltip).
  const std::array<std::string, 3> views = {std::string(t.t("viewBitmap")), std::string(t.t("viewTone")),
                                            std::string(t.t("viewOrig"))};
  // The chip row measures itself; it is placed from its height alone.
  float chips_w = 2.0f;
  // Each chip adds its label's width plus 24 points. Row advances by chips_w, so a difference from
  // what chip_row draws would make the following items overlap or leave a gap.
  for (const std::string& v : views)
    chips_w += widgets::text_galley(ui, quorvane_core::unicode::to_upper(v), {Family::Mono, widgets::chip_text_pt(28.0f)},
                                    0, widgets::label_spacing)
                   .size.x +
               24.0f;
  const ImVec2 zoom_box(view.narrow ? 44.0f : 52.0f, 30.0f);
  const auto icon_w = [&](std::string_view glyph) { return widgets::base_button_size(ui, glyph, Family::Proportional).x; };
  const auto card_w = [&](std::string_view label, bool primary) {
    return widgets::card_button_size(ui, label, primary, button_height).x;
  };
  const std::string generate = generate_label(t, view.narrow);
  float exports_w = 0.0f;
  for (const Export& e : exports) exports_w += card_w(e.label, false);
  // This sum has to follow the items placed below, in both layouts and both themes; an item added
  // there but not here would throw off the gap and the title's room.
  const float items_w =
      card_w(t.t("open"), true) + exports_w + 3.0f * separator_width +
      widgets::base_button_size(ui, "↶", Family::Mono).x + widgets::base_button_size(ui, "↷", Family::Mono).x +
      dropdown_button_size(ui, "").x + chips_w + icon_w("−") + zoom_box.x + icon_w("+") +
      (view.narrow ? icon_w("") + icon_w("1:1") : card_w(t.t("fit"), false) + card_w(t.t("oneToOne"), false)) +
      card_w(generate, true) + icon_w("?") + card_w(t.t("lang"), false) +
      icon_w(view.theme == shell::Theme::Light ? "" : "☀");
  // Example: width 1400 and items_w 1100 give a room of 1400 − 24 − 1100 = 276.
  const float room = width - 2.0f * side_margin - items_w;  // for the title and the gaps
  // The title's own share of the drop-down: its width with the title minus its width with an empty
  // title.
  const float whole_title = dropdown_button_size(ui, view.preset_title).x - dropdown_button_size(ui, "").x;
  // With room 276 and a title 100 wide: 176 / 20 = 8.8, clamped to 8. With a title 220 wide: 56 /
  // 20 = 2.8, raised to 4, and the title then has 276 − 80 = 196 points.
  const float item_gap = std::clamp((room - whole_title) / gap_count, least_gap, gap);
  const std::string title = fit_preset_title(ui, view.preset_title, room - gap_count * item_gap);

  Row row(top_left.x + side_margin, mid, false, item_gap);
  // place must come before each widget, since it sets the cursor the widget is drawn at.
  const auto card = [&](std::string_view label, bool primary, bool enabled) {
    row.place(widgets::card_button_size(ui, label, primary, button_height));
    return widgets::card_button(ui, palette, label, primary, enabled, 0.0f, button_height);
  };
  const auto icon_c = [&](std::string_view glyph, bool enabled) {
    row.place(widgets::base_button_size(ui, glyph, Family::Mono));
    return widgets::icon_button_c(ui, palette, glyph, enabled);
  };
  const auto icon_d = [&](Row& r, std::string_view glyph, bool enabled) {
    r.place(widgets::base_button_size(ui, glyph, Family::Proportional));
    return widgets::icon_button_d(ui, palette, glyph, enabled);
  };

  if (keep(ToolbarItem::Open, card(t.t("open"), true, true)).clicked) actions.emplace_back(AppAction::Open{});
  for (const Export& e : exports) {
    const widgets::Response r = keep(e.item, card(e.label, false, e.enabled));
    tooltip(r, e.enabled, t.t(e.tip_key));
    // Copied rather than moved, because the exports table is const.
    if (r.clicked) actions.push_back(e.action);
  }
  separator(row, palette);
  const widgets::Response undo = keep(ToolbarItem::Undo, icon_c("↶", view.can_undo));
  tooltip(undo, view.can_undo, with_hint(t, "undo", "Ctrl Z"));
  if (undo.clicked) actions.emplace_back(AppAction::Undo{});
  const widgets::Response redo = keep(ToolbarItem::Redo, icon_c("↷", view.can_redo));
  tooltip(redo, view.can_redo, with_hint(t, "redo", t.t("keysRedo")));
  if (redo.clicked) actions.emplace_back(AppAction::Redo{});
  separator(row, palette);

  // Placed at the width of the possibly shortened title; the full title is passed along as well.
  row.place(dropdown_button_size(ui, title));
  const widgets::Response drop =
      keep(ToolbarItem::Presets,
           dropdown_button(ui, palette, title, view.preset_active, view.quick_open, view.preset_title));
  // Only reported here; toolbar_panel flips quick_open.
  out.toggle_quick = drop.clicked;
  separator(row, palette);

  row.place(ImVec2(chips_w, 28.0f));
  // Gives the chips their own ID scope, apart from any other chip row.
  ImGui::PushID("##views");
  // The clicked chip's index is cast straight to ViewMode, and view.view to an index, so `views`
  // must stay in ViewMode's order.
  if (const auto chip = widgets::chip_row(ui, palette, views, static_cast<std::size_t>(view.view), std::nullopt, 28.0f))
    actions.emplace_back(AppAction::SetView{static_cast<ViewMode>(*chip)});
  ImGui::PopID();
  // Taken from the toolkit's last item after the chip row.
  out.rects[static_cast<std::size_t>(ToolbarItem::Views)] = last_item_rect();

  // 0.8 and 1.25 are reciprocals, so zooming out and then in returns to the same zoom.
  if (keep(ToolbarItem::ZoomOut, icon_d(row, "−", true)).clicked) actions.emplace_back(AppAction::Zoom{0.8f});
  row.place(zoom_box);
  {
    // The Dummy reserves the box and gives it a rectangle; the zoom text is painted centred on it
    // and does not take clicks.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(zoom_box);
    out.rects[static_cast<std::size_t>(ToolbarItem::Zoom)] = last_item_rect();
    const widgets::StyledText z = widgets::rich_text(view.zoom_text, palette.im(Slot::Text), 11.0f);
    widgets::text_galley(ui, z.text, z.font, z.colour, z.spacing)
        .paint_centred(*ImGui::GetWindowDrawList(), ImVec2(pos.x + zoom_box.x * 0.5f, pos.y + zoom_box.y * 0.5f));
  }
  if (keep(ToolbarItem::ZoomIn, icon_d(row, "+", true)).clicked) actions.emplace_back(AppAction::Zoom{1.25f});
  // Matches the narrow branch of items_w: both Fit and 1:1 become icon buttons.
  if (view.narrow) {
    row.place(widgets::base_button_size(ui, "", Family::Proportional));
    const widgets::Response fit = keep(ToolbarItem::Fit, widgets::icon_button_a(ui, palette, true));
    tooltip(fit, true, t.t("fit"));
    if (fit.clicked) actions.emplace_back(AppAction::Fit{});
    const widgets::Response one = keep(ToolbarItem::OneToOne, icon_d(row, "1:1", true));
    tooltip(one, true, t.t("oneToOne"));
    if (one.clicked) actions.emplace_back(AppAction::ZoomOne{});
  } else {
    if (keep(ToolbarItem::Fit, card(t.t("fit"), false, true)).clicked) actions.emplace_back(AppAction::Fit{});
    if (keep(ToolbarItem::OneToOne, card(t.t("oneToOne"), false, true)).clicked)
      actions.emplace_back(AppAction::ZoomOne{});
  }

  // The right end, from the right edge leftwards: generate, "?", language, theme.
  Row end(top_left.x + width - side_margin, mid, true, item_gap);
  // Generate is placed first, so it sits against the right margin.
  end.place(widgets::card_button_size(ui, generate, true, button_height));
  if (keep(ToolbarItem::Generate, widgets::card_button(ui, palette, generate, true, true, 0.0f, button_height)).clicked)
    actions.emplace_back(AppAction::Generate{});
  const widgets::Response help = keep(ToolbarItem::Help, icon_d(end, "?", true));
  tooltip(help, true, t.t("shortcutsTitle"));
  if (help.clicked) actions.emplace_back(AppAction::ShowModal{shell::ModalKind::Shortcuts});
  end.place(widgets::card_button_size(ui, t.t("lang"), false, button_height));
  if (keep(ToolbarItem::Lang, widgets::card_button(ui, palette, t.t("lang"), false, true, 0.0f, button_height)).clicked)
    actions.emplace_back(AppAction::ToggleLang{});
  widgets::Response theme;
  // Which icon shows depends on the current theme, matching the choice made in items_w.
  if (view.theme == shell::Theme::Light) {
    end.place(widgets::base_button_size(ui, "", Family::Proportional));
    theme = widgets::icon_button_b(ui, palette, true);
  } else {
    theme = icon_d(end, "☀", true);
  }
  // keep's result is dropped; `theme` already holds the response.
  keep(ToolbarItem::Theme, theme);
  tooltip(theme, true, t.t("theme"));
  if (theme.clicked) actions.emplace_back(AppAction::ToggleTheme{});

  // The bottom line spans the whole bar, margins included.
  window->DrawList->AddRectFilled(ImVec2(top_left.x, top_left.y + height - 1.0f),
                                  ImVec2(top_left.x + width, top_left.y + height), palette.im(Slot::Edge));
  // out.tooltip is set only when an enabled button with a tooltip is hovered.
  return out;
}

// Counts repeats as well as presses, since only Release is excluded.
bool escape_pressed(const shell::FrameInput& input) {
  return std::any_of(input.keys.begin(), input.keys.end(), [](const shell::KeyEvent& e) {
    return e.key == GLFW_KEY_ESCAPE && e.action != shell::KeyAction::Release;
  });
}

namespace {

// The pop-up under the drop-down at `anchor`; closes on a click outside both, or Escape.
void quick_popup(shell::App& app, const PanelContext& ctx, const Rect& anchor) {
  // Lists presets from the saved library tab's source, under "all", filtered by the current search
  // text.
  const std::span<const shell::ListedPreset> listing = app.quick_listing.listing(
      app.i18n, quorvane_core::presets::builtin_factory_presets(), app.user_presets, app.presets_version(),
      {quick_source(app.settings.lib_tab), "all", app.library_search, {}});

  // cards_in_view captures `listing`, `app` and `ctx` by reference, so it is valid only during
  // this call.
  QuickView view{.texts = &app.i18n,
                 .lib_tab = app.settings.lib_tab,
                 .search = &app.library_search,
                 .card_count = listing.size(),
                 .cards_in_view =
                     [&](std::size_t first, std::size_t count) {
                       return library_cards_in_view(app, ctx, listing, first, count);
                     },
                 .no_user_presets = app.user_presets.empty(),
                 .active_preset = std::nullopt};
  if (app.active_preset) view.active_preset = *app.active_preset;

  // Opens right under the drop-down, popup_offset points below its bottom edge.
  ImGui::SetNextWindowPos(ImVec2(anchor.x, anchor.y + anchor.h + popup_offset));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ctx.palette.im(Slot::Panel));
  ImGui::PushStyleColor(ImGuiCol_Border, ctx.palette.im(Slot::Border));
  ImGui::Begin("##quick-presets", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_AlwaysAutoResize);
  // The style is pushed before Begin so it applies to the window, and popped right after it so the
  // contents get the normal style; the counts must match the 2 colours and 3 variables pushed.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  ImGuiWindow* popup = ImGui::GetCurrentWindow();
  // Brought to the front every frame so that it stays above the other windows.
  ImGui::BringWindowToDisplayFront(popup);
  QuickResponse r = quick_presets_ui(ctx.ui, ctx.palette, view);
  ImGui::End();

  if (r.lib_tab) {
    app.settings.lib_tab = std::move(*r.lib_tab);
    // Marks the settings as changed because the library tab is part of them.
    app.settings_dirty = true;
  }
  if (r.close) app.quick_open = false;
  const ImGuiIO& io = ImGui::GetIO();
  const bool clicked = io.MouseClicked[0] || io.MouseClicked[1] || io.MouseClicked[2];
  // When the mouse position is invalid, the origin is tested instead.
  const ImVec2 at = ImGui::IsMousePosValid(&io.MousePos) ? io.MousePos : ImVec2(0.0f, 0.0f);
  const ImRect anchor_rect(anchor.x, anchor.y, anchor.x + anchor.w, anchor.y + anchor.h);
  // A click on the drop-down is left to toolbar_panel's toggle, which already ran this frame.
  if (clicked && !popup->Rect().Contains(at) && !anchor_rect.Contains(at)) {
    app.quick_open = false;
  } else if (escape_pressed(ctx.frame->input)) {
    app.quick_open = false;
  }
  // The pop-up's actions are queued after the toolbar's actions for this frame.
  app.actions.insert(app.actions.end(), std::make_move_iterator(r.actions.begin()),
                     std::make_move_iterator(r.actions.end()));
}

}  // namespace

// Example of the history tests: with 3 entries at index 2 undo is possible and redo is not; at
// index 0 only redo is.
ToolbarView toolbar_view(const shell::App& app, float screen_width, float pixels_per_point) {
  const doc::Doc& d = app.active_doc();
  return ToolbarView{.texts = &app.i18n,
                   .render_available = d.render_ready,
                   .job_running = app.job_total != 0,
                   .can_undo = d.history.index != 0,
                   .can_redo = d.history.index + 1 < d.history.entries.size(),
                   .preset_title = preset_title(app.i18n, app.active_preset, active_user_preset(app)),
                   .preset_active = app.active_preset.has_value(),
                   .quick_open = app.quick_open,
                   .view = d.view,
                   .zoom_text = zoom_text(d.zoom, pixels_per_point),
                   .theme = app.settings.theme,
                   .narrow = screen_width < toolbar_narrow_below};
}

void toolbar_panel(shell::App& app, const PanelContext& ctx) {
  const ToolbarView view =
      toolbar_view(app, ImGui::GetIO().DisplaySize.x, ctx.frame->input.pixels_per_point);
  ToolbarResponse r = toolbar_ui(ctx.ui, ctx.palette, view);
  // Each rectangle is named "toolbar." plus its item's name; item_names must follow ToolbarItem's
  // order.
  if (widgets::item_log_attached()) {
    for (std::size_t i = 0; i < item_names.size(); ++i) {
      const Rect& b = r.rects[i];
      widgets::name_rect("toolbar." + std::string(item_names[i]), ImVec2(b.x, b.y), ImVec2(b.x + b.w, b.y + b.h));
    }
  }
  // Done before the pop-up is drawn, so a click opens it in the same frame.
  if (r.toggle_quick) app.quick_open = !app.quick_open;
  app.actions.insert(app.actions.end(), std::make_move_iterator(r.actions.begin()),
                     std::make_move_iterator(r.actions.end()));
  // Anchored at this frame's drop-down rectangle, so the pop-up follows the drop-down when the gap
  // or the title changes.
  if (app.quick_open) quick_popup(app, ctx, r.rect(ToolbarItem::Presets));
}

}  // namespace quorvane::ui
