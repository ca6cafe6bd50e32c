/*
 * Each mode's control array binds label keys to members of that mode's own parameter struct, while
 * rd_controls and dot_controls bind members of PatParams itself. Rows read as key, member,
 * minimum, maximum, step, default and unit, with the shared `custom` flag last where a row takes
 * it; combos and checkboxes take only key, member and, for combos, an entry table. Entry tables
 * pair the stored value with a label, and the closing constants give the seed and tile limits and
 * the generate row's layout sizes.
 */
#pragma once
// The Pattern tab's controls as data: for each control the key of its label, the field
// it edits, its range, step, default and unit; the entries of its combos and the names
// of its preset chips. One row per control, in the order the cards show them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/ui/controls.h"
#include "core/params.h"

namespace quorvane::panels {

using quorvane_core::params::PatParams;

// Units are shown after a value; kiter is the only unit given its second argument.
inline constexpr Unit px{"px"};
inline constexpr Unit times{"×"};
inline constexpr Unit kiter{"kiter", true};
// Passed as the last argument of the rows that take it.
inline constexpr bool custom = true;

// --- Combo entries and chips --------------------------------------------------------

inline constexpr Choice pattern_modes[] = {
    {"rd", "modeRD"},   {"am", "modeAM"},     {"ln", "modeLines"}, {"bc", "modeRocker"}, {"fl", "modeFlow"},
    {"sp", "modeSpiral"}, {"bn", "modeBlue"}, {"ed", "modeED"},    {"cu", "modeCustom"},
};

// Preset chip names; preset_chip_labels labels each one with the text of its prefix, a dot and the
// name.
inline constexpr std::string_view rd_presets[] = {
    "worms",   "thinworms", "fingerprints", "mazes",   "stripes",   "zebra", "coral", "loops",  "ripples",
    "spots",   "solitons",  "mixed",        "bubbles", "honeycomb", "cells", "turing", "chaos", "amoebas",
};
inline constexpr std::string_view lines_presets[] = {"fine", "wavy", "hatch", "diagonal", "burin", "woodcut"};
inline constexpr std::string_view rocker_presets[] = {"classic", "fine", "coarse", "sparse", "velvet"};
inline constexpr std::string_view spiral_presets[] = {"pinwheels", "whirls", "stars",  "galaxies",
                                                      "rosettes",  "vinyl",  "shells", "turbulence"};

// Entries given false have labels written as display text, such as "Bayer 2×2", rather than as
// camel-case keys like the other entries.
inline constexpr Choice am_shapes[] = {
    {"round", "shRound"},
    {"euclid", "shEuclid"},
    {"ellipse", "shEllipse"},
    {"line", "shLine"},
    {"square", "shSquare"},
    {"diamond", "shDiamond"},
    {"cross", "shCross"},
    {"invround", "shInvRound"},
    {"bayer2", "Bayer 2×2", false},
    {"bayer4", "Bayer 4×4", false},
    {"bayer8", "Bayer 8×8", false},
    {"bayer16", "Bayer 16×16", false},
};

// The stored values are the strings "none", "90", "45" and "135", not numbers.
inline constexpr Choice cross_directions[] = {
    {"none", "crossNone"}, {"90", "90°", false}, {"45", "45°", false}, {"135", "135°", false}};

inline constexpr Choice spiral_directions[] = {{"cw", "cw"}, {"ccw", "ccw"}, {"random", "random"}};

inline constexpr Choice ed_algorithms[] = {
    {"fs", "Floyd-Steinberg", false}, {"atkinson", "Atkinson", false}, {"jjn", "Jarvis-Judice-Ninke", false},
    {"stucki", "Stucki", false},      {"burkes", "Burkes", false},     {"sierra", "Sierra", false},
    {"sierralite", "Sierra lite", false},
};

// The values are the dot areas in pixels as digit strings; count_combo stores them in the unsigned
// dotArea. Only "9" and "12" lie above dot_area_spread.
inline constexpr Choice dot_areas[] = {
    {"1", "1 px", false}, {"4", "4 px (2×2)", false}, {"5", "5 px (+)", false},
    {"9", "9 px (3×3)", false}, {"12", "12 px", false},
};

// The stored value "linear" is labelled with the key "smooth".
inline constexpr Choice interpolations[] = {{"nearest", "nearest"}, {"linear", "smooth"}};

// --- Controls of each mode ----------------------------------------------------------

using quorvane_core::am::AmParams;
using quorvane_core::bluenoise::BlueParams;
using quorvane_core::bluenoise::CustomParams;
using quorvane_core::dither::DitherParams;
using quorvane_core::flow::FlowParams;
using quorvane_core::lines::LinesParams;
using quorvane_core::rocker::RockerParams;
using quorvane_core::spirals::SpiralParams;

inline constexpr Control<PatParams> rd_controls[] = {
    slider("feed", &PatParams::F, 0.01f, 0.08f, 0.0001, no_default, {}, custom),
    slider("kill", &PatParams::K, 0.04f, 0.075f, 0.0001, no_default, {}, custom),
    slider("dv", &PatParams::Dv, 0.2f, 0.7f, 0.01, 0.5f, {}, custom),
    slider("size", &PatParams::size, 0.25f, 2.0f, 0.05, 0.5f, times),
    slider("time", &PatParams::time, 1.0f, 30.0f, 0.5, 8.0f, kiter),
    slider("seedsDensity", &PatParams::seeds, 0.1f, 5.0f, 0.1, 1.0f),
    slider("noise", &PatParams::noise, 0.0f, 1.0f, 0.05, 0.0f),
};

// The shape combo takes its entries from am_shapes, so its stored value is one of that table's
// strings.
inline constexpr Control<AmParams> am_controls[] = {
    combo("amShape", &AmParams::shape, am_shapes),
    slider("amCell", &AmParams::cell, 2.0f, 64.0f, 0.5, 8.0f, px),
    slider("amAspect", &AmParams::aspect, 1.0f, 3.0f, 0.1, 1.6f, times),
};

// Every row of the lines mode passes `custom` and, among the sliders, none has a default.
inline constexpr Control<LinesParams> lines_controls[] = {
    slider("period", &LinesParams::period, 2.0f, 64.0f, 0.5, no_default, px, custom),
    slider("wavAmp", &LinesParams::wavAmp, 0.0f, 20.0f, 0.5, no_default, px, custom),
    slider("wavScale", &LinesParams::wavScale, 8.0f, 200.0f, 1.0, no_default, px, custom),
    slider("irregular", &LinesParams::irregular, 0.0f, 1.0f, 0.05, no_default, {}, custom),
    slider("cross", &LinesParams::cross, 0.0f, 1.0f, 0.05, no_default, {}, custom),
    combo("crossDir", &LinesParams::crossDir, cross_directions, custom),
    slider("crossRatio", &LinesParams::crossRatio, 0.5f, 3.0f, 0.1, no_default, times, custom),
};

// Passes is a float slider stepped by whole numbers from 2 to 64.
inline constexpr Control<RockerParams> rocker_controls[] = {
    slider("bcPasses", &RockerParams::passes, 2.0f, 64.0f, 1.0, no_default, {}, custom),
    slider("bcPitch", &RockerParams::pitch, 2.0f, 16.0f, 0.5, no_default, px, custom),
    slider("bcBite", &RockerParams::bite, 0.5f, 2.0f, 0.05, no_default, times, custom),
    slider("bcWidth", &RockerParams::width, 0.2f, 0.6f, 0.01, no_default, {}, custom),
    slider("bcElong", &RockerParams::elong, 1.0f, 3.0f, 0.1, no_default, times, custom),
    slider("bcJitter", &RockerParams::jitter, 0.0f, 1.0f, 0.05, no_default, {}, custom),
    slider("bcDepth", &RockerParams::depthVar, 0.0f, 1.0f, 0.05, no_default, {}, custom),
};

// No flow row passes `custom`, and each slider has a default; the cross and crossRatio keys repeat
// those of the lines mode but bind FlowParams members.
inline constexpr Control<FlowParams> flow_controls[] = {
    slider("flSep", &FlowParams::sep, 2.0f, 40.0f, 0.5, 6.0f, px),
    slider("flSmooth", &FlowParams::smooth, 1.0f, 40.0f, 0.5, 8.0f, px),
    slider("flBlur", &FlowParams::blur, 0.0f, 8.0f, 0.5, 2.0f, px),
    slider("flCoh", &FlowParams::cohPow, 0.2f, 3.0f, 0.1, 1.0f),
    slider("flMaxLen", &FlowParams::maxLen, 20.0f, 2000.0f, 10.0, 600.0f, px),
    slider("cross", &FlowParams::cross, 0.0f, 1.0f, 0.05, 0.0f),
    slider("crossRatio", &FlowParams::crossRatio, 0.5f, 3.0f, 0.1, 1.0f, times),
};

// Arms steps by whole numbers from 1 to 12; every spiral row passes `custom`.
inline constexpr Control<SpiralParams> spiral_controls[] = {
    slider("arms", &SpiralParams::arms, 1.0f, 12.0f, 1.0, no_default, {}, custom),
    checkbox("armsRandom", &SpiralParams::armsRandom, custom),
    slider("wrap", &SpiralParams::wrap, 0.0f, 50.0f, 0.5, no_default, {}, custom),
    checkbox("wrapRandom", &SpiralParams::wrapRandom, custom),
    combo("direction", &SpiralParams::dir, spiral_directions, custom),
    checkbox("align", &SpiralParams::align, custom),
    slider("spacing", &SpiralParams::spacing, 8.0f, 300.0f, 1.0, no_default, px, custom),
    slider("radius", &SpiralParams::radius, 2.0f, 300.0f, 1.0, no_default, px, custom),
};

// The blue-noise mode has this single slider; its tile sides are limited separately by
// blue_max_side.
inline constexpr Control<BlueParams> blue_controls[] = {
    slider("sigma", &BlueParams::sigma, 1.0f, 2.5f, 0.05, 1.5f),
};

// The algorithm combo stores one of ed_algorithms' strings.
inline constexpr Control<DitherParams> dither_controls[] = {
    combo("edAlgo", &DitherParams::algo, ed_algorithms),
    checkbox("edSerp", &DitherParams::serpentine),
    slider("edStrength", &DitherParams::strength, 0.3f, 1.0f, 0.05, 1.0f),
};

// Its change raises the tile-only edit, per the pattern card.
inline constexpr Control<CustomParams> custom_controls[] = {
    checkbox("equalize", &CustomParams::equalize),
};

// The dot structure card; its area combo keeps the spacing at 4 px or more for areas
// above 8 px.
inline constexpr std::size_t dot_area_row = 2;
// dot_area_row must stay the index of the count_combo row (spacing 0, strength 1, area 2) if rows
// are reordered.
inline constexpr Control<PatParams> dot_controls[] = {
    slider("dotSpacing", &PatParams::dotSpacing, 2.0f, 40.0f, 1.0, 5.0f, px),
    slider("dotStrength", &PatParams::dotStrength, 0.0f, 1.5f, 0.05, 0.5f),
    count_combo("dotArea", &PatParams::dotArea, dot_areas),
    checkbox("seedsOn", &PatParams::seedsOn),
    checkbox("voidsOn", &PatParams::voidsOn),
    checkbox("invertPat", &PatParams::invertPat),
};
// For example, choosing area 9 while the spacing is 3 px moves the spacing to 4 px; area 5 leaves
// it at 3.
inline constexpr std::uint32_t dot_area_spread = 8;      // areas above this need
inline constexpr float dot_spacing_for_spread = 4.0f;   // at least this spacing

// --- The generate row and the tile card ---------------------------------------------

inline constexpr float seed_min = 1.0f;
// Seeds run from 1 to 999999.
inline constexpr float seed_max = 999999.0f;
// The seed field's drag speed.
inline constexpr double seed_speed = 1.0;
inline constexpr float seed_field_width = 70.0f;
inline constexpr float generate_height = 30.0f;
// 70 for the seed field plus two 30 pt buttons makes 130, leaving 18 for three gaps of 6.
inline constexpr float generate_room = 148.0f;  // the seed field, two 30 pt buttons, three gaps

// Tile sides run from 16 to 1024.
inline constexpr float tile_min_side = 16.0f;
inline constexpr float tile_max_side = 1024.0f;
// Switching to "bn" limits both sides to this, so a 512×300 tile becomes 160×160.
inline constexpr float blue_max_side = 160.0f;  // blue-noise tiles are built up to this side
// The tile size fields' drag speed.
inline constexpr double tile_speed = 4.0;

}  // namespace quorvane::panels
