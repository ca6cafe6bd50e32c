#include "app/ui/preset_library.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstddef>
#include <limits>

#include "app/shell/app.h"
#include "core/fatal.h"
#include "core/params_json.h"
#include "core/unicode.h"

namespace quorvane::ui {
namespace {

using quorvane_core::params::PatParams;

bool listed(std::span<const std::string> recent, std::string_view id) {
  return std::find(recent.begin(), recent.end(), id) != recent.end();
}

// The first position of `id` in `recent`; ids not there sort last.
std::size_t recent_rank(std::span<const std::string> recent, std::string_view id) {
  const auto it = std::find(recent.begin(), recent.end(), id);
  return it == recent.end() ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(it - recent.begin());
}

LibraryCard factory_card(const shell::I18n& texts, const quorvane_core::presets::FactoryPreset& preset) {
  auto pattern = quorvane_core::params::patched(PatParams{}, preset.pat);
  if (!pattern) quorvane_core::fatal("préréglages usine", pattern.error());
  const std::string name_key = "factoryNames." + preset.key;
  return {preset.key, std::string(texts.t(name_key)), "full", std::move(*pattern), false};
}

LibraryCard user_card(const store::UserPreset& preset) {
  return {preset.id, preset.name, preset.scope == "all" ? "full" : "pat", preset.pat, true};
}

}  // namespace

std::vector<LibraryCard> library_cards(const shell::I18n& texts,
                                       std::span<const quorvane_core::presets::FactoryPreset> factory,
                                       std::span<const store::UserPreset> user, const LibraryQuery& query) {
  const bool recent = query.source == "recent";
  const bool factory_source = query.source == "factory" || recent;
  const bool user_source = query.source == "user" || recent;
  const std::string search = quorvane_core::unicode::to_lower(query.search);
  // The filter comes before the card is built, so hidden presets cost nothing.
  const auto keep = [&](std::string_view name, std::string_view scope) {
    if (query.scope != "all" && query.scope != scope) return false;
    return search.empty() || quorvane_core::unicode::to_lower(name).find(search) != std::string::npos;
  };

  std::vector<LibraryCard> cards;
  if (factory_source) {
    for (const auto& preset : factory) {
      if (recent && !listed(query.recent, preset.key)) continue;
      if (!keep(texts.t("factoryNames." + preset.key), "full")) continue;
      cards.push_back(factory_card(texts, preset));
    }
  }
  if (user_source) {
    for (const store::UserPreset& preset : user) {
      if (recent && !listed(query.recent, preset.id)) continue;
      if (!keep(preset.name, preset.scope == "all" ? "full" : "pat")) continue;
      cards.push_back(user_card(preset));
    }
  }
  if (recent) {
    std::stable_sort(cards.begin(), cards.end(), [&](const LibraryCard& a, const LibraryCard& b) {
      return recent_rank(query.recent, a.id) < recent_rank(query.recent, b.id);
    });
  }
  return cards;
}

std::string_view library_tag_key(const LibraryCard& card) { return card.scope == "full" ? "scopeAll" : "scopePat"; }

std::vector<std::optional<ImTextureID>> library_thumbnails(shell::App& app, const PanelContext& ctx,
                                                           std::span<const LibraryCard> cards) {
  std::vector<std::optional<ImTextureID>> thumbs(cards.size());
  bool waiting = false;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const auto ready = app.thumbs.request_ready(cards[i].pattern);
    if (!ready) {
      waiting = waiting || app.thumbs.uploading();
      continue;
    }
    if (ctx.frame->gpu == nullptr) continue;
    ready->fence->wait_gpu();
    thumbs[i] = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(ready->texture.gl_name()));
  }
  if (waiting) ctx.frame->commands.repaint_after(app.now() + std::chrono::milliseconds(30));
  return thumbs;
}

}  // namespace quorvane::ui
