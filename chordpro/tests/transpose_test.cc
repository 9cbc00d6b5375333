#include "chordpro/src/transpose.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace chordpro {
namespace {

struct Case {
  std::string_view before;
  int semitones;
  std::string_view after;
};

void expect_cases(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    EXPECT_EQ(transpose_document(c->before, c->semitones), c->after)
        << "transposing by " << c->semitones << ":\n"
        << c->before;
  }
}

TEST(Transpose, WithKeySpellsAsTheNewKey) {
  const Case cases[] = {
      {"{key: G}\n[G]Hello [D/F#]world [Em7]\n", 1, "{key: Ab}\n[Ab]Hello [Eb/G]world [Fm7]\n"},
      {"{key: G}\n[G]Hello [D/F#]world [Em7]\n", -1, "{key: F#}\n[F#]Hello [C#/F]world [D#m7]\n"},
      {"{key: F}\n[F] [Bb] [C7] [Dm]\n", 2, "{key: G}\n[G] [C] [D7] [Em]\n"},
      {"{key: F}\n[F] [Bb] [C7] [Dm]\n", 1, "{key: F#}\n[F#] [B] [C#7] [D#m]\n"},
      {"{key: D}\n[D] [F#m] [Bm] [A]\n", 1, "{key: Eb}\n[Eb] [Gm] [Cm] [Bb]\n"},
      {"{key: D}\n[D] [F#m] [Bm] [A]\n", -2, "{key: C}\n[C] [Em] [Am] [G]\n"},
      // Relative minors: Dm is a flat key, Em a sharp one; minor keys are named as usual.
      {"{key: Em}\n[Em] [C] [D]\n", -2, "{key: Dm}\n[Dm] [Bb] [C]\n"},
      {"{key: Am}\n[Am] [G]\n", 1, "{key: Bbm}\n[Bbm] [Ab]\n"},
      // A chord written against its key is spelled as the new key does.
      {"{key: G}\n[Bb] [A#]\n", 5, "{key: C}\n[D#] [D#]\n"},
      {"{key: C}\n[D#] [Eb]\n", 1, "{key: Db}\n[E] [E]\n"},
      {"{key: C}\n[C#] [Db]\n", 5, "{key: F}\n[Gb] [Gb]\n"},
      {"{key: Am}\n[Am] [G]\n", 4, "{key: C#m}\n[C#m] [B]\n"},
      {"{key: A minor}\n[Am]\n", 1, "{key: Bb minor}\n[Bbm]\n"},
      // Other ways to write a key.
      {"{key G}\n[G]\n", 1, "{key Ab}\n[Ab]\n"},
      {"{meta: key G}\n[G]\n", 1, "{meta: key Ab}\n[Ab]\n"},
      {"{KEY:  Eb }\n[Eb]\n", 2, "{KEY:  F }\n[F]\n"},
      // Chords before the key follow it; after a key change, the new key.
      {"[C]\n{key: C}\n[C]\n{key: F}\n[C]\n", 1, "[Db]\n{key: Db}\n[Db]\n{key: F#}\n[C#]\n"},
      // Slash chords, extensions and qualities as written.
      {"{key: C}\n[Cmaj7/E] [F#m7b5] [G7(b9)] [Csus4/G] [C6/9]\n", 3,
       "{key: Eb}\n[Ebmaj7/G] [Am7b5] [Bb7(b9)] [Ebsus4/Bb] [Eb6/9]\n"},
  };
  expect_cases(std::begin(cases), std::end(cases));
}

TEST(Transpose, WithoutKeyKeepsAccidentalsAndTakesTheMajorityForNaturals) {
  const Case cases[] = {
      {"[C#] [Bb] [E]\n", 1, "[D] [B] [F]\n"},
      {"[C] [Bb] [Eb]\n", 1, "[Db] [B] [E]\n"},  // two flats: naturals on black keys take flats
      {"[C] [F#] [G]\n", 1, "[C#] [G] [G#]\n"},
      {"[C] [G] [D]\n", 1, "[C#] [G#] [D#]\n"},  // no accidentals: sharps
      {"[C] [F#] [Bb]\n", 1, "[C#] [G] [B]\n"},  // tied: sharps
      {"[Bb]\n", 1, "[B]\n"},
      {"[B]\n", -1, "[A#]\n"},  // so "[Bb]" up and down gives "[A#]"
      {"[D/F#] [Bb/D]\n", 2, "[E/G#] [C/E]\n"},
      // An unreadable key leaves the chords to their own spelling.
      {"{key: unknown}\n[Bb] [C]\n", 1, "{key: unknown}\n[B] [Db]\n"},
  };
  expect_cases(std::begin(cases), std::end(cases));
}

TEST(Transpose, DefinitionsMoveWithTheirUses) {
  const Case cases[] = {
      {"{define: Bb base-fret 1 frets x 1 3 3 3 1}\n[Bb]x\n", 2,
       "{define: C base-fret 1 frets x 1 3 3 3 1}\n[C]x\n"},
      {"{define: [Bb] display=B-flat}\n[Bb]x\n", 1, "{define: [B] display=B-flat}\n[B]x\n"},
      {"{chord: Bb}\n{chord: F#m7 frets 2 4 2 2 2 2}\n", 1,
       "{chord: B}\n{chord: Gm7 frets 2 4 2 2 2 2}\n"},
  };
  expect_cases(std::begin(cases), std::end(cases));
}

