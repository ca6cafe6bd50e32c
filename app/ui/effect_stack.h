#pragma once
// The rules of the Effects tab on plain values: which effects are on, the one-line
// summary of each row of the stack, switching an effect with its box, moving a warp
// effect up or down, the buttons of the add menu, the zone's second pattern and which
// press rows show. The cards draw with these and keep no rule of their own.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/doc/doc.h"
#include "app/shell/i18n.h"
#include "core/params.h"

namespace quorvane::panels {

using quorvane_core::params::BatchParams;
using quorvane_core::params::ImgParams;
using quorvane_core::params::PatParams;

// The effects that move the image before screening, in their default order; the user
// reorders them (`warpOrder`).
inline constexpr std::string_view warp_effects[] = {"mirror", "polar", "cells", "slices", "flow"};
// The effects that always follow the warp effects, in this order.
inline constexpr std::string_view fixed_effects[] = {"echo", "slit", "zone", "press"};

// Whether effect `id` is on in `img`; texts compared exactly. The press simulation
// counts only while it has misregistration or grain.
bool effect_on(const ImgParams& img, std::string_view id);

// The text key of the stack row of effect `id` ("fxMirrorSec", ...); `id` itself for an
// unknown effect.
std::string_view effect_label_key(std::string_view id);

// The text key of the title of the detail card the tab shows for `selected`: the
// slices card for any effect without a card of its own.
std::string_view detail_title_key(std::string_view selected);

// What the timeline animates, read from the batch settings (texts compared exactly).
struct AnimationHints {
  std::string target;    // `animTarget`
  bool slices = false;   // the target is "wave", "slices" or "stagger", or a stagger is set
  bool zone = false;     // the target is "wave" or "zone"
};
AnimationHints animation_hints(const BatchParams& batch);

// Whether the row of `id` shows as animated: mirror for "rotate", slices and zone by
// their hints, flow for "flow", echo for "echo"; never the others.
bool effect_animated(std::string_view id, const AnimationHints& hints);

// The zone's second pattern as the stack names it: empty without one; "pp." + its
// plate preset's id; for a pattern of another mode than reaction-diffusion the short
// label of the mode; for reaction-diffusion the plate preset of its kind of spots,
// fingerprints or worms.
std::string pattern_b_name(const shell::I18n& texts, const std::optional<PatParams>& pattern);

// The summary line of the row of effect `id`.
std::string effect_summary(const shell::I18n& texts, const ImgParams& img, std::string_view id,
                           const AnimationHints& hints);

// One row of the stack.
struct EffectRow {
  std::string id;
  std::string label;
  std::string summary;
  bool on = false;
  bool animated = false;  // shown only while on
  bool warp = false;      // a warp effect: it can move
  bool operator==(const EffectRow&) const = default;
};

// The rows, top to bottom: the warp effects in their effective order, then the fixed ones.
std::vector<EffectRow> effect_rows(const shell::I18n& texts, const ImgParams& img, const AnimationHints& hints);

// Switches effect `id` with its box; what the document needs afterwards: a render, or
// for the slit-scan and the press simulation only an undo entry. Switching the press
// on for the first time (no misregistration, no grain) starts it at 2 px and 30 %.
// Switching the zone on without a second pattern gives it the "am_line" plate preset
// with seed 1.
doc::Edits toggle_effect(ImgParams& img, std::string_view id);

// Moves warp effect `id` one place up (-1) or down (+1) in the effective order and
// stores the whole order; true when it moved. Nothing moves past either end.
bool move_warp_effect(ImgParams& img, std::string_view id, int direction);

// A button of the add menu.
struct AddButton {
  std::string_view key;     // label text key
  std::string_view effect;  // the effect it selects; empty for a disabled button
  std::string_view zone;    // for the zone shapes, the zone mode it sets
  std::string_view version; // a disabled button's label is "{text} · {version}"
};

// A family of the add menu: its header's text key and its buttons.
struct AddFamily {
  std::string_view key;
  std::span<const AddButton> buttons;
};
std::span<const AddFamily> add_menu();

// What a button of the add menu did: the effect to select and what the document needs.
struct AddResult {
  std::string selected;
  doc::Edits edits;
};

// Presses `button`: switches its effect on (never off) and names it for selection.
// Nothing for a disabled button. A zone shape installs the "am_line" plate preset with
// seed 1 when there is no second pattern.
std::optional<AddResult> press_add_button(ImgParams& img, const AddButton& button);

// --- Zones ---------------------------------------------------------------------------

// The zone card's mode combo set `img.zoneMode`: a mode other than "off" without a second
// pattern installs the "am_line" plate preset seeded with the main pattern's seed.
void zone_mode_chosen(ImgParams& img, const PatParams& main);

// The value the pattern B combo shows: the plate preset's id, "custom" for a pattern of
// no preset, the empty text without a pattern.
std::string pattern_b_choice(const std::optional<PatParams>& pattern);

// The pattern B combo chose `value`: "copy" copies the main pattern (nothing for flow
// lines, error diffusion and custom tiles, which have no tile of their own to lend);
// a plate preset id gives that preset seeded with the main pattern's seed.
void pattern_b_chosen(ImgParams& img, std::string_view value, const PatParams& main);

// The controls of the zone card after pattern B, by zone mode.
enum class ZoneControl { Direction, BandHeight, Ratio, Width, Softness, CentreX, CentreY, Seed, Zoom, Swap, Note };
std::span<const ZoneControl> zone_controls(std::string_view zone_mode);
// The text key of the ratio slider's label for `zone_mode`.
std::string_view zone_ratio_key(std::string_view zone_mode);

// --- Press ---------------------------------------------------------------------------

// Which rows of the press card show: misregistration only for several plates to shift
// ("cmyk", or spot inks with at least two inks), grain always, the seed and the note
// once one of the shown effects is above 0.
struct PressRows {
  bool misregistration = false;
  bool seed = false;
};
PressRows press_rows(const ImgParams& img);

}  // namespace quorvane::panels
