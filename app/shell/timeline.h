#pragma once
// The timeline: how a position along the animation cycle becomes parameter values.
// A document animates one built-in target (`animTarget`) and any number of keyframe
// tracks; playback, seeking and the animation export all evaluate a position the same
// way: the position is shaped (ping-pong, hold), eased, and written into the image
// settings. Everything here is plain arithmetic over the document's settings; the
// application writes the result into the active document (`App::apply_timeline`).
#include <chrono>
#include <cstdint>
#include <vector>

#include "app/doc/doc.h"
#include "core/params.h"

namespace quorvane::shell {

using quorvane_core::params::BatchParams;
using quorvane_core::params::ImgParams;

// Samples of the timeline's plot curves: positions i / n for i in 0..=n.
inline constexpr std::uint32_t plot_samples = 160;

// The position in [0, 1) reached `elapsed` after playback started, for an animation of
// `duration_s` seconds (at least 0.1 s counts); a negative elapsed time counts as 0.
// Seconds and their ratio are 32-bit floats.
float playback_position(std::chrono::nanoseconds elapsed, float duration_s);

// The shaped position of timeline position `x`: its fractional part u = x - trunc(x),
// mirrored to 1 - |2u - 1| with ping-pong, then held at 0 for the first and at 1 for
// the last half of `hold` (limited to 0..0.8) of the cycle, linear in between; the
// result is limited to 0..1.
float shape(float x, bool pingpong, float hold);
// The same with the document's ping-pong and hold.
float shape(float x, const BatchParams& batch);

// The built-in target's value at position `x`: animFrom + ease(shape(x)) x (animTo -
// animFrom) with the document's easing, never infinite (`ease_between`).
float anim_track_value(const BatchParams& batch, float x);

// Writes the values of one instant into `img`: the built-in target gets the value `v`
// ("wave": slicePos and zoneRatio, "slices", "zone", "rotate": geomAngle = 360 v,
// "flow", "echo": echoRot = 20 v; others nothing), then each track, in order, the
// value from + ease(p) x (to - from) for the shaped position `p` (a key naming no
// animated setting changes nothing; values are not clamped, except to the float range,
// so that every value written stays finite). Returns the stagger
// phase: `p` when `animStagger` > 0 or the target is "stagger", else 1 (at rest).
float apply_animation(ImgParams& img, const BatchParams& batch, float v, float p);

// The built-in target's value at positions i / n for every i of first..=last, in order.
std::vector<float> anim_sample_frames(const BatchParams& batch, std::uint32_t n, std::uint32_t first,
                                      std::uint32_t last);

// The eased shaped position, ease(kind, shape(i / n)), for every i of first..=last.
std::vector<float> anim_frame_curve(float kind, const BatchParams& batch, std::uint32_t n, std::uint32_t first,
                                    std::uint32_t last);

// Writes the instant (value `v`, shaped position `p`) into `d`: its image settings
// and stagger phase, then a new render at `now` but no undo entry (playback, seeking
// and the animation export move settings the user did not edit).
void apply_timeline(doc::Doc& d, float v, float p, doc::Instant now);

}  // namespace quorvane::shell