TEST(Transpose, TextThatIsNotAChordStays) {
  // Each of these documents comes back byte for byte.
  const std::string_view unchanged[] = {
      "# [C] a comment\n",
      "{c: play [C] here}\n{comment_italic: C}\n",
      "{title: C}\n{subtitle: [G] in brackets}\n",
      "{start_of_tab}\n[C] x\n{key: C}\n{end_of_tab}\n",
      "{sog}\n| [C] . | G |\n{eog}\n",
      "[N.C.] [*Riff] [am] [H7] [ C] [] [C/e]\n",
      "[Cbb] [C#b5]\n",  // read two ways: left alone
      "\\[C\\] escaped\n",
      "Hello [C]world [G\n",  // the parser drops this line
      "[C{] x\n",
      "lyrics without chords: C D E\n",
      "{key: }\n{key}\n",
      "[Chorus]la [Bridge] [Amazing]grace [Bass] [Ebbs]\n",  // words the lenient reader takes for
                                                             // chords
  };
  for (const std::string_view text : unchanged) {
    EXPECT_EQ(transpose_document(text, 1), text) << text;
    EXPECT_TRUE(transpose_edits(text, 0, text.size(), 5).empty()) << text;
  }
  // Around the chords, everything stays: line ends, spacing, escapes inside the name.
  EXPECT_EQ(transpose_document("[C]a\r\n  [G]  b\r\n[C\\]x]\n", 2),
            "[D]a\r\n  [A]  b\r\n[D\\]x]\n");
  // Chords that only the lenient reader knows still move, when they hold no word.
  EXPECT_EQ(transpose_document("[C7+]a [C*]b [Em...]c [Fmi]d\n", 2),
            "[D7+]a [D*]b [F#m...]c [Gmi]d\n");
  // Whether a name holds a word does not depend on its root: "Dbno4" comes back as "Cno4".
  EXPECT_EQ(transpose_document("[Bb]a [Cno4]b\n", 1), "[B]a [Dbno4]b\n");
  EXPECT_EQ(transpose_document("[B]a [Dbno4]b\n", -1), "[Bb]a [Cno4]b\n");
  // After the tab ends, chords move again.
  EXPECT_EQ(transpose_document("{sot}\n[C]\n{eot}\n[C]\n", 2), "{sot}\n[C]\n{eot}\n[D]\n");
  // Text after a directive on its line is a lyrics line of its own.
  EXPECT_EQ(transpose_document("{title: x} [C]y\n", 2), "{title: x} [D]y\n");
}

TEST(Transpose, EachSongHasItsOwnKey) {
  const Case cases[] = {
      {"{key: C}\n[C]\n{ns}\n{key: F}\n[C]\n", 1, "{key: Db}\n[Db]\n{ns}\n{key: F#}\n[C#]\n"},
      // The second song has no key: its naturals follow its own majority.
      {"{key: F}\n[C]\n{new_song}\n[C] [F#]\n", 1, "{key: F#}\n[C#]\n{new_song}\n[C#] [G]\n"},
      {"[Bb] [Eb]\r\n{ns}\r\n[C]\r\n", 1, "[B] [E]\r\n{ns}\r\n[C#]\r\n"},
  };
  expect_cases(std::begin(cases), std::end(cases));
}

TEST(Transpose, SemitonesAreTakenModuloTwelve) {
  const std::string_view text = "{key: E}\n[E] [B7]\n";
  EXPECT_EQ(transpose_document(text, 13), transpose_document(text, 1));
  EXPECT_EQ(transpose_document(text, -1), transpose_document(text, 11));
  EXPECT_EQ(transpose_document(text, 12), text);
  EXPECT_EQ(transpose_document(text, 0), text);
}

TEST(Transpose, EditsCoverOnlyTheSelection) {
  const std::string text = "{key: C}\n[C]one [G]two\n[Am]three\n";
  const std::size_t second = text.find("[Am]");
  const std::vector<TextReplacement> edits = transpose_edits(text, second, text.size(), 2);
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0], (TextReplacement{second + 1, second + 3, "Bm"}));
  // The selection's key is the song's key, moved, even when the key line is outside it.
  EXPECT_EQ(apply_replacements(text, transpose_edits(text, second, text.size(), 1)),
            "{key: C}\n[C]one [G]two\n[Bbm]three\n");
  // A chord that lies only partly inside the selection stays; so do out-of-range selections.
  EXPECT_TRUE(transpose_edits(text, second + 2, text.size(), 2).empty());
  EXPECT_TRUE(transpose_edits(text, text.size(), text.size() + 10, 2).empty());
  EXPECT_TRUE(transpose_edits(text, 20, 10, 2).empty());
  // Edits are in order and do not overlap.
  const std::vector<TextReplacement> all = transpose_edits(text, 0, std::string::npos, 2);
  ASSERT_EQ(all.size(), 4u);
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LE(all[i - 1].end, all[i].begin);
}

}  // namespace
}  // namespace chordpro
