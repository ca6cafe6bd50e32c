/*
 * Checks that a PresetListing kept across frames lists the same presets, in the same order, as
 * list_presets building a listing afresh. The comparison holds whatever changes between calls: the
 * user library, its change counter, the source, scope, search, recent list or language. Each
 * listed entry is either a user preset or a factory preset, and ids turns both kinds into names
 * that can be compared. A second test shows that an unchanged library and an equal query give back
 * the very same stored vector. A third checks that UserPresetIndex finds the first preset of an id
 * and follows edits, whether they come with a counter bump or only a change of size.
 */
#include "app/shell/preset_listing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quorvane::shell {
namespace {

using quorvane_core::presets::builtin_factory_presets;

// Only id, name and scope are set. Scope defaults to "pat", so the presets given "all" are the
// ones the scope filter can tell apart.
store::UserPreset user(std::string id, std::string name, std::string scope = "pat") {
  store::UserPreset p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.scope = std::move(scope);
  return p;
}

// What a listing names, in order: user ids and factory keys.
std::vector<std::string> ids(std::span<const ListedPreset> listed, std::span<const store::UserPreset> users) {
  std::vector<std::string> out;
  for (const ListedPreset& p : listed)
    out.push_back(p.is_user ? users[p.index].id : builtin_factory_presets()[p.index].key);
  return out;
}

// One listing kept across a session's changes, each the next frame's: the library
// saved into, deleted from, imported into, searched, filtered, shown as another source
// or in another language. Each step must list what a listing made afresh lists.
TEST(PresetListing, FollowsEveryChangeOfTheLibraryAndOfTheQuery) {
  const I18n en(Lang::En);
  const I18n fr(Lang::Fr);
  std::vector<store::UserPreset> users = {user("u1", "Dawn"), user("u2", "Dusk", "all")};
  // The library's change counter: each step that edits users bumps it, except the last, which
  // checks that a change of size alone is noticed.
  std::uint64_t version = 0;
  std::string source = "user", scope = "all", search;
  std::vector<std::string> recent;
  const I18n* texts = &en;
  struct Step {
    const char* name;
    std::function<void()> change;
    std::vector<std::string> want;
  };
  const Step steps[] = {
      {"the library as it started", [] {}, {"u1", "u2"}},
      {"a preset saved goes first",
       [&] {
         users.insert(users.begin(), user("u3", "Noon"));
         ++version;
       },
       {"u3", "u1", "u2"}},
      {"one deleted and one saved in the same frame: the count stays",
       [&] {
         // This erases u1 and adds u4, so the size stays three and only the version bump tells the
         // listing that the library changed.
         users.erase(users.begin() + 1);
         users.insert(users.begin(), user("u4", "Dusk red"));
         ++version;
       },
       {"u4", "u3", "u2"}},
      {"a collection imported at the end",
       [&] {
         users.push_back(user("i1", "Imported dusk"));
         users.push_back(user("i2", "Imported noon", "all"));
         ++version;
       },
       {"u4", "u3", "u2", "i1", "i2"}},
      {"a search typed", [&] { search = "DUSK"; }, {"u4", "u2", "i1"}},
      {"one found deleted and one not saved in the same frame: the count and the search stay",
       [&] {
         // Users are u4, u3, u2, i1, i2. Erasing index 2 removes u2, a match of "DUSK", and u5
         // ("Evening") matches nothing, so the library keeps its length and the search its text.
         // The expected u4 and i1 also show that "DUSK" matches "Dusk" without regard to case.
         users.erase(users.begin() + 2);
         users.insert(users.begin(), user("u5", "Evening"));
         ++version;
       },
       {"u4", "i1"}},
      {"the search goes on", [&] { search = "dusk r"; }, {"u4"}},
      {"a search matching nothing", [&] { search = "dusk rz"; }, {}},
      {"the search cleared, the scope filter set", [&] {
         search.clear();
         // With no search, scope "full" leaves only i2, the one preset still carrying scope "all"
         // once u2 is gone.
         scope = "full";
       },
       {"i2"}},
      {"recent presets", [&] {
         scope = "all";
         source = "recent";
         // "mazes" is no user id: the recent source takes it as a factory key, so one listing
         // mixes both kinds in the recent list's order.
         recent = {"i2", "mazes"};
       },
       {"i2", "mazes"}},
      {"the recent list changed, its length kept", [&] { recent = {"u3", "i2"}; }, {"u3", "i2"}},
      {"the factory presets searched in English", [&] {
         source = "factory";
         // With English texts "labyrinthe" matches nothing. The next step changes only the texts
         // pointer and finds "mazes", so a change of language alone must rebuild the listing.
         search = "labyrinthe";
       },
       {}},
      {"the language changed", [&] { texts = &fr; }, {"mazes"}},
      {"the user presets again", [&] {
         source = "user";
         search.clear();
       },
       {"u5", "u4", "u3", "i1", "i2"}},
      {"a preset added by code that did not count the change: the count tells",
       [&] { users.push_back(user("u6", "Late")); },
       {"u5", "u4", "u3", "i1", "i2", "u6"}},
  };
  // One listing lives across all steps, while list_presets is called afresh each time. The two
  // must agree after every change.
  PresetListing listing;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const LibraryQuery query{source, scope, search, recent};
    EXPECT_EQ(ids(listing.listing(*texts, builtin_factory_presets(), users, version, query), users), step.want);
    EXPECT_EQ(ids(list_presets(*texts, builtin_factory_presets(), users, query), users), step.want);
  }
}

