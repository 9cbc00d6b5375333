#pragma once
// Chord help for a guitarist: a chord shape drawn as a small fretboard in monospaced text, the
// notes of a chord symbol spelled to match the way it is written, and the markdown body that the
// hover shows for a chord. Pure functions over the chord tables: no state, no I/O, no protocol.
//
// The drawing, for "x 1 3 3 3 1" at base fret 1 (Bb) and "1 3 3 1 1 1" at base fret 3 (Gm):
//
//     x                        -----------
//     ===========              * | | * * *  3fr
//     | * | | | *              | | | | | |
//     | | | | | |              | * * | | |
//     | | * * * |              | | | | | |
//     | | | | | |              | | | | | |
//     | | | | | |
//
// Strings stand side by side, the lowest-pitched on the left, two columns apart; frets run
// downwards, one row each. Above the strings: "x" over a muted string, "o" over an open one
// (the row is left out when every string is fretted). Then the nut "=" when the shape starts at
// the first fret, or a plain "-" edge with the base fret written beside the first row ("3fr")
// when it sits higher up the neck. A fretted string has "*" in its fret's row, or the finger
// number when the fingers are known. The grid has `fret_span` rows (at most MAX_FRET), more when
// a shape reaches further. When fingers are given for some strings but not all, the fretted strings
// without a finger keep "*". No line has trailing spaces and the drawing has no final line feed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chordpro/src/chord_diagram.h"

namespace chordpro {

/// The highest fret a drawing or a chord definition accepts, as a base fret and as a fret
/// counted from the base fret.
inline constexpr std::uint32_t MAX_FRET = 24;

/// The fretboard drawing of `diagram` as laid out above. `fingers`, when not empty, holds one
/// entry per string (0 for no finger, 1 to 9 a finger) and replaces the "*" of each fretted string
/// that has a finger; a list of another length than the frets is ignored. A fret entry outside
/// -1 to MAX_FRET is drawn as "?" above its string and nowhere in the grid. A diagram without
/// strings draws as the empty text.
[[nodiscard]] std::string render_fretboard(const DiagramData& diagram,
                                           std::span<const std::uint8_t> fingers = {});

/// The notes of the chord written `written` (no brackets), the bass first when the chord has
/// one, then the chord tones from the root upwards by degree (1, 2, 3, 4, 5, 6, 7, 9, 11, 13),
/// each pitch once: "Bbmaj7" gives "Bb" "D" "F" "A", "C/E" gives "E" "C" "G".
///
/// Root and bass are spelled as written. Every other tone takes the letter of its degree above
/// the root and the accidental that degree needs, so flat roots are spelled with flats, sharp
/// roots with sharps, and a natural root as in the key the chord belongs to ("F7" gives "Eb",
/// "D" gives "F#", "Caug" gives "G#"). A tone that would need a double accidental is written as
/// its plain letter when it is one ("Cdim7" gives "A", not "Bbb"), else with the root's kind of
/// accidental (a sharp for a natural root).
///
/// Understood after the quality ("m", "dim", "aug", ...): an optional "maj", then an optional
/// 5, 6, 7, 9, 11 or 13, then any of "sus2", "sus4", "sus", "add2", "add4", "add6", "add9",
/// "add11", "add13", "b5", "#5", "b9", "#9", "#11", "b13" in any order. "7" on a diminished chord
/// is the diminished seventh; "11" holds the 7th and 9th, "13" the 7th and 9th but not the 11th,
/// as chord books voice them. Not covered, giving no notes: other spellings of the major seventh
/// and half-diminished ("M7", "^7", "ø7", "-7"), parenthesised alterations ("7(b9)"), "6/9" and
/// "alt", and names that do not parse as chords ("N.C.", "H7").
[[nodiscard]] std::vector<std::string> chord_note_names(std::string_view written);

/// A chord shape given in the song, with the fingers when the definition names them (one entry
/// per string, 0 for no finger; empty when none were given).
struct ChordShape {
  DiagramData diagram;
  std::vector<std::uint8_t> fingers;

  bool operator==(const ChordShape&) const = default;
};

/// The markdown hover for the chord written `written` (brackets and surrounding white space
/// already removed): the title "**Bbmaj7** (guitar)" with the chord as written, then the drawing
/// in a fenced code block, then "Notes: Bb D F A". The shape is `defined` when the song defines
/// the chord, else the built-in voicing of that name; a chord with no shape keeps the title and
/// the notes, a chord with no notes keeps the title and the drawing. Nothing at all (no shape,
/// no notes) gives nothing. Lines end with a line feed, the last one has none.
[[nodiscard]] std::optional<std::string> chord_hover_markdown(std::string_view written,
                                                              const ChordShape* defined = nullptr);

}  // namespace chordpro
