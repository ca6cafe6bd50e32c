/*
 * Draws the animation timeline panel with ImGui each frame and turns what the user did into
 * changes to the app. timeline_region samples the active document's two curves, looks up the texts
 * and wraps them with the app's playback and export state in a TimelineView, then calls
 * timeline_panel_ui inside a region. The panel draws the transport row and, when open, the fields
 * row, the options row and the plot. Field, combo and track edits write straight into the
 * document's BatchParams, while the toggle, a seek and the actions go back through
 * TimelineResponse for timeline_region to apply.
 */
#include "app/ui/timeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "app/shell/app.h"
#include "app/shell/timeline.h"
#include "app/ui/panels.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/text.h"
#include "core/easing.h"
#include "core/unicode.h"

namespace quorvane::ui {
namespace {

using shell::Family;
using shell::Slot;
using widgets::Font;
using widgets::Galley;
using Keys = std::pair<std::string_view, std::string_view>;

// Each pair is the value stored in animTarget and the i18n key of its label; the array's order is
// the combo's order.
constexpr std::array<Keys, 8> target_keys{{{"wave", "animWave"},
                                            {"slices", "animSlices"},
                                            {"zone", "animZone"},
                                            {"stagger", "animStaggerOnly"},
                                            {"flow", "animFlow"},
                                            {"rotate", "animRotate"},
                                            {"echo", "animEcho"},
                                            {"none", "animNone"}}};
// Values stored in animEase, which timeline_region passes through ease_id to sample the eased
// curve.
constexpr std::array<Keys, 8> easing_keys{{{"linear", "easeLinear"},
                                            {"in", "easeIn"},
                                            {"out", "easeOut"},
                                            {"inout", "easeInOut"},
                                            {"overshoot", "easeOvershoot"},
                                            {"elastic", "easeElastic"},
                                            {"bounce", "easeBounce"},
                                            {"steps", "easeSteps"}}};
// Values stored in animOrder, the stagger order.
constexpr std::array<Keys, 3> order_keys{
    {{"center", "orderCenter"}, {"index", "orderIndex"}, {"random", "orderRandom"}}};
// Must follow TimelineText's order, because TimelineTexts::operator[] indexes `fields` by the
// enumerator's value: 17 keys for 17 enumerators. A key inserted elsewhere shifts every later
// label.
constexpr std::array<std::string_view, 17> field_keys{
    "timeline",      "tlDur",         "tlFps",          "tlFrom",   "tlTo",          "tlHold",
    "tlStagger",     "tlExport",      "animPingpong",   "tlTrackSlices", "tlTrackZone", "tlTrackStagger",
    "tlLinked",      "tlTrackFlow",   "tlTrackRotate",  "tlTrackEcho",   "tlHint"};

// Copies each id and its translated label into owned strings, so the options do not depend on the
// key arrays or the translation's storage.
template <std::size_t N>
std::vector<widgets::ComboOption> entries(const shell::I18n& i18n, const std::array<Keys, N>& keys) {
  std::vector<widgets::ComboOption> out;
  out.reserve(N);
  for (const auto& [id, key] : keys) out.push_back({std::string(id), std::string(i18n.t(key))});
  return out;
}

// Gap between items in a row; the panel also pushes it as ImGui's horizontal item spacing.
constexpr float item_gap = 8.0f;
constexpr float disclosure_side = 20.0f;
constexpr float combo_height = 28.0f;
constexpr float order_combo_width = 170.0f;
constexpr float export_height = 30.0f;
constexpr float curve_thickness = 1.5f;

// The text of one whole second of the ruler: "3 S".
std::string second_label(int s) { return std::to_string(s) + " S"; }

// `text` drawn with its left edge at x and its middle at y.
void text_left_centred(ImDrawList& dl, const Galley& g, float x, float y) {
  // A galley paints from its top-left corner, so half its height is subtracted to centre it on y.
  g.paint(dl, ImVec2(x, y - g.size.y * 0.5f));
}

// The field caption of the fields and options rows: capitals, monospace 9.5 pt.
float caption(const widgets::Ui& ui, const widgets::ThemePalette& palette, std::string_view text, float x, float mid) {
  // Returns the x past the caption and one gap, so callers chain captions and fields left to
  // right.
  const Galley g = widgets::text_galley(ui, quorvane_core::unicode::to_upper(text), {Family::Mono, 9.5f},
                                        palette.im(Slot::Text), 0.0f);
  text_left_centred(*ImGui::GetWindowDrawList(), g, x, mid);
  return x + g.size.x + item_gap;
}

// A combo without label in a cell `width` x 28 at x, centred on `mid`, writing the
// chosen value into `current`.
float combo_cell(const widgets::Ui& ui, const widgets::ThemePalette& palette, const char* id, float x, float mid,
                 float width, std::span<const widgets::ComboOption> options, std::string& current) {
  // Puts the 28-high combo's top half a height above `mid`, centring it in the row.
  ImGui::SetCursorScreenPos(ImVec2(x, mid - combo_height * 0.5f));
  // The combo has an empty label, so the pushed id is what tells the target, easing and order
  // combos apart.
  ImGui::PushID(id);
  // Not read: the combo writes the chosen value straight into `current`, which is a BatchParams
  // field.
  bool changed = false;
  panels::labelled_combo_sized(ui, palette, "", options, current, changed, width);
  ImGui::PopID();
  return x + width + item_gap;
}

// A horizontal span x0..x1 of the panel and the top y from which a part is laid out.
struct Area {
  float x0 = 0.0f;
  float x1 = 0.0f;
  float top = 0.0f;
};

// The transport row: disclosure, play, time, target and easing combos, and at the
// right the export button with the export's progress left of it.
void transport_row(const widgets::Ui& ui, const widgets::ThemePalette& palette, const TimelineView& view,
                   const Area& a, TimelineResponse& out) {
  const TimelineTexts& texts = *view.texts;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const float mid = a.top + transport_height * 0.5f;
  float x = a.x0 + item_gap;

  // Disclosure: a triangle pointing down when open, right when closed.
  const ImVec2 c(x + disclosure_side * 0.5f, mid);
  // A 20 x 20 hit box centred on the row's middle; hovering also brightens the triangle and shows
  // the tooltip.
  const widgets::Response disclose = widgets::sense(
      ImGui::GetID("disclose"), ImVec2(x, mid - disclosure_side * 0.5f), ImVec2(x + disclosure_side, mid + disclosure_side * 0.5f));
  const ImU32 tri = palette.im(disclose.hovered ? Slot::StrongText : Slot::Text);
  if (view.open) {
    dl.AddTriangleFilled(ImVec2(c.x - 5, c.y - 3), ImVec2(c.x + 5, c.y - 3), ImVec2(c.x, c.y + 3), tri);
  } else {
    dl.AddTriangleFilled(ImVec2(c.x - 3, c.y - 5), ImVec2(c.x + 3, c.y), ImVec2(c.x - 3, c.y + 5), tri);
  }
  if (disclose.hovered) ImGui::SetTooltip("%s", std::string(texts[TimelineText::Timeline]).c_str());
  // Only reported here: timeline_region flips the settings flag and marks the settings dirty.
  if (disclose.clicked) out.toggle = true;
  x += disclosure_side + item_gap;

  // Play and stop.
  ImGui::SetCursorScreenPos(ImVec2(x, mid - 15.0f));
  // Shows the stop glyph while playing; the last argument disables the button during an export.
  const widgets::Response play =
      widgets::icon_button_d(ui, palette, view.playing ? "■" : "▶", !view.exporting);
  // Queued in the response; timeline_region moves it into app.actions.
  if (play.clicked) out.actions.emplace_back(shell::AppAction::TogglePlay{});
  x = play.max.x + item_gap;

  // Time.
  char time[64];
  // The time is pos x duration: pos 0.5 and a 4 s animation give "2.00 / 4.00 S".
  std::snprintf(time, sizeof time, "%.2f / %.2f S", static_cast<double>(view.pos * view.duration_s),
                static_cast<double>(view.duration_s));
  const Galley t = widgets::text_galley(ui, time, {Family::Mono, 10.5f}, palette.im(Slot::StrongText), 0.0f);
  text_left_centred(dl, t, x, mid);
  x += t.size.x + item_gap;

  // The right-aligned block, measured first so the combos know their room.
  const std::string export_label = quorvane_core::unicode::to_upper(texts[TimelineText::ExportMp4]);
  // The button's width is its label's width plus the frame padding on both sides.
  const float export_w =
      widgets::text_galley(ui, export_label, {Family::MonoBold, 11.0f}, 0, widgets::label_spacing).size.x +
      2.0f * ImGui::GetStyle().FramePadding.x;
  const float export_x = a.x1 - item_gap - export_w;
  // The export's progress stands left of the button while it runs.
  std::optional<Galley> progress;
  if (view.exporting) {
    progress = widgets::text_galley(ui, std::to_string(view.done) + " / " + std::to_string(view.total),
                                    {Family::Mono, 10.0f}, palette.im(Slot::Text), 0.0f);
  }
  // Left edge of the right-aligned block: the button's, or the progress text's while exporting.
  const float block_x = progress ? export_x - item_gap - progress->size.x : export_x;

  const float remaining = a.x1 - x;
  // Usual widths: r is the room past 170, at least 200. Target gets 0.55 r in 150..250, easing
  // 0.42 r in 120..200. With 700 of room, r = 530 gives 250 and 200; with 400, r = 230 gives 150
  // and 120.
  const float r = std::max(remaining - 170.0f, 200.0f);
  std::array<float, 2> cells = {std::clamp(0.55f * r, 150.0f, 250.0f), std::clamp(0.42f * r, 120.0f, 200.0f)};
  // Room left between the easing cell's end plus a gap and the block; negative when the cells
  // overlap it.
  float spare = block_x - item_gap - (x + cells[0] + item_gap + cells[1]);
  if (spare < 0.0f) {
    // A narrow window, a long time or the progress leave less than the cells' usual
    // least widths: both give up room in proportion rather than run under the block.
    const float room = std::max(block_x - item_gap - x - item_gap, 2.0f);
    const float scale = room / (cells[0] + cells[1]);
    for (float& cell : cells) cell *= scale;
  }
  // Room the row leaves before the right-aligned block widens a cell too narrow for its
  // longest choice, the cell lacking less first, so that as many as can show their
  // choices whole.
  const std::array<float, 2> needed = {panels::combo_face_width(ui, texts.targets),
                                       panels::combo_face_width(ui, texts.easings)};
  // The cell with the smaller shortfall grows first. With needs 180 and 140 and cells 150 and 120,
  // the shortfalls are 30 and 20, so easing goes first: with 40 spare it grows 20, then target
  // gets the other 20 and stays 10 short.
  const std::size_t first = needed[0] - cells[0] <= needed[1] - cells[1] ? 0 : 1;
  for (const std::size_t i : {first, 1 - first}) {
    // Growth is limited to 0..spare, so cells wider than needed never shrink, and after
    // proportional scaling (spare negative) nothing grows.
    const float grow = std::clamp(needed[i] - cells[i], 0.0f, std::max(spare, 0.0f));
    cells[i] += grow;
    spare -= grow;
  }
  // The combos write the chosen target and easing into the batch; the curves show the change from
  // the next frame's sampling.
  x = combo_cell(ui, palette, "target", x, mid, cells[0], texts.targets, view.batch->animTarget);
  combo_cell(ui, palette, "easing", x, mid, cells[1], texts.easings, view.batch->animEase);

  ImGui::SetCursorScreenPos(ImVec2(export_x, mid - export_height * 0.5f));
  // Export is refused while playing or while an export already runs.
  const bool can_export = !view.playing && !view.exporting;
  if (widgets::card_button(ui, palette, export_label, true, can_export, export_w, export_height).clicked)
    out.actions.emplace_back(shell::AppAction::ExportAnimation{});
  // Drawn at block_x, which left room for it before the button.
  if (progress) text_left_centred(dl, *progress, block_x, mid);
}

// One captioned drag field of the fields and options rows.
struct FieldDef {
  // Caption label, ImGui id, field width, allowed range, drag speed and the unit shown after the
  // value.
  TimelineText caption;
  const char* id;
  float width;
  float min, max;
  double speed;
  std::string_view unit;
};

// The caption and the field at x, centred on `mid`; returns the x after them.
float captioned_field(const widgets::Ui& ui, const widgets::ThemePalette& palette, const TimelineTexts& texts,
                      const FieldDef& f, float x, float mid, float& value, bool& changed) {
  x = caption(ui, palette, texts[f.caption], x, mid);
  ImGui::SetCursorScreenPos(ImVec2(x, mid - combo_height * 0.5f));
  ImGui::PushID(f.id);
  // `changed` reports this field only: each call overwrites it.
  changed = widgets::numeric_field_body(ui, palette, f.width, value, f.min, f.max, f.speed, f.unit);
  ImGui::PopID();
  return x + f.width + item_gap;
}

// The five fields: length, frame rate, from, to and hold (shown in percent; written
// back only when edited).
void fields_row(const widgets::Ui& ui, const widgets::ThemePalette& palette, const TimelineView& view, float x,
                float top) {
  quorvane_core::params::BatchParams& b = *view.batch;
  // The hold is stored as a fraction and edited in percent: 0.25 shows as 25.
  float hold = b.animHold * 100.0f;
  // Each definition pairs with the value it edits; hold points at the local percent copy, the
  // others at the batch fields directly.
  const std::pair<FieldDef, float*> fields[] = {
      {{TimelineText::Dur, "dur", 62.0f, 0.2f, 120.0f, 0.1, "s"}, &b.animDur},
      {{TimelineText::Fps, "fps", 48.0f, 1.0f, 60.0f, 1.0, ""}, &b.animFps},
      {{TimelineText::From, "from", 56.0f, -0.5f, 1.5f, 0.01, ""}, &b.animFrom},
      {{TimelineText::To, "to", 56.0f, -0.5f, 1.5f, 0.01, ""}, &b.animTo},
      {{TimelineText::Hold, "hold", 56.0f, 0.0f, 80.0f, 1.0, "%"}, &hold},
  };
  const float mid = top + fields_height * 0.5f;
  bool changed = false;
  for (const auto& [def, value] : fields) x = captioned_field(ui, palette, *view.texts, def, x, mid, *value, changed);
  // Since each field overwrites `changed`, after the loop it reflects the hold field alone. An
  // edit to 30 writes 0.3, and the hold is written back only when that field changed, so an
  // unedited stored fraction is kept as it is.
  if (changed) b.animHold = hold / 100.0f;  // the hold field comes last
}

// Stagger, its order and ping-pong.
void options_row(const widgets::Ui& ui, const widgets::ThemePalette& palette, const TimelineView& view, float x,
                 float top) {
  const TimelineTexts& texts = *view.texts;
  quorvane_core::params::BatchParams& b = *view.batch;
  const float mid = top + fields_height * 0.5f;
  bool changed = false;
  // Stagger ranges 0..1 and is written straight into the batch; its changed flag is not used.
  x = captioned_field(ui, palette, texts, {TimelineText::Stagger, "stagger", 56.0f, 0.0f, 1.0f, 0.01, ""}, x, mid,
                      b.animStagger, changed);
  x = combo_cell(ui, palette, "order", x, mid, order_combo_width, texts.orders, b.animOrder);
  // The checkbox sits one more gap right of the order combo, 11 above the row's middle.
  ImGui::SetCursorScreenPos(ImVec2(x + item_gap, mid - 11.0f));
  widgets::checkbox_row(ui, palette, texts[TimelineText::Pingpong], b.animPingpong);
}

// A curve as a polyline in the rectangle left..right x top..top + h, on its own scale.
void draw_curve(ImDrawList& dl, std::span<const float> samples, float left, float right, float top, float h,
                ImU32 colour) {
  // A polyline needs two points; fewer samples draw nothing.
  if (samples.size() < 2) return;
  // The scale always spans at least 0..1, so curves within that range share one scale and larger
  // ones widen it.
  const auto [lo, hi] = curve_scale(samples);
  const std::vector<ImVec2> points = timeline_plot_points(samples, left, right, top, h, lo, hi);
  dl.AddPolyline(points.data(), static_cast<int>(points.size()), colour, 0, curve_thickness);
}

// The from and to fields of a keyframe track and its remove button, in a 178 x 24 box.
bool keyframe_track_row(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                        quorvane_core::params::AnimTrack& track, ImVec2 at) {
  // Two 64-wide fields with 4 between them take 136 of the 178-wide box; the remove button fills
  // the remaining 42.
  constexpr float field_w = 64.0f;
  constexpr float spacing = 4.0f;
  constexpr float box_h = 24.0f;
  ImGui::SetCursorScreenPos(at);
  ImGui::PushID("from");
  widgets::numeric_field_body(ui, palette, field_w, track.from, -10000.0f, 10000.0f, 0.01, "", box_h);
  ImGui::PopID();
  ImGui::SetCursorScreenPos(ImVec2(at.x + field_w + spacing, at.y));
  ImGui::PushID("to");
  widgets::numeric_field_body(ui, palette, field_w, track.to, -10000.0f, 10000.0f, 0.01, "", box_h);
  ImGui::PopID();
  const ImVec2 min(at.x + 2.0f * (field_w + spacing), at.y);
  const ImVec2 max(at.x + 178.0f, at.y + box_h);
  // The id is taken under the track index the caller pushed, so each track's button is distinct.
  const widgets::Response remove = widgets::sense(ImGui::GetID("remove"), min, max);
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  if (remove.hovered) dl.AddRectFilled(min, max, palette.im(Slot::Field));
  widgets::inner_outline(dl, min, max, palette.im(remove.hovered ? Slot::Accent : Slot::Border));
  widgets::text_galley(ui, "×", {Family::Proportional, 14.0f}, palette.im(remove.hovered ? Slot::StrongText : Slot::Text),
                       0.0f)
      .paint_centred(dl, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f));
  // Only reports the click; the caller erases the track after drawing all rows.
  return remove.clicked;
}

// The plot: ruler, built-in rows, keyframe rows, playhead; senses seeking.
void plot(const widgets::Ui& ui, const widgets::ThemePalette& palette, const TimelineView& view, const Area& a,
          TimelineResponse& out) {
  const TimelineTexts& texts = *view.texts;
  quorvane_core::params::BatchParams& b = *view.batch;
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const float top = a.top;
  const float left = a.x0 + label_column;
  const float right = a.x1 - 10.0f;
  const float w = right - left;
  const float d = view.duration_s;
  // The built-in rows and the sensing height both come from the current target, and the height
  // also from the track count.
  const std::vector<PlotRow> rows = plot_rows(b.animTarget);
  const float h = plot_height(b.animTarget, b.animTracks.size());

  // The sensed area covers the ruler and built-in rows only: keyframe rows start at top + h, so
  // their fields do not seek.
  const widgets::Response sensed = widgets::sense(ImGui::GetID("plot"), ImVec2(a.x0, top), ImVec2(a.x1, top + h));
  // Holding seeks on every frame the pointer drags; during an export the pointer is ignored.
  if ((sensed.held || sensed.clicked) && !view.exporting) {
    // The label column lies left of `left`, so pressing there does not seek.
    if (const auto s = seek_position(ImGui::GetIO().MousePos.x, left, w)) out.seek = s;
  }

  dl.AddRectFilled(ImVec2(a.x0, top), ImVec2(a.x1, top + 1.0f), palette.im(Slot::Separator));
  // Ruler.
  const int seconds = static_cast<int>(std::floor(d));
  for (int i = 0; i <= seconds; ++i) {
    const float x = left + w * static_cast<float>(i) / d;
    dl.AddRectFilled(ImVec2(x, top), ImVec2(x + 1.0f, top + ruler_height), palette.im(Slot::Track));
    const Galley g = widgets::text_galley(ui, second_label(i), {Family::Mono, 9.0f}, palette.im(Slot::Text), 0.0f);
    // A second at the plot's right end (a whole length) would reach past the panel:
    // its text stands before its tick instead.
    const float text_x = x + 4.0f + g.size.x <= a.x1 ? x + 4.0f : x - 4.0f - g.size.x;
    text_left_centred(dl, g, text_x, top + ruler_height * 0.5f);
  }
  // Built-in rows.
  for (std::size_t j = 0; j < rows.size(); ++j) {
    const PlotRow& row = rows[j];
    // Built-in rows stack below the ruler, 34 apart.
    const float y = top + ruler_height + plot_row_height * static_cast<float>(j);
    dl.AddRectFilled(ImVec2(a.x0, y), ImVec2(a.x1, y + 1.0f), palette.im(Slot::Separator));
    const Galley label = widgets::text_galley(ui, texts[row.label], {Family::Proportional, 11.5f},
                                              palette.im(Slot::StrongText), 0.0f);
    text_left_centred(dl, label, a.x0 + 12.0f, y + 17.0f);
    if (row.linked) {
      const Galley linked = widgets::text_galley(ui, texts[TimelineText::Linked], {Family::Mono, 9.0f},
                                                 palette.im(Slot::Text), 0.0f);
      text_left_centred(dl, linked, a.x1 - 14.0f - linked.size.x, y + 10.0f);
    }
    // Eased rows plot the eased position, others the target's values; a linked row is drawn in the
    // weak colour.
    draw_curve(dl, row.eased ? view.eased : view.values, left, right, y, plot_row_height,
               palette.im(row.linked ? Slot::WeakText : Slot::Accent));
  }
  // Nothing to plot: plot_height gives 52 here, room for the hint line.
  if (b.animTarget == "none" && b.animTracks.empty()) {
    const Galley hint = widgets::text_galley(ui, texts[TimelineText::Hint], {Family::Proportional, 11.5f},
                                             palette.im(Slot::Text), 0.0f);
    text_left_centred(dl, hint, a.x0 + 12.0f, top + 35.0f);
  }
  // Keyframe rows.
  const std::size_t shown = std::min(b.animTracks.size(), shown_tracks);
  std::optional<std::size_t> removed;
  // One buffer, sized like the eased curve, reused for every track's curve.
  std::vector<float> curve(view.eased.size());
  for (std::size_t i = 0; i < shown; ++i) {
    quorvane_core::params::AnimTrack& track = b.animTracks[i];
    // Keyframe rows start below the sensed plot, 44 apart.
    const float y = top + h + track_row_height * static_cast<float>(i);
    dl.AddRectFilled(ImVec2(a.x0, y), ImVec2(a.x1, y + 1.0f), palette.im(Slot::Separator));
    const Galley label = widgets::text_galley(ui, "◆ " + track.label, {Family::Proportional, 11.5f},
                                              palette.im(Slot::StrongText), 0.0f);
    text_left_centred(dl, label, a.x0 + 12.0f, y + 10.0f);
    for (std::size_t k = 0; k < curve.size(); ++k)
      curve[k] = quorvane_core::params::ease_between(track.from, track.to, view.eased[k]);
    draw_curve(dl, curve, left, right, y, track_row_height, palette.im(Slot::Accent));
    // The index scopes the from, to and remove ids, so tracks with equal labels stay distinct.
    ImGui::PushID(static_cast<int>(i));
    if (keyframe_track_row(ui, palette, track, ImVec2(a.x0 + 8.0f, y + 19.0f))) removed = i;
    ImGui::PopID();
  }
  // Erasing after the loop keeps the indices valid while rows are drawn; if several were clicked,
  // only the last one is removed.
  if (removed) b.animTracks.erase(b.animTracks.begin() + static_cast<std::ptrdiff_t>(*removed));
  // Playhead.
  const float px = left + w * std::clamp(view.pos, 0.0f, 1.0f);
  // The playhead runs down through the shown keyframe rows.
  const float bottom = top + h + track_row_height * static_cast<float>(shown);
  dl.AddRectFilled(ImVec2(px, top), ImVec2(px + 1.0f, bottom), palette.im(Slot::StrongText));
}

}  // namespace

