#include "app/ui/widgets/values.h"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <utility>

#include "app/ui/panels.h"
#include "app/ui/widgets/text.h"
#include "core/inks.h"
#include "core/saturate.h"

namespace quorvane::widgets {

using shell::Slot;

int decimals_for_step(double step) {
  if (step >= 1.0) return 0;
  if (step >= 0.1) return 1;
  if (step >= 0.01) return 2;
  if (step >= 0.001) return 3;
  return 4;
}

std::string value_text(float value, int decimals, std::string_view unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(value));
  std::string out = buf;
  if (!unit.empty()) {
    out += ' ';
    out += unit;
  }
  return out;
}

float snap_to_step(double v, double step, float min, float max) {
  if (step > 0.0) v = step * std::round(v / step);
  return static_cast<float>(std::fmax(static_cast<double>(min), std::fmin(v, static_cast<double>(max))));
}

float track_value(float pointer_x, float left, float usable_width, float min, float max, double step) {
  const double t = std::clamp((static_cast<double>(pointer_x) - left) / usable_width, 0.0, 1.0);
  const double v = min + (static_cast<double>(max) - min) * t;
  return snap_to_step(v, step, min, max);
}

std::optional<float> wheel_value(float value, float wheel_y, double step, float min, float max) {
  if (!(step > 0.0) || wheel_y == 0.0f) return std::nullopt;
  const double v = static_cast<double>(value) + (wheel_y > 0.0f ? step : -step);
  return static_cast<float>(std::clamp(v, static_cast<double>(min), static_cast<double>(max)));
}

bool store_if_changed(float& value, float proposed) {
  if (!(std::fabs(proposed - value) > min_change)) return false;
  value = proposed;
  return true;
}

bool reset_to_default(float& value, std::optional<float> default_value) {
  return default_value && store_if_changed(value, *default_value);
}

float knob_fraction(float value, float min, float max) {
  const float t = (value - min) / (max - min);
  return std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
}

namespace {

// An optional sign, digits with at most one decimal comma or point, an optional exponent.
std::optional<double> decimal_number(std::string_view text) {
  std::string t(text);
  bool separator = false;
  for (char& c : t) {
    if (c == ',' || c == '.') {
      if (std::exchange(separator, true)) return std::nullopt;
      c = '.';
    } else if (!((c >= '0' && c <= '9') || c == 'e' || c == 'E' || c == '+' || c == '-')) {
      return std::nullopt;
    }
  }
  const char* first = t.data();
  const char* const last = first + t.size();
  if (first != last && *first == '+') ++first;  // which from_chars does not take
  double v = 0.0;
  const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (end != last) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // A field's 31 characters leave a double's range only by their exponent: a negative
    // one makes the number too small.
    const std::size_t e = t.find_first_of("eE");
    if (e != std::string::npos && e + 1 < t.size() && t[e + 1] == '-') return 0.0;
    return *first == '-' ? -HUGE_VAL : HUGE_VAL;
  }
  if (ec != std::errc{}) return std::nullopt;
  return v;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<double> typed_number(std::string_view text, std::optional<double> before) {
  text = trimmed(text);
  const char op = text.empty() ? '\0' : text.front();
  if (op != '+' && op != '*' && op != '/') return decimal_number(text);
  const std::optional<double> n = decimal_number(trimmed(text.substr(1)));
  if (!n || !before) return std::nullopt;
  const double v = op == '+' ? *before + *n : op == '*' ? *before * *n : *n != 0.0 ? *before / *n : NAN;
  if (std::isnan(v)) return std::nullopt;
  return v;
}

ImU32 swatch_colour(std::string_view hex) {
  const auto rgb = quorvane_core::inks::hex_rgb(hex);
  const auto channel = [](float c) { return std::min(quorvane_core::sat_cast<ImU32>(std::round(c * 255.0f)), 255u); };
  return IM_COL32(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]), 255);
}

std::string swatch_hex(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", r, g, b);
  return buf;
}

std::string_view combo_face_text(std::span<const ComboOption> options, std::string_view current) {
  for (const ComboOption& o : options)
    if (o.value == current) return o.label;
  return current;
}

