/*
 * Draws the right side panel: a tab bar bound to the right-tab setting, then the Image or the
 * Output cards. The cards edit the active document's state in place and report whether a render
 * setting changed. Those flags are OR-ed into a single Edits record. The export and job cards also
 * return actions, which are collected. `right_panel_frame` then marks the document once per frame
 * and moves the actions onto the application's queue.
 */
#include "app/ui/right_panel.h"

#include <array>
#include <iterator>

#include "app/shell/app.h"
#include "app/ui/controls.h"
#include "app/ui/image_cards.h"
#include "app/ui/inks_card.h"
#include "app/ui/output_cards.h"
#include "app/ui/panels.h"

namespace quorvane::ui {
namespace {

using panels::card;

// Each pair is a setting value and its label's text key; `right_tab` maps only "out" to Output, so
// "img" or any other stored value shows the Image tab.
constexpr panels::Choice tabs[] = {{"img", "image"}, {"out", "outTab"}};

// Image tab: inks and paper, halftone, filters, dot gain. True when a card changed a
// setting the render uses.
bool image_tab(const widgets::Ui& ui, const widgets::ThemePalette& palette, const RightPanelView& view) {
  const shell::I18n& texts = *view.texts;
  quorvane_core::params::ImgParams& img = view.doc->state.img;
  bool changed = false;
  const std::string inks_title = std::string(texts.t("inkColor")) + " & " + std::string(texts.t("paper"));
  // `changed |=` rather than `||` keeps every later card drawing even after an earlier one reports
  // a change.
  card(ui, palette, "inks", inks_title, [&] { changed |= panels::inks_section_ui(ui, palette, {view.texts, &img}); });
  card(ui, palette, "halftone", texts.t("halftone"),
       [&] { changed |= panels::halftone_section_ui(ui, palette, {view.texts, view.doc, view.max_side}); });
  card(ui, palette, "filters", texts.t("filters"),
       [&] { changed |= panels::filters_section_ui(ui, palette, texts, img); });
  card(ui, palette, "dotGain", texts.t("dotGain"),
       [&] { changed |= panels::dot_gain_section_ui(ui, palette, texts, img); });
  return changed;
}

// Output tab: output size, export, then the job cards.
void output_tab(const widgets::Ui& ui, const widgets::ThemePalette& palette, const RightPanelView& view,
                RightPanelResponse& r) {
  const shell::I18n& texts = *view.texts;
  doc::Doc& d = *view.doc;
  bool changed = false;
  card(ui, palette, "output", texts.t("output"), [&] {
    changed |= panels::output_size_section_ui(ui, palette, {view.texts, &d.state.img, panels::source_size(d)});
  });
  card(ui, palette, "export", texts.t("export"), [&] {
    panels::ExportResponse e = panels::export_section_ui(ui, palette, {view.texts, &d.state.img, d.render_ready});
    // A change to the print marks only sets `history_only`; it never asks for a render.
    r.edits.history_only |= e.marks_changed;
    std::move(e.actions.begin(), e.actions.end(), std::back_inserter(r.actions));
  });
  // The job cards frame themselves; inside they get the spacing of every card.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(panels::card_spacing_x, panels::card_spacing_y));
  JobCardsResponse jobs = job_cards_ui(ui, palette, view.jobs);
  ImGui::PopStyleVar();
  changed |= jobs.changed;
  std::move(jobs.actions.begin(), jobs.actions.end(), std::back_inserter(r.actions));
  // The tab's card changes fold into one render flag, marked once by the caller.
  r.edits.render |= changed;
}

}  // namespace

RightTab right_tab(std::string_view setting) { return setting == "out" ? RightTab::Output : RightTab::Image; }

RightPanelResponse right_panel_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette,
                                  const RightPanelView& view) {
  RightPanelResponse r;
  const std::vector<widgets::ComboOption> items = panels::combo_labels(*view.texts, tabs);
  // The tab bar writes the new choice straight into the setting string; the return value only
  // reports that it changed.
  r.tab_changed = panels::side_panel_begin(ui, palette, panels::Side::Right, items, *view.tab);
  if (right_tab(*view.tab) == RightTab::Output) {
    output_tab(ui, palette, view, r);
  } else {
    // On the Image tab every change is a render change; there are no actions to collect.
    r.edits.render |= image_tab(ui, palette, view);
  }
  panels::side_panel_end();
  return r;
}

void right_panel_frame(shell::App& app, const PanelContext& ctx) {
  // The view points into `app`, so the cards and the tab bar edit the active document and the
  // settings directly.
  const RightPanelView view{&app.i18n, &app.settings.right_tab, &app.active_doc(), app.gpu->max_texture_side(),
                            job_cards_view(app)};
  RightPanelResponse r = right_panel_ui(ctx.ui, ctx.palette, view);
  // The tab string is already updated through the pointer; only the dirty flag is left to set.
  if (r.tab_changed) app.settings_dirty = true;
  // Called every frame with the merged flags, so the document is marked at most once per frame,
  // stamped with the current time.
  doc::mark_edits(app.active_doc(), r.edits, app.now());
  std::move(r.actions.begin(), r.actions.end(), std::back_inserter(app.actions));
}

}  // namespace quorvane::ui
