/*
 * Builds `LibraryCard` values from listed presets and collects their thumbnails from the app's
 * thumbnail cache. `library_cards_in_view` clamps the requested range to the listing, makes those
 * cards, then asks `library_thumbnails` for one optional texture per card. A thumbnail that is not
 * ready leaves an empty slot. While the cache reports uploads, a repaint is scheduled 30 ms ahead
 * so the grid fills in as thumbnails arrive.
 */
#include "app/ui/preset_library.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstddef>

#include "app/shell/app.h"
#include "core/fatal.h"
#include "core/params_json.h"

namespace quorvane::ui {

using quorvane_core::params::PatParams;

LibraryCard library_card(const shell::I18n& texts, std::span<const quorvane_core::presets::FactoryPreset> factory,
                         std::span<const store::UserPreset> user, shell::ListedPreset listed) {
  if (listed.is_user) {
    const store::UserPreset& preset = user[listed.index];
    // A user card's scope comes from `listed_scope`, and its pattern is copied from the stored
    // preset.
    return {preset.id, preset.name, std::string(shell::listed_scope(preset)), preset.pat, true};
  }
  const quorvane_core::presets::FactoryPreset& preset = factory[listed.index];
  // The factory pattern is patched onto default `PatParams`; if the patch fails, `fatal` is
  // called.
  auto pattern = quorvane_core::params::patched(PatParams{}, preset.pat);
  if (!pattern) quorvane_core::fatal("préréglages usine", pattern.error());
  return {preset.key, std::string(shell::factory_name(texts, preset)), "full", std::move(*pattern), false};
}

std::vector<LibraryCard> library_cards(const shell::I18n& texts,
                                       std::span<const quorvane_core::presets::FactoryPreset> factory,
                                       std::span<const store::UserPreset> user, const LibraryQuery& query) {
  std::vector<LibraryCard> cards;
  for (const shell::ListedPreset& listed : shell::list_presets(texts, factory, user, query))
    cards.push_back(library_card(texts, factory, user, listed));
  return cards;
}

// Any scope other than "full" gets the pattern-only tag.
std::string_view library_tag_key(const LibraryCard& card) { return card.scope == "full" ? "scopeAll" : "scopePat"; }

std::vector<std::optional<ImTextureID>> library_thumbnails(shell::App& app, const PanelContext& ctx,
                                                           std::span<const LibraryCard> cards) {
  std::vector<std::optional<ImTextureID>> thumbs(cards.size());
  bool waiting = false;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    // Each card's pattern is asked of the cache. A repaint is requested only when some card is not
    // ready and the cache reports that it is uploading.
    const auto ready = app.thumbs.request_ready(cards[i].pattern);
    if (!ready) {
      waiting = waiting || app.thumbs.uploading();
      continue;
    }
    // Without a GPU for this frame, even ready thumbnails stay empty, and no repaint is asked for
    // them.
    if (ctx.frame->gpu == nullptr) continue;
    // The fence is waited on before the texture's GL name is handed to ImGui, so drawing comes
    // after the GPU thread's work on it. The name is widened through `uintptr_t` to fit
    // `ImTextureID`.
    ready->fence->wait_gpu();
    thumbs[i] = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(ready->texture.gl_name()));
  }
  if (waiting) ctx.frame->commands.repaint_after(app.now() + std::chrono::milliseconds(30));
  return thumbs;
}

CardsInView library_cards_in_view(shell::App& app, const PanelContext& ctx,
                                  std::span<const shell::ListedPreset> listing, std::size_t first,
                                  std::size_t count) {
  const auto& factory = quorvane_core::presets::builtin_factory_presets();
  CardsInView out;
  // Both ends are clamped to the listing. With 5 presets, `first` 4 and `count` 4 give the range 4
  // to 5; a `first` of 9 gives the empty range 5 to 5.
  const std::size_t begin = std::min(first, listing.size());
  const std::size_t end = begin + std::min(count, listing.size() - begin);
  for (std::size_t i = begin; i < end; ++i)
    out.cards.push_back(library_card(app.i18n, factory, app.user_presets, listing[i]));
  out.thumbnails = library_thumbnails(app, ctx, out.cards);
  return out;
}

std::span<const store::UserPreset> active_user_preset(const shell::App& app) {
  // Without an active preset the span is empty; otherwise the lookup by id decides what it holds.
  if (!app.active_preset) return {};
  return app.user_preset_with_id(*app.active_preset);
}

}  // namespace quorvane::ui