namespace {

// Sizes of the slider, in points.
constexpr float label_row_height = 18.0f;
constexpr float track_row_height = 16.0f;
constexpr float knob_side = 11.0f;

ImVec2 operator+(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }

// The decimal point the C library writes numbers with, which the toolkit shows a
// field's number with: the desktop's, once the dialogs' toolkit has set the locale at
// start ("3,0" in French). A point where the locale's takes more than one byte.
char shown_decimal_point() {
  const char* point = std::localeconv()->decimal_point;
  return point != nullptr && point[0] != '\0' && point[1] == '\0' ? point[0] : '.';
}

// The text of a field being typed into, as UTF-8.
std::string typed_text(const ImGuiInputTextState& state) {
  std::string out(static_cast<std::size_t>(state.CurLenA) + 1, '\0');
  const int n = ImTextStrToUtf8(out.data(), static_cast<int>(out.size()), state.TextW.Data,
                                state.TextW.Data + state.CurLenW);
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  return out;
}

// The number a field's typed text makes within min..max; NaN when it makes none. An
// operation applies to the text the field showed when typing began.
float typed_value(const ImGuiInputTextState& state, float min, float max) {
  const std::optional<double> before =
      state.InitialTextA.Size > 0 ? typed_number(state.InitialTextA.Data, std::nullopt) : std::nullopt;
  const std::optional<double> typed = typed_number(typed_text(state), before);
  if (!typed) return NAN;
  return static_cast<float>(std::clamp(*typed, static_cast<double>(min), static_cast<double>(max)));
}

// The drag-number field's format: decimals following the drag speed, then the unit.
// The toolkit reads "%" as the start of a conversion, so a "%" of the unit is doubled.
std::string field_format(double speed, std::string_view unit) {
  std::string f = "%." + std::to_string(decimals_for_step(speed)) + "f";
  if (!unit.empty()) {
    f += ' ';
    for (const char c : unit) {
      f += c;
      if (c == '%') f += '%';
    }
  }
  return f;
}

}  // namespace

bool param_slider(const Ui& ui, const ThemePalette& palette, const shell::I18n& texts, std::string_view label,
                  float& value, std::string_view unit, float min, float max, double step,
                  std::optional<float> default_value) {
  ImGui::PushID(label.data(), label.data() + label.size());
  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const int decimals = decimals_for_step(step);
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  bool changed = false;

  // The two rows touch: the label row's middle is 9 points below the slider's top,
  // level with the animate marker of a parameter row.
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));

  const Response row = interact(ImGui::GetID("label"), ImVec2(width, label_row_height));
  const float row_mid = (row.min.y + row.max.y) * 0.5f;
  const Galley name = text_galley(ui, label, {Family::Proportional, 12.0f}, palette.im(Slot::Text), 0.0f);
  name.paint(dl, ImVec2(row.min.x, row_mid - name.size.y * 0.5f));
  const Galley shown = text_galley(ui, value_text(value, decimals, unit), {Family::Mono, 10.5f},
                                   palette.im(Slot::WeakText), 0.0f);
  shown.paint(dl, ImVec2(row.max.x - shown.size.x, row_mid - shown.size.y * 0.5f));
  if (default_value) {
    if (row.hovered)
      ImGui::SetTooltip("%s", texts.t_args("resetTip", {value_text(*default_value, decimals, unit)}).c_str());
    if (row.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
      changed = reset_to_default(value, default_value);
  }

  const Response track = interact(ImGui::GetID("track"), ImVec2(width, track_row_height));
  const float left = track.min.x;
  const float right = track.max.x;
  const float y = (track.min.y + track.max.y) * 0.5f;
  const float usable = std::max(right - left - knob_side, 1.0f);
  const float knob_x = left + knob_side * 0.5f + knob_fraction(value, min, max) * usable;
  // 2 point lines centred on y
  dl.AddRectFilled(ImVec2(left, y - 1.0f), ImVec2(right, y + 1.0f), palette.im(Slot::Track));
  dl.AddRectFilled(ImVec2(left, y - 1.0f), ImVec2(knob_x, y + 1.0f), palette.im(Slot::Accent));
  const ImVec2 knob_min(knob_x - knob_side * 0.5f, y - knob_side * 0.5f);
  const ImVec2 knob_max = knob_min + ImVec2(knob_side, knob_side);
  dl.AddRectFilled(knob_min, knob_max, palette.im(Slot::Accent));
  inner_outline(dl, knob_min, knob_max, palette.im(Slot::Background));

  if (track.held && ImGui::IsMousePosValid()) {
    const float x = ImGui::GetIO().MousePos.x;
    changed |= store_if_changed(value, track_value(x, left + knob_side * 0.5f, usable, min, max, step));
  }
  if (track.hovered) {
    if (const auto v = wheel_value(value, ImGui::GetIO().MouseWheel, step, min, max))
      changed |= store_if_changed(value, *v);
  }

  // the slider is followed by the caller's spacing
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  ImGui::PopID();
  return changed;
}

