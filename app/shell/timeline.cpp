#include "app/shell/timeline.h"

#include <algorithm>
#include <cmath>

#include "app/shell/app.h"

namespace quorvane::shell {

float playback_position(std::chrono::nanoseconds elapsed, float duration_s) {
  const double d = std::max(static_cast<double>(duration_s), 0.1);
  const double s = std::max(std::chrono::duration<double>(elapsed).count(), 0.0);
  const double t = s / d;
  return static_cast<float>(t - std::floor(t));
}

float timeline_phase(float pos, bool pingpong, float hold) {
  const float f = pingpong ? 1.0f - std::fabs(2.0f * pos - 1.0f) : pos;
  const float h = std::clamp(hold, 0.0f, 0.8f);
  return std::clamp((f - h / 2.0f) / (1.0f - h), 0.0f, 1.0f);
}

// The animation tracks are not evaluated yet: playback and seeking move the timeline
// position only.
void App::apply_timeline(float) {}

}  // namespace quorvane::shell
