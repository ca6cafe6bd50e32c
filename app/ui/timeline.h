#pragma once
// The timeline panel along the bottom of the central area: the animation of the active
// document (built-in target, easing, length, frame rate, range, hold, stagger, order,
// ping-pong and the keyframe tracks), a plot of the animated values with a playhead
// that seeks, playback and the animation export. It keeps no state between frames.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell/actions.h"
#include "app/shell/i18n.h"
#include "app/ui/layout.h"
#include "app/ui/region.h"
#include "app/ui/widgets/values.h"
#include "core/params.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// The labels of the timeline, in this order in `TimelineTexts::fields`.
enum class TimelineText : std::size_t {
  Timeline, Dur, Fps, From, To, Hold, Stagger, ExportMp4, Pingpong, TrackSlices, TrackZone, TrackStagger,
  Linked, TrackFlow, TrackRotate, TrackEcho, Hint,
};

// The texts of the timeline, looked up once per frame: the option lists as (value,
// label) entries and the labels.
struct TimelineTexts {
  std::vector<widgets::ComboOption> targets;  // animation targets
  std::vector<widgets::ComboOption> easings;
  std::vector<widgets::ComboOption> orders;  // stagger orders
  std::vector<std::string_view> fields;      // indexed by TimelineText

  std::string_view operator[](TimelineText t) const { return fields[static_cast<std::size_t>(t)]; }
};

// The timeline texts in `i18n`'s language (the label views live as long as `i18n`).
TimelineTexts timeline_texts(const shell::I18n& i18n);

// What the panel shows and edits.
struct TimelineView {
  const TimelineTexts* texts = nullptr;
  bool open = true;        // the settings' timeline flag
  bool playing = false;
  bool exporting = false;  // an animation export runs
  std::uint32_t done = 0;  // its progress
  std::uint32_t total = 0;
  float pos = 0.0f;         // timeline position in [0, 1]
  float duration_s = 0.1f;  // the animation's duration, at least 0.1 s
  quorvane_core::params::BatchParams* batch = nullptr;  // edited in place
  std::span<const float> values;  // the built-in target's value at i / 160, i = 0..160
  std::span<const float> eased;   // the eased shaped position at the same instants
};

// What the user asked of the panel this frame.
struct TimelineResponse {
  bool toggle = false;         // open or close the panel
  std::optional<float> seek;   // a new position in [0, 1]
  std::vector<shell::AppAction> actions;
};

// --- The plot's arithmetic ----------------------------------------------------------

// Height of the transport row, of the fields and options rows, of a built-in plot row,
// of a keyframe row and of the ruler; the label column left of the plot.
inline constexpr float transport_height = 38.0f;
inline constexpr float fields_height = 32.0f;
inline constexpr float plot_row_height = 34.0f;
inline constexpr float track_row_height = 44.0f;
inline constexpr float ruler_height = 18.0f;
inline constexpr float label_column = 190.0f;
// The plot's top below the panel's: the transport, fields and options rows and 4 points.
inline constexpr float plot_offset = transport_height + 2.0f * fields_height + 4.0f;
inline constexpr std::size_t shown_tracks = 5;

// One built-in row of the plot: its label, whether it plots the eased curve (else the
// value curve), and whether it is drawn as linked to the row above.
struct PlotRow {
  TimelineText label;
  bool eased = false;
  bool linked = false;
  bool operator==(const PlotRow&) const = default;
};

// The built-in rows of target `target`: one row for "slices", "zone", "flow", "rotate",
// "echo", one eased row for "stagger", none for "none", the slices row and the linked
// zone row for "wave" and any other text.
std::vector<PlotRow> plot_rows(std::string_view target);

// The height of the plot's sensing area above the keyframe rows: 18 + 34 x max(rows, 1),
// or with target "none" 18 when there are tracks and 52 otherwise.
float plot_height(std::string_view target, std::size_t tracks);

// The points of a curve of samples in the rectangle left..right x top..top + h, scaled
// between `min` and `max`: point i = (left + (right - left) i / (n - 1),
// top + h - 5 - (h - 10) f_i) with f_i = (v_i - min) / max(max - min, 0.001) limited to
// 0..1 (NaN gives 0), worked in double so that no span overflows. One sample sits at left.
std::vector<ImVec2> timeline_plot_points(std::span<const float> samples, float left, float right, float top, float h,
                                         float min, float max);

// The scale of a curve: min(its minimum, 0) and max(its maximum, 1).
std::pair<float, float> curve_scale(std::span<const float> samples);

// The seek position of a pointer at `pointer_x` on a plot from `left`, `width` wide:
// clamp((pointer_x - left) / width, 0, 1); nothing left of the plot.
std::optional<float> seek_position(float pointer_x, float left, float width);

// --- The panel ----------------------------------------------------------------------

// Draws the panel into the current region (its content area, from the cursor).
TimelineResponse timeline_panel_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                   const TimelineView& view);

// The application's timeline in a region at `r`: the panel of the active document's
// animation with its two curves; a toggle opens or closes it (settings dirty), a seek
// outside an export job stops playback and writes the animated settings at the new
// position.
void timeline_region(shell::App& app, const PanelContext& ctx, const Rect& r);

}  // namespace quorvane::ui
