/*
 * Evaluates the animation timeline. Elapsed time becomes a cycle position, which is shaped and
 * eased and then written into a document's image settings. playback_position gives the raw
 * position, and shape plus the easing give the built-in target's value. apply_animation writes the
 * target and the tracks, and apply_timeline wraps that in a history hold before marking the
 * document changed.
 */
#include "app/shell/timeline.h"

#include <algorithm>
#include <cmath>

#include "app/shell/app.h"
#include "core/easing.h"
#include "core/saturate.h"

namespace quorvane::shell {

using quorvane_core::sat_float;
using quorvane_core::params::ease;
using quorvane_core::params::ease_between;
using quorvane_core::params::ease_id;

float playback_position(std::chrono::nanoseconds elapsed, float duration_s) {
  // With 2.5 s elapsed and a duration of 2 s, x is 1.25 and the position is 0.25; a duration of 0
  // counts as 0.1 s.
  const float d = std::max(duration_s, 0.1f);
  const float t = std::max(std::chrono::duration<float>(elapsed).count(), 0.0f);
  const float x = t / d;
  return x - std::floor(x);
}

float shape(float x, bool pingpong, float hold) {
  float u = x - std::trunc(x);
  // The ping-pong fold turns u = 0.25 and u = 0.75 both into 0.5, and u = 0.5 into 1.
  if (pingpong) u = 1.0f - std::fabs(2.0f * u - 1.0f);
  const float h = std::clamp(hold, 0.0f, 0.8f);
  // With hold 0.2, u = 0.1 gives 0, u = 0.5 gives (0.5 - 0.1) / 0.8 = 0.5, and u = 0.95 gives
  // 1.0625, clamped to 1.
  return std::clamp((u - h / 2.0f) / (1.0f - h), 0.0f, 1.0f);
}

float shape(float x, const BatchParams& batch) { return shape(x, batch.animPingpong, batch.animHold); }

float anim_track_value(const BatchParams& batch, float x) {
  return ease_between(batch.animFrom, batch.animTo, ease(ease_id(batch.animEase), shape(x, batch)));
}

float apply_animation(ImgParams& img, const BatchParams& batch, float v, float p) {
  const std::string& target = batch.animTarget;
  const float phase = batch.animStagger > 0.0f || target == "stagger" ? p : 1.0f;
  // Tracks ease `p` directly, with no further shaping, using the document's easing.
  const float e = ease(ease_id(batch.animEase), p);
  if (target == "wave") {
    img.slicePos = v;
    img.zoneRatio = v;
  } else if (target == "slices") {
    img.slicePos = v;
  } else if (target == "zone") {
    img.zoneRatio = v;
  } else if (target == "rotate") {
    img.geomAngle = sat_float(360.0 * v);
  } else if (target == "flow") {
    img.flowPhase = v;
  } else if (target == "echo") {
    img.echoRot = sat_float(20.0 * v);
  }
  // Tracks are written after the built-in target, so a track naming the same setting overrides it.
  for (const quorvane_core::params::AnimTrack& track : batch.animTracks)
    quorvane_core::params::anim_set(img, track.key, ease_between(track.from, track.to, e));
  return phase;
}

std::vector<float> anim_sample_frames(const BatchParams& batch, std::uint32_t n, std::uint32_t first,
                                      std::uint32_t last) {
  std::vector<float> out;
  if (first > last) return out;
  // The counter is 64-bit, so `i <= last` still ends the loop when `last` is the largest 32-bit
  // value.
  out.reserve(std::size_t{last} - first + 1);
  for (std::uint64_t i = first; i <= last; ++i)
    out.push_back(anim_track_value(batch, static_cast<float>(i) / static_cast<float>(n)));
  return out;
}

std::vector<float> anim_frame_curve(float kind, const BatchParams& batch, std::uint32_t n, std::uint32_t first,
                                    std::uint32_t last) {
  std::vector<float> out;
  if (first > last) return out;
  out.reserve(std::size_t{last} - first + 1);
  for (std::uint64_t i = first; i <= last; ++i)
    out.push_back(ease(kind, shape(static_cast<float>(i) / static_cast<float>(n), batch)));
  return out;
}

void apply_timeline(doc::Doc& d, float v, float p, doc::Instant now) {
  // The hold stays in force until the function returns, covering both the writes and mark_changed.
  const doc::HistoryHold hold(d);
  d.anim_progress = apply_animation(d.state.img, d.state.batch, v, p);
  d.mark_changed(now);
}

float App::anim_track_value(float x) const { return shell::anim_track_value(active_doc().state.batch, x); }

void App::apply_timeline(float v, float p) { shell::apply_timeline(active_doc(), v, p, now()); }

}  // namespace quorvane::shell
