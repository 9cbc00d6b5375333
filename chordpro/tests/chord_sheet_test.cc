#include "chordpro/src/chord_sheet.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace chordpro {
namespace {

// A sheet as chord sites write it: bracketed section names, a chord line over each lyrics line,
// a line of chords alone, lyrics shorter than their chords, a blank line between sections.
TEST(ChordSheet, ConvertsASheetAsChordSitesWriteIt) {
  const std::string_view sheet =
      "[Intro]\n"
      "G  D  Em  C\n"
      "\n"
      "[Verse 1]\n"
      "G              D\n"
      "Amazing grace, how sweet the sound\n"
      "Em                C        G\n"
      "That saved a wretch\n"
      "\n"
      "[Chorus]\n"
      "C         G\n"
      "Hallelujah, hallelujah\n";
  const std::string_view expected =
      "{start_of_verse: Intro}\n"
      "[G]   [D]   [Em]    [C]\n"
      "{end_of_verse}\n"
      "\n"
      "{start_of_verse: Verse 1}\n"
      "[G]Amazing grace, [D]how sweet the sound\n"
      "[Em]That saved a wretc[C]h        [G]\n"
      "{end_of_verse}\n"
      "\n"
      "{start_of_chorus}\n"
      "[C]Hallelujah[G], hallelujah\n"
      "{end_of_chorus}\n";
  EXPECT_EQ(chord_sheet_to_chordpro(sheet), expected);
}

TEST(ChordSheet, PutsChordsAtTheirColumns) {
  struct Case {
    std::string_view sheet;
    std::string_view chordpro;
  };
  const Case cases[] = {
      // Several chord lines in a row: all but the last become lines of chords.
      {"G D\nEm C\nlyrics here\n", "[G]  [D]\n[Em]lyr[C]ics here\n"},
      // Past the end of the lyrics, spaces take the chord to its column.
      {"G       D\nHi\n", "[G]Hi      [D]\n"},
      // Tabs count to the next multiple of 8, in the chord line and in the lyrics.
      {"G\tD\nHello world\n", "[G]Hello wo[D]rld\n"},
      {"        G\n\tHello\n", "\t[G]Hello\n"},
      {"   G\n\tHello\n", "\t[G]Hello\n"},
      // Columns count characters, not bytes.
      {"      G\nCaf\xC3\xA9 ol\xC3\xA9\n", "Caf\xC3\xA9 o[G]l\xC3\xA9\n"},
      {"   D\n\xC3\x87"
       "a va tr\xC3\xA8s bien\n",
       "\xC3\x87"
       "a [D]va tr\xC3\xA8s bien\n"},
      // Line ends stay as the text has them.
      {"G\r\nHello\r\nD\r\n", "[G]Hello\r\n[D]\r\n"},
      {"G\nHello", "[G]Hello"},
      // "No chord" marks go in like chords; bar lines stay only on lines of chords.
      {"N.C.     G\nWait for it\n", "[N.C.]Wait for [G]it\n"},
      {"| G | D |\n", "| [G]  | [D]  |\n"},
      {"| G | D |\nla la la la\n", "la[G] la [D]la la\n"},
      // Repeat marks go in as annotations.
      {"G  D   x2\nla la\n", "[G]la [D]la  [*x2]\n"},
      {"| G | D | (2x)\n", "| [G]  | [D]  | [*(2x)]\n"},
      // Lyrics keep their braces and brackets as text.
      {"G\n{Hello} [world\n", "[G]\\{Hello\\} \\[world\n"},
      // A backslash right before a chord would make it text: the chord goes before it.
      {" G\n\\x\n", "[G]\\x\n"},
      // Non-breaking spaces separate chords too.
      {"G\xC2\xA0\xC2\xA0"
       "D\nabcdef\n",
       "[G]abc[D]def\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(chord_sheet_to_chordpro(c.sheet), c.chordpro) << c.sheet;
}

// Lines of lyrics whose words start with note letters must stay lyrics: under a chord line they
// take its chords, and on their own they pass through.
TEST(ChordSheet, LyricsThatLookLikeChordsStayLyrics) {
  const std::string_view lyrics[] = {
      "A day in the life", "Am I wrong",  "Be my baby",   "Chorus",
      "Amazing grace",     "Do it again", "Go",           "Em... well",
      "A boy and a girl",  "Bad Day",     "Ebb and flow", "Dim the lights",
  };
  for (const std::string_view line : lyrics) {
    EXPECT_FALSE(is_chord_line(line)) << line;
    const std::string sheet = "G\n" + std::string(line) + "\n";
    EXPECT_EQ(chord_sheet_to_chordpro(sheet), "[G]" + std::string(line) + "\n") << line;
    EXPECT_EQ(chord_sheet_to_chordpro(std::string(line) + "\n"), std::string(line) + "\n") << line;
  }
  for (const std::string_view line :
       {"A B C", "Am", "  G/B   C  D7sus4  ", "N.C.", "| C | G |", "Cmaj7 F#m7b5 E7#9"}) {
    EXPECT_TRUE(is_chord_line(line)) << line;
  }
  EXPECT_FALSE(is_chord_line(""));
  EXPECT_FALSE(is_chord_line("| |"));
  EXPECT_FALSE(is_chord_line("x2"));  // a repeat mark alone is no chord line
  EXPECT_FALSE(is_chord_line("A x"));
  EXPECT_EQ(chord_sheet_to_chordpro("A B C\nhello\n"), "[A]he[B]ll[C]o\n");
}

TEST(ChordSheet, ReadsSectionHeaders) {
  struct Case {
    std::string_view line;
    std::string_view environment;
    std::string_view label;
  };
  const Case cases[] = {
      {"[Chorus]", "chorus", ""},
      {"  [chorus]  ", "chorus", ""},
      {"[CHORUS]", "chorus", ""},
      {"[Verse]", "verse", ""},
      {"[Verse 2]", "verse", "Verse 2"},
      {"[Verse1]", "verse", "Verse1"},
      {"[Bridge]", "bridge", ""},
      {"[Pre-Chorus]", "verse", "Pre-Chorus"},
      {"[Intro]", "verse", "Intro"},
      {"[Outro]", "verse", "Outro"},
      {"[Solo]", "verse", "Solo"},
      {"[Guitar Solo]", "verse", "Guitar Solo"},
      {"[Chorus x2]", "chorus", "Chorus x2"},
      {"[Refrain]", "chorus", "Refrain"},
  };
  for (const Case& c : cases) {
    const std::optional<SectionHeader> header = read_section_header(c.line);
    ASSERT_TRUE(header) << c.line;
    EXPECT_EQ(header->environment, c.environment) << c.line;
    EXPECT_EQ(header->label, c.label) << c.line;
  }
  for (const std::string_view line : {"[Am]", "[N.C.]", "[*Riff]", "[Hello]", "[C] [G]", "[Chorus",
                                      "[]", "x [Chorus]", "[Chorus] x", "[Verse {2}]", "[Hm]"}) {
    EXPECT_FALSE(read_section_header(line)) << line;
  }
}

TEST(ChordSheet, ClosesSectionsBeforeTheNextAndAtTheEnd) {
  struct Case {
    std::string_view sheet;
    std::string_view chordpro;
  };
  const Case cases[] = {
      // Closed after the last non-blank line, before the blank lines.
      {"[Verse]\nla\n\n\n[Chorus]\nG\nlo",
       "{start_of_verse}\nla\n{end_of_verse}\n\n\n{start_of_chorus}\n[G]lo\n{end_of_chorus}"},
      {"[Chorus]\r\nla\r\n", "{start_of_chorus}\r\nla\r\n{end_of_chorus}\r\n"},
      {"[Chorus]\n", "{start_of_chorus}\n{end_of_chorus}\n"},
      // A ChordPro section directive closes the header's section first; its own end closes it.
      {"[Verse]\nla\n{soc}\nlo\n{eoc}\n",
       "{start_of_verse}\nla\n{end_of_verse}\n{soc}\nlo\n{eoc}\n"},
      {"[Chorus]\nla\n{eoc}\nlo\n", "{start_of_chorus}\nla\n{eoc}\nlo\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(chord_sheet_to_chordpro(c.sheet), c.chordpro) << c.sheet;
}

TEST(ChordSheet, ChordProLinesPassThrough) {
  const std::string_view unchanged[] = {
      "{title: Song}\n{key: G}\n[C]Hello [G]world\n# a comment\nplain lyrics\n",
      "",
      "\n\n",
      // Inside a verbatim environment nothing is converted.
      "{start_of_tab}\nG   D\nHello\n[Chorus]\n{end_of_tab}\n",
      "{sog}\n| G . | D . |\n{eog}\n",
  };
  for (const std::string_view text : unchanged)
    EXPECT_EQ(chord_sheet_to_chordpro(text), text) << text;
  // A chord line over a ChordPro line stays a line of chords; the ChordPro line is kept.
  EXPECT_EQ(chord_sheet_to_chordpro("G D\n[C]Hello\n"), "[G]  [D]\n[C]Hello\n");
  EXPECT_EQ(chord_sheet_to_chordpro("{sot}\nG\n{eot}\nG\nla\n"), "{sot}\nG\n{eot}\n[G]la\n");
}

}  // namespace
}  // namespace chordpro
