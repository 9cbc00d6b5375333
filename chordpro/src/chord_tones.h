#pragma once
// What a chord symbol sounds: from a word the strict recogniser reads (chord_symbol.h), the root,
// the tones above it with their roles, which of them a voicing must hold and which it may leave
// out, and the slash bass. The voicing finder (voicing.h) plays these tones on an instrument.
// Pure functions on borrowed text: no state, no I/O.
//
// Essential tones: the root; the third, or the suspended note that replaces it; the seventh when
// the chord has one; the sixth, the added tones, the altered fifths and extensions, and the top
// extension that names the chord (the 9 of C9, the 11 of Cm11, the 13 of C13). Tones a voicing
// may leave out: the unaltered fifth, the 9th of an 11 or 13 chord, the 11th of a 13 chord.
//
// Readings chosen where musicians write the same symbol for different chords (the common one):
//   - "C2" is C with an added 2nd, its third optional: both ways players voice it (C D E G and
//     C D G) sound it. "C4" is Csus4.
//   - "Cmaj", "CMaj" and "CM" alone are the major triad; the triangle alone ("CΔ", "C^") is the
//     major seventh chord, as lead sheets mean it.
//   - "C5" is the power chord (root and fifth, no third); after a quality that sets the third
//     ("Cm5") it only asks for the fifth.
//   - "C-7", "C-9", "C-" are minor chords; only "C-5" at the start reads as the flat fifth.
//     "C+" is augmented, also in "C+7" and "C+9" (the augmented ninth chord, not C(#9)).
//   - "Cø" and "Cø7" are half-diminished (m7b5); "Cdim" and "C°" the diminished triad; "Cdim7",
//     "C°7" and "Co7" the diminished seventh (its seventh a major sixth above the root).
//   - An 11 chord with a major third (C11, Cmaj11) leaves its third optional, as players voice it
//     without the clash between the third and the 11th; a 13 chord with a major third has no 11th
//     at all, a minor or suspended one has it optional.
//   - A 9, 11 or 13 after a 6 or inside parentheses is added, without the seventh ("C6(9)",
//     "Cm(11)"); "C7(9,13)" keeps the seventh it names. An altered extension replaces the natural
//     one ("C13b9" has Db, no D); an altered fifth replaces the fifth.
//   - "alt" is the altered dominant: root, third and minor seventh, no natural fifth, and at least
//     one of the b9, #9, #11 and b13.
//   - "no3", "no5", "no7" (and "omit") remove that tone whatever came before them; without its
//     third a chord must keep its fifth ("Cno3" sounds as C5).
//   - The slash bass must sound; when it is no tone of the chord ("C/D") it is added as the bass.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "chordpro/src/chord_symbol.h"

namespace chordpro {

/// What a tone is to its chord.
enum class ToneRole : std::uint8_t {
  Root,
  Third,       ///< major or minor third
  Suspended,   ///< the 2nd or 4th of a sus chord, in place of the third
  Fifth,       ///< perfect, diminished or augmented fifth
  Sixth,       ///< the sixth of a 6 or 6/9 chord, also a flat sixth ("b6")
  Seventh,     ///< minor, major or diminished seventh
  Ninth,       ///< 9, b9, #9
  Eleventh,    ///< 11, #11
  Thirteenth,  ///< 13, b13
  Added,       ///< an added tone: add9, the 2 of "C2", add11, ...
  Bass,        ///< a slash bass that is no other tone of the chord
};

struct ChordTone {
  /// Semitones above the root: below 12 for the root, third, suspended note, fifth, sixth and
  /// seventh, and for the tones of "add2", "add4", "add6" and the 2 of "C2"; 13 to 22 for the
  /// ninths, elevenths and thirteenths (a ninth is 14); below 12 for a slash bass.
  std::uint8_t semitones = 0;
  ToneRole role = ToneRole::Root;
  /// Every voicing of the chord must sound it.
  bool essential = false;

  bool operator==(const ChordTone&) const = default;
};

/// A bit per pitch class: bit 0 is C, bit 11 is B.
using PitchClassSet = std::uint16_t;

struct ChordTones {
  /// Pitch class of the root, 0 (C) to 11 (B).
  std::uint8_t root = 0;
  /// Pitch class of the slash bass; a voicing's lowest note must have it.
  std::optional<std::uint8_t> bass;
  /// Root first, then by role (as ToneRole lists them) and interval, a slash bass that is no
  /// other tone last; one tone per pitch class (the first role to claim it names it, and it is
  /// essential when any tone of that pitch class is).
  std::vector<ChordTone> tones;
  /// The altered tones of an "alt" chord, at least one of which must sound; empty otherwise.
  PitchClassSet one_of = 0;

  /// The pitch classes a voicing may sound.
  [[nodiscard]] PitchClassSet pitch_classes() const;
  /// The pitch classes a voicing must sound.
  [[nodiscard]] PitchClassSet essential_pitch_classes() const;

  bool operator==(const ChordTones&) const = default;
};

/// The tones of `chord`, read from its root, quality and extensions and its bass. Every symbol
/// recognize_chord gives is read; a `rest` made up otherwise, of words outside its vocabulary,
/// gives nothing.
[[nodiscard]] std::optional<ChordTones> chord_tones(const ChordSymbol& chord);

/// The tones of the chord symbol `word` (no brackets); nothing when recognize_chord refuses it.
[[nodiscard]] std::optional<ChordTones> chord_tones(std::string_view word);

}  // namespace chordpro
