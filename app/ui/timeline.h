#pragma once
// The timeline panel along the bottom of the central area: the animation tracks of the
// active document, playback and the animation export.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/shell/actions.h"
#include "app/shell/i18n.h"
#include "app/ui/layout.h"
#include "app/ui/region.h"
#include "core/params.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// An entry of a timeline list: its identifier and its text in the current language.
struct TimelineEntry {
  std::string_view id;
  std::string_view label;
  bool operator==(const TimelineEntry&) const = default;
};

// The texts of the timeline, looked up once per frame.
struct TimelineTexts {
  std::vector<TimelineEntry> targets;  // animation targets
  std::vector<TimelineEntry> easings;
  std::vector<TimelineEntry> orders;   // stagger orders
  std::vector<std::string_view> fields;  // field labels
};

// The timeline texts in `i18n`'s language (the views live as long as `i18n`).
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
};

// What the user asked of the panel this frame.
struct TimelineResponse {
  bool toggle = false;         // open or close the panel
  std::optional<float> seek;   // a new position
  std::vector<shell::AppAction> actions;
};

// Draws the panel into the current region.
TimelineResponse timeline_panel_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                   const TimelineView& view);

// The application's timeline in a region at `r`: the panel of the active document's
// animation; a toggle opens or closes it (settings dirty), a seek outside an export job
// stops playback and writes the animated settings at the new position.
void timeline_region(shell::App& app, const PanelContext& ctx, const Rect& r);

}  // namespace quorvane::ui
