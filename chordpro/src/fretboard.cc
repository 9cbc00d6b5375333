#include "chordpro/src/fretboard.h"

#include <algorithm>
#include <array>

#include "chordpro/src/chord.h"

namespace chordpro {

namespace {

// ---- drawing ----

void trim_trailing_spaces(std::string& line) {
  const std::size_t end = line.find_last_not_of(' ');
  line.erase(end == std::string::npos ? 0 : end + 1);
}

void append_line(std::string& out, std::string line) {
  trim_trailing_spaces(line);
  if (!out.empty()) out += '\n';
  out += line;
}

bool drawable(std::int32_t fret) {
  return fret >= -1 && fret <= static_cast<std::int32_t>(MAX_FRET);
}

// ---- notes ----

// Pitch classes of the natural letters C D E F G A B, in the order of Note.
constexpr std::array<int, 7> NATURAL_PITCH{0, 2, 4, 5, 7, 9, 11};

int letter_index(Note note) { return static_cast<int>(note); }

int pitch_of(Note note, std::optional<Accidental> accidental) {
  int pitch = NATURAL_PITCH[static_cast<std::size_t>(letter_index(note))];
  if (accidental) pitch += *accidental == Accidental::Sharp ? 1 : -1;
  return (pitch + 12) % 12;
}

// The signed distance from `from` up to `to` in semitones, folded into -6..5.
int signed_distance(int from, int to) {
  int d = ((to - from) % 12 + 12) % 12;
  return d >= 6 ? d - 12 : d;
}

std::string letter_text(int letter) { return std::string(display(static_cast<Note>(letter))); }

// The tone `semitones` above the root that stands for degree `degree` (1 the root itself): the
// degree's letter with the accidental it needs, or nothing when that would be a double one.
std::optional<std::string> spell_degree(const ChordDetail& chord, int degree, int semitones) {
  const int target = (pitch_of(chord.root, chord.accidental) + semitones) % 12;
  const int letter = (letter_index(chord.root) + degree - 1) % 7;
  const int offset = signed_distance(NATURAL_PITCH[static_cast<std::size_t>(letter)], target);
  if (offset == 0) return letter_text(letter);
  if (offset == 1) return letter_text(letter) + "#";
  if (offset == -1) return letter_text(letter) + "b";
  return std::nullopt;
}

// `pitch` as a plain letter when it is one, else with a flat or a sharp.
std::string spell_pitch(int pitch, bool flats) {
  for (int l = 0; l < 7; ++l) {
    const int natural = NATURAL_PITCH[static_cast<std::size_t>(l)];
    if (natural == pitch) return letter_text(l);
  }
  for (int l = 0; l < 7; ++l) {
    const int natural = NATURAL_PITCH[static_cast<std::size_t>(l)];
    if (flats && (natural + 11) % 12 == pitch) return letter_text(l) + "b";
    if (!flats && (natural + 1) % 12 == pitch) return letter_text(l) + "#";
  }
  return letter_text(0);  // not reached: every pitch is a letter or one away from one
}

// Semitones above the root for each degree 1..13; ABSENT where the chord has no such tone.
constexpr int ABSENT = -1;
using Degrees = std::array<int, 14>;

bool consume(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

struct Modifier {
  std::string_view text;
  int degree;
  int semitones;
  bool drops_third;
};

// Tried in this order, so "sus2" and "sus4" come before the bare "sus".
constexpr std::array<Modifier, 16> MODIFIERS{{
    {"sus2", 2, 2, true},
    {"sus4", 4, 5, true},
    {"sus", 4, 5, true},
    {"add2", 2, 2, false},
    {"add4", 4, 5, false},
    {"add6", 6, 9, false},
    {"add9", 9, 14, false},
    {"add11", 11, 17, false},
    {"add13", 13, 21, false},
    {"b5", 5, 6, false},
    {"#5", 5, 8, false},
    {"b9", 9, 13, false},
    {"#9", 9, 15, false},
    {"#11", 11, 18, false},
    {"b13", 13, 20, false},
    {"+5", 5, 8, false},
}};

std::optional<Degrees> chord_degrees(const ChordDetail& chord) {
  Degrees degrees;
  degrees.fill(ABSENT);
  degrees[1] = 0;
  const bool minor_third =
      chord.quality == ChordQuality::Minor || chord.quality == ChordQuality::Diminished;
  degrees[3] = minor_third ? 3 : 4;
  degrees[5] = chord.quality == ChordQuality::Diminished  ? 6
               : chord.quality == ChordQuality::Augmented ? 8
                                                          : 7;

  std::string_view rest = chord.extension_text();
  const bool major_seventh = consume(rest, "maj");
  const int seventh = major_seventh ? 11 : chord.quality == ChordQuality::Diminished ? 9 : 10;
  int number = 0;
  if (!rest.empty() && rest.front() >= '1' && rest.front() <= '9') {
    const bool two_digits =
        rest.size() >= 2 && (rest[1] == '1' || rest[1] == '3') && rest.front() == '1';
    number = two_digits ? 10 + (rest[1] - '0') : rest.front() - '0';
    rest.remove_prefix(two_digits ? 2 : 1);
  }
  switch (number) {
    case 0: break;
    case 5:
      if (major_seventh || chord.quality != ChordQuality::Major) return std::nullopt;
      degrees[3] = ABSENT;
      break;
    case 6:
      if (major_seventh) return std::nullopt;
      degrees[6] = 9;
      break;
    case 13: degrees[13] = 21; [[fallthrough]];
    case 9: degrees[9] = 14; [[fallthrough]];
    case 7: degrees[7] = seventh; break;
    case 11:
      degrees[7] = seventh;
      degrees[9] = 14;
      degrees[11] = 17;
      break;
    default: return std::nullopt;
  }
  while (!rest.empty()) {
    const auto match = std::find_if(MODIFIERS.begin(), MODIFIERS.end(),
                                    [&](const Modifier& m) { return rest.starts_with(m.text); });
    if (match == MODIFIERS.end()) return std::nullopt;
    rest.remove_prefix(match->text.size());
    if (match->drops_third) degrees[3] = ABSENT;
    degrees[static_cast<std::size_t>(match->degree)] = match->semitones;
  }
  return degrees;
}

// Characters that could start markdown inside the title line; each is written with a backslash.
bool markdown_special(char c) {
  return c == '\\' || c == '`' || c == '*' || c == '_' || c == '[' || c == ']' || c == '<' ||
         c == '>' || c == '~' || c == '|';
}

}  // namespace

std::string render_fretboard(const DiagramData& diagram, std::span<const std::uint8_t> fingers) {
  const std::size_t strings = diagram.frets.size();
  if (strings == 0) return {};
  if (fingers.size() != strings) fingers = {};
  const std::size_t width = 2 * strings - 1;

  std::int32_t highest = 0;
  std::string markers(width, ' ');
  for (std::size_t i = 0; i < strings; ++i) {
    const std::int32_t fret = diagram.frets[i];
    if (!drawable(fret)) {
      markers[2 * i] = '?';
    } else if (fret == -1) {
      markers[2 * i] = 'x';
    } else if (fret == 0) {
      markers[2 * i] = 'o';
    } else {
      highest = std::max(highest, fret);
    }
  }
  // At least one row, at most MAX_FRET however large a span the diagram asks for.
  const std::size_t rows =
      std::max<std::size_t>({std::min<std::size_t>(diagram.fret_span, MAX_FRET),
                             static_cast<std::size_t>(highest), std::size_t{1}});

  std::string out;
  if (markers.find_first_not_of(' ') != std::string::npos) append_line(out, markers);
  const bool at_nut = diagram.base_fret <= 1;
  append_line(out, std::string(width, at_nut ? '=' : '-'));
  for (std::size_t row = 1; row <= rows; ++row) {
    std::string line(width, ' ');
    for (std::size_t i = 0; i < strings; ++i) {
      const std::int32_t fret = diagram.frets[i];
      char mark = '|';
      if (drawable(fret) && fret >= 1 && static_cast<std::size_t>(fret) == row) {
        const std::uint8_t finger = fingers.empty() ? 0 : fingers[i];
        mark = finger >= 1 && finger <= 9 ? static_cast<char>('0' + finger) : '*';
      }
      line[2 * i] = mark;
    }
    if (row == 1 && !at_nut) line += "  " + std::to_string(diagram.base_fret) + "fr";
    append_line(out, std::move(line));
  }
  return out;
}

std::vector<std::string> chord_note_names(std::string_view written) {
  const std::optional<ChordDetail> chord = parse_chord(written);
  if (!chord) return {};
  const std::optional<Degrees> degrees = chord_degrees(*chord);
  if (!degrees) return {};

  // The tones by degree, each pitch once; the bass, when there is one, is named first.
  const int root_pitch = pitch_of(chord->root, chord->accidental);
  struct Tone {
    int degree;
    int semitones;
  };
  std::vector<Tone> tones;
  std::vector<int> pitches;
  if (chord->bass) pitches.push_back(pitch_of(chord->bass->first, chord->bass->second));
  for (int degree = 1; degree < static_cast<int>(degrees->size()); ++degree) {
    const int semitones = (*degrees)[static_cast<std::size_t>(degree)];
    if (semitones == ABSENT) continue;
    const int pitch = (root_pitch + semitones) % 12;
    if (std::find(pitches.begin(), pitches.end(), pitch) != pitches.end()) continue;
    pitches.push_back(pitch);
    tones.push_back({degree, semitones});
  }

  std::vector<std::string> names;
  if (chord->bass) names.push_back(chord->bass_text());
  // Spelled by degree; when one tone would need a double accidental, every tone but the root is
  // spelled instead with the root's kind of accidental (a natural root: the kind that tone needed).
  std::optional<bool> flats;
  for (const Tone& tone : tones) {
    if (tone.degree == 1) {
      names.push_back(chord->root_text());
    } else if (std::optional<std::string> name =
                   spell_degree(*chord, tone.degree, tone.semitones)) {
      names.push_back(std::move(*name));
    } else {
      const int letter = (letter_index(chord->root) + tone.degree - 1) % 7;
      const int target = (root_pitch + tone.semitones) % 12;
      const bool double_flat =
          signed_distance(NATURAL_PITCH[static_cast<std::size_t>(letter)], target) < 0;
      flats = chord->accidental ? *chord->accidental == Accidental::Flat : double_flat;
      break;
    }
  }
  if (flats) {
    names.resize(chord->bass ? 1 : 0);
    for (const Tone& tone : tones) {
      names.push_back(tone.degree == 1 ? chord->root_text()
                                       : spell_pitch((root_pitch + tone.semitones) % 12, *flats));
    }
  }
  return names;
}

std::optional<std::string> chord_hover_markdown(std::string_view written,
                                                const ChordShape* defined) {
  std::optional<DiagramData> built_in;
  const DiagramData* diagram = nullptr;
  std::span<const std::uint8_t> fingers;
  if (defined) {
    diagram = &defined->diagram;
    fingers = defined->fingers;
  } else {
    built_in = find_guitar_diagram(written);
    if (built_in) diagram = &*built_in;
  }
  const std::vector<std::string> notes = chord_note_names(written);
  const std::string drawing = diagram ? render_fretboard(*diagram, fingers) : std::string();
  if (drawing.empty() && notes.empty()) return std::nullopt;

  std::string out = "**";
  for (const char c : written) {
    if (markdown_special(c)) out += '\\';
    out += c;
  }
  out += "** (guitar)";
  if (!drawing.empty()) {
    out += "\n\n```\n";
    out += drawing;
    out += "\n```";
  }
  if (!notes.empty()) {
    out += "\n\nNotes:";
    for (const std::string& note : notes) {
      out += ' ';
      out += note;
    }
  }
  return out;
}

}  // namespace chordpro
