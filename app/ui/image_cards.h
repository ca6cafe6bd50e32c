#pragma once
// The halftone, filters and dot gain cards of the Image tab: the screen geometry with
// the press presets and the pattern's scale; the tone adjustments with the tone curve;
// the dot gain compensation.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/doc/doc.h"
#include "app/shell/i18n.h"
#include "app/ui/widgets/ui.h"
#include "app/ui/widgets/values.h"
#include "core/params.h"

namespace quorvane::panels {

using quorvane_core::params::ImgParams;

// A press preset: its resolution and ruling; "custom" has neither.
struct PressPreset {
  std::string_view id;  // the label is the text of "pressNames." + id
  float dpi = 0.0f;
  // The label's nominal ruling divided by 0.9 and rounded to one decimal; the
  // pattern-scale caption shows the nominal ruling back.
  float lpi = 0.0f;
};

inline constexpr std::string_view custom_press = "custom";

// The press presets, in combo order.
inline constexpr std::array<PressPreset, 8> press_presets{{
    {"custom", 0.0f, 0.0f},
    {"screen72", 72.0f, 10.0f},
    {"textile", 300.0f, 50.0f},
    {"paperscreen", 600.0f, 72.2f},
    {"riso", 600.0f, 66.7f},
    {"newsprint", 600.0f, 94.4f},
    {"offset", 1200.0f, 166.7f},
    {"laser", 300.0f, 33.3f},
}};

// The press combo's entries: each id with its label in the current language.
std::vector<widgets::ComboOption> press_preset_labels(const shell::I18n& texts);

// Choosing press `id`: a preset with a resolution sets `dpi` and `lpi`; "custom" and ids
// without a row change nothing else.
void apply_press(ImgParams& img, std::string_view id);

// The curve presets of the filters card's buttons.
using CurvePoints = std::vector<std::array<float, 2>>;
CurvePoints curve_reset();
CurvePoints curve_light();
CurvePoints curve_dark();

// The pattern-scale caption: "{Pattern scale} {P:.1} % · ≈ {R} lpi", P the pattern's
// scale in percent (from the output width the render will have) and R the nominal
// ruling round(lpi x 0.9).
std::string pattern_scale_caption(const shell::I18n& texts, const doc::Doc& doc, std::uint32_t max_side);

// What the halftone card edits: the document's parameters, its source's size for the
// pattern scale.
struct HalftoneView {
  const shell::I18n* texts = nullptr;  // never null
  doc::Doc* doc = nullptr;             // the active document, edited in place; never null
  std::uint32_t max_side = 0;          // the GPU's largest texture side
};

// The cards' bodies; each true when a setting the render uses changed.
bool halftone_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const HalftoneView& view);
bool filters_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const shell::I18n& texts,
                        ImgParams& img);
bool dot_gain_section_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const shell::I18n& texts,
                         ImgParams& img);

}  // namespace quorvane::panels
