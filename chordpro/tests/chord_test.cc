/*
 * Tests parse_chord, which splits a chord name into a ChordDetail holding a root note, an optional
 * accidental, a ChordQuality, optional extension text and an optional bass with its own
 * accidental. canonical_text rebuilds a name from those fields, and the per-part text methods give
 * each piece on its own. The tables fix which spellings collapse into a quality and which stay in
 * the extension word for word. The helpers note_from_char and non_empty_string are tested at the
 * end.
 */
#include "chordpro/src/chord.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace chordpro {
namespace {

using Q = ChordQuality;
// NONE is an empty optional, used to say the name has no accidental.
constexpr std::optional<Accidental> NONE;
constexpr std::optional<Accidental> SHARP = Accidental::Sharp;
constexpr std::optional<Accidental> FLAT = Accidental::Flat;

// One row of expectations for name. A std::nullopt extension or bass asserts that the field is
// absent.
struct ChordCase {
  std::string_view name;
  Note root;
  std::optional<Accidental> accidental;
  ChordQuality quality;
  std::optional<std::string> extension;
  std::optional<std::pair<Note, std::optional<Accidental>>> bass;
  std::string_view canonical;
};

TEST(Chord, ParsesRootQualityExtensionBass) {
  using B = std::pair<Note, std::optional<Accidental>>;
  // "Cmin7" reads "min" as Minor and keeps "7", so its canonical form is "Cm7". In "Cbb" the first
  // b is the accidental and the second becomes extension "b". "Cmaj7" and "C-7" stay Major, with
  // "maj7" and "-7" kept as extension. "C m" keeps " m", leading space included.
  const ChordCase cases[] = {
      {"C", Note::C, NONE, Q::Major, std::nullopt, std::nullopt, "C"},
      {"Am", Note::A, NONE, Q::Minor, std::nullopt, std::nullopt, "Am"},
      {"Amin", Note::A, NONE, Q::Minor, std::nullopt, std::nullopt, "Am"},
      {"Bb", Note::B, FLAT, Q::Major, std::nullopt, std::nullopt, "Bb"},
      {"Bbm7", Note::B, FLAT, Q::Minor, "7", std::nullopt, "Bbm7"},
      {"Cb", Note::C, FLAT, Q::Major, std::nullopt, std::nullopt, "Cb"},
      {"E#", Note::E, SHARP, Q::Major, std::nullopt, std::nullopt, "E#"},
      {"Cbb", Note::C, FLAT, Q::Major, "b", std::nullopt, "Cbb"},
      {"C/E", Note::C, NONE, Q::Major, std::nullopt, B{Note::E, NONE}, "C/E"},
      {"C/Eb", Note::C, NONE, Q::Major, std::nullopt, B{Note::E, FLAT}, "C/Eb"},
      {"D/F#", Note::D, NONE, Q::Major, std::nullopt, B{Note::F, SHARP}, "D/F#"},
      {"Csus4/G", Note::C, NONE, Q::Major, "sus4", B{Note::G, NONE}, "Csus4/G"},
      {"F#m7b5/C#", Note::F, SHARP, Q::Minor, "7b5", B{Note::C, SHARP}, "F#m7b5/C#"},
      {"Cdim", Note::C, NONE, Q::Diminished, std::nullopt, std::nullopt, "Cdim"},
      {"C\xC2\xB0", Note::C, NONE, Q::Diminished, std::nullopt, std::nullopt, "Cdim"},
      {"Cdim7", Note::C, NONE, Q::Diminished, "7", std::nullopt, "Cdim7"},
      {"C\xC2\xB0"
       "7",
       Note::C, NONE, Q::Diminished, "7", std::nullopt, "Cdim7"},
      {"Caug", Note::C, NONE, Q::Augmented, std::nullopt, std::nullopt, "Caug"},
      {"C+", Note::C, NONE, Q::Augmented, std::nullopt, std::nullopt, "Caug"},
      {"C+7", Note::C, NONE, Q::Augmented, "7", std::nullopt, "Caug7"},
      {"Caug9", Note::C, NONE, Q::Augmented, "9", std::nullopt, "Caug9"},
      {"Cmaj", Note::C, NONE, Q::Major, "maj", std::nullopt, "Cmaj"},
      {"Cmaj7", Note::C, NONE, Q::Major, "maj7", std::nullopt, "Cmaj7"},
      {"Cmmaj7", Note::C, NONE, Q::Minor, "maj7", std::nullopt, "Cmmaj7"},
      {"Cmin7", Note::C, NONE, Q::Minor, "7", std::nullopt, "Cm7"},
      {"CM7", Note::C, NONE, Q::Major, "M7", std::nullopt, "CM7"},
      {"C13", Note::C, NONE, Q::Major, "13", std::nullopt, "C13"},
      {"Cadd9", Note::C, NONE, Q::Major, "add9", std::nullopt, "Cadd9"},
      {"C-7", Note::C, NONE, Q::Major, "-7", std::nullopt, "C-7"},
      {"C\xC3\xB8"
       "7",
       Note::C, NONE, Q::Major,
       "\xC3\xB8"
       "7",
       std::nullopt,
       "C\xC3\xB8"
       "7"},
      {"C m", Note::C, NONE, Q::Major, " m", std::nullopt, "C m"},
  };
  // SCOPED_TRACE tags every failure in this iteration with the name. ASSERT_TRUE stops the test at
  // the first name that does not parse, because the checks below dereference detail.
  for (const ChordCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ChordDetail> detail = parse_chord(c.name);
    ASSERT_TRUE(detail.has_value());
    EXPECT_EQ(detail->root, c.root);
    EXPECT_EQ(detail->accidental, c.accidental);
    EXPECT_EQ(detail->quality, c.quality);
    EXPECT_EQ(detail->extension, c.extension);
    EXPECT_EQ(detail->bass, c.bass);
    EXPECT_EQ(detail->canonical_text(), c.canonical);
  }
}

// A bad bass fails the whole chord, not only the bass.
TEST(Chord, RejectsNamesThatDoNotParse) {
  // Rejected here are a lowercase or H root, a leading space, an empty or lowercase bass, a bass
  // with a double flat or an extension, a second slash and a non-ASCII first letter. The root
  // still allows "Cbb", so the two parts follow different rules.
  for (std::string_view name : {"", "am", "H7", "N.C.", "x", " C", "C/", "C/e", "C/Ebb", "C/E7",
                                "C/X", "C/E/G", "\xC3\x89"}) {
    EXPECT_EQ(parse_chord(name), std::nullopt) << name;
  }
}

TEST(Chord, Renderings) {
  // Dereferencing the result with * is only valid because these names parse. "Gbm9/Db" renders as
  // root "Gb", quality "m", extension "9" and bass "Db".
  const ChordDetail detail = *parse_chord("Gbm9/Db");
  EXPECT_EQ(detail.root_text(), "Gb");
  EXPECT_EQ(detail.quality_text(), "m");
  EXPECT_EQ(detail.extension_text(), "9");
  EXPECT_EQ(detail.bass_text(), "Db");
  // A plain major chord renders empty quality, extension and bass text, so Major has no quality
  // text.
  const ChordDetail plain = *parse_chord("D");
  EXPECT_EQ(plain.quality_text(), "");
  EXPECT_EQ(plain.extension_text(), "");
  EXPECT_EQ(plain.bass_text(), "");
  // display gives the long names, which match canonical forms such as "Cdim" and "Caug7".
  EXPECT_EQ(display(ChordQuality::Diminished), "dim");
  EXPECT_EQ(display(ChordQuality::Augmented), "aug");
}

TEST(Chord, NoteFromCharAcceptsUppercaseAToGOnly) {
  EXPECT_EQ(note_from_char(U'A'), Note::A);
  EXPECT_EQ(note_from_char(U'G'), Note::G);
  EXPECT_EQ(note_from_char(U'H'), std::nullopt);
  EXPECT_EQ(note_from_char(U'a'), std::nullopt);
  EXPECT_EQ(note_from_char(U'\uFF21'), std::nullopt);  // fullwidth A
}

// Only the empty string maps to nullopt; a string of whitespace is kept as it is.
TEST(Chord, NonEmptyString) {
  EXPECT_EQ(non_empty_string(""), std::nullopt);
  EXPECT_EQ(non_empty_string(" "), std::optional<std::string>(" "));
}

}  // namespace
}  // namespace chordpro