TimelineTexts timeline_texts(const shell::I18n& i18n) {
  // `fields` starts empty and is filled in field_keys order, which matches TimelineText.
  TimelineTexts t{entries(i18n, target_keys), entries(i18n, easing_keys), entries(i18n, order_keys), {}};
  t.fields.reserve(field_keys.size());
  for (const std::string_view key : field_keys) t.fields.push_back(i18n.t(key));
  return t;
}

std::vector<PlotRow> plot_rows(std::string_view target) {
  if (target == "slices") return {{TimelineText::TrackSlices}};
  if (target == "zone") return {{TimelineText::TrackZone}};
  if (target == "flow") return {{TimelineText::TrackFlow}};
  if (target == "rotate") return {{TimelineText::TrackRotate}};
  if (target == "echo") return {{TimelineText::TrackEcho}};
  if (target == "stagger") return {{TimelineText::TrackStagger, true}};
  if (target == "none") return {};
  // "wave" and any unlisted target fall here: slices with the zone row drawn as linked.
  return {{TimelineText::TrackSlices}, {TimelineText::TrackZone, false, true}};
}

float plot_height(std::string_view target, std::size_t tracks) {
  // E.g. "wave" gives 18 + 34 x 2 = 86; "none" with tracks gives 18, only the ruler.
  if (target == "none") return tracks > 0 ? ruler_height : 52.0f;
  const std::size_t rows = std::max<std::size_t>(plot_rows(target).size(), 1);
  return ruler_height + plot_row_height * static_cast<float>(rows);
}

