#pragma once
// Timeline playback: where the timeline stands while it plays, and the animation
// phase a position gives.
#include <chrono>

namespace quorvane::shell {

// The position in [0, 1) reached `elapsed` after playback started, for an animation of
// `duration_s` seconds (at least 0.1 s counts); a negative elapsed time counts as 0.
float playback_position(std::chrono::nanoseconds elapsed, float duration_s);

// The animation phase at timeline position `pos`: mirrored to 1 - |2 pos - 1| with
// ping-pong, then held at 0 for the first and at 1 for the last half of `hold`
// (limited to 0..0.8) of the period, and eased linearly in between.
float timeline_phase(float pos, bool pingpong, float hold);

}  // namespace quorvane::shell
