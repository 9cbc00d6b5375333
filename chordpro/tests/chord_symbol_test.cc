/*
 * Tests the chord-word recogniser and the predicates that sit beside it. recognize_chord returns
 * an optional ChordSymbol; an empty result means the word is not a chord. is_no_chord_mark,
 * is_chord_annotation and is_bar_word each judge a single word. Each test walks a table of words
 * through one function and streams the word into the failure message, so a failing entry names
 * itself. The accepted and rejected lists together mark the line between chord symbols and the
 * words of lyrics.
 */
#include "chordpro/src/chord_symbol.h"

#include <gtest/gtest.h>

#include <string_view>

namespace chordpro {
namespace {

// Many entries spell one quality in several ways, with and without a slash bass, and every one of
// them must be accepted.
TEST(ChordSymbol, RecognisesChordsAsMusiciansWriteThem) {
  const std::string_view chords[] = {
      "A",
      "Am",
      "Bb",
      "F#",
      "C#m",
      "Ebm",
      "Amin",
      "A-",
      "Cmaj",
      "Cmaj7",
      "CMaj7",
      "CM7",
      "C\xCE\x94",
      "C\xCE\x94"
      "7",
      "Cdim",
      "Cdim7",
      "C\xC2\xB0",
      "C\xC2\xB0"
      "7",
      "Caug",
      "C+",
      "C+7",
      "C\xC3\xB8",
      "C\xC3\xB8"
      "7",
      "Csus",
      "Csus2",
      "Csus4",
      "C7sus4",
      "Cadd9",
      "Cmadd9",
      "C6",
      "C69",
      "C6/9",
      "C7",
      "C9",
      "C11",
      "C13",
      "C5",
      "C2",
      "Cm7b5",
      "F#m7b5",
      "E7#9",
      "C7b9",
      "Cmaj7#11",
      "C7alt",
      "C7(b9)",
      "C7(#9,b13)",
      "C(add9)",
      "Cm(maj7)",
      "CmM7",
      "Cmmaj7",
      "Cmi7",
      "Cma7",
      "C-7",
      "C13#11",
      "C9sus4",
      "C7+5",
      "Cmaj9#11",
      "C6add9",
      "Co7",
      "F#o7",
      "C^",
      "C^7",
      "Bb^9",
      "D/F#",
      "C/E",
      "Am/G",
      "G/B",
      "Csus4/G",
      "F#m7b5/C#",
      "Bb/Ab",
      "C6/9/E",
  };
  for (const std::string_view word : chords) EXPECT_TRUE(recognize_chord(word)) << word;
}

TEST(ChordSymbol, RejectsWordsOfLyrics) {
  // Words that start with a note letter, as lyrics lines hold them; the lenient chord reader
  // takes most of them for chords.
  const std::string_view words[] = {
      "Chorus", "Amazing", "Be",   "Do",     "Go",     "Em...", "Bad",    "Cab",     "Dad",
      "Add",    "Ace",     "Each", "Emma",   "Ami",    "Dim",   "Ebb",    "Bbb",     "Cadd",
      "Glory",  "Edge",    "Baby", "Am,",    "A.",     "Cm.",   "Fm!",    "day",     "am",
      "C/",     "C/e",     "C/E7", "C/Ebb",  "C()",    "C(b9",  "Cb9)",   "C7(b9))", "H7",
      "N.C.",   "",        "C m",  "Gospel", "Bridge", "Coda",  "Dmitri", "Eminem",  "Feel",
      "Grace",  "Co",      "Do",   "Goo",    "Boo7",   "C^b",   "Co9",
  };
  // "N.C." is rejected here even though is_no_chord_mark accepts it, so callers must test no-chord
  // marks apart from chords. A slash bass must be a capital note with at most one accidental and
  // nothing after it, and parentheses must balance.
  for (const std::string_view word : words) EXPECT_FALSE(recognize_chord(word)) << word;
}

TEST(ChordSymbol, GivesRootAccidentalRestAndBass) {
  struct Case {
    std::string_view word;
    Note root;
    std::optional<Accidental> accidental;
    std::string_view rest;
    std::string_view bass;
  };
  // "rest" is the text between the root's accidental and the bass. "C6/9" keeps "6/9" in rest, but
  // in "C6/9/Eb" the text after the last slash becomes the bass "Eb". "F#m7b5/C#" gives root F,
  // accidental Sharp, rest "m7b5" and bass "C#".
  const Case cases[] = {
      {"C", Note::C, std::nullopt, "", ""},
      {"F#m7b5/C#", Note::F, Accidental::Sharp, "m7b5", "C#"},
      {"Bbmaj7", Note::B, Accidental::Flat, "maj7", ""},
      {"C6/9", Note::C, std::nullopt, "6/9", ""},
      {"C6/9/Eb", Note::C, std::nullopt, "6/9", "Eb"},
      {"D/F#", Note::D, std::nullopt, "", "F#"},
      {"Gsus4", Note::G, std::nullopt, "sus4", ""},
  };
  // ASSERT_TRUE ends the whole test on the first word that is not recognised, because the checks
  // that follow dereference chord.
  for (const Case& c : cases) {
    const std::optional<ChordSymbol> chord = recognize_chord(c.word);
    ASSERT_TRUE(chord) << c.word;
    EXPECT_EQ(chord->root, c.root) << c.word;
    EXPECT_EQ(chord->accidental, c.accidental) << c.word;
    EXPECT_EQ(chord->rest, c.rest) << c.word;
    EXPECT_EQ(chord->bass, c.bass) << c.word;
  }
}

TEST(ChordSymbol, NoChordMarksAnnotationsAndBars) {
  // Marks are accepted with or without dots and in either case, but "N.C.C" and "NCC" are
  // rejected, so the whole word must match.
  for (const std::string_view mark : {"N.C.", "NC", "N.C", "n.c.", "nc", "N/C"}) {
    EXPECT_TRUE(is_no_chord_mark(mark)) << mark;
  }
  for (const std::string_view word : {"N.C.C", "No", "N", "C", "NCC", ""}) {
    EXPECT_FALSE(is_no_chord_mark(word)) << word;
  }
  // Only a leading asterisk counts, and a bare "*" is still an annotation.
  EXPECT_TRUE(is_chord_annotation("*Riff"));
  EXPECT_TRUE(is_chord_annotation("*"));
  EXPECT_FALSE(is_chord_annotation("Riff*"));
  EXPECT_FALSE(is_chord_annotation(""));
  for (const std::string_view bar : {"|", "||", "|:", ":|", "/", "//"})
    EXPECT_TRUE(is_bar_word(bar)) << bar;
  for (const std::string_view word : {":", "", "|a", "-", "."})
    EXPECT_FALSE(is_bar_word(word)) << word;
}

// A very long word of degrees is decided quickly and is not a chord.
TEST(ChordSymbol, LongWordsAreNotChords) {
  EXPECT_FALSE(recognize_chord("C" + std::string(10000, '7')));
  // Digits that look valid run up to the final 'x', so the word can be rejected only at its last
  // character.
  EXPECT_FALSE(recognize_chord("C69696969696969696969696969696969696969696969x"));
}

}  // namespace
}  // namespace chordpro
