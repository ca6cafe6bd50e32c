/*
 * Draws the Pattern tab's cards over a view built from the active document and the app's tile
 * preview, then turns what the cards asked for into document flags and queued app actions.
 * pattern_tab_panel runs three steps in a fixed order: pattern_view copies what the cards show,
 * pattern_tab_ui draws each card and folds its response into one with merge, and
 * mark_pattern_edits applies the flags before the actions are moved into the app's queue. The view
 * holds a pointer to the document's pattern settings, so the cards edit them in place while they
 * draw.
 */
#include "app/ui/pattern_tab.h"

#include <chrono>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "app/shell/app.h"
#include "app/ui/panels.h"
#include "app/ui/pattern_cards.h"

namespace quorvane::ui {

// Each flag is OR-ed in, so a request raised by any earlier card is never cleared by a later one;
// actions are appended after the ones already held, moved out of `other`.
void PatternResponse::merge(PatternResponse&& other) {
  edits.pattern |= other.edits.pattern;
  edits.tile_only |= other.edits.tile_only;
  edits.render |= other.edits.render;
  edits.history_only |= other.edits.history_only;
  pattern_now |= other.pattern_now;
  dither_stale |= other.dither_stale;
  actions.insert(actions.end(), std::make_move_iterator(other.actions.begin()),
                 std::make_move_iterator(other.actions.end()));
}

PatternResponse pattern_tab_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const PatternView& view) {
  PatternResponse out;
  // Wraps panels::card so that each card body's response is merged into `out`; an empty title key
  // gives an empty title rather than a text lookup.
  const auto card = [&](std::string_view id, std::string_view title_key, auto&& body) {
    panels::card(ui, palette, id, title_key.empty() ? std::string_view() : view.texts->t(title_key),
                 [&] { out.merge(body(ui, palette, view)); });
  };
  // The pattern card is drawn without a title.
  card("pattern", "", panels::pattern_section_ui);
  // The mode may have changed in the pattern card: the cards below follow the new one.
  if (panels::shows_dot_structure(view.pat->mode)) card("dots", "dotStructure", panels::dot_structure_ui);
  if (panels::shows_tile_card(view.pat->mode)) card("tile", "tile", panels::tile_section_ui);
  card("preview", "preview", panels::pattern_preview_tools_ui);
  return out;
}

void mark_pattern_edits(doc::Doc& d, const PatternResponse& r, doc::Instant now) {
  if (r.pattern_now) d.render_now(now);
  if (r.dither_stale) d.ed_key.reset();
  doc::mark_edits(d, r.edits, now);
}

namespace {

// The view is built before any card draws, so the tile captions and preview state shown this frame
// are those at its start.
PatternView pattern_view(shell::App& app, const PanelContext& ctx) {
  doc::Doc& d = app.active_doc();
  PatternView v;
  v.texts = &app.i18n;
  v.pat = &d.state.pat;
  if (d.custom_tile) v.custom_tile = UserTileInfo{d.custom_tile->name, d.custom_tile->w, d.custom_tile->h};
  if (d.main_tile && d.main_tile->tile) {
    const quorvane_core::Tile& t = *d.main_tile->tile;
    v.main_tile = InstalledTile{t.w, t.h, d.main_tile->status};
  }
  engine::thumbs::TilePreview& preview = app.tile_preview;
  v.has_preview = preview.tex.has_value();
  // The texture is the engine's; a GUI context that does not share its objects cannot
  // draw it (the window's does, once the GPU thread has written it).
  if (ctx.frame->gpu != nullptr) {
    // The texture's GL name is widened to uintptr_t before the cast, since ImTextureID is a
    // pointer-sized handle.
    if (const std::optional<gpu::GpuTexture> tex = engine::thumbs::drawable_preview(preview))
      v.preview_texture = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(tex->gl_name()));
    // the newest preview shows on the first frame after its upload
    if (preview.uploaded.valid()) ctx.frame->commands.repaint_after(app.now() + std::chrono::milliseconds(30));
  }
  v.preview_style = preview.kind;
  return v;
}

}  // namespace

void pattern_tab_panel(shell::App& app, const PanelContext& ctx) {
  // The flags are marked on the same active document the view was taken from, with the app's
  // current time.
  PatternResponse r = pattern_tab_ui(ctx.ui, ctx.palette, pattern_view(app, ctx));
  mark_pattern_edits(app.active_doc(), r, app.now());
  app.actions.insert(app.actions.end(), std::make_move_iterator(r.actions.begin()),
                     std::make_move_iterator(r.actions.end()));
}

}  // namespace quorvane::ui
