/*
 * Draws the Output tab's size and export cards, editing the document's ImgParams in place. The
 * output size is held only as a scale percent: each pixel or centimetre field is computed from a
 * source side and the scale, and an edit turns the typed number back into a scale clamped to
 * 1..400 %. So all four side fields follow from one number. The export card turns button clicks
 * into queued AppActions and reports the print-marks checkbox as a flag, while its SVG controls
 * only edit img.
 */
#include "app/ui/output_cards.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>

#include "app/ui/controls.h"
#include "app/ui/image_cards.h"
#include "app/ui/panels.h"
#include "app/ui/widgets/buttons.h"
#include "app/ui/widgets/ui.h"
#include "app/ui/widgets/text.h"
#include "app/ui/widgets/values.h"

namespace quorvane::panels {
namespace {

using shell::AppAction;
using shell::Slot;

constexpr float cm_per_inch = 2.54f;

constexpr Control<ImgParams> scale_slider =
    slider("scale", &ImgParams::scale, min_scale, max_scale, 0.5, 100.0f, Unit{"%"});
constexpr Control<ImgParams> svg_eps_slider = slider("svgEps", &ImgParams::svgEps, 0.0f, 2.0f, 0.1, 0.6f, Unit{"px"});
constexpr Choice svg_modes[] = {{"files", "svgOutFiles"}, {"layers", "svgOutLayers"}, {"layersInk", "svgOutLayersInk"}};

// One field of a size row: its label, bounds and drag speed, what it shows for a
// source side at the current settings and the scale an edit to v gives.
struct SizeField {
  std::string_view format;  // "{}" and the key's text
  float min;
  float max;
  double speed;
  float (*shown)(float src, const ImgParams& img);
  float (*scale_for)(float v, float src, const ImgParams& img);
};

// Pixel fields accept 1..30000 in steps of 1 and show whole pixels.
constexpr SizeField px_field{"{} (px)", 1.0f, 30000.0f, 1.0,
                             [](float src, const ImgParams& img) { return scaled_px(src, img.scale); },
                             [](float v, float src, const ImgParams&) { return scale_for_px(v, src); }};
// Centimetre fields accept 0.1..500 in steps of 0.1; their format appends nothing to the key's
// text.
constexpr SizeField cm_field{"{}", 0.1f, 500.0f, 0.1,
                             [](float src, const ImgParams& img) { return scaled_cm(src, img.scale, img.dpi); },
                             [](float v, float src, const ImgParams& img) { return scale_for_cm(v, src, img.dpi); }};

// The rows of width and height fields: the keys of both labels and the field kind.
struct SizeRow {
  std::string_view id;
  std::string_view width_key;
  std::string_view height_key;
  const SizeField* field;
};
// The pixel row comes before the centimetre row, each with width on the left and height on the
// right.
constexpr std::array<SizeRow, 2> size_rows{{{"px", "outW", "outH", &px_field}, {"cm", "outWcm", "outHcm", &cm_field}}};

std::string fixed1(float v) {
  char buf[48];
  // One decimal, rounded as printf's %.1f does; the buffer holds that form of any float.
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(v));
  return buf;
}

std::string field_label(const shell::I18n& texts, std::string_view format, std::string_view key) {
  std::string out(format);
  // Replaces the first "{}" of the format with the key's translation, e.g. "{} (px)" with "outW"
  // gives the width text followed by " (px)". Every format passed here must contain "{}".
  out.replace(out.find("{}"), 2, texts.t(key));
  return out;
}

// One side's field: shows the side at the current scale; an edit sets the scale.
bool side_field(const Ui& ui, const ThemePalette& palette, const shell::I18n& texts, const SizeField& f,
                std::string_view key, float src, ImgParams& img) {
  // The field shows a derived value and the typed number is never stored, only the scale it
  // implies; e.g. src 3000 at scale 50 shows 1500 px, typing 1200 sets scale 40, and the next
  // frame shows the side recomputed from that scale.
  float v = f.shown(src, img);
  const bool edited =
      widgets::numeric_field(ui, palette, field_label(texts, f.format, key), v, "", f.min, f.max, f.speed);
  widgets::name_item(key);
  if (edited) img.scale = f.scale_for(v, src, img);
  return edited;
}

// A row of two fields in equal columns.
bool field_pair(std::string_view id, const std::function<bool()>& left, const std::function<bool()>& right) {
  bool changed = false;
  // The row's ID keeps its two fields apart from the other rows' fields.
  ImGui::PushID(id.data(), id.data() + id.size());
  // equal_columns calls the body for column 0 then 1, and |= evaluates both callbacks, so both
  // fields are drawn every frame.
  equal_columns(2, 6.0f, [&](std::size_t i) { changed |= i == 0 ? left() : right(); });
  ImGui::PopID();
  return changed;
}

// A row of equal buttons named `name` as a whole.
std::optional<std::size_t> button_row(const Ui& ui, const ThemePalette& palette, std::string_view name,
                                      std::span<const ColumnButton> buttons, float height) {
  // The top and width are taken before drawing, so the named rectangle covers the full width and
  // one button height from the row's top.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const auto clicked = columns_row(ui, palette, buttons, height);
  widgets::name_rect(name, at, ImVec2(at.x + width, at.y + height));
  return clicked;
}

}  // namespace