bool checkbox_row(const Ui& ui, const ThemePalette& palette, std::string_view label, bool& value) {
  constexpr float em = 12.0f;
  const shell::SizedFont sized = ui.sized(Family::Proportional, em);
  ImFont* font = sized.font;
  const float size = sized.size;
  const float avail = ImGui::GetContentRegionAvail().x;
  const float wrap = std::max(avail - 22.0f, 40.0f);
  const char* end = label.data() + label.size();
  const ImVec2 text = font->CalcTextSizeA(size, FLT_MAX, wrap, label.data(), end);
  const float lines = std::max(1.0f, std::round(text.y / size));
  // Wrapped lines follow each other at the face's own line height; like every line the
  // widgets lay out, the first and the last count one em each (see `Galley`).
  const float label_height = (lines - 1.0f) * size + em;
  const float height = std::max(label_height + 8.0f, 22.0f);

  ImGui::PushID(label.data(), end);
  const Response row = interact(ImGui::GetID("row"), ImVec2(std::max(avail, 1.0f), height));
  ImGui::PopID();
  if (row.clicked) value = !value;

  ImDrawList& dl = *ImGui::GetWindowDrawList();
  const ImVec2 box_min(row.min.x, row.min.y + 4.0f);
  const ImVec2 box_max = box_min + ImVec2(14.0f, 14.0f);
  dl.AddRectFilled(box_min, box_max, palette.im(value ? Slot::Accent : Slot::Field));
  inner_outline(dl, box_min, box_max, palette.im(value ? Slot::Accent : Slot::Border));
  // The first line is centred on the box, 11 points below the row's top.
  const ImVec2 at(row.min.x + 22.0f, row.min.y + 11.0f - size * 0.5f);
  dl.AddText(font, size, at, palette.im(Slot::Text), label.data(), end, wrap);
  return row.clicked;
}

bool numeric_field_body(const Ui& ui, const ThemePalette& palette, float width, float& value, float min, float max,
                        double speed, std::string_view unit, float height) {
  (void)ui;
  ImGuiContext& g = *GImGui;
  ImGuiIO& io = g.IO;
  ImGuiStorage& memory = *ImGui::GetStateStorage();
  const ImGuiID id = ImGui::GetID("##number");
  // The number typed and not yet entered, within min..max; NaN when nothing that makes
  // a number is typed.
  const ImGuiID typed_key = ImGui::GetID("##typed");
  const bool typing_before = ImGui::TempInputIsActive(id);
  // Held in the last frame, typed into or dragged. Another document shown takes the
  // hold away unseen (ui::update): what was typed for the document before is dropped.
  const bool held_before = g.ActiveIdPreviousFrame == id;

  // A decimal comma or a point, typed or pasted (`FieldClipboard`), goes in as the
  // point the field shows, which the toolkit's filter lets through.
  const char point = shown_decimal_point();
  g.PlatformLocaleDecimalPoint = point;
  if (g.ActiveId == id) {
    for (ImWchar& c : io.InputQueueCharacters)
      if (c == ',' || c == '.') c = static_cast<ImWchar>(point);
  }

  ImGui::PushStyleColor(ImGuiCol_FrameBg, palette.im(Slot::Field));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, std::max(height - ImGui::GetFontSize(), 0.0f) * 0.5f));
  ImGui::SetNextItemWidth(width);
  // A plain click (without dragging) turns the field into a text field.
  const bool click_to_type = io.ConfigDragClickToInputText;
  io.ConfigDragClickToInputText = true;
  float shown = value;
  const std::string format = field_format(speed, unit);
  const bool edited = ImGui::DragFloat("##number", &shown, static_cast<float>(speed), min, max, format.c_str(),
                                       ImGuiSliderFlags_AlwaysClamp);
  log_last_item();
  io.ConfigDragClickToInputText = click_to_type;
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();

  // The outline follows the state: the track colour at rest, the accent when hovered,
  // dragged or typed into.
  const bool typing = ImGui::TempInputIsActive(id);
  const bool lit = ImGui::IsItemHovered() || ImGui::IsItemActive() || typing;
  inner_outline(*ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                palette.im(lit ? Slot::Accent : Slot::Track));

  // The toolkit reads the text with the C library, which takes only the locale's point:
  // the field reads it itself, at every edit, and keeps the number until typing ends.
  // It keeps the number, not the text: a field that the click ending the typing opens
  // takes the toolkit's one text state in that same frame.
  if (typing_before || typing) {
    if (const ImGuiInputTextState* state = ImGui::GetInputTextState(id); state != nullptr && state->Edited)
      memory.SetFloat(typed_key, typed_value(*state, min, max));
  }
  if (typing) return false;
  const float typed = memory.GetFloat(typed_key, NAN);
  if (!std::isnan(typed)) memory.SetFloat(typed_key, NAN);
  if (typing_before) {
    // Typing ended in the field itself: Return, Tab, a click on what is laid out after
    // it; or Escape, which keeps the value.
    if (std::isnan(typed) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) return false;
    return store_if_changed(value, typed);
  }
  // A click on a widget laid out before the field (a button, a slider, another field),
  // or the window closing, took the keyboard from it in this frame, before it was laid
  // out: typing ended there. The number is entered now, before any action that click
  // queues runs. What was typed before the click reached the field in a frame of its
  // own (ToolkitInput), so the number is all that was typed.
  if (held_before && !std::isnan(typed)) return store_if_changed(value, typed);
  return edited && store_if_changed(value, shown);
}

