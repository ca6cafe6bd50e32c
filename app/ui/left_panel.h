#pragma once
// The left side panel: the Pattern, Effects and Presets tabs. The panel draws its
// frame, the tab bar (whose Effects tab counts the effects that are on) and a scroll
// area, then the cards of the chosen tab; each tab turns what its cards asked for into
// the document's flags once, after its last card.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/i18n.h"
#include "app/ui/region.h"
#include "app/ui/widgets/values.h"
#include "core/params.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

enum class LeftTab : std::uint8_t { Pattern, Effects, Presets };

// The tab the settings' `left_tab` text chooses: exactly "fx" the Effects tab, exactly
// "presets" the Presets tab, anything else the Pattern tab.
LeftTab left_tab(std::string_view setting);

// How many effects of `img` are on (0 to 9): mirror and polar modes other than "off"
// (compared exactly), the flowing noise, echoes, slit-scan, cells, slices, a zone mode
// other than "off", and the press simulation when it has misregistration or grain.
std::size_t active_effects(const quorvane_core::params::ImgParams& img);

// The Effects tab's label: `fx_text` alone without active effects, else the text, a
// space and the count.
std::string effects_tab_label(std::string_view fx_text, std::size_t active);

// The tab bar's items, in order: "pat" Pattern, "fx" Effects (with the count of
// `img`'s active effects), "presets" Presets.
std::vector<widgets::ComboOption> left_tab_items(const shell::I18n& texts,
                                                 const quorvane_core::params::ImgParams& img);

// Draws the panel into the current region, which has no fill or margin of its own: the
// frame, the tab bar bound to the settings' `left_tab` (a change marks the settings for
// writing) and the chosen tab of the active document.
void left_panel_frame(shell::App& app, const PanelContext& ctx);

}  // namespace quorvane::ui
