#pragma once
// What the preset, collection and reset actions make of a document's parameters, as
// functions of plain values, and the executor of their family, which applies them to
// the active document and keeps the application's preset list, toasts and dialogs.
#include <string>
#include <string_view>

#include "app/io/store.h"
#include "app/shell/actions.h"
#include "core/params.h"

namespace quorvane::shell {

class App;
struct WindowCommands;

using quorvane_core::params::ImgParams;
using quorvane_core::params::State;

// Carries out one action of the family on `app`, on the interface thread.
void execute(App& app, WindowCommands& commands, const PresetActions& action);

// `current` with the preset's pattern, keeping the document's seed, and, unless
// `pattern_only` or the preset holds no image settings (scope "pat"), the preset's
// image settings, keeping the document's `scale` and `maxMpx`. Batch settings stay.
State apply_user_preset(const State& current, const store::UserPreset& preset, bool pattern_only);

// A preset of the current settings: `name` trimmed of white space at both ends (an
// empty name is kept), scope "all" with a copy of the image settings when `scope_all`,
// else "pat" without them.
store::UserPreset make_user_preset(std::string id, std::string_view name, bool scope_all, const State& current,
                                   std::string created);

// `preset` holding the current pattern and, for scope "all" exactly, the current image
// settings; its name, scope, date and any other image settings stay.
void update_user_preset(store::UserPreset& preset, const State& current);

// `current` with the default pattern, keeping its seed.
State reset_pattern(const State& current);
// `current` with the default image settings, keeping `scale` and `maxMpx`.
State reset_image(const State& current);
// The nine tone filters back to neutral: bright, contrast, sharpen, shadows and
// highlights 0, gamma 1, sharpR 1.5, invert and curveOn off. Cleaning, rounding,
// automatic tone and the curve's points stay.
void reset_filters(ImgParams& img);

}  // namespace quorvane::shell
