#pragma once
// The preset library as the window lists it, shared by the Presets tab and the toolbar's
// quick-preset pop-up: which presets a source shows, in which order, and which pass the
// scope filter and the search, as places in the factory and the user lists. A library
// of tens of thousands of presets is listed once per change of the library or of the
// query and kept (`PresetListing`), and a preset is found by its id through an index
// kept the same way (`UserPresetIndex`): a frame costs what it draws, whatever the
// library holds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/io/store.h"
#include "app/shell/i18n.h"
#include "core/presets.h"

namespace quorvane::shell {

// One preset of a listing: its place in the factory list, or in the user list.
struct ListedPreset {
  bool is_user = false;
  std::size_t index = 0;
  bool operator==(const ListedPreset&) const = default;
};

// What the library is asked to list.
struct LibraryQuery {
  // The setting "lib_tab": "factory", "user" or "recent"; any other value lists nothing.
  std::string_view source = "factory";
  // The setting "lib_scope": "all" keeps every preset, "pat" or "full" only those of that scope.
  std::string_view scope = "all";
  // The search text as typed; compared in small letters as a plain substring of the name.
  std::string_view search;
  // The setting "recent_presets": keys and ids, most recent first.
  std::span<const std::string> recent;
};

// A preset's scope as the library shows it: "full" (pattern and image) for a factory
// preset and for a user preset of scope "all", "pat" (pattern only) for any other.
std::string_view listed_scope(const store::UserPreset& preset);

// The name a factory preset shows: the text of "factoryNames." + key.
std::string_view factory_name(const I18n& texts, const quorvane_core::presets::FactoryPreset& preset);

// The presets of `query`: for "factory" the factory presets in list order, for "user" the
// user presets in list order, for "recent" the factory then the user presets whose key
// or id is in `recent`, ordered (stably) by its first position there. Then only those
// whose small-letter name contains the small-letter search and whose scope the filter
// keeps.
std::vector<ListedPreset> list_presets(const I18n& texts,
                                       std::span<const quorvane_core::presets::FactoryPreset> factory,
                                       std::span<const store::UserPreset> user, const LibraryQuery& query);

// A listing kept until the library or the query changes. Interface thread.
class PresetListing {
 public:
  // `list_presets` of `query`, made again only when the user presets changed (their
  // `version`, as `App::presets_version` counts them, or their count), the language, or
  // the query. The names in small letters are kept until the library or the language
  // changes, so that a new search costs one substring test per preset. The span holds
  // until the next call.
  std::span<const ListedPreset> listing(const I18n& texts,
                                        std::span<const quorvane_core::presets::FactoryPreset> factory,
                                        std::span<const store::UserPreset> user, std::uint64_t version,
                                        const LibraryQuery& query);

 private:
  // What the library was when the names were lowered.
  struct Library {
    std::uint64_t version = 0;
    std::size_t user_count = 0;
    std::size_t factory_count = 0;
    Lang lang = Lang::Fr;
    bool operator==(const Library&) const = default;
  };
  struct Query {
    std::string source;
    std::string scope;
    std::string search;
    std::vector<std::string> recent;
    bool operator==(const Query&) const = default;
  };
  std::optional<Library> library_;
  std::vector<std::string> factory_lower_;
  std::vector<std::string> user_lower_;
  std::optional<Query> query_;
  std::vector<ListedPreset> listed_;
};

// The user presets by id, kept until the list changes. Interface thread.
class UserPresetIndex {
 public:
  // The first user preset of `user` whose id is `id`, or null; the index is made again
  // when `version` or the count of `user` changed since the last call. The pointer
  // holds until `user` changes.
  const store::UserPreset* find(std::span<const store::UserPreset> user, std::uint64_t version,
                                std::string_view id);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::optional<std::pair<std::uint64_t, std::size_t>> made_for_;  // version and count
  std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> first_;
};

}  // namespace quorvane::shell
