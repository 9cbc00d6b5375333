/*
 * Reads a chord definition's text into a ChordShape, and finds the shape a song defines for a
 * chord name. parse_chord_definition splits the trimmed value into words, keeping a quoted
 * attribute value as one word. It takes the first word as the name, then walks the rest keyword by
 * keyword, filling the frets, fingers and base fret. It checks the counts only at the end.
 * find_defined_shape runs every guitar or unselected define/chord directive of the song through
 * that parser.
 */
#include "chordpro/src/chord_shape.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <variant>
#include <vector>

#include "chordpro/src/text.h"

namespace chordpro {

namespace {

// Only lowercase spellings belong here, since equals_ignoring_case lowercases just its first
// argument. "diagram" is listed so that a bare "diagram" word ends a frets or fingers list.
constexpr std::array<std::string_view, 7> KEYWORDS{"base-fret", "frets",   "fingers", "keys",
                                                   "copy",      "copyall", "diagram"};

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return text::ascii_lowercase(a) == b;
}

bool is_keyword(std::string_view word) {
  for (const std::string_view keyword : KEYWORDS) {
    if (equals_ignoring_case(word, keyword)) return true;
  }
  return false;
}

// Splits the words of a definition at white space. An attribute whose value opens a double
// quote ("display=\"A minor\"") stays one word up to the closing quote.
std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (const std::size_t space = text::white_space_length_at(s, pos); space > 0) {
      pos += space;
      continue;
    }
    const std::size_t start = pos;
    bool quoted = false;
    while (pos < s.size()) {
      // An unclosed quote runs the word to the end of the text.
      if (s[pos] == '"') quoted = !quoted;
      if (!quoted && text::white_space_length_at(s, pos) > 0) break;
      ++pos;
    }
    words.push_back(s.substr(start, pos - start));
  }
  return words;
}

// A whole word read as a decimal number in [low, high]; "+3", "1.5", "3x" and the empty word
// give nothing.
std::optional<std::int32_t> read_number(std::string_view word, std::int32_t low,
                                        std::int32_t high) {
  std::int32_t value = 0;
  const char* end = word.data() + word.size();
  // from_chars takes a leading '-' but not '+', so "-1" can pass as a muted fret. A trailing
  // character leaves ptr short of end, and an empty word sets ec; both give nothing.
  const auto [ptr, ec] = std::from_chars(word.data(), end, value);
  if (ec != std::errc() || ptr != end || value < low || value > high) return std::nullopt;
  return value;
}

std::optional<std::int32_t> read_fret(std::string_view word) {
  if (word == "x" || word == "X" || word == "N") return -1;
  return read_number(word, -1, static_cast<std::int32_t>(MAX_FRET));
}

std::optional<std::uint8_t> read_finger(std::string_view word) {
  // The low bound of 0 makes "-1" fail as a finger, although "-" means none.
  if (word == "-" || word == "x" || word == "X" || word == "N") return 0;
  const std::optional<std::int32_t> finger = read_number(word, 0, 9);
  if (!finger) return std::nullopt;
  return static_cast<std::uint8_t>(*finger);
}

bool is_attribute(std::string_view word) { return word.find('=') != std::string_view::npos; }

}  // namespace

std::optional<ChordShape> parse_chord_definition(std::string_view value) {
  const std::vector<std::string_view> words = split_words(text::trim(value));
  if (words.empty()) return std::nullopt;
  std::string_view name = words.front();
  // A bare "[]" leaves an empty name; a lone "[" stays as written.
  if (name.size() > 1 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);

  std::optional<std::vector<std::int32_t>> frets;
  std::vector<std::uint8_t> fingers;
  std::uint32_t base_fret = 1;
  // The words after a list keyword, up to the next keyword or attribute.
  auto list_end = [&](std::size_t from) {
    while (from < words.size() && !is_keyword(words[from]) && !is_attribute(words[from])) ++from;
    return from;
  };
  for (std::size_t i = 1; i < words.size();) {
    // Attributes and unknown words also land here, match no branch and are skipped one word at a
    // time.
    const std::string keyword = text::ascii_lowercase(words[i]);
    ++i;
    if (keyword == "base-fret") {
      if (i >= words.size()) return std::nullopt;
      const std::optional<std::int32_t> base =
          read_number(words[i], 1, static_cast<std::int32_t>(MAX_FRET));
      if (!base) return std::nullopt;
      base_fret = static_cast<std::uint32_t>(*base);
      ++i;
    } else if (keyword == "frets") {
      const std::size_t end = list_end(i);
      // Emplacing resets any earlier list, so a later "frets" replaces it. A "frets" with no
      // entries leaves an empty list, which the check after the loop rejects.
      frets.emplace();
      for (; i < end; ++i) {
        const std::optional<std::int32_t> fret = read_fret(words[i]);
        // A stray word inside the list is not a keyword or attribute, so it reaches read_fret and
        // fails the whole definition.
        if (!fret) return std::nullopt;
        frets->push_back(*fret);
      }
    } else if (keyword == "fingers") {
      const std::size_t end = list_end(i);
      fingers.clear();
      for (; i < end; ++i) {
        const std::optional<std::uint8_t> finger = read_finger(words[i]);
        if (!finger) return std::nullopt;
        fingers.push_back(*finger);
      }
    } else if (keyword == "keys") {
      // The numbers after "keys" are skipped unchecked.
      i = list_end(i);
    } else if (keyword == "copy" || keyword == "copyall") {
      // At most one following word, the chord name to copy, is consumed.
      if (i < words.size() && !is_keyword(words[i]) && !is_attribute(words[i])) ++i;
    }
    // Attributes (display=..., format=..., diagram=...) and words the format does not know are
    // passed over.
  }

  // Example: "Bb base-fret 1 frets x 1 3 3 3 1" gives frets [-1, 1, 3, 3, 3, 1], so six strings
  // and base fret 1.
  if (!frets || frets->empty() || frets->size() > MAX_DEFINED_STRINGS) return std::nullopt;
  if (!fingers.empty() && fingers.size() != frets->size()) return std::nullopt;
  ChordShape shape;
  shape.diagram.name = std::string(name);
  shape.diagram.string_count = frets->size();
  shape.diagram.frets = std::move(*frets);
  shape.diagram.base_fret = base_fret;
  shape.diagram.fret_span = DIAGRAM_FRET_SPAN;
  shape.fingers = std::move(fingers);
  return shape;
}

std::optional<ChordShape> find_defined_shape(const Song& song, std::string_view chord) {
  std::optional<ChordShape> found;
  for (const Line& line : song.lines) {
    const auto* directive = std::get_if<Directive>(&line.value);
    if (directive == nullptr || !directive->value) continue;
    const DirectiveKind::Tag tag = directive->kind.tag();
    if (tag != DirectiveKind::Tag::Define && tag != DirectiveKind::Tag::Chord) continue;
    // A directive for another instrument is skipped.
    if (directive->selector && *directive->selector != "guitar") continue;
    std::optional<ChordShape> shape = parse_chord_definition(*directive->value);
    // Later matches overwrite earlier ones, so the last definition wins; the name must match
    // exactly.
    if (shape && shape->diagram.name == chord) found = std::move(shape);
  }
  return found;
}

}  // namespace chordpro
