#pragma once
// Chord voicings found, not looked up: the fingerings of a chord's tones (chord_tones.h) on an
// instrument's tuning (instrument.h), ranked as players prefer them, and the notes a diagram
// sounds. Pure functions over values: no state, no I/O; deterministic, the same answer on every
// run and machine.
//
// A voicing found here
//   - stops, opens or mutes every string; muted strings lie only at the start of the string
//     order, the thumb's edge, where a strum begins: on a guitar the bass strings, on a
//     re-entrant instrument its high first string (the ukulele's G, the banjo's short fifth
//     string), which is the one a player leaves out there, since no strum skips a middle string;
//   - sounds at least two thirds of its strings, and at least three (all of them on fewer): four
//     of a guitar's six, three of a ukulele's four;
//   - stops its strings within four frets, or five when its lowest stopped fret is above the 7th,
//     with the lowest stopped fret at most 12;
//   - sounds only tones of the chord, all its essential tones, and one of the altered tones of an
//     "alt" chord;
//   - has the slash bass as its lowest note by pitch (a re-entrant string's note is as high as it
//     sounds, wherever it lies on the neck);
//   - is played with at most four fingers, a barre counting as one (see suggest_fingers).
// They are ranked as players prefer them (lower cost first; voicing.cc has the weights and their
// reasons): the root in the bass on a guitar, whose bass strings carry it (on four or five
// strings it weighs little: the ukulele's G chord has D lowest); the lowest position; fewer
// fingers, no barre and no stretch beyond three frets; fewer muted strings; open strings in the
// first frets (under a shape further up they count against it); the optional tones present.
// Ties are broken by the frets themselves, so the order is total.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "chordpro/src/chord_diagram.h"
#include "chordpro/src/chord_tones.h"
#include "chordpro/src/instrument.h"

namespace chordpro {

/// One fingering of a chord.
struct Voicing {
  /// The shape as a {define} line or the built-in table gives it: `frets` from the first string
  /// to the last, relative to `base_fret` (1 is the base fret, 0 open, -1 muted), `base_fret` 1
  /// when the shape starts at the nut or has an open string and fits the first DIAGRAM_FRET_SPAN
  /// frets, otherwise its lowest stopped fret; `fret_span` DIAGRAM_FRET_SPAN.
  DiagramData diagram;
  /// One entry per string: 0 for an open or muted string, 1 (index) to 4 (little finger).
  std::vector<std::uint8_t> fingers;

  bool operator==(const Voicing&) const = default;
};

/// How many voicings find_voicings gives when not told: the best one and the next few.
inline constexpr std::size_t DEFAULT_VOICING_COUNT = 5;

/// The best `count` voicings of `chord` on `tuning`, best first; fewer when there are fewer,
/// none when the chord cannot be played under the rules above (more essential tones than
/// strings, a slash bass no string can put lowest, ...). The diagrams are named `name`.
[[nodiscard]] std::vector<Voicing> find_voicings(const ChordTones& chord, const Tuning& tuning,
                                                 std::size_t count = DEFAULT_VOICING_COUNT,
                                                 std::string_view name = {});

/// The same for a chord symbol, the diagrams named as written; nothing for a word that
/// recognize_chord refuses.
[[nodiscard]] std::vector<Voicing> find_voicings(std::string_view chord, const Tuning& tuning,
                                                 std::size_t count = DEFAULT_VOICING_COUNT);

/// Suggested fingers for a shape (`frets` as in DiagramData, relative or absolute alike, up to
/// MAX_DEFINED_STRINGS of them), or nothing when it takes more than four fingers. Stopped notes are
/// given fingers from the lowest fret upwards, from the first string to the last at the same fret,
/// each finger at least one above the one before and no further than its fret's distance from the
/// lowest fret when fingers remain. When that takes more than four, the index finger lays a barre
/// across the lowest fret (from its first to its last string there, all of them stopped in
/// between); when that is still too many, another finger lays one across the strings of the highest
/// fret that lie side by side. Open and muted strings get 0.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> suggest_fingers(
    std::span<const std::int32_t> frets);

/// The pitches (MIDI numbers) `diagram` sounds on `tuning`, one per sounding string, in string
/// order. Nothing when the diagram has another number of strings than the tuning, or a string
/// stopped at a fret it does not have (the banjo's fifth string below the sixth fret), an entry
/// below -1, a fret above twice MAX_FRET, or a base fret of 0. Frets above the tuning's
/// `fret_count` sound: a definition may reach higher than the finder looks.
[[nodiscard]] std::optional<std::vector<int>> sounding_pitches(const DiagramData& diagram,
                                                               const Tuning& tuning);

/// The instrument a chord definition's shape is drawn and titled for: of the built-in instruments
/// with as many strings as the shape, `preferred` first and then in the order of instruments(),
/// the first on which the shape sounds `chord` ("G" with the frets 0 0 0 3 is a baritone
/// ukulele's, "C" with the same frets a ukulele's); when it sounds on none of them, or `chord` is
/// null, instrument_for_strings.
[[nodiscard]] const Instrument* instrument_for_shape(const DiagramData& shape,
                                                     const ChordTones* chord,
                                                     const Instrument* preferred = nullptr);

/// What is wrong with `pitches` as a sounding of `chord`, or SoundingFault::None.
enum class SoundingFault : std::uint8_t {
  None,
  Silent,         ///< no pitch at all
  ForeignTone,    ///< a pitch that is no tone of the chord
  MissingTone,    ///< an essential tone (or every altered tone of an "alt" chord) is missing
  BassNotLowest,  ///< the lowest pitch is not the slash bass
};
[[nodiscard]] SoundingFault sounding_fault(std::span<const int> pitches, const ChordTones& chord);

}  // namespace chordpro
