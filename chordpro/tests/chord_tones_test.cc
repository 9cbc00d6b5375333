#include "chordpro/src/chord_tones.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace chordpro {
namespace {

// A tone as a musician names its degree: "b3", "#5", "b9", "add9"; "/2" for a slash bass two
// semitones above the root. Optional tones are in parentheses.
std::string degree(const ChordTone& tone) {
  constexpr std::array<std::string_view, 23> INTERVAL{
      "1", "b2", "2", "b3", "3",   "4",  "b5",  "5",  "#5",  "6",  "b7", "7",
      "8", "b9", "9", "#9", "b11", "11", "#11", "12", "b13", "13", "#13"};
  std::string name;
  switch (tone.role) {
    case ToneRole::Sixth:
      name = tone.semitones == 8 ? "b6" : tone.semitones == 10 ? "#6" : "6";
      break;
    case ToneRole::Seventh: name = tone.semitones == 9 ? "bb7" : INTERVAL[tone.semitones]; break;
    case ToneRole::Suspended: name = tone.semitones == 2 ? "sus2" : "sus4"; break;
    case ToneRole::Added: name = "add" + std::string(INTERVAL[tone.semitones]); break;
    case ToneRole::Bass: name = "/" + std::to_string(tone.semitones); break;
    default: name = tone.semitones < INTERVAL.size() ? INTERVAL[tone.semitones] : "?";
  }
  return tone.essential ? name : "(" + name + ")";
}

std::string degrees(const ChordTones& chord) {
  std::string out;
  for (const ChordTone& tone : chord.tones) {
    if (!out.empty()) out += ' ';
    out += degree(tone);
  }
  return out;
}

// A \u escape takes four hex digits: "C\u03947" is C, the triangle, 7.
TEST(ChordTones, QualitiesAndExtensionsAsMusiciansReadThem) {
  const struct {
    std::string_view symbol;
    std::string_view degrees;
  } cases[] = {
      {"C", "1 3 (5)"},
      {"Cm", "1 b3 (5)"},
      {"Cmin", "1 b3 (5)"},
      {"C-", "1 b3 (5)"},
      {"C5", "1 5"},
      {"Cm5", "1 b3 5"},
      {"Cdim", "1 b3 b5"},
      {"C\xC2\xB0", "1 b3 b5"},
      {"Caug", "1 3 #5"},
      {"C+", "1 3 #5"},
      {"Csus", "1 sus4 (5)"},
      {"Csus4", "1 sus4 (5)"},
      {"Csus2", "1 sus2 (5)"},
      {"C4", "1 sus4 (5)"},
      // The 2 added, the third optional: both readings of "C2" sound it.
      {"C2", "1 (3) (5) add2"},
      {"C6", "1 3 (5) 6"},
      {"Cm6", "1 b3 (5) 6"},
      {"Cmi6", "1 b3 (5) 6"},
      {"C69", "1 3 (5) 6 9"},
      {"C6/9", "1 3 (5) 6 9"},
      {"C6add9", "1 3 (5) 6 add9"},
      {"C6(9)", "1 3 (5) 6 9"},
      {"C7", "1 3 (5) b7"},
      {"Cmaj7", "1 3 (5) 7"},
      {"CMaj7", "1 3 (5) 7"},
      {"CM7", "1 3 (5) 7"},
      {"Cma7", "1 3 (5) 7"},
      {"C\u03947", "1 3 (5) 7"},
      {"C^7", "1 3 (5) 7"},
      // The triangle alone is the major seventh chord; "maj" and "M" alone the triad.
      {"C\xCE\x94", "1 3 (5) 7"},
      {"C^", "1 3 (5) 7"},
      {"Cmaj", "1 3 (5)"},
      {"CM", "1 3 (5)"},
      {"Cm7", "1 b3 (5) b7"},
      {"C-7", "1 b3 (5) b7"},
      {"Cmi7", "1 b3 (5) b7"},
      {"CmM7", "1 b3 (5) 7"},
      {"Cmmaj7", "1 b3 (5) 7"},
      {"Cm(maj7)", "1 b3 (5) 7"},
      {"Cm#7", "1 b3 (5) 7"},
      {"Cm7b5", "1 b3 b5 b7"},
      {"C\xC3\xB8", "1 b3 b5 b7"},
      {"C\u00f87", "1 b3 b5 b7"},
      {"Cdim7", "1 b3 b5 bb7"},
      {"C\u00b07", "1 b3 b5 bb7"},
      {"Co7", "1 b3 b5 bb7"},
      {"Caug7", "1 3 #5 b7"},
      {"C+7", "1 3 #5 b7"},
      {"C7#5", "1 3 #5 b7"},
      {"C7+5", "1 3 #5 b7"},
      {"C7b5", "1 3 b5 b7"},
      {"C-5", "1 3 b5"},
      {"C7sus4", "1 sus4 (5) b7"},
      {"C7sus", "1 sus4 (5) b7"},
      {"C9", "1 3 (5) b7 9"},
      {"Cmaj9", "1 3 (5) 7 9"},
      {"Cm9", "1 b3 (5) b7 9"},
      {"C-9", "1 b3 (5) b7 9"},
      {"C9sus4", "1 sus4 (5) b7 9"},
      {"C+9", "1 3 #5 b7 9"},
      // 11: the 9 optional, and the major third too (it clashes with the 11).
      {"C11", "1 (3) (5) b7 (9) 11"},
      {"Cmaj11", "1 (3) (5) 7 (9) 11"},
      {"Cm11", "1 b3 (5) b7 (9) 11"},
      {"Cmi11", "1 b3 (5) b7 (9) 11"},
      // 13: the 9 optional; no 11 over a major third, an optional one over a minor third.
      {"C13", "1 3 (5) b7 (9) 13"},
      {"Cmaj13", "1 3 (5) 7 (9) 13"},
      {"Cm13", "1 b3 (5) b7 (9) (11) 13"},
      {"C13sus4", "1 sus4 (5) b7 (9) 13"},
      {"C7b9", "1 3 (5) b7 b9"},
      {"C7#9", "1 3 (5) b7 #9"},
      {"C7(b9,#11)", "1 3 (5) b7 b9 #11"},
      {"C7(#9,b13)", "1 3 (5) b7 #9 b13"},
      {"C13b9", "1 3 (5) b7 b9 13"},
      {"C13#11", "1 3 (5) b7 (9) #11 13"},
      {"Cmaj7#11", "1 3 (5) 7 #11"},
      {"Cmaj9#11", "1 3 (5) 7 9 #11"},
      {"C7(9,13)", "1 3 (5) b7 9 13"},
      {"C7b6", "1 3 (5) b6 b7"},
      // The minor third and the #9 are one pitch: named once, as the third.
      {"Cm7#9", "1 b3 (5) b7"},
      {"Cadd9", "1 3 (5) add9"},
      {"C(add9)", "1 3 (5) add9"},
      {"Cmadd9", "1 b3 (5) add9"},
      {"Cadd2", "1 3 (5) add2"},
      {"Cadd4", "1 3 (5) add4"},
      {"Cadd11", "1 3 (5) add11"},
      {"Cadd#11", "1 3 (5) add#11"},
      // The altered dominant: no natural fifth, one of its four alterations (see OneOf below).
      {"C7alt", "1 3 b7 (b9) (#9) (#11) (b13)"},
      {"Calt", "1 3 b7 (b9) (#9) (#11) (b13)"},
      {"Cno3", "1 5"},
      {"Comit3", "1 5"},
      {"C7no5", "1 3 b7"},
      {"C9no7", "1 3 (5) 9"},
      {"Cmaj7no3", "1 5 7"},
      // The slash bass: a chord tone is marked essential; another note is added.
      {"C/E", "1 3 (5)"},
      {"C/G", "1 3 5"},
      {"C/D", "1 3 (5) /2"},
      {"C/Bb", "1 3 (5) /10"},
      {"C6/9/E", "1 3 (5) 6 9"},
      {"Cm7/Bb", "1 b3 (5) b7"},
  };
  for (const auto& c : cases) {
    const std::optional<ChordTones> tones = chord_tones(c.symbol);
    ASSERT_TRUE(tones) << c.symbol;
    EXPECT_EQ(degrees(*tones), c.degrees) << c.symbol;
    EXPECT_EQ(tones->root, 0) << c.symbol;
    EXPECT_EQ(tones->one_of != 0, c.symbol.find("alt") != std::string_view::npos) << c.symbol;
  }
}

TEST(ChordTones, RootBassAndPitchClassSets) {
  const std::optional<ChordTones> am_g = chord_tones("Am/G");
  ASSERT_TRUE(am_g);
  EXPECT_EQ(am_g->root, 9);
  EXPECT_EQ(am_g->bass, 7);
  // A C E G: bits 9, 0, 4, 7; the fifth E is optional.
  EXPECT_EQ(am_g->pitch_classes(), (1u << 9) | (1u << 0) | (1u << 4) | (1u << 7));
  EXPECT_EQ(am_g->essential_pitch_classes(), (1u << 9) | (1u << 0) | (1u << 7));

  const std::optional<ChordTones> f_sharp = chord_tones("F#m7b5/C#");
  ASSERT_TRUE(f_sharp);
  EXPECT_EQ(f_sharp->root, 6);
  EXPECT_EQ(f_sharp->bass, 1);
  const std::optional<ChordTones> flat = chord_tones("Bb/Ab");
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->root, 10);
  EXPECT_EQ(flat->bass, 8);
  // Cb is B, and the flat bass of a sharp root is read as written.
  EXPECT_EQ(chord_tones("Cb")->root, 11);
  EXPECT_EQ(chord_tones("E#/Fb")->root, 5);
  EXPECT_EQ(chord_tones("E#/Fb")->bass, 4);
  EXPECT_FALSE(chord_tones("G7")->bass);

