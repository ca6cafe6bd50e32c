/*
 * Draws the window's own top bar with ImGui and turns clicks on it into window commands.
 * header_panel builds a HeaderView from the app (the menu state from header_menu_context, the
 * image text from image_info_text, the busy text and the left inset), passes it to header_bar_ui,
 * then moves the returned menu actions into the app's queue and copies the maximise and move
 * requests into the frame's commands. header_bar_ui lays out from the left inset up to the end of
 * the menus, then from the right margin leftwards. It shortens the image text with fit_image_text
 * so it stops before the menus.
 */
#include "app/ui/header.h"

#include <imgui_internal.h>

#include <cmath>
#include <optional>
#include <utility>

#include "app/shell/app.h"
#include "app/shell/version.h"
#include "app/ui/widgets/logo.h"
#include "app/ui/widgets/text.h"
#include "core/output.h"
#include "core/unicode.h"

namespace quorvane::ui {
namespace {

using shell::Family;
using shell::Slot;

constexpr float right_margin = 12.0f;
constexpr float row_gap = 10.0f;
constexpr float strip_gap = 8.0f;
constexpr float logo_side = 20.0f;
constexpr float spinner_side = 24.0f;  // the standard interaction height

// A spinner: three quarters of a circle turning once a second.
void spinner(ImDrawList& dl, ImVec2 min, ImU32 colour) {
  // With spinner_side 24 the radius is 12 - 4 = 8, so the 2-point stroke stays inside the 24-point
  // box.
  const float radius = spinner_side * 0.5f - 4.0f;
  const ImVec2 c(min.x + spinner_side * 0.5f, min.y + spinner_side * 0.5f);
  // Only the fractional second of the clock sets the angle, so the arc makes one full turn per
  // second; at 2.25 s the start is 0.5π and the arc runs to 2π.
  const float start = static_cast<float>(std::fmod(ImGui::GetTime(), 1.0)) * 2.0f * IM_PI;
  dl.PathArcTo(c, radius, start, start + 1.5f * IM_PI, 24);
  dl.PathStroke(colour, 0, 2.0f);
}

}  // namespace

float header_left_inset(bool fullscreen, bool screenshot) { return fullscreen || screenshot ? 12.0f : 78.0f; }

std::string image_info_text(const shell::I18n& texts, const doc::Doc& doc) {
  // doc.source is optional; without a loaded picture the text is the translation of "noImage".
  if (!doc.source) return std::string(texts.t("noImage"));
  // For example, name "photo.png", 1200 by 800 pixels and 300 dpi give "photo.png · 1200×800 · 300
  // dpi".
  return quorvane_core::unicode::visible_controls(doc.source->name) + " · " + std::to_string(doc.source->w) + "×" + std::to_string(doc.source->h) + " · " +
         quorvane_core::output::short_decimal(doc.state.img.dpi) + " dpi";
}

std::string fit_image_text(const widgets::Ui& ui, std::string_view text, float room) {
  // The width is measured with the same caps_text styling at 10 points that header_bar_ui paints
  // with, so a text that fits here also fits when drawn; colour 0 is passed because only the size
  // matters.
  const auto width = [&](std::string_view t) {
    const widgets::StyledText caps = widgets::caps_text(t, 0, 10.0f);
    return widgets::text_galley(ui, caps.text, caps.font, 0, caps.spacing).size.x;
  };
  if (width(text) <= room) return std::string(text);
  // The size and resolution stay whole: the cut falls in the name, before its last two
  // " · " (or anywhere in a text without them).
  std::size_t name_end = text.size();
  constexpr std::string_view dot = " · ";
  // The last > 0 test keeps last - 1 from wrapping around. The second rfind finds the separator
  // before the size, so in "a · b · 1200×800 · 300 dpi" the kept tail is " · 1200×800 · 300 dpi".
  // With fewer than two separators name_end stays at the end and the tail is empty.
  if (const std::size_t last = text.rfind(dot); last != std::string_view::npos && last > 0) {
    if (const std::size_t before = text.rfind(dot, last - 1); before != std::string_view::npos) name_end = before;
  }
  // The head is shortened until the predicate accepts the candidate within room; the tail is
  // passed separately so it is never cut.
  return widgets::cut_before_ellipsis(text.substr(0, name_end), text.substr(name_end),
                                      [&](std::string_view t) { return width(t) <= room; });
}

HeaderResponse header_bar_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const HeaderView& view) {
  HeaderResponse out;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList& dl = *window->DrawList;
  const ImVec2 top_left = window->Pos;
  const float width = window->Size.x;
  const float height = window->Size.y;
  // The midline is floored so that the vertically centred items start on a whole point.
  const float mid = top_left.y + std::floor(height * 0.5f);

  // Left to right: the mark, the wordmark, 4 points of room, the menus.
  float x = top_left.x + view.left_inset;
  const ImVec2 logo_min(x, mid - logo_side * 0.5f);
  widgets::draw_logo(dl, logo_min, ImVec2(x + logo_side, logo_min.y + logo_side), palette.im(Slot::Border));
  x += logo_side + row_gap;
  const widgets::Galley word =
      widgets::text_galley(ui, "QUORVANE", {Family::MonoBold, 12.0f}, palette.im(Slot::StrongText), 3.0f);
  word.paint(dl, ImVec2(x, mid - word.size.y * 0.5f));
  // The advance covers the wordmark, then a row_gap, the 4 points of room and a second row_gap
  // before the menus.
  x += word.size.x + row_gap + 4.0f + row_gap;
  ImGui::SetCursorScreenPos(ImVec2(x, mid - menu_title_height * 0.5f));
  out.actions = menu_bar_ui(ui, palette, view.menus, view.site_url);
  // The x of the previous item line is where the last menu title ended; this is the left limit for
  // the right-hand strip.
  const float menus_end = window->DC.CursorPosPrevLine.x;

  // Right to left: the image, then the busy text and its spinner. A name too long for
  // the room the menus leave is shortened, so the strip never covers a menu title.
  float right = top_left.x + width - right_margin;
  std::optional<widgets::Galley> busy_line;
  float busy_w = 0.0f;
  if (view.busy_text) {
    const widgets::StyledText busy = widgets::caps_text(*view.busy_text, palette.im(Slot::Text), 9.0f);
    busy_line = widgets::text_galley(ui, busy.text, busy.font, busy.colour, busy.spacing);
    // busy_w reserves the busy text, the spinner and a strip_gap on either side of the spinner, so
    // the image text gets only the room that is left over.
    busy_w = busy_line->size.x + strip_gap + spinner_side + strip_gap;
  }
  // The room is measured from the right edge, minus the busy block, to the end of the menus, less
  // a row_gap. For example, a 1000-point window at x 0 with menus ending at 400 and no busy text
  // gives 988 - 0 - 400 - 10 = 578.
  const std::string image_text = fit_image_text(ui, view.image_text, right - busy_w - menus_end - row_gap);
  const widgets::StyledText image = widgets::caps_text(image_text, palette.im(Slot::WeakText), 10.0f);
  const widgets::Galley image_line = widgets::text_galley(ui, image.text, image.font, image.colour, image.spacing);
  image_line.paint(dl, ImVec2(right - image_line.size.x, mid - image_line.size.y * 0.5f));
  out.image_text = image_text;
  out.image_left = right - image_line.size.x;
  out.menus_right = menus_end;
  // strip_left starts at the image text and moves further left only when the busy block is drawn.
  out.strip_left = out.image_left;
  right -= image_line.size.x + strip_gap;
  if (busy_line) {
    busy_line->paint(dl, ImVec2(right - busy_line->size.x, mid - busy_line->size.y * 0.5f));
    right -= busy_line->size.x + strip_gap;
    // The spinner sits left of the busy text with a strip_gap between them, and it uses the strong
    // text colour.
    spinner(dl, ImVec2(right - spinner_side, mid - spinner_side * 0.5f), palette.im(Slot::StrongText));
    out.strip_left = right - spinner_side;
  }

  // The drag area comes last, so the menu titles drawn over it keep their own input.
  const widgets::Response drag =
      widgets::sense(ImGui::GetID("##header-drag"), top_left, ImVec2(top_left.x + width, top_left.y + height));
  // A double click is checked first, so it toggles between maximised and restored instead of also
  // starting a move.
  if (drag.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
    out.maximise = !view.maximised;
  } else if (drag.held && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    // A move starts on the frame the button goes down while the drag area is held.
    out.start_move = true;
  }

  // A 1-point separator line along the bottom edge of the bar.
  dl.AddRectFilled(ImVec2(top_left.x, top_left.y + height - 1.0f), ImVec2(top_left.x + width, top_left.y + height),
                   palette.im(Slot::Separator));
  return out;
}