SourceSize source_size(const doc::Doc& doc) {
  // Without a source the 1 x 1 default is returned, so the scale conversions never divide by zero.
  if (!doc.source) return {};
  return {static_cast<float>(doc.source->w), static_cast<float>(doc.source->h)};
}

// E.g. 3000 px at 33.3 % gives 999 px.
float scaled_px(float src, float scale) { return std::round(src * scale / 100.0f); }

// E.g. 1500 px of a 3000 px side gives 50 %; 20000 px would be 666.7 %, clamped to 400.
float scale_for_px(float px, float src) { return std::clamp(px / src * 100.0f, min_scale, max_scale); }

float scaled_cm(float src, float scale, float dpi) {
  const float per_cm = dpi / cm_per_inch;
  // At 300 dpi one centimetre is about 118.11 px, so 3000 px at 100 % is 25.4 cm; the ×10 and /10
  // round to one decimal.
  return std::round(src * scale / 100.0f / per_cm * 10.0f) / 10.0f;
}

float scale_for_cm(float cm, float src, float dpi) {
  const float per_cm = dpi / cm_per_inch;
  // The inverse of scaled_cm, without its rounding; e.g. 12.7 cm of a 3000 px side at 300 dpi
  // gives 50 %.
  return std::clamp(cm * per_cm / src * 100.0f, min_scale, max_scale);
}

std::string print_summary(const shell::I18n& texts, SourceSize source, const ImgParams& img) {
  // Works from the unrounded scaled sides, unlike the fields; e.g. 3000 x 2000 at 50 % and 300 dpi
  // gives 12.7 × 8.5 cm and 1.5 Mpx.
  const float w = source.w * img.scale / 100.0f;
  const float h = source.h * img.scale / 100.0f;
  std::string out(texts.t("printInfo"));
  out += ' ';
  out += fixed1(w / img.dpi * cm_per_inch);
  out += " × ";
  out += fixed1(h / img.dpi * cm_per_inch);
  out += " cm · ";
  out += fixed1(w * h / 1000000.0f);
  out += " Mpx";
  return out;
}

