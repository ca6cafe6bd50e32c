#pragma once
// Parameter animation: the easing curves that shape a clip's progress, and the
// animation targets, the image settings a timeline track can move.
#include <string_view>
#include <vector>

#include "core/params.h"

namespace quorvane_core::params {

// The eased progress of curve `kind` (an easing id, rounded; 3 for ids outside
// 0..7) at t, clamped to 0..1 first: 0 linear, 1 cubic in, 2 cubic out,
// 3 cubic in-out, 4 back out, 5 elastic out, 6 bounce out, 7 six steps.
float ease(float kind, float t);

// The value at eased position `e` between `from` and `to`: from + e x (to - from),
// worked in double and kept finite, so that ends near the float range's (legal in a
// file) and easings that overshoot never give an infinite value.
float ease_between(float from, float to, float e);

// The easing id of an easing name ("linear" ... "steps", exact text); 3 for any other name.
float ease_id(std::string_view name);

// The 44 animation target ids, the JSON keys of the animatable f32 fields of
// ImgParams in snake case ("cellShiftX" is "cell_shift_x").
std::vector<std::string_view> anim_target_ids();

// Stores `value`, unchanged, in the field named by an animation target id;
// any other id does nothing.
void anim_set(ImgParams& img, std::string_view id, float value);

}  // namespace quorvane_core::params
