/*
 * Turns a chord name into a ChordDetail by reading, in this order, a root letter, an optional
 * accidental, an optional slash bass, then a quality prefix whose remainder becomes the extension.
 * The display overloads and ChordDetail's text methods render the parts back, and canonical_text
 * joins them as root, quality, extension, then bass. The helpers in the anonymous namespace each
 * look only at the first byte of a view; the caller advances past what they matched.
 */
#include "chordpro/src/chord.h"

namespace chordpro {

namespace {

// The degree sign U+00B0 in UTF-8.
constexpr std::string_view DEGREE_SIGN = "\xC2\xB0";

// Only "#" and a lowercase "b" count, and a "b" here is always read as a flat: "Bb" is B flat, and
// "Cbm" is C flat minor.
std::optional<Accidental> accidental_at(std::string_view s) {
  if (s.empty()) return std::nullopt;
  if (s.front() == '#') return Accidental::Sharp;
  if (s.front() == 'b') return Accidental::Flat;
  return std::nullopt;
}

// Widening through unsigned char turns bytes above 0x7F into code points 128 to 255 rather than
// negative values, and none of those is a note letter.
std::optional<Note> note_at(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return note_from_char(static_cast<unsigned char>(s.front()));
}

std::string note_text(Note note, std::optional<Accidental> accidental) {
  std::string out(display(note));
  if (accidental) out += display(*accidental);
  return out;
}

}  // namespace

std::optional<Note> note_from_char(char32_t c) {
  switch (c) {
    case U'C': return Note::C;
    case U'D': return Note::D;
    case U'E': return Note::E;
    case U'F': return Note::F;
    case U'G': return Note::G;
    case U'A': return Note::A;
    case U'B': return Note::B;
    default: return std::nullopt;
  }
}

std::string_view display(Note note) {
  switch (note) {
    case Note::C: return "C";
    case Note::D: return "D";
    case Note::E: return "E";
    case Note::F: return "F";
    case Note::G: return "G";
    case Note::A: return "A";
    case Note::B: return "B";
  }
  // Reached only for a value outside the seven enumerators.
  return "C";
}

std::string_view display(Accidental accidental) {
  return accidental == Accidental::Sharp ? "#" : "b";
}

std::string_view display(ChordQuality quality) {
  switch (quality) {
    case ChordQuality::Major: return "";
    case ChordQuality::Minor: return "m";
    case ChordQuality::Diminished: return "dim";
    case ChordQuality::Augmented: return "aug";
  }
  return "";
}

std::string ChordDetail::root_text() const { return note_text(root, accidental); }

std::string_view ChordDetail::quality_text() const { return display(quality); }

// The view points into the stored extension, so it stays valid only while this ChordDetail lives
// and its extension is unchanged.
std::string_view ChordDetail::extension_text() const {
  return extension ? std::string_view(*extension) : std::string_view();
}

std::string ChordDetail::bass_text() const {
  return bass ? note_text(bass->first, bass->second) : std::string();
}

std::string ChordDetail::canonical_text() const {
  std::string out = root_text();
  out += quality_text();
  out += extension_text();
  if (bass) {
    out += '/';
    out += bass_text();
  }
  return out;
}

// Worked example, "F#m7b5/C#": the root is F and the sharp is taken, leaving "m7b5/C#". The slash
// splits off "C#", which becomes the bass, so the quality part is "m7b5". Its "m" is neither "min"
// nor "maj", so the quality is Minor with prefix 1 and the extension is "7b5".
std::optional<ChordDetail> parse_chord(std::string_view name) {
  // Everything matched below is ASCII or the whole degree sign, and "/" never occurs inside a
  // multi-byte character, so working on bytes gives the same result as working on characters.
  const std::optional<Note> root = note_at(name);
  if (!root) return std::nullopt;
  ChordDetail detail;
  detail.root = *root;
  std::string_view rest = name.substr(1);
  detail.accidental = accidental_at(rest);
  if (detail.accidental) rest.remove_prefix(1);

  std::string_view quality_part = rest;
  // Only the first slash splits the name. What follows it must be exactly a note letter plus an
  // optional accidental, so "C/", "C/G7" and "C/A/B" all give nothing.
  if (const std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
    const std::string_view after = rest.substr(slash + 1);
    const std::optional<Note> bass_note = note_at(after);
    if (!bass_note) return std::nullopt;
    const std::optional<Accidental> bass_accidental = accidental_at(after.substr(1));
    if (after.size() != (bass_accidental ? 2u : 1u)) return std::nullopt;
    detail.bass.emplace(*bass_note, bass_accidental);
    quality_part = rest.substr(0, slash);
  }
  // A bare root such as "C", "Eb" or "C/E" is Major with no extension.
  if (quality_part.empty()) return detail;

  // The first rule whose prefix starts the quality part decides: the quality, and the rest
  // after the prefix as the extension.
  std::size_t prefix = 0;
  ChordQuality quality = ChordQuality::Major;
  auto rule = [&](std::size_t length, ChordQuality matched) {
    prefix = length;
    quality = matched;
  };
  switch (quality_part.front()) {
    case 'd':
      if (quality_part.starts_with("dim")) rule(3, ChordQuality::Diminished);
      break;
    case 'a':
      if (quality_part.starts_with("aug")) rule(3, ChordQuality::Augmented);
      break;
    case '+': rule(1, ChordQuality::Augmented); break;
    case 'm':
      // "min7" gives Minor with extension "7"; "maj7" stays Major with extension "maj7"; a lone
      // "m" gives Minor with no extension.
      if (quality_part.starts_with("min")) {
        rule(3, ChordQuality::Minor);
      } else if (!quality_part.starts_with("maj")) {  // "maj" stays in the extension
        rule(1, ChordQuality::Minor);
      }
      break;
    default:
      if (quality_part.starts_with(DEGREE_SIGN)) {
        rule(DEGREE_SIGN.size(), ChordQuality::Diminished);
      }
      // Otherwise "sus4", "add9", "7", "13", and anything else ("M7", "-7", "ø7"): major, the
      // whole quality part kept as the extension without interpretation.
      break;
  }
  detail.quality = quality;
  // non_empty_string keeps the rule that a present extension is never empty; "Cdim" has no
  // extension, while "Cdim7" has "7".
  detail.extension = non_empty_string(quality_part.substr(prefix));
  return detail;
}

std::optional<std::string> non_empty_string(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

}  // namespace chordpro
