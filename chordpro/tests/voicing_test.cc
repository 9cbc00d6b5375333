#include "chordpro/src/voicing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chordpro/src/chord_diagram.h"

namespace chordpro {
namespace {

constexpr std::size_t ALL = std::numeric_limits<std::size_t>::max();

const Tuning& tuning_of(std::string_view instrument) { return find_instrument(instrument)->tuning; }

Tuning custom(std::string_view text) { return std::get<Tuning>(parse_tuning(text)); }

// The frets of a diagram counted from the nut (-1 muted, 0 open), as a player reads them.
std::vector<int> absolute(const DiagramData& diagram) {
  std::vector<int> frets;
  for (const std::int32_t f : diagram.frets) {
    frets.push_back(f <= 0 ? f : f + static_cast<int>(diagram.base_fret) - 1);
  }
  return frets;
}

std::string shape_text(const std::vector<int>& frets) {
  std::string out;
  for (const int f : frets) {
    if (!out.empty()) out += ' ';
    out += f < 0 ? "x" : std::to_string(f);
  }
  return out;
}

std::string shape_text(const DiagramData& diagram) { return shape_text(absolute(diagram)); }

// At least two thirds of the strings sound, and at least three (all of them on fewer).
std::size_t fewest_sounding(std::size_t strings) {
  return std::max<std::size_t>(std::min<std::size_t>(3, strings), (2 * strings + 2) / 3);
}

// Everything a voicing of `symbol` on `tuning` must be; an empty text when it is.
std::string voicing_fault(const Voicing& voicing, std::string_view symbol, const Tuning& tuning) {
  const DiagramData& d = voicing.diagram;
  const std::size_t strings = tuning.string_count;
  if (d.name != symbol) return "named " + d.name;
  if (d.frets.size() != strings || d.string_count != strings || voicing.fingers.size() != strings) {
    return "wrong number of strings";
  }
  if (d.fret_span != DIAGRAM_FRET_SPAN || d.base_fret < 1) return "base fret or span";
  const std::optional<std::vector<int>> pitches = sounding_pitches(d, tuning);
  if (!pitches) return "does not sound on the tuning";
  const std::optional<ChordTones> tones = chord_tones(symbol);
  if (!tones) return "no tones";
  if (sounding_fault(*pitches, *tones) != SoundingFault::None) return "does not sound the chord";
  if (pitches->size() < fewest_sounding(strings)) return "too few strings sound";

  const std::vector<int> frets = absolute(d);
  bool sounding = false;
  int low = 0;
  int high = 0;
  for (std::size_t s = 0; s < strings; ++s) {
    if (frets[s] >= 0) sounding = true;
    if (frets[s] < 0 && sounding) return "a muted string after a sounding one";
    if (frets[s] > 0) {
      low = low == 0 ? frets[s] : std::min(low, frets[s]);
      high = std::max(high, frets[s]);
    }
  }
  if (low > 12) return "starts above the 12th fret";
  if (low > 0 && high - low + 1 > (low > 7 ? 5 : 4)) return "spans too many frets";
  if (d.base_fret > 1 && static_cast<int>(d.base_fret) != low) return "base fret not the lowest";

  // Fingers: 1 to 4 on stopped strings only; one finger stops one fret (a barre several strings).
  std::array<int, 5> fret_of_finger{};
  for (std::size_t s = 0; s < strings; ++s) {
    const int finger = voicing.fingers[s];
    if (finger > 4 || (finger > 0) != (frets[s] > 0)) return "finger on a string it cannot stop";
    if (finger == 0) continue;
    if (fret_of_finger[finger] != 0 && fret_of_finger[finger] != frets[s]) {
      return "one finger on two frets";
    }
    fret_of_finger[finger] = frets[s];
  }
  return {};
}

// Finds every shape by trying all frets of all strings, with the rules written out plainly, and
// compares with all the finder gives: nothing missed, nothing made up.
std::set<std::vector<int>> every_shape_by_force(std::string_view symbol, const Tuning& tuning) {
  const ChordTones tones = *chord_tones(symbol);
  const std::size_t strings = tuning.string_count;
  std::set<std::vector<int>> found;
  std::vector<int> frets(strings, -1);
  const auto check = [&] {
    std::vector<int> pitches;
    bool sounding = false;
    int low = 0;
    int high = 0;
    for (std::size_t s = 0; s < strings; ++s) {
      if (frets[s] < 0) {
        if (sounding) return;
        continue;
      }
      sounding = true;
      pitches.push_back(*tuning.pitch_at(s, frets[s]));
      if (frets[s] > 0) {
        low = low == 0 ? frets[s] : std::min(low, frets[s]);
        high = std::max(high, frets[s]);
      }
    }
    if (pitches.size() < fewest_sounding(strings) || low > 12) return;
    if (low > 0 && high - low + 1 > (low > 7 ? 5 : 4)) return;
    if (sounding_fault(pitches, tones) != SoundingFault::None) return;
    if (!suggest_fingers(std::vector<std::int32_t>(frets.begin(), frets.end()))) return;
    found.insert(frets);
  };
  const auto place = [&](auto&& self, std::size_t s) -> void {
    if (s == strings) {
      check();
      return;
    }
    frets[s] = -1;
    self(self, s + 1);
    for (int f = 0; f <= tuning.fret_count; ++f) {
      const std::optional<int> pitch = tuning.pitch_at(s, f);
      if (!pitch || !(tones.pitch_classes() & (1u << (*pitch % 12)))) continue;
      frets[s] = f;
      self(self, s + 1);
    }
  };
  place(place, 0);
  return found;
}

// Every quality and extension the recogniser reads, slash chords among them, on several roots
// ("F#\u00f87" is F#ø7).
constexpr std::string_view CHORDS[] = {
    "C",     "Am",    "F#m",       "Bb",    "Eb",    "G7",       "Cmaj7",    "Dm7",
    "E7",    "Bm7b5", "F#\u00f87", "Cdim",  "Bdim7", "C\u00b07", "Caug",     "E+",
    "Dsus4", "Asus2", "Esus",      "G2",    "D4",    "A5",       "C6",       "Am6",
    "G6/9",  "E9",    "Cmaj9",     "Dm9",   "G11",   "Am11",     "C13",      "F7b9",
    "E7#9",  "A7b5",  "D7#5",      "G7alt", "Cadd9", "Emadd9",   "Cm(maj7)", "B7sus4",
    "F#m7",  "AbM7",  "Db^7",      "C-7",   "Gm",    "Ebmaj7",   "Bb7",      "D/F#",
    "G/B",   "C/E",   "Am/G",      "F/C",   "Em7/D", "D/A",      "C/D",      "Fmaj7/E",
};
static_assert(std::size(CHORDS) >= 40);

// Checks every voicing the finder gives for every chord of CHORDS; gives the chords without one.
std::vector<std::string_view> check_every_chord(const Tuning& tuning) {
  std::vector<std::string_view> unplayable;
  for (const std::string_view symbol : CHORDS) {
    const std::vector<Voicing> voicings = find_voicings(symbol, tuning);
    if (voicings.empty()) {
      unplayable.push_back(symbol);
      continue;
    }
    EXPECT_LE(voicings.size(), DEFAULT_VOICING_COUNT);
    std::set<std::vector<int>> seen;
    for (const Voicing& voicing : voicings) {
      EXPECT_EQ(voicing_fault(voicing, symbol, tuning), "")
          << symbol << ": " << shape_text(voicing.diagram);
      EXPECT_TRUE(seen.insert(absolute(voicing.diagram)).second)
          << symbol << ": twice " << shape_text(voicing.diagram);
    }
    // The same answer every time.
    EXPECT_EQ(find_voicings(symbol, tuning), voicings) << symbol;
  }
  return unplayable;
}

TEST(Voicing, EveryChordOnTheGuitar) { EXPECT_TRUE(check_every_chord(guitar().tuning).empty()); }

TEST(Voicing, EveryChordOnTheUkuleleFamilyAndMandolin) {
  for (const std::string_view name : {"ukulele", "baritone-ukulele", "mandolin"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(check_every_chord(tuning_of(name)).empty());
  }
}

TEST(Voicing, EveryChordOnTheBanjo) { EXPECT_TRUE(check_every_chord(tuning_of("banjo")).empty()); }

TEST(Voicing, EveryChordOnCustomTunings) {
  // Open D and DADGAD; a three-string tuning cannot hold the chords of four essential tones.
  EXPECT_TRUE(check_every_chord(custom("D A D F# A D")).empty());
  EXPECT_TRUE(check_every_chord(custom("DADGAD")).empty());
  const Tuning three = custom("G D G");
  const std::vector<std::string_view> unplayable = check_every_chord(three);
  EXPECT_FALSE(unplayable.empty());
  for (const std::string_view chord : unplayable) {
    EXPECT_TRUE(every_shape_by_force(chord, three).empty()) << chord;
  }
}

// The shapes players of each instrument learn first come first.
TEST(Voicing, WellKnownShapesComeFirst) {
  const struct {
    std::string_view instrument;
    std::string_view chord;
    std::string_view shape;
  } cases[] = {
      {"guitar", "D/F#", "2 0 0 2 3 2"},
      {"guitar", "G/B", "x 2 0 0 0 3"},
      {"guitar", "C/G", "3 3 2 0 1 0"},
      {"guitar", "Dsus4", "x x 0 2 3 3"},
      {"guitar", "Dsus2", "x x 0 2 3 0"},
      {"guitar", "E9", "0 2 0 1 0 2"},
      {"guitar", "Cmaj9", "x 3 0 0 0 0"},
      {"guitar", "F/C", "x 3 3 2 1 1"},
      {"ukulele", "C", "0 0 0 3"},
      {"ukulele", "G", "0 2 3 2"},
      {"ukulele", "F", "2 0 1 0"},
      {"ukulele", "Am", "2 0 0 0"},
      {"ukulele", "D", "2 2 2 0"},
      {"ukulele", "A", "2 1 0 0"},
      {"ukulele", "Bb", "3 2 1 1"},
      {"ukulele", "C7", "0 0 0 1"},
      {"ukulele", "G7", "0 2 1 2"},
      {"ukulele", "A7", "0 1 0 0"},
      {"ukulele", "Am7", "0 0 0 0"},
      {"ukulele", "Cmaj7", "0 0 0 2"},
      {"baritone-ukulele", "G", "0 0 0 3"},
      {"baritone-ukulele", "C", "2 0 1 0"},
      {"baritone-ukulele", "D", "0 2 3 2"},
      {"baritone-ukulele", "Em", "2 0 0 0"},
      {"baritone-ukulele", "G7", "0 0 0 1"},
      {"mandolin", "G", "0 0 2 3"},
      {"mandolin", "C", "0 2 3 0"},
      {"mandolin", "D", "2 0 0 2"},
      {"mandolin", "A", "2 2 4 0"},
      {"mandolin", "Em", "0 2 2 0"},
      {"mandolin", "F", "2 3 0 1"},
      {"banjo", "G", "0 0 0 0 0"},
      {"banjo", "C", "0 2 0 1 2"},
      {"banjo", "G7", "0 0 0 0 3"},
      {"banjo", "Em", "0 2 0 0 2"},
      {"banjo", "F", "x 3 2 1 3"},
      // The short string is left out, as banjo players do, rather than the shape moved.
      {"banjo", "D", "x 0 2 3 4"},
  };
  for (const auto& c : cases) {
    const std::vector<Voicing> voicings = find_voicings(c.chord, tuning_of(c.instrument), 1);
    ASSERT_EQ(voicings.size(), 1u) << c.instrument << " " << c.chord;
    EXPECT_EQ(shape_text(voicings[0].diagram), c.shape) << c.instrument << " " << c.chord;
  }
}

TEST(Voicing, FindsEveryPlayableShapeAndNothingElse) {
  const struct {
    std::string_view instrument;
    std::string_view chords;
  } cases[] = {
      {"ukulele", "C G7 Am F#m7b5 C13 G7alt D/F# C/G Bb6/9 E9"},
      {"mandolin", "G C7 Bm Dsus4 Ab/C Edim7"},
      {"baritone-ukulele", "Em7 A/C# Caug"},
      {"banjo", "G D7 Bbmaj7 C/E"},
  };
  for (const auto& c : cases) {
    const Tuning& tuning = tuning_of(c.instrument);
    std::string_view chords = c.chords;
    while (!chords.empty()) {
      const std::size_t space = std::min(chords.find(' '), chords.size());
      const std::string_view symbol = chords.substr(0, space);
      chords.remove_prefix(std::min(space + 1, chords.size()));
      std::set<std::vector<int>> by_finder;
      for (const Voicing& voicing : find_voicings(symbol, tuning, ALL)) {
        by_finder.insert(absolute(voicing.diagram));
      }
      EXPECT_EQ(by_finder, every_shape_by_force(symbol, tuning)) << c.instrument << " " << symbol;
      EXPECT_FALSE(by_finder.empty()) << c.instrument << " " << symbol;
    }
  }
}

TEST(Voicing, ChordsWithoutAPlayableShapeGiveNone) {
  // Five essential tones on four strings; a bass below every string; no strings at all.
  EXPECT_TRUE(find_voicings("C7(b9,#11)", tuning_of("ukulele")).empty());
  EXPECT_TRUE(find_voicings("Cmaj9#11", tuning_of("mandolin")).empty());
  EXPECT_TRUE(find_voicings("C7", custom("E2 A2 D3"), 5).size() > 0);
  EXPECT_TRUE(find_voicings("C9", custom("E2 A2 D3")).empty());
  EXPECT_TRUE(find_voicings("C", Tuning{}).empty());
  // A tuning made by hand with more strings than a tuning may have counts as none.
  Tuning too_many = guitar().tuning;
  too_many.string_count = 20;
  EXPECT_TRUE(find_voicings("C", too_many).empty());
  EXPECT_FALSE(
      sounding_pitches(DiagramData{"", std::vector<std::int32_t>(20, 0), 1, 20, 5}, too_many));
  EXPECT_FALSE(too_many.pitch_at(10, 0));
  EXPECT_TRUE(find_voicings("C", guitar().tuning, 0).empty());
  EXPECT_TRUE(find_voicings("Chorus", guitar().tuning).empty());
  // Asking for many gives them all, best first, the first one the same as asked alone.
  const std::vector<Voicing> all = find_voicings("Am", guitar().tuning, ALL);
  EXPECT_GT(all.size(), DEFAULT_VOICING_COUNT);
  EXPECT_EQ(all.front(), find_voicings("Am", guitar().tuning, 1).front());
}

TEST(Voicing, DiagramsKeepTheTablesFretsAndBaseFret) {
  // Open shapes start at the nut; shapes up the neck at their lowest fret, open strings or not.
  const std::vector<Voicing> c = find_voicings("C", guitar().tuning, 1);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].diagram, (DiagramData{"C", {-1, 3, 2, 0, 1, 0}, 1, 6, DIAGRAM_FRET_SPAN}));
  EXPECT_EQ(c[0].fingers, (std::vector<std::uint8_t>{0, 3, 2, 0, 1, 0}));
  const std::vector<Voicing> b = find_voicings("B", guitar().tuning, 1);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].diagram, (DiagramData{"B", {-1, 1, 3, 3, 3, 1}, 2, 6, DIAGRAM_FRET_SPAN}));
  EXPECT_EQ(b[0].fingers, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 1}));
  const std::vector<Voicing> g_b = find_voicings("G/B", tuning_of("ukulele"), 1);
  ASSERT_EQ(g_b.size(), 1u);
  EXPECT_EQ(g_b[0].diagram.base_fret, 10u);
  EXPECT_EQ(shape_text(g_b[0].diagram), "12 11 10 10");
}

