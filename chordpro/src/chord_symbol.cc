#include "chordpro/src/chord_symbol.h"

#include <array>
#include <bitset>
#include <cstddef>

#include "chordpro/src/text.h"

namespace chordpro {
namespace {

// Longer words are not chords; the bound also keeps the search below small.
constexpr std::size_t MAX_CHORD_BYTES = 48;

// Qualities, written only right after the root and accidental. "mi" and "ma" are short forms
// that musicians write with a degree ("Cmi7", "Cma7"); on their own they would make words such
// as "Ami" or "Emma" chords, so they are listed with their degrees. So is the letter "o" that
// stands in for the degree sign where it is hard to type ("Bo7"): alone it would make "Go" and
// "Do" chords.
constexpr std::array<std::string_view, 17> QUALITIES = {"m",
                                                        "min",
                                                        "mi6",
                                                        "mi7",
                                                        "mi9",
                                                        "mi11",
                                                        "mi13",
                                                        "-",
                                                        "dim",
                                                        "aug",
                                                        "+",
                                                        "\xC2\xB0" /* ° */,
                                                        "\xC2\xBA" /* º */,
                                                        "\xC3\xB8" /* ø */,
                                                        "\xC3\x98" /* Ø */,
                                                        "sus",
                                                        "o7"};

// Everything that may follow: major-seventh marks, degrees, suspensions, added notes,
// alterations, "alt", omissions and the punctuation of a parenthesised list. The quality list
// above is tried only at the start; these anywhere after it.
constexpr std::array<std::string_view, 69> PARTS = {
    // Major seventh ("^" as lead sheets type the triangle).
    "maj", "Maj", "MAJ", "M", "\xCE\x94" /* Δ */, "\xE2\x88\x86" /* ∆ */, "^", "ma7", "ma9", "ma11",
    "ma13",
    // Degrees.
    "2", "4", "5", "6", "7", "9", "11", "13", "69", "6/9",
    // Suspensions and added notes.
    "sus", "add2", "add4", "add6", "add9", "add11", "add13", "add#11", "addb9",
    // Alterations.
    "b5", "#5", "+5", "-5", "b6", "#6", "b9", "#9", "+9", "-9", "b11", "#11", "+11", "b13", "#13",
    "-13", "b2", "#4", "#2", "#7", "b7", "+7", "-6", "-11", "+13", "-2",
    // Altered dominant, omissions.
    "alt", "no3", "no5", "omit3", "omit5", "no7", "sus2", "sus4",
    // Lists.
    "(", ")", ",", " ", "/"};

constexpr bool no_empty_rows() {
  for (const std::string_view q : QUALITIES) {
    if (q.empty()) return false;
  }
  for (const std::string_view part : PARTS) {
    if (part.empty()) return false;
  }
  return true;
}
static_assert(no_empty_rows());

// The first bytes are compared before the rest: most rows fail there, without a call to memcmp.
bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s[0] == prefix[0] && s.substr(0, prefix.size()) == prefix;
}

// Whether `body` (the word after root and accidental, without the bass) is a quality followed
// by parts. A search over positions: each position is reached at most once per parenthesis
// state, so any word is decided in time linear in its length times the vocabulary.
bool is_chord_body(std::string_view body) {
  if (body.size() > MAX_CHORD_BYTES) return false;
  // reached[i][inside]: position i can be reached with (inside == 1) or without an open "(".
  std::array<std::bitset<MAX_CHORD_BYTES + 1>, 2> reached{};
  reached[0][0] = true;
  for (const std::string_view q : QUALITIES) {
    if (starts_with(body, q)) reached[0][q.size()] = true;
  }
  for (std::size_t i = 0; i < body.size(); ++i) {
    for (int inside = 0; inside < 2; ++inside) {
      if (!reached[inside][i]) continue;
      const std::string_view rest = body.substr(i);
      for (const std::string_view part : PARTS) {
        if (!starts_with(rest, part)) continue;
        int next = inside;
        if (part == "(") {
          if (inside) continue;
          next = 1;
        } else if (part == ")") {
          if (!inside || body[i - 1] == '(') continue;  // "()" is not a list
          next = 0;
        } else if ((part == "," || part == " " || part == "/") && !inside) {
          continue;  // separators only inside a list
        }
        reached[next][i + part.size()] = true;
      }
    }
  }
  return reached[0][body.size()];
}

std::optional<Accidental> accidental_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return std::nullopt;
  if (s[i] == '#') return Accidental::Sharp;
  if (s[i] == 'b') return Accidental::Flat;
  return std::nullopt;
}

}  // namespace

std::optional<ChordSymbol> recognize_chord(std::string_view word) {
  if (word.empty() || word.size() > MAX_CHORD_BYTES) return std::nullopt;
  const std::optional<Note> root = note_from_char(static_cast<unsigned char>(word[0]));
  if (!root) return std::nullopt;
  ChordSymbol chord;
  chord.root = *root;
  chord.accidental = accidental_at(word, 1);
  std::string_view body = word.substr(chord.accidental ? 2 : 1);

  // A bass is the last "/" followed by a note and an optional accidental, and nothing else;
  // "6/9" is a degree, not a bass.
  if (const std::size_t slash = body.rfind('/'); slash != std::string_view::npos) {
    const std::string_view after = body.substr(slash + 1);
    const bool is_note = !after.empty() && note_from_char(static_cast<unsigned char>(after[0]));
    if (is_note && (after.size() == 1 || (after.size() == 2 && accidental_at(after, 1)))) {
      chord.bass = after;
      body = body.substr(0, slash);
    }
  }
  if (!is_chord_body(body)) return std::nullopt;
  chord.rest = body;
  return chord;
}

bool is_no_chord_mark(std::string_view word) {
  const std::string lower = text::ascii_lowercase(word);
  return lower == "n.c." || lower == "n.c" || lower == "nc" || lower == "n/c";
}

bool is_chord_annotation(std::string_view name) { return !name.empty() && name.front() == '*'; }

bool is_bar_word(std::string_view word) {
  if (word.empty()) return false;
  bool bar = false;
  bool only_slashes = true;
  for (const char c : word) {
    if (c != '|' && c != ':' && c != '/') return false;
    bar = bar || c == '|';
    only_slashes = only_slashes && c == '/';
  }
  return bar || only_slashes;
}

}  // namespace chordpro
