/*
 * Maps easing ids to curve shapes, easing names to ids, and animation target ids to ImgParams
 * fields, all by scanning small constant tables. ease first clamps t, then rounds the id to pick a
 * closed-form curve. ease_between mixes two values at that eased position. anim_set writes through
 * the member pointer that matches the target id, so adding a target means adding one table row.
 */
#include "core/easing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "core/saturate.h"

namespace quorvane_core::params {
namespace {

// The id is a float because ease takes a float kind and rounds it, so ease(ease_id("bounce"), t)
// picks case 6.
struct EaseName {
  std::string_view name;
  float id;
};

constexpr std::array<EaseName, 8> kEaseNames = {{{"linear", 0.0f},
                                                 {"in", 1.0f},
                                                 {"out", 2.0f},
                                                 {"inout", 3.0f},
                                                 {"overshoot", 4.0f},
                                                 {"elastic", 5.0f},
                                                 {"bounce", 6.0f},
                                                 {"steps", 7.0f}}};

// A pointer to a float member of ImgParams, so anim_set can assign any target through one
// expression instead of one branch per field.
struct AnimTarget {
  std::string_view id;
  float ImgParams::*field;
};

// The animatable settings; the ids are the JSON keys in snake case.
constexpr std::array<AnimTarget, 44> kAnimTargets = {{
    {"bright", &ImgParams::bright},
    {"contrast", &ImgParams::contrast},
    {"kaleido_n", &ImgParams::kaleidoN},
    {"geom_angle", &ImgParams::geomAngle},
    {"geom_cx", &ImgParams::geomCx},
    {"geom_cy", &ImgParams::geomCy},
    {"polar_twist", &ImgParams::polarTwist},
    {"polar_zoom", &ImgParams::polarZoom},
    {"flow_amp", &ImgParams::flowAmp},
    {"flow_scale", &ImgParams::flowScale},
    {"flow_seed", &ImgParams::flowSeed},
    {"flow_phase", &ImgParams::flowPhase},
    {"flow_swirl", &ImgParams::flowSwirl},
    {"echo_n", &ImgParams::echoN},
    {"echo_zoom", &ImgParams::echoZoom},
    {"echo_rot", &ImgParams::echoRot},
    {"echo_dx", &ImgParams::echoDx},
    {"echo_dy", &ImgParams::echoDy},
    {"echo_decay", &ImgParams::echoDecay},
    {"cell_shift_x", &ImgParams::cellShiftX},
    {"cell_shift_y", &ImgParams::cellShiftY},
    {"cell_share", &ImgParams::cellShare},
    {"cell_jitter", &ImgParams::cellJitter},
    {"cell_zoom", &ImgParams::cellZoom},
    {"cell_squeeze", &ImgParams::cellSqueeze},
    {"cell_skew", &ImgParams::cellSkew},
    {"cell_seed", &ImgParams::cellSeed},
    {"slice_zoom", &ImgParams::sliceZoom},
    {"slice_amp", &ImgParams::sliceAmp},
    {"slice_size", &ImgParams::sliceSize},
    {"slice_pos", &ImgParams::slicePos},
    {"slice_width", &ImgParams::sliceWidth},
    {"slice_seed", &ImgParams::sliceSeed},
    {"misreg", &ImgParams::misreg},
    {"grain", &ImgParams::grain},
    {"press_seed", &ImgParams::pressSeed},
    {"zone_ratio", &ImgParams::zoneRatio},
    {"zone_soft", &ImgParams::zoneSoft},
    {"zone_seed", &ImgParams::zoneSeed},
    {"zone_size", &ImgParams::zoneSize},
    {"zone_cx", &ImgParams::zoneCx},
    {"zone_cy", &ImgParams::zoneCy},
    {"zone_width", &ImgParams::zoneWidth},
    {"zone_zoom", &ImgParams::zoneZoom},
}};

// Cubic ease-in on the first half, mirrored on the second. Both halves give 0.5 at t = 0.5 (4 x
// 0.125 on one side, 1 - 1/2 on the other), so the curve is continuous.
float cubic_in_out(float t) {
  if (t < 0.5f) return 4.0f * (t * t * t);
  const float p = 2.0f - 2.0f * t;
  return 1.0f - p * p * p / 2.0f;
}

// Four parabolas of equal curvature n. The first reaches 1 at t = 1/d (7.5625 / 2.75² = 1), and
// each later arc peaks lower, at 0.75, 0.9375 and 0.984375 before the end. The last arc returns
// exactly 1 at t = 1, since 0.125 / 2.75 squared times n is 0.015625.
float bounce_out(float t) {
  constexpr float n = 7.5625f;
  constexpr float d = 2.75f;
  if (t < 1.0f / d) return n * (t * t);
  if (t < 2.0f / d) {
    const float s = t - 1.5f / d;
    return n * (s * s) + 0.75f;
  }
  if (t < 2.5f / d) {
    const float s = t - 2.25f / d;
    return n * (s * s) + 0.9375f;
  }
  const float s = t - 2.625f / d;
  return n * (s * s) + 0.984375f;
}

}  // namespace

float ease(float kind, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  switch (sat_cast<int>(std::round(kind))) {
    case 0:
      return t;
    case 1:
      return t * t * t;
    case 2: {
      const float s = 1.0f - t;
      return 1.0f - s * s * s;
    }
    // Gives 0 at t = 0 (1 - 2.70158 + 1.70158) and 1 at t = 1, and rises above 1 in between.
    case 4: {
      const float u = t - 1.0f;
      return 1.0f + 2.70158f * (u * u * u) + 1.70158f * (u * u);
    }
    case 5:
      // The ends are returned as they are because the decaying sine only comes close to 0 and 1
      // there.
      if (t <= 0.0f || t >= 1.0f) return t;
      return std::exp2(-10.0f * t) * std::sin((10.0f * t - 0.75f) * 2.0943952f) + 1.0f;
    case 6:
      return bounce_out(t);
    case 7:
      // floor(6t) would reach 6 at t = 1, so it is capped at 5 to make the last step exactly 1; t
      // = 0.5 gives 3 / 5 = 0.6.
      return std::min(std::floor(6.0f * t), 5.0f) / 5.0f;
    default:
      return cubic_in_out(t);
  }
}

float ease_between(float from, float to, float e) {
  // In float, to - from alone can overflow, for example 3e38 - (-3e38).
  const double a = from;
  return sat_float(a + static_cast<double>(e) * (static_cast<double>(to) - a));
}

// The comparison is exact and case-sensitive, so "Linear" falls through to 3.
float ease_id(std::string_view name) {
  for (const EaseName& e : kEaseNames) {
    if (e.name == name) return e.id;
  }
  return 3.0f;
}

// Ids come out in table order.
std::vector<std::string_view> anim_target_ids() {
  std::vector<std::string_view> ids;
  ids.reserve(kAnimTargets.size());
  for (const AnimTarget& target : kAnimTargets) ids.push_back(target.id);
  return ids;
}

void anim_set(ImgParams& img, std::string_view id, float value) {
  for (const AnimTarget& target : kAnimTargets) {
    if (target.id == id) {
      img.*target.field = value;
      return;
    }
  }
}

}  // namespace quorvane_core::params
