#pragma once
// The preset library's cards, shared by the Presets tab and the toolbar's quick-preset
// pop-up: a card made of a listed preset (`shell::PresetListing` says which presets a
// source shows, in which order) and its thumbnail. Only the cards in view are made in a
// frame.
#include <imgui.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/io/store.h"
#include "app/shell/i18n.h"
#include "app/shell/preset_listing.h"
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

// What the library is asked to list: source, scope filter, search and recent presets.
using shell::LibraryQuery;

// The card of the preset `listed` (a place in `factory` or `user`). Factory cards are
// "full"; a user card is "full" when the preset's scope is "all", else "pat". A factory
// preset whose pattern does not read is a broken built-in list and stops the program
// ("préréglages usine").
LibraryCard library_card(const shell::I18n& texts, std::span<const quorvane_core::presets::FactoryPreset> factory,
                         std::span<const store::UserPreset> user, shell::ListedPreset listed);

// The cards of `query` (`shell::list_presets`), each made as `library_card` makes it.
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

// Cards of a listing with their thumbnails, one per card.
struct CardsInView {
  std::vector<LibraryCard> cards;
  std::vector<std::optional<ImTextureID>> thumbnails;
};
// The cards of `listing` from `first`, `count` of them at most, made for this frame
// with their thumbnails (only these are asked of the thumbnail cache).
CardsInView library_cards_in_view(shell::App& app, const PanelContext& ctx,
                                  std::span<const shell::ListedPreset> listing, std::size_t first,
                                  std::size_t count);

// The user preset the active preset names, as a list of one; empty when there is no
// active preset or it is a factory preset.
std::span<const store::UserPreset> active_user_preset(const shell::App& app);

}  // namespace quorvane::ui
