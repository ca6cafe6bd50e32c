/*
 * Checks how library_cards turns factory and user presets into the cards of the library grid under
 * a filter of source, scope, search text and recent ids. A fixture holds an English text table and
 * three user presets whose scopes are "all", "pat" and an unknown string, and its listing helper
 * reduces the cards to their ids so cases compare plain lists. The cases cover each source with
 * each scope, recent order with duplicates and unknown ids, case-insensitive search including
 * accented letters, the fields carried by a card and its tag key, and factory names in French.
 */
#include "app/ui/preset_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/params_json.h"

namespace quorvane::ui {
namespace {

using quorvane_core::presets::builtin_factory_presets;

// Gives every test preset the "ln" pattern mode, which the card test expects to see on a user
// card.
store::UserPreset user(std::string id, std::string name, std::string scope) {
  store::UserPreset p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.scope = std::move(scope);
  p.pat.mode = "ln";
  return p;
}

std::vector<std::string> ids(const std::vector<LibraryCard>& cards) {
  std::vector<std::string> out;
  for (const LibraryCard& c : cards) out.push_back(c.id);
  return out;
}

class Library : public ::testing::Test {
 protected:
  const shell::I18n texts{shell::Lang::En};
  // u1's accented name feeds the accent search case, and u3's unknown scope shows how a scope
  // other than "all" or "pat" is filtered.
  const std::vector<store::UserPreset> users = {user("u1", "Été rouge", "all"), user("u2", "Fine lines", "pat"),
                                                user("u3", "Odd scope", "whatever")};

  std::vector<std::string> listing(std::string_view source, std::string_view scope, std::string_view search,
                                   const std::vector<std::string>& recent = {}) const {
    // The braces fill the filter in the order source, scope, search, recent.
    return ids(library_cards(texts, builtin_factory_presets(), users, {source, scope, search, recent}));
  }
};

TEST_F(Library, SourcesScopesSearchesAndOrder) {
  std::vector<std::string> all_factory;
  for (const auto& p : builtin_factory_presets()) all_factory.push_back(p.key);
  // Keeps the cases that say "twenty" true.
  ASSERT_EQ(all_factory.size(), 20u);
  using Ids = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string_view source, scope, search;
    Ids recent;
    Ids want;
  };
  // Under "full" only user presets of scope "all" stay, while "pat" keeps "pat" and any other
  // scope; factory presets all count as full. In the last case, of u1, u2, u3 and woodcut, scope
  // "pat" keeps u2 and u3, and the search "o" keeps only "Odd scope", since "Fine lines" has no o.
  const Case cases[] = {
      {"factory lists all twenty in list order", "factory", "all", "", {}, all_factory},
      {"factory with filter full is all twenty", "factory", "full", "", {}, all_factory},
      {"factory with filter pat is empty", "factory", "pat", "", {}, {}},
      {"user in list order", "user", "all", "", {}, {"u1", "u2", "u3"}},
      {"user with filter full: saved with their image", "user", "full", "", {}, {"u1"}},
      {"user with filter pat: pattern only, and any other scope", "user", "pat", "", {}, {"u2", "u3"}},
      {"recent by recent position, whatever the list order", "recent", "all", "", {"u2", "mazes"}, {"u2", "mazes"}},
      {"recent keeps the first position of an id", "recent", "all", "", {"stipple", "u1", "stipple"},
       {"stipple", "u1"}},
      {"recent with an empty list", "recent", "all", "", {}, {}},
      {"recent ignores ids of nothing", "recent", "all", "", {"gone", "u3"}, {"u3"}},
      {"an unknown source lists nothing", "recent2", "all", "", {"u1"}, {}},
      {"search in capitals matches small letters", "factory", "all", "RISO · PINK", {}, {"riso_2", "riso_kraft"}},
      {"search with accents matches either case", "user", "all", "éTÉ", {}, {"u1"}},
      {"search matching nothing", "factory", "all", "zzz", {}, {}},
      {"search and scope together", "recent", "pat", "o", {"u1", "u2", "u3", "woodcut"}, {"u3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(listing(c.source, c.scope, c.search, c.recent), c.want);
  }
}

TEST_F(Library, CardsCarryNameScopeAndThumbnailPattern) {
  const std::vector<std::string> recent = {"u2", "mazes", "u1"};
  const auto cards = library_cards(texts, builtin_factory_presets(), users, {"recent", "all", "", recent});
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0].name, "Fine lines");
  EXPECT_EQ(cards[0].scope, "pat");
  EXPECT_TRUE(cards[0].is_user);
  EXPECT_EQ(cards[0].pattern.mode, "ln");
  // A "pat" scope gives "scopePat", while a factory "full" and a user "all" both give "scopeAll".
  EXPECT_EQ(library_tag_key(cards[0]), "scopePat");
  EXPECT_EQ(cards[1].name, "Mazes");
  EXPECT_EQ(cards[1].scope, "full");
  EXPECT_FALSE(cards[1].is_user);
  EXPECT_EQ(library_tag_key(cards[1]), "scopeAll");
  // the default pattern patched with the preset's own
  const auto* mazes = quorvane_core::presets::find_factory(builtin_factory_presets(), "mazes");
  ASSERT_NE(mazes, nullptr);
  // patched returns a result, so ok() is checked before it is dereferenced.
  const auto want = quorvane_core::params::patched(quorvane_core::params::PatParams{}, mazes->pat);
  ASSERT_TRUE(want.ok());
  EXPECT_EQ(cards[1].pattern, *want);
  EXPECT_EQ(library_tag_key(cards[2]), "scopeAll");
}

TEST_F(Library, FactoryNamesFollowTheLanguage) {
  shell::I18n french(shell::Lang::Fr);
  // "labyrinthe" matches the French name "Labyrinthes" and not the English "Mazes", so search runs
  // over the names in the chosen language.
  const auto cards = library_cards(french, builtin_factory_presets(), {}, {"factory", "all", "labyrinthe", {}});
  ASSERT_EQ(ids(cards), std::vector<std::string>{"mazes"});
  EXPECT_EQ(cards[0].name, "Labyrinthes");
}

}  // namespace
}  // namespace quorvane::ui
