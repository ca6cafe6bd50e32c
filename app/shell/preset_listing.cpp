/*
 * Filters and orders the factory and user preset lists by a query, giving places in those lists,
 * and keeps the results between frames. `list_lowered` does the work over names already in small
 * letters. `list_presets` lowers every name on each call. `PresetListing` lowers the names once
 * per library and language, and lists again only when the query changes. `UserPresetIndex` maps
 * each id to its first place in the user list. Both caches hand out views into their own storage,
 * so a result holds only until the next call.
 */
#include "app/shell/preset_listing.h"

#include <algorithm>
#include <limits>

#include "core/unicode.h"

namespace quorvane::shell {
namespace {

using quorvane_core::presets::FactoryPreset;

bool listed(std::span<const std::string> recent, std::string_view id) {
  return std::find(recent.begin(), recent.end(), id) != recent.end();
}

// The first position of `id` in `recent`; ids not there sort last.
std::size_t recent_rank(std::span<const std::string> recent, std::string_view id) {
  const auto it = std::find(recent.begin(), recent.end(), id);
  // Example: with recent ["b","a"], "b" ranks 0, "a" ranks 1, and an id that is absent ranks the
  // largest `size_t`.
  return it == recent.end() ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(it - recent.begin());
}

// `list_presets` over names already in small letters (`factory_lower`, `user_lower`:
// one per preset, in list order).
std::vector<ListedPreset> list_lowered(std::span<const FactoryPreset> factory, std::span<const store::UserPreset> user,
                                       std::span<const std::string> factory_lower,
                                       std::span<const std::string> user_lower, const LibraryQuery& query) {
  // For "recent", both lists are walked, and a preset stays only if its key or id appears in
  // `recent`. Any other source sets neither flag and gives an empty listing.
  const bool recent = query.source == "recent";
  const bool factory_source = query.source == "factory" || recent;
  const bool user_source = query.source == "user" || recent;
  const std::string search = quorvane_core::unicode::to_lower(query.search);
  // A factory preset is always tested as scope "full". An empty search keeps every name the scope
  // filter passes.
  const auto keep = [&](const std::string& lower_name, std::string_view scope) {
    if (query.scope != "all" && query.scope != scope) return false;
    return search.empty() || lower_name.find(search) != std::string::npos;
  };

  std::vector<ListedPreset> out;
  if (factory_source) {
    for (std::size_t i = 0; i < factory.size(); ++i) {
      if (recent && !listed(query.recent, factory[i].key)) continue;
      if (keep(factory_lower[i], "full")) out.push_back({false, i});
    }
  }
  if (user_source) {
    for (std::size_t i = 0; i < user.size(); ++i) {
      if (recent && !listed(query.recent, user[i].id)) continue;
      if (keep(user_lower[i], listed_scope(user[i]))) out.push_back({true, i});
    }
  }
  if (recent) {
    const auto id = [&](const ListedPreset& p) -> std::string_view {
      return p.is_user ? std::string_view(user[p.index].id) : std::string_view(factory[p.index].key);
    };
    // The sort is stable, so a factory key and a user id of equal rank keep factory before user.
    // Example: recent ["b","a"] with factory keys a, b collects a, b, then sorts them to b, a.
    std::stable_sort(out.begin(), out.end(), [&](const ListedPreset& a, const ListedPreset& b) {
      return recent_rank(query.recent, id(a)) < recent_rank(query.recent, id(b));
    });
  }
  return out;
}

std::vector<std::string> lowered_factory_names(const I18n& texts, std::span<const FactoryPreset> factory) {
  std::vector<std::string> out;
  out.reserve(factory.size());
  for (const FactoryPreset& p : factory) out.push_back(quorvane_core::unicode::to_lower(factory_name(texts, p)));
  return out;
}

std::vector<std::string> lowered_user_names(std::span<const store::UserPreset> user) {
  std::vector<std::string> out;
  out.reserve(user.size());
  for (const store::UserPreset& p : user) out.push_back(quorvane_core::unicode::to_lower(p.name));
  return out;
}

}  // namespace

std::string_view listed_scope(const store::UserPreset& preset) { return preset.scope == "all" ? "full" : "pat"; }

std::string_view factory_name(const I18n& texts, const FactoryPreset& preset) {
  return texts.t("factoryNames." + preset.key);
}

std::vector<ListedPreset> list_presets(const I18n& texts, std::span<const FactoryPreset> factory,
                                       std::span<const store::UserPreset> user, const LibraryQuery& query) {
  return list_lowered(factory, user, lowered_factory_names(texts, factory), lowered_user_names(user), query);
}

std::span<const ListedPreset> PresetListing::listing(const I18n& texts, std::span<const FactoryPreset> factory,
                                                     std::span<const store::UserPreset> user, std::uint64_t version,
                                                     const LibraryQuery& query) {
  // The factory count and the language are part of the key, because the lowered factory names come
  // from the translated texts.
  const Library library{version, user.size(), factory.size(), texts.lang};
  if (library_ != library) {
    // Nothing of the old library stays, should memory run out on the way.
    library_.reset();
    query_.reset();
    factory_lower_ = lowered_factory_names(texts, factory);
    user_lower_ = lowered_user_names(user);
    library_ = library;
  }
  // `recent` is compared element by element and by length, so reordering the recent presets lists
  // again.
  const bool same_query = query_ && query_->source == query.source && query_->scope == query.scope &&
                          query_->search == query.search &&
                          std::equal(query_->recent.begin(), query_->recent.end(), query.recent.begin(),
                                     query.recent.end());
  if (!same_query) {
    // This is cleared before listing, as the library was: if listing throws, the next call does
    // not take the old `listed_` for this query.
    query_.reset();
    listed_ = list_lowered(factory, user, factory_lower_, user_lower_, query);
    // The query is stored as owned strings, because the caller's views need not outlive this call.
    query_ = Query{std::string(query.source), std::string(query.scope), std::string(query.search),
                   std::vector<std::string>(query.recent.begin(), query.recent.end())};
  }
  // The span views `listed_`, which the next call that misses replaces.
  return listed_;
}

const store::UserPreset* UserPresetIndex::find(std::span<const store::UserPreset> user, std::uint64_t version,
                                               std::string_view id) {
  const std::pair<std::uint64_t, std::size_t> library{version, user.size()};
  // The index is keyed by version and count only, and reset before the rebuild, so a throw partway
  // leaves it marked as not made.
  if (made_for_ != library) {
    made_for_.reset();
    first_.clear();
    first_.reserve(user.size());
    // `try_emplace` leaves an existing entry alone, so among duplicate ids the lowest index wins.
    for (std::size_t i = 0; i < user.size(); ++i) first_.try_emplace(user[i].id, i);
    made_for_ = library;
  }
  // The transparent hash with `std::equal_to<>` lets a `string_view` be looked up without building
  // a `std::string`.
  const auto it = first_.find(id);
  if (it == first_.end()) return nullptr;
  return &user[it->second];
}

}  // namespace quorvane::shell
