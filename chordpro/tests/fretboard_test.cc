/*
 * Checks four pieces. `render_fretboard` draws a chord diagram as text. `chord_note_names` spells
 * a chord's notes. `chord_hover_markdown` joins a title, a drawing and the notes.
 * `parse_chord_definition` reads a define value into a `ChordShape`, which `find_defined_shape`
 * looks up in a parsed song. Drawings come from built-in guitar diagrams or from parsed
 * definitions, and the hover prefers a song's definition over the built-in one.
 */
#include "chordpro/src/fretboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chordpro/src/chord_diagram.h"
#include "chordpro/src/chord_shape.h"
#include "chordpro/src/parser.h"

namespace chordpro {
namespace {

// A missing built-in chord fails the expectation but returns an empty diagram, so the remaining
// cases still run.
DiagramData built_in(std::string_view name) {
  const std::optional<DiagramData> diagram = find_guitar_diagram(name);
  EXPECT_TRUE(diagram) << name;
  return diagram.value_or(DiagramData{});
}

// A rejected definition fails the expectation and yields an empty shape, keeping the surrounding
// test going.
ChordShape defined(std::string_view value) {
  const std::optional<ChordShape> shape = parse_chord_definition(value);
  EXPECT_TRUE(shape) << value;
  return shape.value_or(ChordShape{});
}

// `fingers` may be empty or of any length; the expected `drawing` has no final newline.
struct DrawingCase {
  std::string_view label;
  DiagramData diagram;
  std::vector<std::uint8_t> fingers;
  std::string drawing;
};

// A drawing has a marker row (x muted, o open), trimmed after its last marker. Next comes a nut
// row of "=", or "-" away from the first fret, then one row per fret with * or a finger digit.
// Each row is 2n-1 characters wide for n strings. For C, the markers show string 1 muted and
// strings 4 and 6 open; the dots sit at fret 1 on string 5, fret 2 on string 3 and fret 3 on
// string 2.
TEST(Fretboard, DrawsShapesAsChordBooksDo) {
  const ChordShape with_fingers = defined("Bb base-fret 1 frets x 1 3 3 3 1 fingers 0 1 2 3 4 1");
  const DrawingCase cases[] = {
      {"open shape with muted and open strings",
       built_in("C"),
       {},
       "x     o   o\n"
       "===========\n"
       "| | | | * |\n"
       "| | * | | |\n"
       "| * | | | |\n"
       "| | | | | |\n"
       "| | | | | |"},
      {"two muted strings",
       built_in("D"),
       {},
       "x x o\n"
       "===========\n"
       "| | | | | |\n"
       "| | | * | *\n"
       "| | | | * |\n"
       "| | | | | |\n"
       "| | | | | |"},
      // Every string fretted: no marker row; higher up the neck: no nut, the base fret beside.
      {"barre at the third fret",
       built_in("Gm"),
       {},
       "-----------\n"
       "* | | * * *  3fr\n"
       "| | | | | |\n"
       "| * * | | |\n"
       "| | | | | |\n"
       "| | | | | |"},
      {"defined with fingers", with_fingers.diagram, with_fingers.fingers,
       "x\n"
       "===========\n"
       "| 1 | | | 1\n"
       "| | | | | |\n"
       "| | 2 3 4 |\n"
       "| | | | | |\n"
       "| | | | | |"},
      // Fingers of the wrong length are ignored rather than read past their end.
      {"fingers of another length",
       built_in("Am"),
       {1, 2},
       "x o       o\n"
       "===========\n"
       "| | | | * |\n"
       "| | * * | |\n"
       "| | | | | |\n"
       "| | | | | |\n"
       "| | | | | |"},
      {"four strings",
       defined("C frets 0 0 0 3").diagram,
       {},
       "o o o\n"
       "=======\n"
       "| | | |\n"
       "| | | |\n"
       "| | | *\n"
       "| | | |\n"
       "| | | |"},
      // A stretch past the usual five frets gets the rows it needs.
      {"reaching the seventh fret",
       defined("X base-fret 5 frets 1 7 x x x x").diagram,
       {},
       "    x x x x\n"
       "-----------\n"
       "* | | | | |  5fr\n"
       "| | | | | |\n"
       "| | | | | |\n"
       "| | | | | |\n"
       "| | | | | |\n"
       "| | | | | |\n"
       "| * | | | |"},
      // Values no definition can produce are marked, never drawn off the grid.
      {"unknown fret values",
       DiagramData{.name = "?", .frets = {99, -5, 2}, .base_fret = 0, .fret_span = 0},
       {},
       "? ?\n"
       "=====\n"
       "| | |\n"
       "| | *"},
      // An absurd span draws MAX_FRET rows, not billions.
      {"huge span",
       DiagramData{.name = "-", .frets = {0}, .fret_span = 4000000000},
       {},
       "o\n=\n" +
           [] {
             // 24 rows, the first without a leading newline, matching the cap on drawn rows.
             std::string rows;
             for (int i = 0; i < 24; ++i) rows += i == 0 ? "|" : "\n|";
             return rows;
           }()},
      {"no strings", DiagramData{}, {}, ""},
  };
  for (const DrawingCase& c : cases) {
    // The label names the failing case.
    EXPECT_EQ(render_fretboard(c.diagram, c.fingers), c.drawing) << c.label;
  }
}

struct NotesCase {
  std::string_view chord;
  std::vector<std::string> notes;
};

// The bass of a slash chord comes first and is not repeated: C/E gives E C G, while C/Bb adds Bb
// below all three chord tones.
TEST(ChordNotes, SpelledToMatchTheWrittenName) {
  const NotesCase cases[] = {
      {"C", {"C", "E", "G"}},
      {"Am", {"A", "C", "E"}},
      {"D", {"D", "F#", "A"}},
      {"F7", {"F", "A", "C", "Eb"}},
      {"Cm", {"C", "Eb", "G"}},
      {"Caug", {"C", "E", "G#"}},
      {"C+", {"C", "E", "G#"}},
      {"Bbmaj7", {"Bb", "D", "F", "A"}},
      // A#maj7 would need C## and G##: the whole chord is then spelled with sharps.
      {"A#maj7", {"A#", "D", "F", "A"}},
      {"G#", {"G#", "B#", "D#"}},
      {"F#dim7", {"F#", "A", "C", "Eb"}},
      {"Fdim7", {"F", "Ab", "B", "D"}},
      {"Eb", {"Eb", "G", "Bb"}},
      {"Db7", {"Db", "F", "Ab", "Cb"}},
      {"F#m7b5", {"F#", "A", "C", "E"}},
      {"C#m", {"C#", "E", "G#"}},
      {"Cdim", {"C", "Eb", "Gb"}},
      // The diminished seventh of C is B double flat: written as the plain A.
      {"Cdim7", {"C", "Eb", "Gb", "A"}},
      {"Am7", {"A", "C", "E", "G"}},
      {"Cmmaj7", {"C", "Eb", "G", "B"}},
      {"C6", {"C", "E", "G", "A"}},
      {"Am6", {"A", "C", "E", "F#"}},
      {"Csus4", {"C", "F", "G"}},
      {"Dsus2", {"D", "E", "A"}},
      {"Dsus", {"D", "G", "A"}},
      {"G7sus4", {"G", "C", "D", "F"}},
      {"Cadd9", {"C", "E", "G", "D"}},
      {"Emadd9", {"E", "G", "B", "F#"}},
      {"C9", {"C", "E", "G", "Bb", "D"}},
      {"Cmaj9", {"C", "E", "G", "B", "D"}},
      {"C11", {"C", "E", "G", "Bb", "D", "F"}},
      {"C13", {"C", "E", "G", "Bb", "D", "A"}},
      {"E7#9", {"E", "G#", "B", "D", "G"}},
      {"A7b9", {"A", "C#", "E", "G", "Bb"}},
      {"C5", {"C", "G"}},
      // A slash bass comes first, spelled as written, and is not repeated among the tones.
      {"C/E", {"E", "C", "G"}},
      {"G/B", {"B", "G", "D"}},
      {"C/Bb", {"Bb", "C", "E", "G"}},
      {"Ab/Gb", {"Gb", "Ab", "C", "Eb"}},
      {"Cb", {"Cb", "Eb", "Gb"}},
  };
  for (const NotesCase& c : cases) {
    EXPECT_EQ(chord_note_names(c.chord), c.notes) << c.chord;
  }
}

// Every one of these names yields an empty list, whether it is unknown, lower-case, empty or ends
// in a bare slash.
TEST(ChordNotes, NamesOutsideTheCoveredSetGiveNothing) {
  for (const std::string_view chord : {"CM7", "C-7",
                                       "C\xC3\xB8"
                                       "7",
                                       "C7(b9)", "C2", "C4", "C69", "Cmaj6", "Cm5", "C7alt", "C13x",
                                       "H7", "N.C.", "am", "", "C/"}) {
    EXPECT_TRUE(chord_note_names(chord).empty()) << chord;
  }
}

// A hover has a bold title with "(guitar)", a fenced drawing and a "Notes:" line. Here the base
// fret is 1, so the drawing has the nut and no "fr" label.
TEST(ChordHover, TitleDrawingAndNotes) {
  // The title keeps the written flat name; the built-in table spells the shape "A#maj7".
  EXPECT_EQ(chord_hover_markdown("Bbmaj7"),
            "**Bbmaj7** (guitar)\n"
            "\n"
            "```\n"
            "x\n"
            "===========\n"
            "| * | | | *\n"
            "| | | * | |\n"
            "| | * | * |\n"
            "| | | | | |\n"
            "| | | | | |\n"
            "```\n"
            "\n"
            "Notes: Bb D F A");

  // A definition in the song wins over the built-in voicing of the same name.
  const ChordShape mine = defined("Am base-fret 5 frets 1 3 3 1 1 1 fingers 1 3 4 1 1 1");
  // The passed shape replaces the built-in Am and brings its finger numbers and base fret 5. The
  // notes still come from the name.
  EXPECT_EQ(chord_hover_markdown("Am", &mine),
            "**Am** (guitar)\n"
            "\n"
            "```\n"
            "-----------\n"
            "1 | | 1 1 1  5fr\n"
            "| | | | | |\n"
            "| 3 4 | | |\n"
            "| | | | | |\n"
            "| | | | | |\n"
            "```\n"
            "\n"
            "Notes: A C E");
}

// A part that cannot be made is left out, and `std::nullopt` is returned only when neither the
// drawing nor the notes exist.
TEST(ChordHover, PartialAndMissingAnswers) {
  // No built-in shape: the notes alone.
  EXPECT_EQ(chord_hover_markdown("Csus4"), "**Csus4** (guitar)\n\nNotes: C F G");
  // A defined chord whose name is no chord symbol: the drawing alone, markdown in the name
  // escaped.
  const ChordShape odd = defined("[my*chord_1] frets 0 0 0 0 0 0");
  // `*` and `_` in the title are backslash-escaped. The name is no chord symbol, so there is no
  // Notes line.
  EXPECT_EQ(
      chord_hover_markdown("my*chord_1", &odd),
      "**my\\*chord\\_1** (guitar)\n\n```\no o o o o o\n===========\n| | | | | |\n| | | | | |\n"
      "| | | | | |\n| | | | | |\n| | | | | |\n```");
  EXPECT_EQ(chord_hover_markdown("H7"), std::nullopt);
  EXPECT_EQ(chord_hover_markdown("CM7"), std::nullopt);
  EXPECT_EQ(chord_hover_markdown(""), std::nullopt);
}

// The expected fields of one parsed definition; an empty `fingers` means none were given.
struct DefinitionCase {
  std::string_view value;
  std::string_view name;
  std::vector<std::int32_t> frets;
  std::uint32_t base_fret;
  std::vector<std::uint8_t> fingers;
};

// The name is the first token, with brackets stripped. Keywords match in any case. x, X, N, -1
// and, in fingers, - or x all read as muted or 0. Base-fret defaults to 1, a later `frets` list
// replaces an earlier one, and unknown keys are skipped.
TEST(ChordDefinition, ReadsTheShape) {
  const DefinitionCase cases[] = {
      {"Bb base-fret 1 frets x 1 3 3 3 1", "Bb", {-1, 1, 3, 3, 3, 1}, 1, {}},
      {"  Am   frets x 0 2 2 1 0  ", "Am", {-1, 0, 2, 2, 1, 0}, 1, {}},
      {"[D/F#] frets 2 X 0 2 3 2 base-fret 1", "D/F#", {2, -1, 0, 2, 3, 2}, 1, {}},
      {"G7 base-fret 3 frets N -1 3 2 3 1 fingers - x 3 2 4 1",
       "G7",
       {-1, -1, 3, 2, 3, 1},
       3,
       {0, 0, 3, 2, 4, 1}},
      {"C FRETS 0 0 0 3 Base-Fret 2", "C", {0, 0, 0, 3}, 2, {}},
      {"Am display=\"A minor\" frets x 0 2 2 1 0 keys 0 4 7 copy A",
       "Am",
       {-1, 0, 2, 2, 1, 0},
       1,
       {}},
      {"Am frets 1 1 1 1 1 1 frets x 0 2 2 1 0", "Am", {-1, 0, 2, 2, 1, 0}, 1, {}},
      {"E frets 0 2 2 1 0 0 fingers 0 2 3 1 0 0 diagram=off",
       "E",
       {0, 2, 2, 1, 0, 0},
       1,
       {0, 2, 3, 1, 0, 0}},
      {"High base-fret 24 frets 24 x x x x x", "High", {24, -1, -1, -1, -1, -1}, 24, {}},
  };
  for (const DefinitionCase& c : cases) {
    const std::optional<ChordShape> shape = parse_chord_definition(c.value);
    ASSERT_TRUE(shape) << c.value;
    EXPECT_EQ(shape->diagram.name, c.name) << c.value;
    EXPECT_EQ(shape->diagram.frets, c.frets) << c.value;
    EXPECT_EQ(shape->diagram.base_fret, c.base_fret) << c.value;
    // The string count follows the number of fret values.
    EXPECT_EQ(shape->diagram.string_count, c.frets.size()) << c.value;
    // Every parsed shape gets the same fixed `DIAGRAM_FRET_SPAN`.
    EXPECT_EQ(shape->diagram.fret_span, DIAGRAM_FRET_SPAN) << c.value;
    EXPECT_EQ(shape->fingers, c.fingers) << c.value;
  }
}

// Each value is refused. The list covers a missing or empty frets list, a base-fret that is
// missing, 0, 25, negative or a word, and fret values of 25, -2, +2, 1.5, o or one too large to
// read. It also covers fingers whose count differs from the frets, a finger of 10, and thirteen
// strings.
TEST(ChordDefinition, RejectsWhatCannotBeDrawn) {
  const std::string_view values[] = {
      "",
      "Am",
      "Am display=A-minor",
      "Am copy A",
      "Am frets",
      "Am frets fingers 1 2",
      "Am base-fret 1",
      "Am frets x 0 2 2 1 0 base-fret",
      "Am frets x 0 2 2 1 0 base-fret 0",
      "Am frets x 0 2 2 1 0 base-fret 25",
      "Am frets x 0 2 2 1 0 base-fret -3",
      "Am frets x 0 2 2 1 0 base-fret three",
      "Am frets x 0 2 2 1 25",
      "Am frets x 0 2 2 1 -2",
      "Am frets x 0 +2 2 1 0",
      "Am frets x 0 1.5 2 1 0",
      "Am frets x 0 2 2 1 0 o",
      "Am frets x 0 2 2 1 99999999999999999999",
      "Am frets x 0 2 2 1 0 fingers 1 2 3",
      "Am frets x 0 2 2 1 0 fingers 0 0 2 3 1 10",
      "Am frets 0 0 0 0 0 0 0 0 0 0 0 0 0",
  };
  for (const std::string_view value : values) {
    EXPECT_EQ(parse_chord_definition(value), std::nullopt) << value;
  }
}

// The parse gives a single song whose definitions are searched for each name below.
TEST(ChordDefinition, FoundInTheSong) {
  const MultiParseResult parsed = parse_multi_lenient(
      "{title: Defined}\n"
      "{define: Bb base-fret 1 frets 1 1 1 1 1 1}\n"
      "[Bb]Hello [Am]there [G7]and [D]on\n"
      "{define: Bb base-fret 3 frets x 1 3 3 3 1}\n"
      "{define: Am display=A-minor}\n"
      "{define-ukulele: Am frets 2 0 0 0}\n"
      "{chord: G7 base-fret 1 frets 3 2 0 0 0 1}\n"
      "{define-guitar: [D] frets x x 0 2 3 2}\n");
  ASSERT_EQ(parsed.results.size(), 1u);
  const Song& song = parsed.results.front().song;
  // An empty `frets` means no shape is expected for that name, and then `base_fret` is not
  // checked.
  struct Found {
    std::string_view chord;
    std::optional<std::vector<std::int32_t>> frets;
    std::uint32_t base_fret;
  };
  // Lookup is case-sensitive: "bb" finds nothing although Bb is defined, and C is never defined.
  const Found cases[] = {
      // The later definition wins, though it stands after the chord.
      {"Bb", std::vector<std::int32_t>{-1, 1, 3, 3, 3, 1}, 3},
      // A display-only definition and one for another instrument give no shape.
      {"Am", std::nullopt, 0},
      {"G7", std::vector<std::int32_t>{3, 2, 0, 0, 0, 1}, 1},
      {"D", std::vector<std::int32_t>{-1, -1, 0, 2, 3, 2}, 1},
      {"bb", std::nullopt, 0},
      {"C", std::nullopt, 0},
  };
  for (const Found& c : cases) {
    const std::optional<ChordShape> shape = find_defined_shape(song, c.chord);
    // A shape must be found exactly when one is expected; a missing one skips the field checks.
    ASSERT_EQ(shape.has_value(), c.frets.has_value()) << c.chord;
    if (!shape) continue;
    EXPECT_EQ(shape->diagram.name, c.chord);
    EXPECT_EQ(shape->diagram.frets, *c.frets) << c.chord;
    EXPECT_EQ(shape->diagram.base_fret, c.base_fret) << c.chord;
  }
}

}  // namespace
}  // namespace chordpro