MenuContext header_menu_context(const shell::App& app) {
  const doc::Doc& d = app.active_doc();
  // Undo needs a history index above 0; redo needs an entry after the index. For example, with 3
  // entries and index 2 there is nothing to redo.
  return MenuContext{.texts = &app.i18n,
                           .recent = app.settings.recent,
                           .render_available = d.render_ready,
                           .can_undo = d.history.index != 0,
                           .can_redo = d.history.index + 1 < d.history.entries.size(),
                           .rulers = app.settings.rulers,
                           .minimap = app.settings.minimap,
                           .left_hidden = app.settings.hide_left,
                           .right_hidden = app.settings.hide_right};
}

void header_panel(shell::App& app, const PanelContext& ctx) {
  const shell::FrameInput& input = ctx.frame->input;
  HeaderView view;
  view.menus = header_menu_context(app);
  view.site_url = site_url();
  view.image_text = image_info_text(app.i18n, app.active_doc());
  view.busy_text = app.busy_text;
  // A pending screenshot counts as a screenshot run for the inset.
  view.left_inset = header_left_inset(input.fullscreen, app.shot.has_value());
  view.maximised = input.maximised;
  HeaderResponse r = header_bar_ui(ctx.ui, ctx.palette, view);
  // The actions are moved, not copied, and appended after whatever the app has already queued this
  // frame.
  app.actions.insert(app.actions.end(), std::make_move_iterator(r.actions.begin()),
                     std::make_move_iterator(r.actions.end()));
  // The commands are written only when the header asked for them, so a request made elsewhere in
  // the same frame is not overwritten with "nothing".
  if (r.maximise) ctx.frame->commands.maximise = r.maximise;
  if (r.start_move) ctx.frame->commands.start_move = true;
}

}  // namespace quorvane::ui
