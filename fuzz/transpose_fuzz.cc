// Transposition on arbitrary bytes (the first byte picks the step): no crash; the edits are in
// order, inside the text and do not overlap; the parser reads the transposed text with the same
// lines, lyrics, comments, errors and other directive values, and with every chord it can read
// moved by the step; each edit changes only note names (letters and accidentals), never the
// rest of the chord or any other text; going back down restores every pitch.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "chordpro/src/chord.h"
#include "chordpro/src/chord_symbol.h"
#include "chordpro/src/parser.h"
#include "chordpro/src/transpose.h"
#include "fuzz/check.h"

namespace {

using fuzz::check;

int pitch(chordpro::Note note, std::optional<chordpro::Accidental> accidental) {
  static constexpr int NATURAL[] = {0, 2, 4, 5, 7, 9, 11};
  const int p = NATURAL[static_cast<int>(note)] + (accidental == chordpro::Accidental::Sharp) -
                (accidental == chordpro::Accidental::Flat);
  return (p + 12) % 12;
}

// The chord `after` is `before` moved by `semitones`, or `before` unmoved.
void check_chord(const chordpro::Chord& before, const chordpro::Chord& after, int semitones) {
  if (before.name == after.name) return;
  if (!before.detail) {
    // Only a chord that the strict recogniser reads ("C6/9") moves without a lenient reading.
    check(chordpro::recognize_chord(before.name).has_value() && !after.detail);
    return;
  }
  check(after.detail.has_value());
  const chordpro::ChordDetail& b = *before.detail;
  const chordpro::ChordDetail& a = *after.detail;
  check(pitch(a.root, a.accidental) == (pitch(b.root, b.accidental) + semitones + 12) % 12);
  check(a.quality == b.quality && a.extension == b.extension &&
        a.bass.has_value() == b.bass.has_value());
  if (b.bass) {
    check(pitch(a.bass->first, a.bass->second) ==
          (pitch(b.bass->first, b.bass->second) + semitones + 12) % 12);
  }
}

// `text` without its note letters and accidentals: what an edit must leave as it was.
std::string without_notes(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if ((c < 'A' || c > 'G') && c != '#' && c != 'b') out += c;
  }
  return out;
}

bool may_change(const chordpro::Directive& d) {
  using T = chordpro::DirectiveKind::Tag;
  const T tag = d.kind.tag();
  return tag == T::Key || tag == T::Meta || tag == T::Define || tag == T::Chord;
}

// `after` reads as `before` with its chords moved by `semitones`.
void check_same_song(const chordpro::MultiParseResult& before,
                     const chordpro::MultiParseResult& after, int semitones) {
  check(before.results.size() == after.results.size());
  for (std::size_t s = 0; s < before.results.size(); ++s) {
    const chordpro::ParseResult& b = before.results[s];
    const chordpro::ParseResult& a = after.results[s];
    check(b.errors.size() == a.errors.size());
    for (std::size_t i = 0; i < b.errors.size(); ++i) {
      check(b.errors[i].message == a.errors[i].message &&
            b.errors[i].span.start.line == a.errors[i].span.start.line);
    }
    check(b.song.lines.size() == a.song.lines.size());
    for (std::size_t l = 0; l < b.song.lines.size(); ++l) {
      const chordpro::Line& bl = b.song.lines[l];
      const chordpro::Line& al = a.song.lines[l];
      check(bl.value.index() == al.value.index());
      if (const auto* lyrics = std::get_if<chordpro::Line::Lyrics>(&bl.value)) {
        const auto& moved = std::get<chordpro::Line::Lyrics>(al.value);
        check(lyrics->segments.size() == moved.segments.size());
        for (std::size_t i = 0; i < lyrics->segments.size(); ++i) {
          const chordpro::LyricsSegment& bs = lyrics->segments[i];
          const chordpro::LyricsSegment& as = moved.segments[i];
          check(bs.text == as.text && bs.spans == as.spans &&
                bs.chord.has_value() == as.chord.has_value());
          if (bs.chord) check_chord(*bs.chord, *as.chord, semitones);
        }
      } else if (const auto* directive = std::get_if<chordpro::Directive>(&bl.value)) {
        const auto& other = std::get<chordpro::Directive>(al.value);
        check(directive->name == other.name && directive->selector == other.selector);
        if (!may_change(*directive))
          check(directive->value == other.value && directive->kind == other.kind);
      } else {
        check(bl == al);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int semitones = static_cast<int>(data[0] % 23) - 11;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::vector<chordpro::TextReplacement> edits =
      chordpro::transpose_edits(text, 0, text.size(), semitones);
  std::size_t last = 0;
  for (const chordpro::TextReplacement& edit : edits) {
    check(last <= edit.begin && edit.begin < edit.end && edit.end <= text.size());
    check(text.substr(edit.begin, edit.end - edit.begin) != edit.text);
    check(without_notes(text.substr(edit.begin, edit.end - edit.begin)) ==
          without_notes(edit.text));
    last = edit.end;
  }
  const std::string up = chordpro::apply_replacements(text, edits);
  check(up == chordpro::transpose_document(text, semitones));

  const chordpro::MultiParseResult original = chordpro::parse_multi_lenient(text);
  check_same_song(original, chordpro::parse_multi_lenient(up), semitones);
  const std::string down = chordpro::transpose_document(up, -semitones);
  check_same_song(original, chordpro::parse_multi_lenient(down), 0);
  return 0;
}
