#pragma once
// The strict chord recogniser: says whether a word is a chord symbol as musicians write them
// ("Am", "F#m7b5/C#", "Cmaj7", "C7(b9,#11)", "Dsus4", "C6/9") and gives its parts. parse_chord
// is lenient on purpose (it reads "Chorus" as C with the extension "horus"); this one accepts
// only the qualities and extensions of a known vocabulary, so that a line of lyrics such as
// "Am I wrong" or "A day in the life" is never taken for a line of chords. It also knows the
// bracketed texts that are deliberately not chords: annotations ("*Riff") and "no chord" marks
// ("N.C."). Pure functions on borrowed text.

#include <optional>
#include <string_view>

#include "chordpro/src/chord.h"

namespace chordpro {

/// A recognised chord symbol; every view points into the recognised word.
struct ChordSymbol {
  Note root = Note::C;
  std::optional<Accidental> accidental;
  /// Quality and extensions exactly as written ("m7b5", "maj7", "(add9)"); may be empty.
  std::string_view rest;
  /// The bass note after the last "/", with its accidental ("F#"); empty without a bass.
  std::string_view bass;
};

/// The word as a chord symbol, or nothing when it is not one. The word is taken whole: no
/// surrounding spaces, no brackets.
[[nodiscard]] std::optional<ChordSymbol> recognize_chord(std::string_view word);

/// The usual marks for "no chord here": "N.C.", "N.C", "NC", "N/C", in any letter case.
[[nodiscard]] bool is_no_chord_mark(std::string_view word);

/// A bracketed text that starts with "*" ("*Riff", "*pause") is an annotation, not a chord.
[[nodiscard]] bool is_chord_annotation(std::string_view name);

/// A word of bar-line and repeat punctuation only ("|", "||", "|:", ":|", "/"), as chord lines
/// write between chords.
[[nodiscard]] bool is_bar_word(std::string_view word);

}  // namespace chordpro
