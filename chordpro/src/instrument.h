#pragma once
// Fretted instruments for chord diagrams: the built-in ones (guitar, ukulele, baritone ukulele,
// mandolin, five-string banjo) and custom tunings read from text such as "D A D G A D". A tuning
// says what each string sounds open and which frets it has; the voicing finder and the sounding
// of a diagram (voicing.h) take it as a value. Constant data and pure functions: no state, no I/O.
//
// Strings are listed in the order a chord diagram draws them, left to right: on a guitar from the
// lowest-pitched string to the highest. A re-entrant instrument keeps that physical order, so its
// first string is a high one: the ukulele's G (G4 C4 E4 A4) and the banjo's short fifth string
// (g4 D3 G3 B3 D4). That order is what a {define} line lists and what the drawing shows.
//
// The banjo's fifth string starts at the fifth fret: it sounds open or stopped at the sixth fret
// and above (as the frets of the neck are numbered), never at frets 1 to 5, which it does not
// have. A diagram that stops it there does not sound.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace chordpro {

/// The most strings a tuning may have. Instruments with pairs or triples of strings are tuned by
/// their courses, one string each (the mandolin's four, a twelve-string guitar's six); beyond
/// eight single strings the voicings of a chord run into the tens of thousands and the search
/// would take too long for a hover.
inline constexpr std::size_t MAX_TUNING_STRINGS = 8;

/// What each string of an instrument sounds. Pitches are MIDI note numbers (60 is middle C, C4).
struct Tuning {
  /// The open pitch of each string, in diagram order; only the first `string_count` count.
  std::array<std::uint8_t, MAX_TUNING_STRINGS> open{};
  /// For each string, the frets it lacks: 5 for the banjo's short string (its frets are 6 and
  /// up), 0 for an ordinary string.
  std::array<std::uint8_t, MAX_TUNING_STRINGS> missing_frets{};
  /// At most MAX_TUNING_STRINGS; a tuning made with more has no strings to the functions here.
  std::uint8_t string_count = 0;
  /// The highest fret a voicing may use.
  std::uint8_t fret_count = 0;

  /// The pitch string `string` sounds at `fret` (0 open, n the n-th fret of the neck); nothing for
  /// a string the tuning lacks, a negative fret, a fret above `fret_count` or a fret the string
  /// does not have.
  [[nodiscard]] std::optional<int> pitch_at(std::size_t string, int fret) const;

  bool operator==(const Tuning&) const = default;
};

/// A built-in instrument: its name as a setting gives it ("baritone-ukulele"), the words a title
/// shows ("baritone ukulele") and its tuning.
struct Instrument {
  std::string_view name;
  std::string_view title;
  Tuning tuning;
};

/// Guitar, ukulele, baritone-ukulele, mandolin, banjo: in this order, which is also the order in
/// which an instrument is chosen for a count of strings (instrument_for_strings).
[[nodiscard]] std::span<const Instrument> instruments();

/// The built-in instrument named `name`, with any ASCII letter case ("Ukulele" finds the
/// ukulele); nothing for another name.
[[nodiscard]] const Instrument* find_instrument(std::string_view name);

/// The guitar, the default instrument.
[[nodiscard]] const Instrument& guitar();

/// The instrument a chord shape with `strings` strings is drawn and titled for: `preferred`
/// when it has that many strings, otherwise the first built-in instrument that does (six:
/// guitar; five: banjo; four: ukulele, the commonest four-string instrument in songbooks, so a
/// four-string {define} in a guitar songbook is titled "(ukulele)"). Nothing for other counts:
/// such a shape is drawn without an instrument in its title. instrument_for_shape (voicing.h)
/// first asks which of them the shape sounds its chord on.
[[nodiscard]] const Instrument* instrument_for_strings(std::size_t strings,
                                                       const Instrument* preferred = nullptr);

/// Why a tuning text was refused.
struct TuningError {
  enum class Kind : std::uint8_t {
    Empty,           ///< no notes at all
    NotANote,        ///< a character that does not start or continue a note name
    TooManyStrings,  ///< more than MAX_TUNING_STRINGS notes
    MixedOctaves,    ///< some notes have an octave number and others do not
    OutOfRange,      ///< a pitch too high to fret (above MIDI 127 at the top fret)
  };
  Kind kind = Kind::Empty;
  /// Byte offset in the text of the character or note at fault (0 for Empty and MixedOctaves).
  std::size_t offset = 0;

  /// A sentence for the user: "the tuning has no notes", "\"H\" at 4 is not a note (write notes
  /// low to high, such as \"D A D G A D\" or \"G4 C4 E4 A4\")", ...
  [[nodiscard]] std::string message(std::string_view text) const;

  bool operator==(const TuningError&) const = default;
};

/// Reads a custom tuning: note names from the first string of the diagram to the last, each a
/// letter A to G, an optional "#", "b", "♯" or "♭", and an optional octave digit; spaces and
/// commas between notes are optional ("DADGAD", "E A D G B E", "G4,C4,E4,A4").
///
/// With octave digits on every note ("g4 D3 G3 B3 D4") the pitches are exactly those. Without
/// any, the first string sits in octave 2 when there are six strings or more and in octave 3
/// otherwise, and each string after it at the nearest pitch above the string before it. Among
/// upper-case notes, a lower-case one marks a re-entrant string, which instead takes the nearest
/// pitch above the string that follows it: "gCEA" is the ukulele's high G over C, E, A. A
/// lower-case last string has no string after it and simply rises ("EADGBe"), and a text all in
/// lower case ("eadgbe") has no marks. Only the order of the pitches matters to the voicing
/// finder, so the octave a text without digits lands in is a convention; digits make it exact
/// ("g4 D3 G3 B3 D4", the banjo, whose high string lies above every other). A "b" right after a
/// letter is a flat ("Gb", "gb "), but in a text all in lower case a "b" followed by another
/// letter is the note B ("eadgbe"); a re-entrant B right after a G needs a space between them.
///
/// The tuning has `fret_count` 15 and no short strings.
[[nodiscard]] std::variant<Tuning, TuningError> parse_tuning(std::string_view text);

/// A pitch written with a sharp and its octave: 60 gives "C4", 67 "G4", 61 "C#4".
[[nodiscard]] std::string pitch_name(int pitch);

}  // namespace chordpro
