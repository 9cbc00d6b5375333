/*
 * Checks how a byte offset picks one song out of a document (`song_at`) and how `chord_mentions`
 * lists that song's chord uses and chord definitions in document order. `mention_at` finds the
 * mention under an offset, and `definition_of` finds a chord's last definition. The helper
 * flattens each mention into "name@text", adding " def <text>" for a definition, so each
 * expectation pins exact byte ranges.
 */
#include "chordpro/src/chord_uses.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace chordpro {
namespace {

// Gives an empty list when no song holds `at`. Each entry's text is cut from the whole document,
// so the test only passes if mention ranges are document offsets and not song offsets.
std::vector<std::string> names_and_places(std::string_view document, std::size_t at) {
  std::vector<std::string> out;
  const std::optional<SongText> song = song_at(document, at);
  if (!song) return out;
  for (const ChordMention& mention : chord_mentions(document, *song)) {
    // The name is trimmed but the range is not: "[ Am ]" gives "Am@ Am ".
    std::string entry =
        mention.name + "@" +
        std::string(document.substr(mention.range.begin, mention.range.end - mention.range.begin));
    if (mention.definition) {
      entry += " def " +
               std::string(document.substr(mention.definition->begin,
                                           mention.definition->end - mention.definition->begin));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

TEST(ChordUses, MentionsOfTheSongHoldingAByte) {
  // The first song runs up to `{ns}`. The line "[C]bad [D" has an unclosed chord, so neither C nor
  // D shows up as a mention.
  const std::string_view document =
      "{chord: [Am] base-fret 1 frets x 0 2 2 1 0}\n"
      "[ Am ]la [G]lo\n"
      "[C]bad [D\n"  // dropped: its chords are no mentions
      "{define-ukulele: G frets 0 2 3 2}\n"
      "{define}\n"
      "{ns}\n"
      "[E]x\n";
  const std::vector<std::string> first = {"Am@Am def {chord: [Am] base-fret 1 frets x 0 2 2 1 0}",
                                          "Am@ Am ", "G@G",
                                          "G@G def {define-ukulele: G frets 0 2 3 2}"};
  EXPECT_EQ(names_and_places(document, 0), first);
  // An offset on the empty `{define}` line still selects the first song, and that line adds no
  // mention.
  EXPECT_EQ(names_and_places(document, document.find("{define}")), first);
  // An offset inside the `{ns}` line itself gives no mentions.
  EXPECT_EQ(names_and_places(document, document.find("{ns}") + 1), std::vector<std::string>{});
  EXPECT_EQ(names_and_places(document, document.find("[E]")), std::vector<std::string>{"E@E"});
  // The offset one past the last byte still belongs to the last song. Only an offset beyond that
  // has no song, as the next line checks.
  EXPECT_EQ(names_and_places(document, document.size()), std::vector<std::string>{"E@E"});
  EXPECT_FALSE(song_at(document, document.size() + 1));
}

// A definition's name ends at any White_Space character, as the song's reading of the
// definition has it: a form feed, a no-break space.
TEST(ChordUses, DefinitionNamesEndAtWhiteSpace) {
  const std::string_view document =
      "{chord:\f\rAm\xC2\xA0"
      "base-fret 1 frets x 0 2 2 1 0}\n"
      "{define: G\fframes}\n"
      "[Am]x [G]y\n";
  std::vector<std::string> names;
  // The result of `song_at` is dereferenced unchecked; offset 0 always lies in the first song
  // here.
  for (const ChordMention& mention : chord_mentions(document, *song_at(document, 0)))
    names.push_back(mention.name + (mention.definition ? " def" : ""));
  // "Am" ends at the no-break space and "G" at the form feed. The mentions come out in document
  // order, so both definitions precede the two uses.
  EXPECT_EQ(names, (std::vector<std::string>{"Am def", "G def", "Am", "G"}));
}

TEST(ChordUses, MentionAtAndTheLastDefinition) {
  const std::string_view document =
      "{define: A frets 1 1 1 1 1 1}\n[A]x [B]y\n{define: A frets 0 0 0 0 0 0}\n";
  const std::vector<ChordMention> mentions = chord_mentions(document, *song_at(document, 0));
  const std::size_t use = document.find("[A]") + 1;
  // The offset `use` points at the name's first byte. The mention range covers the name and also
  // matches one byte past its end, but not the opening bracket.
  EXPECT_EQ(mention_at(mentions, use - 1), nullptr);  // on the bracket
  ASSERT_NE(mention_at(mentions, use), nullptr);
  EXPECT_EQ(mention_at(mentions, use + 1), mention_at(mentions, use));  // just after the name
  EXPECT_EQ(mention_at(mentions, use)->name, "A");
  const ChordMention* defined = definition_of(mentions, "A");
  ASSERT_NE(defined, nullptr);
  // Two definitions of A exist, and the later one, found by `rfind`, is the one returned.
  EXPECT_EQ(defined->range.begin, document.rfind("A frets"));
  // B is used but never defined, so no definition is found.
  EXPECT_EQ(definition_of(mentions, "B"), nullptr);
}

}  // namespace
}  // namespace chordpro