std::vector<ImVec2> timeline_plot_points(std::span<const float> samples, float left, float right, float top, float h,
                                         float min, float max) {
  std::vector<ImVec2> out;
  out.reserve(samples.size());
  // n - 1 steps, at least 1: a single sample gets x = left.
  const float steps = static_cast<float>(std::max<std::size_t>(samples.size(), 2) - 1);
  // In double: the span between values near the ends of the float range overflows a float.
  const double range = std::max(static_cast<double>(max) - min, 0.001);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // fmax returns 0 for NaN, so NaN samples plot at the bottom. With h = 34 the value at max sits
    // at top + 5 and the one at min at top + 29.
    const double at = std::fmin(std::fmax((static_cast<double>(samples[i]) - min) / range, 0.0), 1.0);
    out.emplace_back(left + (right - left) * static_cast<float>(i) / steps,
                     top + h - 5.0f - (h - 10.0f) * static_cast<float>(at));
  }
  return out;
}

std::pair<float, float> curve_scale(std::span<const float> samples) {
  // Starting at 0 and 1 forces the range to include 0..1; fmin and fmax skip NaN samples.
  float lo = 0.0f;
  float hi = 1.0f;
  for (const float v : samples) {
    lo = std::fmin(lo, v);
    hi = std::fmax(hi, v);
  }
  return {lo, hi};
}

