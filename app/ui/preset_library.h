#pragma once
// The preset library's listing, shared by the Presets tab and the toolbar's quick-preset
// pop-up: which presets a source shows, in which order, and which pass the scope filter
// and the search. A pure function of the presets, the texts and the query, rebuilt
// every frame the library is shown.
#include <imgui.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/io/store.h"
#include "app/shell/i18n.h"
#include "app/ui/region.h"
#include "core/params.h"
#include "core/presets.h"

namespace quorvane::shell {
class App;
}

namespace quorvane::ui {

// One card of the library.
struct LibraryCard {
  std::string id;     // the factory preset's key or the user preset's id
  std::string name;   // the factory name's text ("factoryNames." + key), or the user's name
  std::string scope;  // "full" (pattern and image) or "pat" (pattern only)
  quorvane_core::params::PatParams pattern;  // for the thumbnail only
  bool is_user = false;
  bool operator==(const LibraryCard&) const = default;
};

// What the library is asked to list.
struct LibraryQuery {
  // The setting "lib_tab": "factory", "user" or "recent"; any other value lists nothing.
  std::string_view source = "factory";
  // The setting "lib_scope": "all" keeps every card, "pat" or "full" only cards of that scope.
  std::string_view scope = "all";
  // The search text as typed; compared in small letters as a plain substring of the name.
  std::string_view search;
  // The setting "recent_presets": keys and ids, most recent first.
  std::span<const std::string> recent;
};

// The cards of `query`: for "factory" the factory presets in list order, for "user" the
// user presets in list order, for "recent" the factory then the user presets whose key
// or id is in `recent`, ordered (stably) by its first position there. Then only the
// cards whose small-letter name contains the small-letter search and whose scope the
// filter keeps. Factory cards are "full"; a user card is "full" when the preset's scope
// is "all", else "pat". A factory preset whose pattern does not read is a broken
// built-in list and stops the program ("préréglages usine").
std::vector<LibraryCard> library_cards(const shell::I18n& texts,
                                       std::span<const quorvane_core::presets::FactoryPreset> factory,
                                       std::span<const store::UserPreset> user, const LibraryQuery& query);

// The text key of a card's scope tag: "scopeAll" for "full", "scopePat" otherwise.
std::string_view library_tag_key(const LibraryCard& card);

// The thumbnails of `cards` for this frame, one per card: a texture once the GPU thread
// has made it and the frame's context shares the engine's textures, else nothing (its
// request stands and the frame asks to be repainted soon). A frame never waits for one.
std::vector<std::optional<ImTextureID>> library_thumbnails(shell::App& app, const PanelContext& ctx,
                                                           std::span<const LibraryCard> cards);

}  // namespace quorvane::ui
