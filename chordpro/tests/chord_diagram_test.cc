#include "chordpro/src/chord_diagram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chordpro {
namespace {

// Representative voicings, written out by hand: open strings, muted strings, one and two muted
// bass strings, and barre shapes whose base fret shifts every stopped string and adds a suffix.
struct Rendering {
  std::string_view name;
  std::string_view fret_line;
};
const Rendering RENDERINGS[] = {
    {"E", "o 2 2 1 o o"},
    {"A", "x o 2 2 2 o"},
    {"D", "x x o 2 3 2"},
    {"F", "1 3 3 2 1 1"},
    {"F#", "2 4 4 3 2 2   (fr. 2)"},
    {"Gm", "3 5 5 3 3 3   (fr. 3)"},
    {"B7", "x 2 1 2 o 2"},
    {"Cmaj7", "x 3 2 o o o"},
    {"D#m7", "x 6 8 6 7 6   (fr. 6)"},
};

TEST(ChordDiagram, RepresentativeVoicingsRenderTheirFretLines) {
  for (const Rendering& want : RENDERINGS) {
    const std::optional<DiagramData> diagram = find_guitar_diagram(want.name);
    ASSERT_TRUE(diagram.has_value()) << want.name;
    EXPECT_EQ(diagram->render_text(), std::string(want.name) + "\n" + std::string(want.fret_line));
  }
}

// The table's rules: each of the five qualities has exactly one voicing for each of the twelve
// sharp roots, every voicing is found under its own name with six strings, a base fret from 1
// and frets within the diagram's span, and only a base fret of 2 or more adds the suffix.
TEST(ChordDiagram, TheTableHoldsEveryRootOfEveryQualityOnce) {
  const std::string_view roots[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                    "F#", "G",  "G#", "A",  "A#", "B"};
  const std::string_view qualities[] = {"", "m", "7", "maj7", "m7"};
  std::size_t named = 0;
  for (const std::string_view quality : qualities) {
    for (const std::string_view root : roots) {
      const std::string name = std::string(root) + std::string(quality);
      std::size_t rows = 0;
      for (const GuitarVoicing& voicing : guitar_voicings) rows += voicing.name == name ? 1 : 0;
      EXPECT_EQ(rows, 1u) << name;
      named += rows;
    }
  }
  EXPECT_EQ(named, guitar_voicings.size());

  for (const GuitarVoicing& voicing : guitar_voicings) {
    const std::optional<DiagramData> diagram = find_guitar_diagram(voicing.name);
    ASSERT_TRUE(diagram.has_value()) << voicing.name;
    EXPECT_EQ(diagram->name, voicing.name);
    EXPECT_EQ(diagram->frets,
              std::vector<std::int32_t>(voicing.frets.begin(), voicing.frets.end()));
    EXPECT_EQ(diagram->string_count, 6u);
    EXPECT_EQ(diagram->fret_span, DIAGRAM_FRET_SPAN);
    EXPECT_GE(voicing.base_fret, 1u) << voicing.name;
    for (const std::int8_t fret : voicing.frets) {
      EXPECT_TRUE(fret >= -1 && fret <= static_cast<int>(DIAGRAM_FRET_SPAN)) << voicing.name;
    }
    const std::string rendered = diagram->render_text();
    EXPECT_EQ(rendered.find("   (fr. ") != std::string::npos, voicing.base_fret >= 2)
        << voicing.name;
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
      {"Bb", "A#", 1},   {"Bbm7", "A#m7", 1},     {"Db", "C#", 4},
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