TEST(Voicing, AReentrantStringIsAsHighAsItSounds) {
  // C/G on the ukulele: the open G string is G4, above the C string's C4, so C4 cannot sound;
  // the lowest note must be a G, which takes the C string up to its 7th fret.
  for (const Voicing& voicing : find_voicings("C/G", tuning_of("ukulele"), ALL)) {
    const std::vector<int> frets = absolute(voicing.diagram);
    EXPECT_TRUE(frets[1] < 0 || frets[1] >= 7) << shape_text(frets);
    const std::vector<int> pitches = *sounding_pitches(voicing.diagram, tuning_of("ukulele"));
    EXPECT_EQ(*std::min_element(pitches.begin(), pitches.end()) % 12, 7) << shape_text(frets);
  }
  // The banjo's short string is never stopped below its sixth fret.
  for (const std::string_view chord : {"A", "E7", "Bbmaj7", "C#m"}) {
    for (const Voicing& voicing : find_voicings(chord, tuning_of("banjo"), ALL)) {
      const int fret = absolute(voicing.diagram)[0];
      EXPECT_TRUE(fret <= 0 || fret >= 6) << chord << ": " << shape_text(voicing.diagram);
    }
  }
}

TEST(Voicing, SuggestedFingers) {
  using Frets = std::vector<std::int32_t>;
  using Fingers = std::vector<std::uint8_t>;
  const struct {
    Frets frets;
    Fingers fingers;
  } cases[] = {
      {{-1, 3, 2, 0, 1, 0}, {0, 3, 2, 0, 1, 0}},   // C
      {{3, 2, 0, 0, 0, 3}, {2, 1, 0, 0, 0, 3}},    // G
      {{-1, -1, 0, 2, 3, 2}, {0, 0, 0, 1, 3, 2}},  // D
      {{-1, 3, 2, 3, 1, 0}, {0, 3, 2, 4, 1, 0}},   // C7
      // Five stopped strings: the index finger lays a barre.
      {{1, 3, 3, 2, 1, 1}, {1, 3, 4, 2, 1, 1}},   // F
      {{-1, 1, 3, 3, 3, 1}, {0, 1, 2, 3, 4, 1}},  // Bb
      {{-1, 1, 3, 3, 2, 1}, {0, 1, 3, 4, 2, 1}},  // Bm at the 2nd fret
      // A flat finger over the top strings, the index finger free.
      {{-1, 3, 2, 3, 5, 5}, {0, 2, 1, 3, 4, 4}},  // C13
      // An open string between two notes of the lowest fret: no barre, two fingers.
      {{1, 0, 1}, {1, 0, 2}},
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{-1, -1}, {0, 0}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(suggest_fingers(c.frets), c.fingers);
  // More than four fingers with any barre; entries out of range; too many strings.
  for (const Frets& frets : {Frets{1, 2, 3, 4, 5, 6}, Frets{3, 1, 3, 3, 3, 3},
                             Frets{1, 0, 2, 3, 4, 5}, Frets{-2, 0, 0}, Frets(13, 0)}) {
    EXPECT_FALSE(suggest_fingers(frets))
        << shape_text(std::vector<int>(frets.begin(), frets.end()));
  }
}

TEST(Voicing, SoundingPitches) {
  const Tuning& g = guitar().tuning;
  EXPECT_EQ(sounding_pitches(DiagramData{"Am", {-1, 0, 2, 2, 1, 0}, 1, 6, 5}, g),
            (std::vector<int>{45, 52, 57, 60, 64}));
  EXPECT_EQ(sounding_pitches(DiagramData{"F#", {1, 3, 3, 2, 1, 1}, 2, 6, 5}, g),
            (std::vector<int>{42, 49, 54, 58, 61, 66}));
  EXPECT_EQ(sounding_pitches(DiagramData{"", {-1, -1, -1, -1, -1, -1}, 1, 6, 5}, g),
            std::vector<int>{});
  // Frets above the finder's range still sound: a definition may reach the 24th.
  EXPECT_EQ(sounding_pitches(DiagramData{"", {-1, -1, -1, -1, -1, 1}, 24, 6, 5}, g),
            (std::vector<int>{88}));
  EXPECT_FALSE(sounding_pitches(DiagramData{"", {0, 0, 0, 0}, 1, 4, 5}, g));
  EXPECT_FALSE(sounding_pitches(DiagramData{"", {-2, 0, 0, 0, 0, 0}, 1, 6, 5}, g));
  EXPECT_FALSE(sounding_pitches(DiagramData{"", {1, 0, 0, 0, 0, 0}, 0, 6, 5}, g));
  EXPECT_FALSE(sounding_pitches(DiagramData{"", {1, 0, 0, 0, 0, 0}, 4000000000u, 6, 5}, g));

  const Tuning& banjo = tuning_of("banjo");
  EXPECT_FALSE(sounding_pitches(DiagramData{"", {3, 0, 0, 0, 0}, 1, 5, 5}, banjo));
  EXPECT_EQ(sounding_pitches(DiagramData{"", {1, 1, 1, 1, 1}, 7, 5, 5}, banjo),
            (std::vector<int>{69, 57, 62, 66, 69}));
  EXPECT_EQ(sounding_pitches(DiagramData{"", {0, 0, 0, 0, 0}, 1, 5, 5}, banjo),
            (std::vector<int>{67, 50, 55, 59, 62}));
}

TEST(Voicing, SoundingFaults) {
  const ChordTones c = *chord_tones("C");
  const ChordTones c_e = *chord_tones("C/E");
  const ChordTones alt = *chord_tones("C7alt");
  const struct {
    const ChordTones* chord;
    std::vector<int> pitches;
    SoundingFault fault;
  } cases[] = {
      {&c, {}, SoundingFault::Silent},
      {&c, {48, 52, 55, 60}, SoundingFault::None},
      {&c, {48, 52}, SoundingFault::None},  // the fifth may be left out
      {&c, {48, 55}, SoundingFault::MissingTone},
      {&c, {48, 51, 55}, SoundingFault::ForeignTone},
      {&c, {-1, 48, 52}, SoundingFault::ForeignTone},
      {&c_e, {52, 55, 60}, SoundingFault::None},
      {&c_e, {48, 52, 55}, SoundingFault::BassNotLowest},
      {&c_e, {64, 67, 72}, SoundingFault::None},
      {&alt, {48, 52, 58}, SoundingFault::MissingTone},
      {&alt, {48, 52, 58, 63}, SoundingFault::None},
      {&alt, {48, 52, 55, 58, 63}, SoundingFault::ForeignTone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sounding_fault(c.pitches, *c.chord), c.fault) << "case " << (&c - cases);
  }
}

TEST(Voicing, TheInstrumentADefinitionIsFor) {
  const Instrument* ukulele = find_instrument("ukulele");
  const Instrument* baritone = find_instrument("baritone-ukulele");
  const Instrument* mandolin = find_instrument("mandolin");
  const auto shape = [](std::vector<std::int32_t> frets) {
    return DiagramData{"", frets, 1, frets.size(), DIAGRAM_FRET_SPAN};
  };
  const ChordTones c = *chord_tones("C");
  const ChordTones g = *chord_tones("G");
  const ChordTones am = *chord_tones("Am");
  // The same frets, one chord on each instrument.
  EXPECT_EQ(instrument_for_shape(shape({0, 0, 0, 3}), &c), ukulele);
  EXPECT_EQ(instrument_for_shape(shape({0, 0, 0, 3}), &g), baritone);
  EXPECT_EQ(instrument_for_shape(shape({0, 0, 2, 3}), &g), mandolin);
  // The chosen instrument first when the shape sounds there too; else where it sounds.
  EXPECT_EQ(instrument_for_shape(shape({0, 0, 0, 3}), &g, baritone), baritone);
  EXPECT_EQ(instrument_for_shape(shape({0, 0, 0, 3}), &g, mandolin), baritone);
  // Sounding nowhere, or without a chord: by the count of strings.
  EXPECT_EQ(instrument_for_shape(shape({0, 0, 0, 3}), &am), ukulele);
  EXPECT_EQ(instrument_for_shape(shape({0, 0, 0, 3}), &am, mandolin), mandolin);
  EXPECT_EQ(instrument_for_shape(shape({0, 0, 0, 3}), nullptr), ukulele);
  EXPECT_EQ(instrument_for_shape(shape({-1, 3, 2, 0, 1, 0}), &c), &guitar());
  EXPECT_EQ(instrument_for_shape(shape({0, 0, 0}), &c), nullptr);
}

// Every row of the built-in table sounds its chord: its tones, every essential one.
TEST(Voicing, EveryRowOfTheBuiltInTableSoundsItsChord) {
  for (const GuitarVoicing& row : guitar_voicings) {
    const std::optional<DiagramData> diagram = find_guitar_diagram(row.name);
    ASSERT_TRUE(diagram) << row.name;
    const std::optional<std::vector<int>> pitches = sounding_pitches(*diagram, guitar().tuning);
    ASSERT_TRUE(pitches) << row.name;
    EXPECT_EQ(sounding_fault(*pitches, *chord_tones(row.name)), SoundingFault::None)
        << row.name << ": " << shape_text(*diagram);
  }
  // The major-seventh rows that once stopped the B string a fret short (a minor third).
  for (const std::string_view name :
       {"A#maj7", "Bbmaj7", "Bmaj7", "C#maj7", "Dbmaj7", "D#maj7", "Ebmaj7"}) {
    EXPECT_EQ(find_guitar_diagram(name)->frets, (std::vector<std::int32_t>{-1, 1, 3, 2, 3, 1}))
        << name;
  }
}

// Where the finder's first guitar voicing is not the built-in table's shape, and why it is as
// good. The table's shape is then among the finder's next ones.
struct Difference {
  std::string_view chord;
  std::string_view finder;
  std::string_view why;
};
constexpr Difference DIFFERENCES[] = {
    {"D#", "x x 1 3 4 3",
     "the D shape a fret up: at the first fret and without a barre, where the table has the A "
     "barre at the 6th"},
    {"D#m", "x x 1 3 4 2", "the Dm shape a fret up, at the first fret, no barre"},
    {"D#7", "x x 1 0 2 3", "at the first fret on four strings, the open G (its third) ringing"},
    {"D#maj7", "x x 1 0 3 3", "at the first fret with the open G (its third), no barre"},
    {"D#m7", "x x 1 3 2 2", "the Dm7 shape a fret up, at the first fret"},
    {"Gm", "3 1 0 0 3 3", "the open Gm of the chord books, instead of the barre at the 3rd"},
    {"Fmaj7", "1 3 2 2 1 0",
     "the table's barre shape with the top string open (E, the major seventh): the barre "
     "need not reach it"},
    {"Bmaj7", "x 2 1 3 0 2", "the open B7 shape with its seventh a fret higher, no barre"},
    {"F#m7", "2 0 2 2 2 0", "the open F#m7, no barre"},
    {"Bm7", "x 2 0 2 0 2", "the open Bm7, no barre"},
};

TEST(Voicing, TheFirstGuitarVoicingIsTheBuiltInTablesShape) {
  for (const GuitarVoicing& row : guitar_voicings) {
    const DiagramData table = *find_guitar_diagram(row.name);
    const std::vector<Voicing> found = find_voicings(row.name, guitar().tuning);
    ASSERT_FALSE(found.empty()) << row.name;
    const Difference* difference = nullptr;
    for (const Difference& d : DIFFERENCES) {
      if (d.chord == row.name) difference = &d;
    }
    if (!difference) {
      EXPECT_EQ(found[0].diagram.frets, table.frets)
          << row.name << ": " << shape_text(found[0].diagram);
      EXPECT_EQ(found[0].diagram.base_fret, table.base_fret) << row.name;
      continue;
    }
    EXPECT_EQ(shape_text(found[0].diagram), difference->finder) << row.name;
    EXPECT_TRUE(std::any_of(found.begin(), found.end(),
                            [&](const Voicing& v) {
                              return v.diagram.frets == table.frets &&
                                     v.diagram.base_fret == table.base_fret;
                            }))
        << row.name << ": the table's " << shape_text(table) << " is not among the first";
  }
}

}  // namespace
}  // namespace chordpro
