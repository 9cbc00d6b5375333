#include "chordpro/src/chord_diagram.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace chordpro {
namespace {

struct Rendering {
  std::string_view name;
  std::string_view fret_line;
};

// Every built-in voicing in table order with the fret line it must render: written out by hand
// so that a change to the table or to the rendering shows up here.
const Rendering RENDERINGS[] = {
    {"E", "o 2 2 1 o o"},
    {"A", "x o 2 2 2 o"},
    {"G", "3 2 o o o 3"},
    {"C", "x 3 2 o 1 o"},
    {"D", "x x o 2 3 2"},
    {"F", "1 3 3 2 1 1"},
    {"F#", "2 4 4 3 2 2   (fr. 2)"},
    {"G#", "4 6 6 5 4 4   (fr. 4)"},
    {"A#", "x 1 3 3 3 1"},
    {"B", "x 2 4 4 4 2   (fr. 2)"},
    {"C#", "x 4 6 6 6 4   (fr. 4)"},
    {"D#", "x 6 8 8 8 6   (fr. 6)"},
    {"Em", "o 2 2 o o o"},
    {"Am", "x o 2 2 1 o"},
    {"Dm", "x x o 2 3 1"},
    {"Fm", "1 3 3 1 1 1"},
    {"F#m", "2 4 4 2 2 2   (fr. 2)"},
    {"Gm", "3 5 5 3 3 3   (fr. 3)"},
    {"G#m", "4 6 6 4 4 4   (fr. 4)"},
    {"A#m", "x 1 3 3 2 1"},
    {"Bm", "x 2 4 4 3 2   (fr. 2)"},
    {"Cm", "x 3 5 5 4 3   (fr. 3)"},
    {"C#m", "x 4 6 6 5 4   (fr. 4)"},
    {"D#m", "x 6 8 8 7 6   (fr. 6)"},
    {"E7", "o 2 o 1 o o"},
    {"A7", "x o 2 o 2 o"},
    {"G7", "3 2 o o o 1"},
    {"C7", "x 3 2 3 1 o"},
    {"D7", "x x o 2 1 2"},
    {"B7", "x 2 1 2 o 2"},
    {"F7", "1 3 1 2 1 1"},
    {"F#7", "2 4 2 3 2 2   (fr. 2)"},
    {"G#7", "4 6 4 5 4 4   (fr. 4)"},
    {"A#7", "x 1 3 1 3 1"},
    {"C#7", "x 4 6 4 6 4   (fr. 4)"},
    {"D#7", "x 6 8 6 8 6   (fr. 6)"},
    {"Emaj7", "o 2 1 1 o o"},
    {"Amaj7", "x o 2 1 2 o"},
    {"Gmaj7", "3 2 o o o 2"},
    {"Cmaj7", "x 3 2 o o o"},
    {"Dmaj7", "x x o 2 2 2"},
    {"Fmaj7", "1 3 2 2 1 1"},
    {"F#maj7", "2 4 3 3 2 2   (fr. 2)"},
    {"G#maj7", "4 6 5 5 4 4   (fr. 4)"},
    {"A#maj7", "x 1 3 2 2 1"},
    {"Bmaj7", "x 2 4 3 3 2   (fr. 2)"},
    {"C#maj7", "x 4 6 5 5 4   (fr. 4)"},
    {"D#maj7", "x 6 8 7 7 6   (fr. 6)"},
    {"Em7", "o 2 o o o o"},
    {"Am7", "x o 2 o 1 o"},
    {"Dm7", "x x o 2 1 1"},
    {"Fm7", "1 3 1 1 1 1"},
    {"F#m7", "2 4 2 2 2 2   (fr. 2)"},
    {"Gm7", "3 5 3 3 3 3   (fr. 3)"},
    {"G#m7", "4 6 4 4 4 4   (fr. 4)"},
    {"A#m7", "x 1 3 1 2 1"},
    {"Bm7", "x 2 4 2 3 2   (fr. 2)"},
    {"Cm7", "x 3 5 3 4 3   (fr. 3)"},
    {"C#m7", "x 4 6 4 5 4   (fr. 4)"},
    {"D#m7", "x 6 8 6 7 6   (fr. 6)"},
};

TEST(ChordDiagram, EveryVoicingRendersItsFretLineInTableOrder) {
  ASSERT_EQ(std::size(RENDERINGS), guitar_voicings.size());
  for (std::size_t i = 0; i < guitar_voicings.size(); ++i) {
    const Rendering& want = RENDERINGS[i];
    EXPECT_EQ(guitar_voicings[i].name, want.name) << "row " << i;
    const std::optional<DiagramData> diagram = find_guitar_diagram(want.name);
    ASSERT_TRUE(diagram.has_value()) << want.name;
    EXPECT_EQ(diagram->render_text(), std::string(want.name) + "\n" + std::string(want.fret_line));
    EXPECT_EQ(diagram->string_count, 6u);
    EXPECT_EQ(diagram->fret_span, 5u);
  }
}

TEST(ChordDiagram, RecordCopiesTheVoicing) {
  const std::optional<DiagramData> am = find_guitar_diagram("Am");
  ASSERT_TRUE(am.has_value());
  EXPECT_EQ(*am, (DiagramData{"Am", {-1, 0, 2, 2, 1, 0}, 1, 6, 5}));
  EXPECT_EQ(am->render_text(), "Am\nx o 2 2 1 o");
}

struct FlatCase {
  std::string_view asked;
  std::string_view found;
  std::uint32_t base_fret;
};

TEST(ChordDiagram, FlatRootsAreLookedUpAsSharps) {
  const FlatCase cases[] = {
      {"Bb", "A#", 1}, {"Bbm7", "A#m7", 1}, {"Db", "C#", 4},
      {"Gb7", "F#7", 2}, {"Ebmaj7", "D#maj7", 6}, {"Abm", "G#m", 4},
  };
  for (const FlatCase& c : cases) {
    const std::optional<DiagramData> diagram = find_guitar_diagram(c.asked);
    ASSERT_TRUE(diagram.has_value()) << c.asked;
    EXPECT_EQ(diagram->name, c.found);
    EXPECT_EQ(diagram->base_fret, c.base_fret);
  }
}

TEST(ChordDiagram, ChordsOutsideTheTableHaveNoDiagram) {
  // "Bbb" becomes "A#b"; a flat after a slash is not rewritten; names are case-sensitive.
  for (std::string_view chord : {"C/G", "Asus4", "am", "AM", "", "Bbb", "Cb", "Fb", "E#", "B#",
                                 "A/Bb", "Am ", " Am", "A#m7b5", "Bb/"}) {
    EXPECT_FALSE(find_guitar_diagram(chord).has_value()) << '"' << chord << '"';
  }
}

TEST(ChordDiagram, RenderingOfUnusualRecords) {
  // Base fret 0 shifts every stopped string down by one and adds no suffix; an empty record
  // still has its name line.
  EXPECT_EQ((DiagramData{"X", {-1, 0, 1, 2}, 0, 4, 5}.render_text()), "X\nx o 0 1");
  EXPECT_EQ((DiagramData{"Y", {}, 1, 0, 5}.render_text()), "Y\n");
  EXPECT_EQ((DiagramData{"Z", {12}, 10, 1, 5}.render_text()), "Z\n21   (fr. 10)");
  EXPECT_EQ((DiagramData{"N", {-2}, 1, 1, 5}.render_text()), "N\n-2");
}

}  // namespace
}  // namespace chordpro