std::optional<float> seek_position(float pointer_x, float left, float width) {
  // Written negated so that a NaN pointer also gives nothing.
  if (!(pointer_x >= left)) return std::nullopt;
  // The width is at least 1, so a zero-width plot never divides by zero.
  return std::clamp((pointer_x - left) / std::max(width, 1.0f), 0.0f, 1.0f);
}

TimelineResponse timeline_panel_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                   const TimelineView& view) {
  TimelineResponse out;
  // Without texts or a batch there is nothing to draw; the empty response asks for nothing.
  if (view.texts == nullptr || view.batch == nullptr) return out;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  // Horizontal spacing of one gap and none vertically for the panel's widgets, popped before
  // returning.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(item_gap, 0.0f));
  const Area all{origin.x, origin.x + width, origin.y};
  transport_row(ui, palette, view, all, out);
  if (view.open) {
    fields_row(ui, palette, view, origin.x + 10.0f, origin.y + transport_height);
    options_row(ui, palette, view, origin.x + 10.0f, origin.y + transport_height + fields_height);
    // The plot starts below the transport row, both field rows and 4 points.
    plot(ui, palette, view, Area{origin.x, origin.x + width, origin.y + plot_offset}, out);
  }
  ImGui::PopStyleVar();
  return out;
}

void timeline_region(shell::App& app, const PanelContext& ctx, const Rect& r) {
  doc::Doc& d = app.active_doc();
  const TimelineTexts texts = timeline_texts(app.i18n);
  quorvane_core::params::BatchParams& batch = d.state.batch;
  // Both curves are sampled afresh each frame from the batch, so the panel holds no curve state.
  const std::vector<float> values = shell::anim_sample_frames(batch, shell::plot_samples, 0, shell::plot_samples);
  const std::vector<float> eased = shell::anim_frame_curve(quorvane_core::params::ease_id(batch.animEase), batch,
                                                           shell::plot_samples, 0, shell::plot_samples);
  const TimelineView view{.texts = &texts,
                          .open = app.settings.timeline,
                          .playing = app.play_start.has_value(),
                          .exporting = app.job_total != 0 && app.anim_frames != 0,
                          .done = app.job_done,
                          .total = app.job_total,
                          .pos = app.timeline_pos,
                          .duration_s = std::max(batch.animDur, 0.1f),
                          .batch = &batch,
                          .values = values,
                          .eased = eased};
  TimelineResponse response;
  // The lambda runs inside the region and stores the panel's response for the steps below.
  region("timeline", r, {ctx.palette.im(shell::Panel), ctx.palette.im(shell::Edge)}, 0,
         [&] { response = timeline_panel_ui(ctx.ui, ctx.palette, view); });
  if (response.toggle) {
    app.settings.timeline = !app.settings.timeline;
    app.settings_dirty = true;
  }
  // A seek is dropped while any job runs, not only an animation export.
  if (response.seek && app.job_total == 0) {
    // Seeking stops playback, then applies the animated settings at the new position.
    app.play_start.reset();
    app.timeline_pos = std::clamp(*response.seek, 0.0f, 1.0f);
    app.apply_timeline(app.anim_track_value(app.timeline_pos),
                       shell::shape(app.timeline_pos, app.active_doc().state.batch));
  }
  // Moved, not copied: the response is not used afterwards.
  app.actions.insert(app.actions.end(), std::make_move_iterator(response.actions.begin()),
                     std::make_move_iterator(response.actions.end()));
}

}  // namespace quorvane::ui
