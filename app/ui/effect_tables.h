/*
 * Describes each effect detail card as a constexpr array of `FxControl`, in the order the card
 * draws them. The `fx_row`, `fx_slider`, `fx_combo` and `fx_checkbox` helpers wrap the `slider`,
 * `combo` and `checkbox` builders so that each control is bound to an `ImgParams` member pointer.
 * Only `fx_row` also sets an animate target, and `only_when` attaches a visibility test
 * afterwards. The zones and press cards use single named controls instead of arrays, because
 * effect_stack.cpp picks the zone's controls by zone mode and the press card's rows by
 * `press_rows`. The combo entry tables list the stored setting text with its label key.
 */
#pragma once
// The controls of the effect detail cards as data: for each control the key of its
// label, the image setting it edits, its range, step, default and unit and, for the
// settings the timeline can animate, the target its animate marker adds; the entries of
// the combos. One row per control, in the order the cards show them.
#include <span>
#include <string_view>

#include "app/ui/controls.h"
#include "core/params.h"

namespace quorvane::panels {

using quorvane_core::params::ImgParams;

// One control of an effect card: a control of the image settings, with the animate
// marker of timeline target `animate` when it is not empty (sliders only), shown only
// while `shown` holds when it is given.
struct FxControl {
  // Built by `slider`, `combo` or `checkbox` and bound to one `ImgParams` member.
  Control<ImgParams> control;
  // Empty means no animate marker; only `fx_row` fills it, so combos and checkboxes never have
  // one.
  std::string_view animate;
  // Null means the control always shows; only `only_when` sets it.
  bool (*shown)(const ImgParams&) = nullptr;
};

// A slider with its animate marker.
constexpr FxControl fx_row(std::string_view key, float ImgParams::*field, float min, float max, double step,
                           float default_value, std::string_view unit, std::string_view animate) {
  // The unit text is wrapped in `Unit`; the visibility test stays null until `only_when`.
  return {slider(key, field, min, max, step, default_value, Unit{unit}), animate, nullptr};
}
// A slider without one.
constexpr FxControl fx_slider(std::string_view key, float ImgParams::*field, float min, float max, double step,
                              float default_value) {
  // No unit and no marker, as used by the slit span and the zone ratio.
  return {slider(key, field, min, max, step, default_value), {}, nullptr};
}
constexpr FxControl fx_combo(std::string_view key, std::string ImgParams::*field, std::span<const Choice> choices) {
  return {combo(key, field, choices), {}, nullptr};
}
constexpr FxControl fx_checkbox(std::string_view key, bool ImgParams::*field) {
  return {checkbox(key, field), {}, nullptr};
}

// Takes the control by value and returns a copy with the test set, which keeps it usable in
// constexpr table initialisers.
constexpr FxControl only_when(FxControl c, bool (*shown)(const ImgParams&)) {
  c.shown = shown;
  return c;
}

// Unit texts passed to `fx_row`; `bare` is the empty unit for plain numbers and factors without a
// sign.
inline constexpr std::string_view percent = "%";
inline constexpr std::string_view pixels = "px";
inline constexpr std::string_view degrees = "°";
inline constexpr std::string_view factor = "×";
inline constexpr std::string_view bare = "";

// --- Combo entries ------------------------------------------------------------------

inline constexpr Choice mirror_modes[] = {
    {"off", "fxOff"}, {"x", "mirrorX"}, {"y", "mirrorY"}, {"xy", "mirrorXY"}, {"kaleido", "mirrorK"}};
// The first text of each entry is what the setting stores: "off" and "wrap" are the values
// `effect_on` and `toggle_effect` test and set.
inline constexpr Choice polar_modes[] = {{"off", "fxOff"}, {"wrap", "polarWrap"}, {"unwrap", "polarUnwrap"}};
inline constexpr Choice cell_contents[] = {{"tile", "cellTile"}, {"piece", "cellPiece"}};
inline constexpr Choice cell_edges[] = {
    {"stretch", "cellEdgeStretch"}, {"wrap", "cellEdgeWrap"}, {"paper", "cellEdgePaper"}};
// Unlike `zone_directions`, slices also offer "g".
inline constexpr Choice slice_directions[] = {{"h", "sliceDirH"}, {"v", "sliceDirV"}, {"g", "sliceDirG"}};
inline constexpr Choice slice_laws[] = {
    {"random", "sliceLawRandom"}, {"ramp", "sliceLawRamp"}, {"zigzag", "sliceLawZigzag"}};
inline constexpr Choice echo_modes[] = {{"nest", "echoNest"}, {"max", "echoMax"}, {"add", "echoAdd"}};
inline constexpr Choice slit_directions[] = {
    {"v", "slitV"}, {"h", "slitH"}, {"radial", "slitRadial"}, {"luma", "slitLuma"}};
// The mode texts match those that `zone_controls` and `zone_ratio_key` in effect_stack.cpp switch
// on.
inline constexpr Choice zone_modes[] = {
    {"off", "zoneOff"},       {"wave", "zoneWave"},   {"slices", "zoneSlices"}, {"bands", "zoneBands"},
    {"tones", "zoneTones"},   {"split", "zoneSplit"}, {"radial", "zoneRadial"}};
// Reuses the slice direction labels but offers only h and v.
inline constexpr Choice zone_directions[] = {{"h", "sliceDirH"}, {"v", "sliceDirV"}};

// --- The cards ----------------------------------------------------------------------

inline bool kaleidoscope(const ImgParams& img) { return img.mirrorMode == "kaleido"; }

// The count row shows only while the mode is "kaleido". The centre rows edit the same `geomCx` and
// `geomCy` as the polar card, so both cards move one shared centre.
inline constexpr FxControl mirror_controls[] = {
    fx_combo("mirrorMode", &ImgParams::mirrorMode, mirror_modes),
    only_when(fx_row("kaleidoN", &ImgParams::kaleidoN, 2, 24, 1, 6, bare, "kaleido_n"), kaleidoscope),
    fx_row("geomAngle", &ImgParams::geomAngle, -180, 180, 1, 0, degrees, "geom_angle"),
    fx_row("geomCx", &ImgParams::geomCx, 0, 1, 0.01, 0.5f, bare, "geom_cx"),
    fx_row("geomCy", &ImgParams::geomCy, 0, 1, 0.01, 0.5f, bare, "geom_cy"),
};

// Twist runs from -2 to 2 in steps of 0.01; zoom from 0.2 to 4, starting at 1.
inline constexpr FxControl polar_controls[] = {
    fx_combo("polarMode", &ImgParams::polarMode, polar_modes),
    fx_row("polarTwist", &ImgParams::polarTwist, -2, 2, 0.01, 0, bare, "polar_twist"),
    fx_row("polarZoom", &ImgParams::polarZoom, 0.2f, 4, 0.01, 1, factor, "polar_zoom"),
    fx_row("geomCx", &ImgParams::geomCx, 0, 1, 0.01, 0.5f, bare, "geom_cx"),
    fx_row("geomCy", &ImgParams::geomCy, 0, 1, 0.01, 0.5f, bare, "geom_cy"),
};

// The cells card starts with its columns and rows fields side by side.
inline constexpr float cells_min = 1.0f;
// The bounds of the columns and rows fields, which stand outside this table.
inline constexpr float cells_max = 64.0f;
inline constexpr double cells_speed = 1.0;
// Shifts and skew run from -100 to 100 % and squeeze from 0.2 to 3 in steps of 0.05; the seed
// stays within 1 to 999.
inline constexpr FxControl cells_controls[] = {
    fx_combo("cellContent", &ImgParams::cellContent, cell_contents),
    fx_combo("cellEdge", &ImgParams::cellEdge, cell_edges),
    fx_row("cellShiftX", &ImgParams::cellShiftX, -100, 100, 1, 0, percent, "cell_shift_x"),
    fx_row("cellShiftY", &ImgParams::cellShiftY, -100, 100, 1, 0, percent, "cell_shift_y"),
    fx_row("cellSkew", &ImgParams::cellSkew, -100, 100, 1, 0, percent, "cell_skew"),
    fx_row("cellSqueeze", &ImgParams::cellSqueeze, 0.2f, 3, 0.05, 1, factor, "cell_squeeze"),
    fx_row("cellShare", &ImgParams::cellShare, 0, 1, 0.01, 0.5f, bare, "cell_share"),
    fx_row("cellJitter", &ImgParams::cellJitter, 0, 100, 1, 0, percent, "cell_jitter"),
    fx_row("cellZoom", &ImgParams::cellZoom, 1, 6, 0.1, 1, factor, "cell_zoom"),
    fx_row("cellSeed", &ImgParams::cellSeed, 1, 999, 1, 1, bare, "cell_seed"),
};

// The two combos come first; the amplitude runs from 0 to 50 % in half steps, starting at 12, and
// the size from 2 to 400 px, starting at 24.
inline constexpr FxControl slices_controls[] = {
    fx_combo("sliceDir", &ImgParams::sliceDir, slice_directions),
    fx_combo("sliceLaw", &ImgParams::sliceLaw, slice_laws),
    fx_row("sliceAmp", &ImgParams::sliceAmp, 0, 50, 0.5, 12, percent, "slice_amp"),
    fx_row("sliceSize", &ImgParams::sliceSize, 2, 400, 1, 24, pixels, "slice_size"),
    fx_row("slicePos", &ImgParams::slicePos, 0, 1, 0.01, 0.5f, bare, "slice_pos"),
    fx_row("sliceWidth", &ImgParams::sliceWidth, 0.02f, 1, 0.01, 0.4f, bare, "slice_width"),
    fx_row("sliceSeed", &ImgParams::sliceSeed, 1, 999, 1, 1, bare, "slice_seed"),
    fx_row("sliceZoom", &ImgParams::sliceZoom, 1, 8, 0.1, 1, factor, "slice_zoom"),
};

// Amplitude from 0 to 30 % in steps of 0.1, starting at 4; scale from 4 to 1000 px, starting at
// 120.
inline constexpr FxControl flow_controls_fx[] = {
    fx_row("flowAmp", &ImgParams::flowAmp, 0, 30, 0.1, 4, percent, "flow_amp"),
    fx_row("flowScale", &ImgParams::flowScale, 4, 1000, 1, 120, pixels, "flow_scale"),
    fx_row("flowSwirl", &ImgParams::flowSwirl, 0, 1, 0.01, 0, bare, "flow_swirl"),
    fx_row("flowPhase", &ImgParams::flowPhase, 0, 1, 0.01, 0, bare, "flow_phase"),
    fx_row("flowSeed", &ImgParams::flowSeed, 1, 999, 1, 1, bare, "flow_seed"),
};

// The zoom uses the finest step of any card (0.005, between 0.5 and 1.5); the combo comes last,
// after the sliders.
inline constexpr FxControl echo_controls[] = {
    fx_row("echoN", &ImgParams::echoN, 1, 32, 1, 8, bare, "echo_n"),
    fx_row("echoZoom", &ImgParams::echoZoom, 0.5f, 1.5f, 0.005, 0.9f, factor, "echo_zoom"),
    fx_row("echoRot", &ImgParams::echoRot, -45, 45, 0.5, 4, degrees, "echo_rot"),
    fx_row("echoDx", &ImgParams::echoDx, -20, 20, 0.1, 0, percent, "echo_dx"),
    fx_row("echoDy", &ImgParams::echoDy, -20, 20, 0.1, 0, percent, "echo_dy"),
    fx_row("echoDecay", &ImgParams::echoDecay, 0, 1, 0.01, 0.85f, bare, "echo_decay"),
    fx_combo("echoMode", &ImgParams::echoMode, echo_modes),
};

// The one card with no animate markers: a plain slider, the direction combo and the invert box.
inline constexpr FxControl slit_controls[] = {
    fx_slider("slitSpan", &ImgParams::slitSpan, 2, 120, 1, 24),
    fx_combo("slitDir", &ImgParams::slitDir, slit_directions),
    fx_checkbox("slitInvert", &ImgParams::slitInvert),
};

// The zones card's controls after pattern B, by ZoneControl (effect_stack.h); the ratio
// slider's label key depends on the zone mode.
inline constexpr FxControl zone_direction = fx_combo("sliceDir", &ImgParams::zoneDir, zone_directions);
// Each zone control is picked by its `ZoneControl`; band height runs from 4 to 400 px, starting at
// 40.
inline constexpr FxControl zone_band_height = fx_row("zoneSize", &ImgParams::zoneSize, 4, 400, 1, 40, pixels, "zone_size");
// A plain slider without a marker; its label key here is replaced per mode by `zone_ratio_key`.
inline constexpr FxControl zone_ratio = fx_slider("zoneRatio", &ImgParams::zoneRatio, 0, 1, 0.01, 0.5f);
inline constexpr FxControl zone_width = fx_row("zoneWidth", &ImgParams::zoneWidth, 0.02f, 1, 0.01, 0.3f, bare, "zone_width");
// Softness is limited to 0.5, starting at 0.08.
inline constexpr FxControl zone_softness = fx_row("zoneSoft", &ImgParams::zoneSoft, 0, 0.5f, 0.01, 0.08f, bare, "zone_soft");
inline constexpr FxControl zone_centre_x = fx_row("zoneCx", &ImgParams::zoneCx, 0, 1, 0.01, 0.5f, bare, "zone_cx");
inline constexpr FxControl zone_centre_y = fx_row("zoneCy", &ImgParams::zoneCy, 0, 1, 0.01, 0.5f, bare, "zone_cy");
inline constexpr FxControl zone_seed = fx_row("zoneSeed", &ImgParams::zoneSeed, 1, 999, 1, 1, bare, "zone_seed");
inline constexpr FxControl zone_zoom = fx_row("zoneZoom", &ImgParams::zoneZoom, 1, 8, 0.1, 1, factor, "zone_zoom");
inline constexpr FxControl zone_swap = fx_checkbox("zoneInvert", &ImgParams::zoneInvert);

// Both press values start at 0 here, while switching the press on from nothing sets 2 px and 30 %.
inline constexpr FxControl press_misregistration =
    fx_row("misreg", &ImgParams::misreg, 0, 12, 0.5, 0, pixels, "misreg");
inline constexpr FxControl press_grain = fx_row("grain", &ImgParams::grain, 0, 100, 1, 0, percent, "grain");
// The seed row only shows when `press_rows` reports an active value.
inline constexpr FxControl press_seed = fx_row("pressSeed", &ImgParams::pressSeed, 1, 999, 1, 1, bare, "press_seed");

}  // namespace quorvane::panels
