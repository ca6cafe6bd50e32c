#pragma once
// The frame tick's timing and the small rules it is made of. `App::tick` itself is
// declared with the application object.
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/doc/doc.h"
#include "app/io/store.h"
#include "app/shell/i18n.h"
#include "core/params.h"

namespace quorvane::shell {

// A pattern job starts this long after the last pattern edit.
inline constexpr std::chrono::milliseconds pattern_delay{160};
// Error diffusion renders this long after the last change, looking again this often.
inline constexpr std::chrono::milliseconds dither_delay{120};
inline constexpr std::chrono::milliseconds dither_poll{60};
// A settled change enters the history this long after the last change.
inline constexpr std::chrono::milliseconds history_delay{400};
// "settings.json" is written at most this often.
inline constexpr std::chrono::milliseconds settings_interval{500};
// Frames come this often while work is pending, and while a toast shows.
inline constexpr std::chrono::milliseconds busy_poll{50};
inline constexpr std::chrono::milliseconds toast_poll{200};

// While a render runs, frames come this often, so that its picture shows soon after it.
inline constexpr std::chrono::milliseconds render_poll{20};

// The header's busy text for document `d`: the pattern job's progress while
// reaction-diffusion grows, else the pending job's label, "computing" while a flow or
// plate job runs, else "rendering" while `rendering`; none when nothing runs.
std::optional<std::string> busy_text_of(const doc::Doc& d, const I18n& i18n, bool rendering = false);

// Whether the preset `key` still describes `state`: a user preset of that id when
// one exists (its pattern, and its image settings when it has them, are equal), else
// the factory preset of that key applied to `state` gives the same pattern. An
// unknown key matches nothing.
bool preset_matches(std::string_view key, const quorvane_core::params::State& state,
                    std::span<const store::UserPreset> user_presets);

}  // namespace quorvane::shell
