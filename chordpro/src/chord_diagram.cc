/*
 * Holds a fixed table of sixty six-string voicings named with sharp roots, and a lookup that
 * rewrites a leading flat root as its sharp before comparing whole names. A hit is copied into an
 * owned DiagramData, whose render_text prints the name and a line of absolute frets. Everything is
 * constant data: the lookup reads the table and builds each result fresh.
 */
#include "chordpro/src/chord_diagram.h"

namespace chordpro {

namespace {

constexpr std::array<GuitarVoicing, GUITAR_VOICING_COUNT> VOICINGS{{
    // major
    {"E", {0, 2, 2, 1, 0, 0}, 1},
    {"A", {-1, 0, 2, 2, 2, 0}, 1},
    {"G", {3, 2, 0, 0, 0, 3}, 1},
    {"C", {-1, 3, 2, 0, 1, 0}, 1},
    {"D", {-1, -1, 0, 2, 3, 2}, 1},
    {"F", {1, 3, 3, 2, 1, 1}, 1},
    {"F#", {1, 3, 3, 2, 1, 1}, 2},
    {"G#", {1, 3, 3, 2, 1, 1}, 4},
    {"A#", {-1, 1, 3, 3, 3, 1}, 1},
    {"B", {-1, 1, 3, 3, 3, 1}, 2},
    {"C#", {-1, 1, 3, 3, 3, 1}, 4},
    {"D#", {-1, 1, 3, 3, 3, 1}, 6},
    // minor
    {"Em", {0, 2, 2, 0, 0, 0}, 1},
    {"Am", {-1, 0, 2, 2, 1, 0}, 1},
    {"Dm", {-1, -1, 0, 2, 3, 1}, 1},
    {"Fm", {1, 3, 3, 1, 1, 1}, 1},
    {"F#m", {1, 3, 3, 1, 1, 1}, 2},
    {"Gm", {1, 3, 3, 1, 1, 1}, 3},
    {"G#m", {1, 3, 3, 1, 1, 1}, 4},
    {"A#m", {-1, 1, 3, 3, 2, 1}, 1},
    {"Bm", {-1, 1, 3, 3, 2, 1}, 2},
    {"Cm", {-1, 1, 3, 3, 2, 1}, 3},
    {"C#m", {-1, 1, 3, 3, 2, 1}, 4},
    {"D#m", {-1, 1, 3, 3, 2, 1}, 6},
    // dominant seventh
    {"E7", {0, 2, 0, 1, 0, 0}, 1},
    {"A7", {-1, 0, 2, 0, 2, 0}, 1},
    {"G7", {3, 2, 0, 0, 0, 1}, 1},
    {"C7", {-1, 3, 2, 3, 1, 0}, 1},
    {"D7", {-1, -1, 0, 2, 1, 2}, 1},
    {"B7", {-1, 2, 1, 2, 0, 2}, 1},
    {"F7", {1, 3, 1, 2, 1, 1}, 1},
    {"F#7", {1, 3, 1, 2, 1, 1}, 2},
    {"G#7", {1, 3, 1, 2, 1, 1}, 4},
    {"A#7", {-1, 1, 3, 1, 3, 1}, 1},
    {"C#7", {-1, 1, 3, 1, 3, 1}, 4},
    {"D#7", {-1, 1, 3, 1, 3, 1}, 6},
    // major seventh
    {"Emaj7", {0, 2, 1, 1, 0, 0}, 1},
    {"Amaj7", {-1, 0, 2, 1, 2, 0}, 1},
    {"Gmaj7", {3, 2, 0, 0, 0, 2}, 1},
    {"Cmaj7", {-1, 3, 2, 0, 0, 0}, 1},
    {"Dmaj7", {-1, -1, 0, 2, 2, 2}, 1},
    {"Fmaj7", {1, 3, 2, 2, 1, 1}, 1},
    {"F#maj7", {1, 3, 2, 2, 1, 1}, 2},
    {"G#maj7", {1, 3, 2, 2, 1, 1}, 4},
    {"A#maj7", {-1, 1, 3, 2, 3, 1}, 1},
    {"Bmaj7", {-1, 1, 3, 2, 3, 1}, 2},
    {"C#maj7", {-1, 1, 3, 2, 3, 1}, 4},
    {"D#maj7", {-1, 1, 3, 2, 3, 1}, 6},
    // minor seventh
    {"Em7", {0, 2, 0, 0, 0, 0}, 1},
    {"Am7", {-1, 0, 2, 0, 1, 0}, 1},
    {"Dm7", {-1, -1, 0, 2, 1, 1}, 1},
    {"Fm7", {1, 3, 1, 1, 1, 1}, 1},
    {"F#m7", {1, 3, 1, 1, 1, 1}, 2},
    {"Gm7", {1, 3, 1, 1, 1, 1}, 3},
    {"G#m7", {1, 3, 1, 1, 1, 1}, 4},
    {"A#m7", {-1, 1, 3, 1, 2, 1}, 1},
    {"Bm7", {-1, 1, 3, 1, 2, 1}, 2},
    {"Cm7", {-1, 1, 3, 1, 2, 1}, 3},
    {"C#m7", {-1, 1, 3, 1, 2, 1}, 4},
    {"D#m7", {-1, 1, 3, 1, 2, 1}, 6},
}};

// A root written with a flat and the same root written with a sharp, in the order the lookup
// tries them.
struct FlatRoot {
  std::string_view flat;
  std::string_view sharp;
};

// Only these five flats are rewritten, so "Cb" or "Fb" chords find no row. No flat here is a
// prefix of another, so at most one entry matches a name.
constexpr std::array<FlatRoot, 5> FLAT_ROOTS{{
    {"Bb", "A#"},
    {"Db", "C#"},
    {"Eb", "D#"},
    {"Gb", "F#"},
    {"Ab", "G#"},
}};

static_assert(VOICINGS.size() == 60 && FLAT_ROOTS.size() == 5);

}  // namespace

// constinit makes the span constant-initialized, so it can be read during other static
// initialization without depending on initialization order.
constinit const std::span<const GuitarVoicing, GUITAR_VOICING_COUNT> guitar_voicings{VOICINGS};

// Example: the "F#" row, {1,3,3,2,1,1} with base fret 2, adds base_fret-1 to each stopped string
// and prints "F#\n2 4 4 3 2 2   (fr. 2)". With base fret 1 every fret prints as stored.
std::string DiagramData::render_text() const {
  std::string out = name;
  out += '\n';
  for (std::size_t i = 0; i < frets.size(); ++i) {
    if (i > 0) out += ' ';
    const std::int32_t fret = frets[i];
    // Only -1 prints as "x"; any other negative value goes through the arithmetic branch.
    if (fret == -1) {
      out += 'x';
    } else if (fret == 0) {
      out += 'o';
    } else {
      // Signed 32-bit arithmetic that wraps instead of overflowing on absurd base frets.
      const auto absolute = static_cast<std::int32_t>(
          static_cast<std::uint32_t>(static_cast<std::int64_t>(fret) + base_fret - 1));
      out += std::to_string(absolute);
    }
  }
  // Base frets 0 and 1 print no position suffix.
  if (base_fret >= 2) {
    out += "   (fr. ";
    out += std::to_string(base_fret);
    out += ')';
  }
  return out;
}

// Example: "Bbm7" sets prefix "A#" and rest "m7", which matches the "A#m7" row. "Ab/Eb" becomes
// "G#" plus "/Eb", which no row has.
std::optional<DiagramData> find_guitar_diagram(std::string_view chord) {
  // The lookup key is `prefix` followed by `rest`: a leading flat root becomes its sharp.
  std::string_view prefix;
  std::string_view rest = chord;
  for (const FlatRoot& root : FLAT_ROOTS) {
    if (chord.starts_with(root.flat)) {
      prefix = root.sharp;
      rest = chord.substr(root.flat.size());
      break;
    }
  }
  // Compares the length, then the prefix, then the remainder, so no joined key string is ever
  // built; "A#m7" passes because its size 4 equals 2 + 2.
  for (const GuitarVoicing& voicing : VOICINGS) {
    if (voicing.name.size() == prefix.size() + rest.size() && voicing.name.starts_with(prefix) &&
        voicing.name.substr(prefix.size()) == rest) {
      // string_count comes from the table's fixed array size and is always 6; fret_span is the
      // constant 5.
      return DiagramData{
          .name = std::string(voicing.name),
          .frets = std::vector<std::int32_t>(voicing.frets.begin(), voicing.frets.end()),
          .base_fret = voicing.base_fret,
          .string_count = voicing.frets.size(),
          .fret_span = DIAGRAM_FRET_SPAN,
      };
    }
  }
  return std::nullopt;
}

}  // namespace chordpro
