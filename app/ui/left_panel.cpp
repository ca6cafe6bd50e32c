/*
 * Picks and draws the left panel's tab. The settings' text chooses one of three tabs, and the tab
 * bar's labels come from the active document's image parameters, with the Effects label carrying
 * the count of effects that are on. left_panel_frame opens the side panel, hands the rest of the
 * frame to the chosen tab's drawing function and closes the panel. A tab change only marks the
 * settings for writing; the tabs mark the document themselves.
 */
#include "app/ui/left_panel.h"

#include <algorithm>
#include <span>

#include "app/shell/app.h"
#include "app/ui/effect_stack.h"
#include "app/ui/effects_tab.h"
#include "app/ui/panels.h"
#include "app/ui/pattern_tab.h"
#include "app/ui/presets_tab.h"

namespace quorvane::ui {

LeftTab left_tab(std::string_view setting) {
  if (setting == "fx") return LeftTab::Effects;
  if (setting == "presets") return LeftTab::Presets;
  return LeftTab::Pattern;
}

std::size_t active_effects(const quorvane_core::params::ImgParams& img) {
  std::size_t n = 0;
  using Ids = std::span<const std::string_view>;
  // Both id lists are wrapped as spans of one type, so a single loop counts the warp and the fixed
  // effects alike; effect_on decides for each id.
  for (const Ids ids : {Ids(panels::warp_effects), Ids(panels::fixed_effects)})
    n += static_cast<std::size_t>(std::count_if(ids.begin(), ids.end(), [&](std::string_view id) {
      return panels::effect_on(img, id);
    }));
  return n;
}

std::string effects_tab_label(std::string_view fx_text, std::size_t active) {
  std::string label(fx_text);
  if (active > 0) label += " " + std::to_string(active);
  return label;
}

std::vector<widgets::ComboOption> left_tab_items(const shell::I18n& texts,
                                                 const quorvane_core::params::ImgParams& img) {
  return {{"pat", std::string(texts.t("pattern"))},
          {"fx", effects_tab_label(texts.t("fxTab"), active_effects(img))},
          {"presets", std::string(texts.t("presetsSec"))}};
}

void left_panel_frame(shell::App& app, const PanelContext& ctx) {
  const auto tabs = left_tab_items(app.i18n, app.active_doc().state.img);
  if (panels::side_panel_begin(ctx.ui, ctx.palette, panels::Side::Left, tabs, app.settings.left_tab))
    app.settings_dirty = true;
  // One call per tab: each draws its cards and marks the active document once.
  switch (left_tab(app.settings.left_tab)) {
    case LeftTab::Pattern:
      pattern_tab_panel(app, ctx);
      break;
    case LeftTab::Effects:
      effects_tab_panel(app, ctx);
      break;
    case LeftTab::Presets:
      presets_tab_panel(app, ctx);
      break;
  }
  panels::side_panel_end();
}

}  // namespace quorvane::ui
