#pragma once
// The output size and export cards of the Output tab: how large the screened output
// is (a scale of the source, shown and edited as pixels, centimetres, the resolution
// and the megapixel limit) with a print summary; and the export buttons with the
// settings that concern only exported files.
#include <string>
#include <vector>

#include "app/doc/doc.h"
#include "app/shell/actions.h"
#include "app/shell/i18n.h"
#include "app/ui/widgets/ui.h"
#include "core/params.h"

namespace quorvane::panels {

using quorvane_core::params::ImgParams;

inline constexpr float min_scale = 1.0f;  // percent
inline constexpr float max_scale = 400.0f;

// The source size the fields work from, in pixels: 1 x 1 without an image.
struct SourceSize {
  float w = 1.0f;
  float h = 1.0f;
};
SourceSize source_size(const doc::Doc& doc);

// A side of `src` pixels at `scale` percent, in whole pixels (halves away from zero).
float scaled_px(float src, float scale);
// The scale that makes a side of `src` pixels `px` pixels, limited to 1..400 %.
float scale_for_px(float px, float src);
// A side of `src` pixels at `scale` percent and `dpi`, in centimetres to one decimal.
float scaled_cm(float src, float scale, float dpi);
// The scale that makes a side of `src` pixels `cm` centimetres at `dpi`, limited to 1..400 %.
float scale_for_cm(float cm, float src, float dpi);

// "{Print} {w:.1} × {h:.1} cm · {mpx:.1} Mpx" of the scaled source at `img`'s resolution,
// before any megapixel or texture limit.
std::string print_summary(const shell::I18n& texts, SourceSize source, const ImgParams& img);

// What the output size card edits.
struct OutputSizeView {
  const shell::I18n* texts = nullptr;  // never null
  ImgParams* img = nullptr;            // the active document's, edited in place; never null
  SourceSize source;
};

// The output size card's body; true when the scale, resolution or limit changed.
bool output_size_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const OutputSizeView& view);

// What the export card edits.
struct ExportView {
  const shell::I18n* texts = nullptr;  // never null
  ImgParams* img = nullptr;            // the active document's, edited in place; never null
  bool render_ready = false;           // the document's render result is there
};

// What the export card asked for.
struct ExportResponse {
  bool marks_changed = false;  // only an undo step: no render needs the print marks
  std::vector<shell::AppAction> actions;
};

// The export card's body. The SVG options are stored as edited and reported nowhere.
ExportResponse export_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                 const ExportView& view);

}  // namespace quorvane::panels