// The listing is kept, not made again, while neither the library nor the query changed,
// however its query's texts are held: what a frame costs then does not grow with the
// library.
TEST(PresetListing, IsKeptWhileNothingChanged) {
  const I18n en(Lang::En);
  std::vector<store::UserPreset> users;
  for (int i = 0; i < 1000; ++i) users.push_back(user("u" + std::to_string(i), "Preset " + std::to_string(i)));
  PresetListing listing;
  const std::string search = "preset 1";
  const std::vector<std::string> recent = {"u1"};
  const auto first = listing.listing(en, builtin_factory_presets(), users, 7, {"user", "all", search, recent});
  ASSERT_EQ(first.size(), 111u);  // 1, 10-19, 100-199
  // Copies that are equal to the first query's strings but held elsewhere: the kept listing must
  // compare the query by value, not by where its strings live.
  const std::string same_search = search;
  const std::vector<std::string> same_recent = recent;
  const auto again =
      listing.listing(en, builtin_factory_presets(), users, 7, {"user", "all", same_search, same_recent});
  // An equal data pointer means the stored vector was handed back instead of a new one being
  // built.
  EXPECT_EQ(again.data(), first.data()) << "listed again while nothing changed";
  EXPECT_EQ(again.size(), first.size());
}

TEST(UserPresetIndex, FindsTheFirstOfAnIdAndFollowsTheList) {
  // Two presets share id "a", and find must return the first in list order.
  std::vector<store::UserPreset> users = {user("a", "First a"), user("b", "B"), user("a", "Second a")};
  UserPresetIndex index;
  std::uint64_t version = 0;
  const auto name_of = [&](std::string_view id) -> std::string {
    const store::UserPreset* p = index.find(users, version, id);
    return p != nullptr ? p->name : "none";
  };
  EXPECT_EQ(name_of("a"), "First a");
  EXPECT_EQ(name_of("b"), "B");
  EXPECT_EQ(name_of("c"), "none");
  EXPECT_EQ(name_of(""), "none");

  // After these edits users is b, c, "Second a", and the version bump makes the index rebuild.
  users.erase(users.begin());
  users.insert(users.begin() + 1, user("c", "C"));
  ++version;
  EXPECT_EQ(name_of("a"), "Second a") << "the first deleted, the one after it is found";
  EXPECT_EQ(name_of("c"), "C");
  EXPECT_EQ(name_of("b"), "B");

  users.push_back(user("d", "D"));
  EXPECT_EQ(name_of("d"), "D") << "a preset added is found by the count alone";
}

}  // namespace
}  // namespace quorvane::shell
