/*
 * Implements the Effects tab's rules on plain image settings, with no drawing. `effect_rows`
 * builds the stack by asking `effect_on`, `effect_label_key`, `effect_summary` and
 * `effect_animated` about each id, taking the warp effects in their cleaned order and then the
 * fixed ones. `toggle_effect` and `press_add_button` change `ImgParams` in place and return the
 * `doc::Edits` the caller must apply: a render, or only an undo entry. The zone helpers install or
 * replace the second pattern, and the static tables behind `add_menu` and `zone_controls` are
 * returned as spans that stay valid for the program's life.
 */
#include "app/ui/effect_stack.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/ui/panels.h"
#include "core/output.h"
#include "core/pattern_mode.h"
#include "core/plates.h"
#include "core/presets.h"
#include "core/unicode.h"

namespace quorvane::panels {
namespace {

using quorvane_core::params::PatternMode;
using quorvane_core::params::pattern_mode;
using quorvane_core::unicode::to_upper;

// The plate preset the zone starts with when it has no second pattern.
constexpr std::string_view first_pattern_b = "am_line";

// Formats `v` with `decimals` places the way `append_fixed` writes them; every number in the
// summaries goes through here.
std::string fixed(float v, int decimals) {
  std::string s;
  quorvane_core::output::append_fixed(s, v, decimals);
  return s;
}

// The two edit kinds; the designated initializers leave every other flag at its default.
doc::Edits render() { return {.render = true}; }
doc::Edits history_only() { return {.history_only = true}; }

// Installs the preset only when there is no pattern B, so an existing preset or custom pattern
// survives switching the zone off and on again.
void ensure_pattern_b(ImgParams& img, std::int64_t seed) {
  if (!img.zonePat) img.zonePat = quorvane_core::presets::plate_preset(first_pattern_b, seed);
}

// Any mode not listed, "off" included, gives "zoneOff"; `effect_summary` only calls this after its
// own "off" check.
std::string_view zone_shape_key(std::string_view mode) {
  if (mode == "radial") return "zsRadial";
  if (mode == "slices") return "zsSlices";
  if (mode == "tones") return "zsTones";
  if (mode == "split") return "zsSplit";
  if (mode == "bands") return "zsBands";
  if (mode == "wave") return "zsWave";
  return "zoneOff";
}

// Buttons are {label key, effect, zone mode, version}; relief and paint have no effect but a
// version, so `press_add_button` returns nothing for them.
constexpr AddButton cut_buttons[] = {
    {"cells", "cells", {}, {}}, {"slices", "slices", {}, {}}, {"fxMirror", "mirror", {}, {}}, {"fxPolar", "polar", {}, {}}};
constexpr AddButton deform_buttons[] = {
    {"fxFlow", "flow", {}, {}}, {"fxRelief", {}, {}, "2.1"}, {"fxPaint", {}, {}, "2.2"}};
constexpr AddButton zone_buttons[] = {
    {"zsWave", "zone", "wave", {}},     {"zsTones", "zone", "tones", {}},   {"zsSplit", "zone", "split", {}},
    {"zsRadial", "zone", "radial", {}}, {"zsBands", "zone", "bands", {}},   {"zsSlices", "zone", "slices", {}}};
constexpr AddButton time_buttons[] = {{"fxEcho", "echo", {}, {}}, {"fxSlit", "slit", {}, {}}};
// Both buttons select "press"; `press_add_button` tells them apart by their key to decide which
// value to start.
constexpr AddButton press_buttons[] = {{"misreg", "press", {}, {}}, {"grain", "press", {}, {}}};
constexpr AddFamily families[] = {{"fxCut", cut_buttons},
                                  {"fxDeform", deform_buttons},
                                  {"fxZone", zone_buttons},
                                  {"fxTime", time_buttons},
                                  {"fxPressFam", press_buttons}};

using Z = ZoneControl;
// Every list ends with Zoom, Swap and Note; only slices has Seed, only radial has the centres, and
// tones has no direction.
constexpr ZoneControl wave_controls[] = {Z::Direction, Z::Ratio, Z::Width, Z::Softness, Z::Zoom, Z::Swap, Z::Note};
constexpr ZoneControl slices_controls[] = {Z::Direction, Z::BandHeight, Z::Ratio, Z::Seed, Z::Zoom, Z::Swap, Z::Note};
constexpr ZoneControl bands_controls[] = {Z::Direction, Z::BandHeight, Z::Ratio, Z::Zoom, Z::Swap, Z::Note};
constexpr ZoneControl tones_controls[] = {Z::Ratio, Z::Softness, Z::Zoom, Z::Swap, Z::Note};
constexpr ZoneControl split_controls[] = {Z::Direction, Z::Ratio, Z::Softness, Z::Zoom, Z::Swap, Z::Note};
constexpr ZoneControl radial_controls[] = {Z::Ratio,    Z::Softness, Z::CentreX, Z::CentreY,
                                           Z::Zoom,     Z::Swap,     Z::Note};
// The list for "off" and any unknown mode.
constexpr ZoneControl other_controls[] = {Z::Ratio, Z::Zoom, Z::Swap, Z::Note};

}  // namespace

// Mirror, polar and zone are on by their mode text; press needs `pressOn` and a positive
// misregistration or grain, so `pressOn` with both at 0 counts as off. Unknown ids are off.
bool effect_on(const ImgParams& img, std::string_view id) {
  if (id == "mirror") return img.mirrorMode != "off";
  if (id == "polar") return img.polarMode != "off";
  if (id == "cells") return img.cells;
  if (id == "slices") return img.slices;
  if (id == "flow") return img.flowOn;
  if (id == "echo") return img.echoOn;
  if (id == "slit") return img.slitOn;
  if (id == "zone") return img.zoneMode != "off";
  if (id == "press") return img.pressOn && (img.misreg > 0.0f || img.grain > 0.0f);
  return false;
}

std::string_view effect_label_key(std::string_view id) {
  if (id == "mirror") return "fxMirrorSec";
  if (id == "polar") return "polarSec";
  if (id == "cells") return "cells";
  if (id == "slices") return "slices";
  if (id == "flow") return "flowSec";
  if (id == "echo") return "echoSec";
  if (id == "slit") return "slitSec";
  if (id == "zone") return "fxSecond";
  if (id == "press") return "pressSim";
  return id;
}

// For example "press" gives "pressSim" and "zone" gives "zones", while an empty or unknown id
// falls back to the slices card's "slices".
std::string_view detail_title_key(std::string_view selected) {
  if (selected == "zone") return "zones";
  const auto among = [&](std::span<const std::string_view> list) {
    return std::find(list.begin(), list.end(), selected) != list.end();
  };
  if (among(warp_effects) || among(fixed_effects)) return effect_label_key(selected);
  return "slices";
}

// `t` views `batch.animTarget` only for these comparisons; the result copies the target. For
// example "zone" gives zone true and slices false unless `animStagger` is above 0; "wave" sets
// both.
AnimationHints animation_hints(const BatchParams& batch) {
  const std::string_view t = batch.animTarget;
  return {.target = batch.animTarget,
          .slices = t == "wave" || t == "slices" || t == "stagger" || batch.animStagger > 0.0f,
          .zone = t == "wave" || t == "zone"};
}

// Polar, cells, slit and press never show as animated.
bool effect_animated(std::string_view id, const AnimationHints& hints) {
  if (id == "mirror") return hints.target == "rotate";
  if (id == "slices") return hints.slices;
  if (id == "flow") return hints.target == "flow";
  if (id == "echo") return hints.target == "echo";
  if (id == "zone") return hints.zone;
  return false;
}

// A preset id wins over the mode; reaction-diffusion with any preset other than "spots" or
// "fingerprints" is named as worms.
std::string pattern_b_name(const shell::I18n& texts, const std::optional<PatParams>& pattern) {
  if (!pattern) return {};
  if (pattern->_preset) return std::string(texts.t("pp." + *pattern->_preset));
  if (pattern->mode != "rd") return std::string(texts.t(mode_label(pattern->mode)));
  if (pattern->preset == "spots") return std::string(texts.t("pp.rd_spots"));
  if (pattern->preset == "fingerprints") return std::string(texts.t("pp.rd_fp"));
  return std::string(texts.t("pp.rd_worms"));
}

// Only mirror, polar and zone return the "off" text; the other effects show their values even
// while switched off.
std::string effect_summary(const shell::I18n& texts, const ImgParams& img, std::string_view id,
                           const AnimationHints& hints) {
  const std::string off(texts.t("fxOff"));
  const std::string dot = " · ";
  if (id == "mirror") {
    if (img.mirrorMode == "off") return off;
    if (img.mirrorMode == "kaleido")
      return to_upper(texts.t("mirrorK")) + dot + fixed(img.kaleidoN, 0) + dot + fixed(img.geomAngle, 0) + "°";
    return to_upper(img.mirrorMode) + dot + fixed(img.geomAngle, 0) + "°";
  }
  if (id == "polar") {
    if (img.polarMode == "off") return off;
    return std::string(img.polarMode == "wrap" ? "ENROULÉ" : "DÉROULÉ") + dot + fixed(img.polarTwist, 2);
  }
  if (id == "cells") {
    // Rounded halves away from zero, as the fields show whole numbers.
    return std::to_string(std::lround(img.cellCols)) + " × " + std::to_string(std::lround(img.cellRows)) + dot +
           std::string(texts.t(img.cellContent == "tile" ? "cellTileShort" : "cellPieceShort"));
  }
  // Slices adds the animated word to its marker, while flow and zone add the bare marker.
  if (id == "slices") {
    std::string s = fixed(img.sliceAmp, 0) + " % · " + fixed(img.sliceSize, 0) + " PX";
    if (hints.slices) s += " · ◆ " + std::string(texts.t("fxAnimated"));
    return s;
  }
  if (id == "flow") {
    std::string s = fixed(img.flowAmp, 0) + " % · " + fixed(img.flowScale, 0) + " PX";
    if (hints.target == "flow") s += " · ◆";
    return s;
  }
  if (id == "echo") return fixed(img.echoN, 0) + " × · " + fixed(img.echoZoom, 2) + dot + fixed(img.echoRot, 0) + "°";
  if (id == "slit") return fixed(img.slitSpan, 0) + " I · " + to_upper(img.slitDir);
  if (id == "zone") {
    if (img.zoneMode == "off") return off;
    std::string s = std::string(texts.t(zone_shape_key(img.zoneMode))) + dot + pattern_b_name(texts, img.zonePat);
    if (hints.zone) s += " · ◆";
    return s;
  }
  if (id == "press") return fixed(img.misreg, 1) + " PX · " + fixed(img.grain, 0) + " %";
  return {};
}

// Only the warp rows get `warp` true, which gives them the move arrows; `on` and `animated` are
// computed independently for each row.
std::vector<EffectRow> effect_rows(const shell::I18n& texts, const ImgParams& img, const AnimationHints& hints) {
  std::vector<EffectRow> rows;
  const auto add = [&](std::string_view id, bool warp) {
    rows.push_back({std::string(id), std::string(texts.t(effect_label_key(id))), effect_summary(texts, img, id, hints),
                    effect_on(img, id), effect_animated(id, hints), warp});
  };
  // The cleaned order, not `warpOrder` as stored, so the rows follow the order the effects
  // actually run in.
  for (const std::string& id : quorvane_core::params::warp_order_clean(img)) add(id, true);
  for (const std::string_view id : fixed_effects) add(id, false);
  return rows;
}

// Slit and press return `history_only` early; the other known ids fall through to a render; an
// unknown id changes nothing and returns empty edits. Switching the zone off leaves `zonePat` in
// place.
doc::Edits toggle_effect(ImgParams& img, std::string_view id) {
  if (id == "flow") {
    img.flowOn = !img.flowOn;
  } else if (id == "echo") {
    img.echoOn = !img.echoOn;
  } else if (id == "slit") {
    img.slitOn = !img.slitOn;
    return history_only();
  } else if (id == "zone") {
    if (img.zoneMode == "off") {
      img.zoneMode = "wave";
      ensure_pattern_b(img, 1);
    } else {
      img.zoneMode = "off";
    }
  } else if (id == "polar") {
    img.polarMode = img.polarMode == "off" ? "wrap" : "off";
  } else if (id == "cells") {
    img.cells = !img.cells;
  } else if (id == "mirror") {
    img.mirrorMode = img.mirrorMode == "off" ? "kaleido" : "off";
  } else if (id == "slices") {
    img.slices = !img.slices;
  } else if (id == "press") {
    // For example misreg 0 and grain 0 start at 2 px and 30 % and switch on, while misreg 1.5 only
    // flips `pressOn` and keeps the values.
    if (img.misreg <= 0.0f && img.grain <= 0.0f) {
      img.misreg = 2.0f;
      img.grain = 30.0f;
      img.pressOn = true;
    } else {
      img.pressOn = !img.pressOn;
    }
    return history_only();
  } else {
    return {};
  }
  return render();
}

// Swaps positions j and j+direction in the cleaned order and then stores the whole order. Example:
// mirror, polar, cells, slices, flow; moving "polar" by -1 gives j=1 and k=0, so polar comes
// first. Moving "mirror" by -1 gives k=-1 and returns false with `img` untouched.
bool move_warp_effect(ImgParams& img, std::string_view id, int direction) {
  std::vector<std::string> order = quorvane_core::params::warp_order_clean(img);
  const auto it = std::find(order.begin(), order.end(), id);
  if (it == order.end()) return false;
  const auto j = it - order.begin();
  const auto k = j + direction;
  if (k < 0 || k >= static_cast<std::ptrdiff_t>(order.size())) return false;
  std::swap(order[static_cast<std::size_t>(j)], order[static_cast<std::size_t>(k)]);
  img.warpOrder = std::move(order);
  return true;
}

std::span<const AddFamily> add_menu() { return families; }

// Edits default to a render; slit and press switch to an undo entry only. Mirror and polar keep a
// mode that is already set (an "x" mirror stays "x"), while a zone button always overwrites
// `zoneMode` with its shape.
std::optional<AddResult> press_add_button(ImgParams& img, const AddButton& button) {
  const std::string_view e = button.effect;
  if (e.empty()) return std::nullopt;
  doc::Edits edits = render();
  if (e == "cells") {
    img.cells = true;
  } else if (e == "slices") {
    img.slices = true;
  } else if (e == "mirror") {
    if (img.mirrorMode == "off") img.mirrorMode = "kaleido";
  } else if (e == "polar") {
    if (img.polarMode == "off") img.polarMode = "wrap";
  } else if (e == "flow") {
    img.flowOn = true;
  } else if (e == "zone") {
    img.zoneMode = std::string(button.zone);
    ensure_pattern_b(img, 1);
  } else if (e == "echo") {
    img.echoOn = true;
  } else if (e == "slit") {
    img.slitOn = true;
    edits = history_only();
  } else if (e == "press") {
    img.pressOn = true;
    // Each press button starts only its own value: pressing "grain" with both at 0 gives grain 30
    // and leaves misreg at 0.
    if (button.key == "misreg" && img.misreg <= 0.0f) img.misreg = 2.0f;
    if (button.key == "grain" && img.grain <= 0.0f) img.grain = 30.0f;
    edits = history_only();
  }
  return AddResult{std::string(e), edits};
}

// Runs after the combo has already written `zoneMode`; unlike the box and the add menu, it seeds
// the preset with the main pattern's seed.
void zone_mode_chosen(ImgParams& img, const PatParams& main) {
  if (img.zoneMode != "off") ensure_pattern_b(img, main.seed);
}

std::string pattern_b_choice(const std::optional<PatParams>& pattern) {
  if (!pattern) return {};
  return pattern->_preset ? *pattern->_preset : "custom";
}

// "copy" of a flow, error-diffusion or custom main pattern clears `zonePat`. Any other mode copies
// the main pattern without its preset id, so `pattern_b_choice` then shows "custom". Any other
// value is taken as a plate preset id.
void pattern_b_chosen(ImgParams& img, std::string_view value, const PatParams& main) {
  if (value == "custom") return;  // the pattern B there is
  if (value == "copy") {
    switch (pattern_mode(main)) {
      case PatternMode::Flow:
      case PatternMode::ErrorDiffusion:
      case PatternMode::Custom:
        img.zonePat.reset();
        return;
      default:
        img.zonePat = main;
        img.zonePat->_preset.reset();
        return;
    }
  }
  img.zonePat = quorvane_core::presets::plate_preset(value, main.seed);
}

std::span<const ZoneControl> zone_controls(std::string_view zone_mode) {
  if (zone_mode == "wave") return wave_controls;
  if (zone_mode == "slices") return slices_controls;
  if (zone_mode == "bands") return bands_controls;
  if (zone_mode == "tones") return tones_controls;
  if (zone_mode == "split") return split_controls;
  if (zone_mode == "radial") return radial_controls;
  return other_controls;
}

std::string_view zone_ratio_key(std::string_view zone_mode) {
  if (zone_mode == "wave") return "zoneWavePos";
  if (zone_mode == "tones") return "zoneThreshold";
  if (zone_mode == "split") return "zonePos";
  if (zone_mode == "radial") return "zoneRadius";
  return "zoneRatio";
}

// Example: mode "k" with three inks hides misregistration. The seed row needs grain above 0, or a
// positive misregistration while its row shows; a hidden positive misregistration does not count.
PressRows press_rows(const ImgParams& img) {
  const bool misreg = img.mode == "cmyk" || (img.mode != "k" && img.inks.size() >= 2);
  return {.misregistration = misreg, .seed = (misreg && img.misreg > 0.0f) || img.grain > 0.0f};
}

}  // namespace quorvane::panels