  // "alt": at least one of Db, D#, F#, Ab over C.
  EXPECT_EQ(chord_tones("C7alt")->one_of, (1u << 1) | (1u << 3) | (1u << 6) | (1u << 8));
}

TEST(ChordTones, WordsThatAreNotChordsGiveNothing) {
  for (const std::string_view word : {"", "H7", "Chorus", "am", "N.C.", "C/", "Am I", "C()"}) {
    EXPECT_FALSE(chord_tones(word)) << '"' << word << '"';
  }
  // A symbol put together by hand, with words the recogniser never lets through.
  EXPECT_FALSE(chord_tones(ChordSymbol{Note::C, std::nullopt, "xyz", ""}));
  EXPECT_FALSE(chord_tones(ChordSymbol{Note::C, std::nullopt, "", "F?"}));
  EXPECT_FALSE(chord_tones(ChordSymbol{Note::C, std::nullopt, "", "H"}));
  EXPECT_TRUE(chord_tones(ChordSymbol{Note::C, std::nullopt, "", "F#"}));
}

// Every word the recogniser accepts is read: each quality followed by a part and a few usual
// endings, or by a part in parentheses, and any two parts in a row. A word the tone reader could
// not split into its vocabulary would give nothing here.
TEST(ChordTones, EverySymbolTheRecogniserAcceptsIsRead) {
  const std::string_view qualities[] = {
      "",    "m",   "min", "mi6",      "mi7",      "mi9",      "mi11",     "mi13", "-",
      "dim", "aug", "+",   "\xC2\xB0", "\xC2\xBA", "\xC3\xB8", "\xC3\x98", "sus",  "o7"};
  const std::string_view parts[] = {"maj",   "Maj",  "MAJ",   "M",     "\xCE\x94", "\xE2\x88\x86",
                                    "^",     "ma7",  "ma9",   "ma11",  "ma13",     "2",
                                    "4",     "5",    "6",     "7",     "9",        "11",
                                    "13",    "69",   "6/9",   "sus",   "add2",     "add4",
                                    "add6",  "add9", "add11", "add13", "add#11",   "addb9",
                                    "b5",    "#5",   "+5",    "-5",    "b6",       "#6",
                                    "b9",    "#9",   "+9",    "-9",    "b11",      "#11",
                                    "+11",   "b13",  "#13",   "-13",   "b2",       "#4",
                                    "#2",    "#7",   "b7",    "+7",    "-6",       "-11",
                                    "+13",   "-2",   "alt",   "no3",   "no5",      "omit3",
                                    "omit5", "no7",  "sus2",  "sus4"};
  std::size_t read = 0;
  const auto check = [&](const std::string& word) {
    if (!recognize_chord(word)) return;
    const std::optional<ChordTones> tones = chord_tones(word);
    ASSERT_TRUE(tones) << word;
    EXPECT_NE(tones->essential_pitch_classes() & (1u << tones->root), 0u) << word;
    ++read;
  };
  for (const std::string_view quality : qualities) {
    for (const std::string_view first : parts) {
      const std::string one = "C" + std::string(quality) + std::string(first);
      for (const std::string_view after : {"", "/Bb", "7", "9", "11", "b5"}) {
        check(one + std::string(after));
      }
      check("C" + std::string(quality) + "(" + std::string(first) + ")");
      check("C" + std::string(quality) + "7(" + std::string(first) + ",b9)");
      // Any two parts in a row, after no quality and after the one that is a prefix of parts.
      if (quality.empty() || quality == "m") {
        for (const std::string_view second : parts) check(one + std::string(second));
      }
    }
  }
  // Most combinations are chords to the recogniser.
  EXPECT_GT(read, 10000u);
}

}  // namespace
}  // namespace chordpro
