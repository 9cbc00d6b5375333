#pragma once
// A chord definition read as a shape to draw: the value of "{define: Bb base-fret 1 frets x 1 3
// 3 3 1}" (or of "{chord: ...}", which takes the same words) becomes a ChordShape named as
// written. Standard library only; nothing here throws.

#include <cstddef>
#include <optional>
#include <string_view>

#include "chordpro/src/ast.h"
#include "chordpro/src/fretboard.h"

namespace chordpro {

/// The most strings a definition may give frets for.
inline constexpr std::size_t MAX_DEFINED_STRINGS = 12;

/// Reads a definition value: the chord name first (one pair of surrounding brackets removed, as
/// in "[Am]"), then, in any order, "base-fret N" (1 to MAX_FRET; 1 when absent), "frets" with one
/// entry per string ("x", "X", "N" or "-1" muted, "0" open, 1 to MAX_FRET a fret counted from the
/// base fret) and "fingers" with one entry per string ("0", "-", "x", "X" or "N" for none, 1 to
/// 9 a finger). "keys" with its numbers, "copy" and "copyall" with their chord name, and
/// attributes such as display="A minor" are passed over; keywords are matched without regard to
/// case. A later "frets", "fingers" or "base-fret" replaces an earlier one.
///
/// Gives nothing for a definition without frets (so a "copy" alone draws nothing), with more than
/// MAX_DEFINED_STRINGS frets, with an entry that is not one of the above (a number out of range,
/// "+3", "1.5", a stray word after "frets"), with a "base-fret" without its number, or with
/// fingers whose count differs from the frets'. The diagram has `string_count` = number of frets
/// and `fret_span` DIAGRAM_FRET_SPAN.
[[nodiscard]] std::optional<ChordShape> parse_chord_definition(std::string_view value);

/// The shape `song` gives the chord written `chord`: the last "define" or "chord" directive of
/// the song, without a selector or with the selector "guitar", whose value reads as a shape named
/// exactly `chord` (case-sensitive). Definitions anywhere in the song count, also after the
/// chord's line; a definition without frets is passed over.
[[nodiscard]] std::optional<ChordShape> find_defined_shape(const Song& song,
                                                           std::string_view chord);

}  // namespace chordpro
