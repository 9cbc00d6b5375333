/*
 * Tests the directive-name helpers: a bounded edit distance that counts an adjacent swap as one
 * edit, the suggestion built on it for a misspelled directive, and the lists of canonical names
 * and aliases it searches. Each case table is checked in a loop, so adding a row is enough to
 * cover a new input.
 */
#include "chordpro/src/suggest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "chordpro/src/ast.h"

namespace chordpro {
namespace {

// A swap of neighbours costs one, but a swapped pair is not edited again, so "ca" to "abc" costs 3
// rather than 2.
TEST(Suggest, EditDistanceCountsSwapsAsOneEdit) {
  struct Case {
    std::string_view a;
    std::string_view b;
    std::size_t distance;
  };
  const Case cases[] = {
      {"", "", 0},          {"title", "title", 0},  {"tilte", "title", 1}, {"titel", "title", 1},
      {"ttle", "title", 1}, {"titles", "title", 1}, {"tirle", "title", 1}, {"tlite", "title", 2},
      {"", "abc", 3},       {"abc", "", 3},         {"ca", "abc", 3},      {"kitten", "sitting", 3},
  };
  for (const Case& c : cases) {
    // Running each pair in both orders checks that the distance is symmetric.
    EXPECT_EQ(edit_distance(c.a, c.b, 10), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(edit_distance(c.b, c.a, 10), c.distance) << c.b << " / " << c.a;
  }
  // Beyond the limit, the answer is limit + 1, also when the lengths alone tell.
  EXPECT_EQ(edit_distance("kitten", "sitting", 2), 3u);
  // The lengths differ by 7, more than the limit of 2, so the result is the capped value 3.
  EXPECT_EQ(edit_distance("a", "abcdefgh", 2), 3u);
}

TEST(Suggest, SuggestsTheClosestDirectiveName) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> suggestion;
  };
  // Case is ignored ("TILTE" gives "title"), names already known or shorter than three characters
  // give nothing, and a tie goes to the alphabetically first name.
  const Case cases[] = {
      {"tilte", "title"},
      {"TILTE", "title"},
      {"sbutitle", "subtitle"},
      {"artst", "artist"},
      {"comment_itallic", "comment_italic"},
      {"start_of_chrous", "start_of_chorus"},
      {"textcolur", "textcolour"},
      {"keyy", "key"},
      {"capoo", "capo"},
      {"sox", "sob"},  // one edit from sob, soc, sog, sot, sov: the first alphabetically
      {"nwe_song", "new_song"},
      {"colour", std::nullopt},  // nothing within two edits
      {"x", std::nullopt},
      {"zz", std::nullopt},  // too short to guess
      {"abcd", std::nullopt},
      {"title", std::nullopt},  // known already
      {"soc", std::nullopt},
      {"x_custom_thing", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(suggest_directive(c.name), c.suggestion) << c.name;
}

TEST(Suggest, VocabularyHoldsEveryName) {
  // Changing the directive vocabulary means updating these counts.
  EXPECT_EQ(directive_canonical_names().size(), 85u);
  EXPECT_EQ(directive_aliases().size(), 37u);
  for (const std::string_view name : directive_canonical_names()) {
    // Each canonical name must map back to itself through from_name.
    EXPECT_EQ(DirectiveKind::from_name(name).canonical_name(), name) << name;
  }
  for (const std::string_view alias : directive_aliases()) {
    // Each alias must resolve to a known kind, though not necessarily to a name listed above.
    EXPECT_NE(DirectiveKind::from_name(alias).tag(), DirectiveKind::Tag::Unknown) << alias;
  }
}

}  // namespace
}  // namespace chordpro
