#pragma once
// The Pattern tab of the left panel: the pattern card (generate row, mode, the
// generator's own settings), the dot structure card, the tile card and the preview
// card, over the active document's pattern settings. Most edits wait for the end of
// the tab, where they become one pattern job or tile rebuild once editing pauses; the
// mode, the generate button and the seed ask for the pattern job at once.
#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/doc/doc.h"
#include "app/shell/actions.h"
#include "app/shell/i18n.h"
#include "app/ui/region.h"
#include "core/params.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// The installed threshold tile, as the preview card captions it.
struct InstalledTile {
  std::size_t w = 0;
  std::size_t h = 0;
  std::string_view status;  // forced dots and holes, or the like; empty for most tiles
};

// The document's own tile of mode "cu".
struct UserTileInfo {
  std::string_view name;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

// What the tab shows and edits.
struct PatternView {
  const shell::I18n* texts = nullptr;                 // never null
  quorvane_core::params::PatParams* pat = nullptr;    // edited in place; never null
  std::optional<UserTileInfo> custom_tile;
  std::optional<InstalledTile> main_tile;
  bool has_preview = false;  // a tile preview exists
  // The preview's texture when this GUI context can draw it; null leaves its area empty.
  ImTextureID preview_texture = nullptr;
  std::string_view preview_style;  // "mosaic", anything else shows the ramp
};

// What the cards asked for this frame.
struct PatternResponse {
  // `pattern`: a new pattern once editing pauses; `tile_only`: only a new tile from the
  // kept field; `render`: a new render (interpolation, error diffusion).
  doc::Edits edits;
  bool pattern_now = false;   // the pattern job at the next tick (mode, generate, seed)
  bool dither_stale = false;  // the cached error-diffusion result no longer holds
  std::vector<shell::AppAction> actions;

  // Adds what `other` asked for.
  void merge(PatternResponse&& other);
};

// Draws the tab's cards, in order, each in its section frame: the pattern card, the
// dot structure card (not for modes "bn", "am", "ed"), the tile card (modes "rd", "ln",
// "bc", "sp", "bn") and the preview card.
PatternResponse pattern_tab_ui(const widgets::Ui& ui, const widgets::ThemePalette& palette, const PatternView& view);

// Turns the tab's response into `d`'s flags at `now`: the immediate pattern job first,
// a stale error-diffusion result dropped, then the frame's edits (a pattern edit wins
// over a tile-only one). While `d`'s history is held, no undo entry is scheduled.
void mark_pattern_edits(doc::Doc& d, const PatternResponse& r, doc::Instant now);

// The tab over the active document: draws it, marks the document once and queues what
// the cards asked for.
void pattern_tab_panel(shell::App& app, const PanelContext& ctx);

}  // namespace quorvane::ui