bool numeric_field(const Ui& ui, const ThemePalette& palette, std::string_view label, float& value,
                   std::string_view unit, float min, float max, double speed) {
  ImGui::PushID(label.data(), label.data() + label.size());
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3.0f));
  if (!label.empty()) widgets::label(ui, {std::string(label), {Family::Proportional, 11.0f}, palette.im(Slot::Text)});
  const bool changed = numeric_field_body(ui, palette, std::max(ImGui::GetContentRegionAvail().x, 1.0f), value, min,
                                          max, speed, unit);
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  ImGui::PopID();
  return changed;
}

bool combo_row(const Ui& ui, const ThemePalette& palette, std::string_view label, std::string& current,
               std::span<const ComboOption> options) {
  bool changed = false;
  panels::labelled_combo(ui, palette, label, options, current, changed);
  return changed;
}

void option_combo_body(const Ui& ui, const ThemePalette& palette, std::string selection,
                       std::span<const ComboOption> options, std::string& name, std::string& key_target,
                       bool& changed) {
  // room for the 56 point angle field, the remove button and the spacing between them
  const float width = ImGui::GetContentRegionAvail().x - 56.0f - 30.0f - 12.0f;
  bool picked = false;
  panels::labelled_combo_sized(ui, palette, "", options, selection, picked, width);
  if (!picked) return;
  const auto match =
      std::find_if(options.begin(), options.end(), [&](const ComboOption& o) { return o.value == selection; });
  if (match != options.end()) name = match->label;
  key_target = std::move(selection);
  changed = true;
}

bool ink_swatch(const Ui& ui, const ThemePalette& palette, std::string& hex) {
  (void)ui;
  const ImU32 shown = swatch_colour(hex);
  float rgb[3] = {static_cast<float>(shown & 0xFFu) / 255.0f, static_cast<float>((shown >> 8) & 0xFFu) / 255.0f,
                  static_cast<float>((shown >> 16) & 0xFFu) / 255.0f};
  constexpr float side = 26.0f;
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x, (side - ImGui::GetFontSize()) * 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  const bool picked = ImGui::ColorEdit3("##swatch", rgb,
                                        ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                            ImGuiColorEditFlags_NoTooltip | ImGuiColorEditFlags_NoDragDrop |
                                            ImGuiColorEditFlags_NoOptions);
  ImGui::PopStyleVar(2);
  const bool lit = ImGui::IsItemHovered() || ImGui::IsItemActive();
  inner_outline(*ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                palette.im(lit ? Slot::Accent : Slot::Border));
  if (!picked) return false;
  const auto byte = [](float c) { return static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); };
  hex = swatch_hex(byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
  return true;
}

}  // namespace quorvane::widgets