bool output_size_section_ui(const Ui& ui, const ThemePalette& palette, const OutputSizeView& view) {
  const shell::I18n& texts = *view.texts;
  ImgParams& img = *view.img;
  // Every edit below is or-ed into changed, so the caller gets one flag for the whole card.
  bool changed = draw_control(ui, palette, texts, img, scale_slider);
  widgets::name_item("scale");
  gap(4.0f);
  // Width first: the height then shows the scale a width edit has just set.
  for (const SizeRow& row : size_rows) {
    changed |= field_pair(
        row.id, [&] { return side_field(ui, palette, texts, *row.field, row.width_key, view.source.w, img); },
        [&] { return side_field(ui, palette, texts, *row.field, row.height_key, view.source.h, img); });
  }
  changed |= field_pair(
      "dpi",
      [&] {
        float dpi = img.dpi;
        const bool edited = widgets::numeric_field(ui, palette, field_label(texts, "{} (dpi)", "outDpi"), dpi, "",
                                                   10.0f, 2400.0f, 1.0);
        widgets::name_item("outDpi");
        if (edited) {
          img.dpi = dpi;
          // Editing the resolution also sets press to custom_press.
          img.press = custom_press;
        }
        return edited;
      },
      [&] {
        float limit = img.maxMpx;
        const bool edited = widgets::numeric_field(ui, palette, texts.t("maxMpx"), limit, "", 2.0f, 120.0f, 1.0);
        widgets::name_item("maxMpx");
        // The limit field accepts 2..120 and only writes img when edited.
        if (edited) img.maxMpx = limit;
        return edited;
      });
  gap(4.0f);
  // Drawn after the fields, so the summary reflects this frame's edits.
  widgets::caption_label(ui, palette.im(Slot::WeakText), print_summary(texts, view.source, img));
  widgets::name_item("printSummary");
  return changed;
}

ExportResponse export_section_ui(const Ui& ui, const ThemePalette& palette, const ExportView& view) {
  const shell::I18n& texts = *view.texts;
  ImgParams& img = *view.img;
  const bool ready = view.render_ready;
  ExportResponse r;
  // Only the PNG button is accented; all three stay disabled until the render is ready.
  const std::array<ColumnButton, 3> files{{{"PNG 1 bit", true, ready}, {"PDF", false, ready}, {"SVG", false, ready}}};
  if (const auto clicked = button_row(ui, palette, "exportFiles", files, 30.0f)) {
    constexpr std::array<AppAction (*)(), 3> kinds{[] { return AppAction(AppAction::SavePlatesPng{}); },
                                                   [] { return AppAction(AppAction::SavePdf{}); },
                                                   [] { return AppAction(AppAction::SaveSvg{}); }};
    // columns_row's index picks the action in button order: PNG plates, PDF, SVG.
    r.actions.push_back(kinds[*clicked]());
  }
  // The marks flag goes back in the response, not into the actions.
  r.marks_changed = widgets::checkbox_row(ui, palette, texts.t("marks"), img.marks);
  widgets::name_item("marks");
  const std::array<ColumnButton, 2> composites{
      {{std::string(texts.t("copy")), false, ready}, {std::string(texts.t("saveComposite")), false, ready}}};
  // Copy and save of the composite also wait for a finished render.
  if (const auto clicked = button_row(ui, palette, "exportComposites", composites, 28.0f)) {
    if (*clicked == 0) {
      r.actions.emplace_back(AppAction::CopyComposite{});
    } else {
      r.actions.emplace_back(AppAction::SaveCompositePng{});
    }
  }
  // The composite SVG needs no finished render.
  if (widgets::card_button(ui, palette, texts.t("saveSvgComposite"), false, true, ImGui::GetContentRegionAvail().x,
                           28.0f)
          .clicked)
    r.actions.emplace_back(AppAction::SaveSvgComposite{});
  widgets::name_item("svgComposite");
  gap(6.0f);
  (void)named_combo(ui, palette, "svgOut", texts.t("svgOut"), combo_labels(texts, svg_modes), img.svgOut);
  (void)draw_control(ui, palette, texts, img, svg_eps_slider);
  widgets::name_item("svgEps");
  (void)widgets::checkbox_row(ui, palette, texts.t("svgSmooth"), img.svgSmooth);
  widgets::name_item("svgSmooth");
  widgets::note_label(ui, palette, texts.t("exportNote"));
  return r;
}

}  // namespace quorvane::panels
