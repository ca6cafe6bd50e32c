#include "app/ui/timeline.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/shell/app.h"
#include "app/shell/timeline.h"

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

TimelineResponse timeline_panel_ui(const widgets::Ui&, const widgets::ThemePalette&, const TimelineView&) {
  return {};
}

void timeline_region(shell::App& app, const PanelContext& ctx, const Rect& r) {
  doc::Doc& d = app.active_doc();
  const TimelineTexts texts = timeline_texts(app.i18n);
  const bool exporting = app.job_total != 0 && app.anim_frames != 0;
  const TimelineView view{&texts,          app.settings.timeline,
                          app.play_start.has_value(), exporting,
                          app.job_done,    app.job_total,
                          app.timeline_pos, std::max(d.state.batch.animDur, 0.1f),
                          &d.state.batch};
  TimelineResponse response;
  region("timeline", r, {ctx.palette.im(shell::panel), ctx.palette.im(shell::edge)}, 0,
         [&] { response = timeline_panel_ui(ctx.ui, ctx.palette, view); });
  if (response.toggle) {
    app.settings.timeline = !app.settings.timeline;
    app.settings_dirty = true;
  }
  if (response.seek && app.job_total == 0) {
    app.play_start.reset();
    app.timeline_pos = std::clamp(*response.seek, 0.0f, 1.0f);
    const auto& b = app.active_doc().state.batch;
    app.apply_timeline(shell::timeline_phase(app.timeline_pos, b.animPingpong, b.animHold));
  }
  app.actions.insert(app.actions.end(), std::make_move_iterator(response.actions.begin()),
                     std::make_move_iterator(response.actions.end()));
}

}  // namespace quorvane::ui
