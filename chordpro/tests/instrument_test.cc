#include "chordpro/src/instrument.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

namespace chordpro {
namespace {

// The open strings as pitch names, "E2 A2 D3 G3 B3 E4".
std::string open_strings(const Tuning& tuning) {
  std::string out;
  for (std::size_t s = 0; s < tuning.string_count; ++s) {
    if (s > 0) out += ' ';
    out += pitch_name(tuning.open[s]);
  }
  return out;
}

TEST(Instrument, BuiltInTuningsInDiagramOrder) {
  const struct {
    std::string_view name;
    std::string_view title;
    std::string_view strings;
  } cases[] = {
      {"guitar", "guitar", "E2 A2 D3 G3 B3 E4"},
      // Re-entrant: the first string is the high G.
      {"ukulele", "ukulele", "G4 C4 E4 A4"},
      {"baritone-ukulele", "baritone ukulele", "D3 G3 B3 E4"},
      {"mandolin", "mandolin", "G3 D4 A4 E5"},
      // Open G with the short fifth string first, above every other.
      {"banjo", "banjo", "G4 D3 G3 B3 D4"},
  };
  ASSERT_EQ(instruments().size(), std::size(cases));
  for (const auto& c : cases) {
    const Instrument* instrument = find_instrument(c.name);
    ASSERT_NE(instrument, nullptr) << c.name;
    EXPECT_EQ(instrument->name, c.name);
    EXPECT_EQ(instrument->title, c.title);
    EXPECT_EQ(open_strings(instrument->tuning), c.strings) << c.name;
  }
  EXPECT_EQ(find_instrument("Baritone-Ukulele"), find_instrument("baritone-ukulele"));
  EXPECT_EQ(&guitar(), find_instrument("GUITAR"));
  for (const std::string_view unknown : {"", "uke", "baritone ukulele", "guitar ", "bass"}) {
    EXPECT_EQ(find_instrument(unknown), nullptr) << '"' << unknown << '"';
  }
}

TEST(Instrument, TheBanjosShortStringHasNoFretsBelowTheSixth) {
  const Tuning& banjo = find_instrument("banjo")->tuning;
  EXPECT_EQ(banjo.pitch_at(0, 0), 67);  // open g
  for (int fret = 1; fret <= 5; ++fret) EXPECT_FALSE(banjo.pitch_at(0, fret)) << fret;
  EXPECT_EQ(banjo.pitch_at(0, 6), 68);  // the first fret of the short string, G#4
  EXPECT_EQ(banjo.pitch_at(0, 7), 69);
  // The long strings have every fret.
  EXPECT_EQ(banjo.pitch_at(1, 1), 51);
  EXPECT_EQ(banjo.pitch_at(4, 5), 67);

  const Tuning& guitar_tuning = guitar().tuning;
  EXPECT_EQ(guitar_tuning.pitch_at(0, 0), 40);
  EXPECT_EQ(guitar_tuning.pitch_at(5, guitar_tuning.fret_count), 64 + guitar_tuning.fret_count);
  EXPECT_FALSE(guitar_tuning.pitch_at(5, guitar_tuning.fret_count + 1));
  EXPECT_FALSE(guitar_tuning.pitch_at(0, -1));
  EXPECT_FALSE(guitar_tuning.pitch_at(6, 0));
}

TEST(Instrument, ForAStringCount) {
  const Instrument* ukulele = find_instrument("ukulele");
  const Instrument* mandolin = find_instrument("mandolin");
  EXPECT_EQ(instrument_for_strings(6), &guitar());
  EXPECT_EQ(instrument_for_strings(5), find_instrument("banjo"));
  // Four strings: the chosen instrument when it has four, else the ukulele.
  EXPECT_EQ(instrument_for_strings(4), ukulele);
  EXPECT_EQ(instrument_for_strings(4, mandolin), mandolin);
  EXPECT_EQ(instrument_for_strings(4, &guitar()), ukulele);
  EXPECT_EQ(instrument_for_strings(6, mandolin), &guitar());
  for (const std::size_t count : {0u, 1u, 3u, 7u, 12u}) {
    EXPECT_EQ(instrument_for_strings(count), nullptr) << count;
  }
}

TEST(Tuning, ReadsNotesWrittenTheWayPlayersWriteThem) {
  const struct {
    std::string_view text;
    std::string_view strings;
  } cases[] = {
      {"E A D G B E", "E2 A2 D3 G3 B3 E4"},
      {"DADGAD", "D2 A2 D3 G3 A3 D4"},
      {"D, G, D, G, B, D", "D2 G2 D3 G3 B3 D4"},
      {"Eb Ab Db Gb Bb Eb", "D#2 G#2 C#3 F#3 A#3 D#4"},
      {"EbAbDbGbBbEb", "D#2 G#2 C#3 F#3 A#3 D#4"},
      {"E\xE2\x99\xAD A\xE2\x99\xAD", "D#3 G#3"},
      {"C# F#", "C#3 F#3"},
      // The high e is often written in lower case; as the last string it just rises.
      {"EADGBe", "E2 A2 D3 G3 B3 E4"},
      // All in lower case, a "b" before another letter is the note B, not a flat.
      {"eadgbe", "E2 A2 D3 G3 B3 E4"},
      {"eb ab db gb bb eb", "D#2 G#2 C#3 F#3 A#3 D#4"},
      // Fewer than six strings start an octave higher; each string the nearest pitch above.
      {"G D A E", "G3 D4 A4 E5"},
      {"GCEA", "G3 C4 E4 A4"},
      // A lower-case note among upper-case ones is re-entrant: just above the next string.
      {"gCEA", "G3 C3 E3 A3"},
      {"g C E A", "G3 C3 E3 A3"},
      {"gDGBD", "G3 D3 G3 B3 D4"},
      // Octave digits give the pitches exactly.
      {"G4 C4 E4 A4", "G4 C4 E4 A4"},
      {"g4 D3 G3 B3 D4", "G4 D3 G3 B3 D4"},
      {"B0 E1", "B0 E1"},
      // The octave goes with the letter.
      {"Cb4 B#3 E#2", "B3 C4 F2"},
      {"Cb", "B2"},
      {"\tE  A ", "E3 A3"},
  };
  for (const auto& c : cases) {
    const std::variant<Tuning, TuningError> read = parse_tuning(c.text);
    ASSERT_TRUE(std::holds_alternative<Tuning>(read)) << c.text;
    const Tuning& tuning = std::get<Tuning>(read);
    EXPECT_EQ(open_strings(tuning), c.strings) << c.text;
    EXPECT_GT(tuning.fret_count, 0) << c.text;
    for (std::size_t s = 0; s < tuning.string_count; ++s) {
      EXPECT_EQ(tuning.missing_frets[s], 0) << c.text;
    }
  }
  // Eight strings are the most.
  const std::variant<Tuning, TuningError> eight = parse_tuning("F#1 B1 E2 A2 D3 G3 B3 E4");
  ASSERT_TRUE(std::holds_alternative<Tuning>(eight));
  EXPECT_EQ(std::get<Tuning>(eight).string_count, 8);
}

TEST(Tuning, MalformedTextIsAnErrorAtItsPlace) {
  using Kind = TuningError::Kind;
  const struct {
    std::string_view text;
    Kind kind;
    std::size_t offset;
  } cases[] = {
      {"", Kind::Empty, 0},
      {" , ", Kind::Empty, 0},
      {"E A H", Kind::NotANote, 4},
      {"E A D G B E X", Kind::NotANote, 12},
      {"E-A", Kind::NotANote, 1},
      {"E##", Kind::NotANote, 2},
      {"E22 A2", Kind::NotANote, 2},
      {"E2A", Kind::MixedOctaves, 0},
      {"E4 A", Kind::MixedOctaves, 0},
      {"#E", Kind::NotANote, 0},
      {"F# B E A D G B E E", Kind::TooManyStrings, 17},
      // Too high to fret: the top fret would pass the highest MIDI pitch.
      {"C4 G9", Kind::OutOfRange, 3},
      {"B B B B B B B B", Kind::OutOfRange, 12},
      {"E \xC3\xA9", Kind::NotANote, 2},
  };
  for (const auto& c : cases) {
    const std::variant<Tuning, TuningError> read = parse_tuning(c.text);
    ASSERT_TRUE(std::holds_alternative<TuningError>(read)) << '"' << c.text << '"';
    const TuningError& error = std::get<TuningError>(read);
    EXPECT_EQ(error.kind, c.kind) << '"' << c.text << '"';
    EXPECT_EQ(error.offset, c.offset) << '"' << c.text << '"';
    EXPECT_FALSE(error.message(c.text).empty());
  }
  const TuningError not_a_note = std::get<TuningError>(parse_tuning("E A H7 D"));
  EXPECT_EQ(not_a_note.message("E A H7 D"),
            "\"H7\" at 5 is not a note (write notes low to high, such as \"D A D G A D\" or "
            "\"G4 C4 E4 A4\")");
  EXPECT_EQ(TuningError{}.message(""), "the tuning has no notes");
  const TuningError mixed = std::get<TuningError>(parse_tuning("E4 A"));
  EXPECT_EQ(mixed.message("E4 A"),
            "give an octave to every note of the tuning or to none (\"G4 C4 E4 A4\")");
}

TEST(Tuning, PitchNames) {
  EXPECT_EQ(pitch_name(60), "C4");
  EXPECT_EQ(pitch_name(61), "C#4");
  EXPECT_EQ(pitch_name(59), "B3");
  EXPECT_EQ(pitch_name(0), "C-1");
  EXPECT_EQ(pitch_name(127), "G9");
  EXPECT_EQ(pitch_name(-1), "B-2");
}

}  // namespace
}  // namespace chordpro
