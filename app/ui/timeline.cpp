#include "app/ui/timeline.h"

#include <array>
#include <utility>

namespace quorvane::ui {
namespace {

using Keys = std::pair<std::string_view, std::string_view>;

constexpr std::array<Keys, 8> target_keys{{{"wave", "animWave"},
                                            {"slices", "animSlices"},
                                            {"zone", "animZone"},
                                            {"stagger", "animStaggerOnly"},
                                            {"flow", "animFlow"},
                                            {"rotate", "animRotate"},
                                            {"echo", "animEcho"},
                                            {"none", "animNone"}}};
constexpr std::array<Keys, 8> easing_keys{{{"linear", "easeLinear"},
                                            {"in", "easeIn"},
                                            {"out", "easeOut"},
                                            {"inout", "easeInOut"},
                                            {"overshoot", "easeOvershoot"},
                                            {"elastic", "easeElastic"},
                                            {"bounce", "easeBounce"},
                                            {"steps", "easeSteps"}}};
constexpr std::array<Keys, 3> order_keys{
    {{"center", "orderCenter"}, {"index", "orderIndex"}, {"random", "orderRandom"}}};
constexpr std::array<std::string_view, 17> field_keys{
    "timeline",      "tlDur",         "tlFps",          "tlFrom",   "tlTo",          "tlHold",
    "tlStagger",     "tlExport",      "animPingpong",   "tlTrackSlices", "tlTrackZone", "tlTrackStagger",
    "tlLinked",      "tlTrackFlow",   "tlTrackRotate",  "tlTrackEcho",   "tlHint"};

template <std::size_t N>
std::vector<TimelineEntry> entries(const shell::I18n& i18n, const std::array<Keys, N>& keys) {
  std::vector<TimelineEntry> out;
  out.reserve(N);
  for (const auto& [id, key] : keys) out.push_back({id, i18n.t(key)});
  return out;
}

}  // namespace

TimelineTexts timeline_texts(const shell::I18n& i18n) {
  TimelineTexts t{entries(i18n, target_keys), entries(i18n, easing_keys), entries(i18n, order_keys), {}};
  t.fields.reserve(field_keys.size());
  for (const std::string_view key : field_keys) t.fields.push_back(i18n.t(key));
  return t;
}

TimelineResponse timeline_panel_ui(const shell::ThemePalette&, const TimelineView&) { return {}; }

}  // namespace quorvane::ui
