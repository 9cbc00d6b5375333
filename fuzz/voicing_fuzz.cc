// Chord diagrams on arbitrary bytes: the first line is a tuning (a built-in instrument's name or
// notes such as "D A D G A D"), the rest a chord symbol. No crash; a tuning read from text has
// one to eight strings, each fretted to its top fret within MIDI pitches; a chord's tones are
// read exactly when the recogniser accepts the word, and always hold its root; every voicing
// found sounds the chord (its tones, every essential one, the slash bass lowest), mutes only
// its first strings, and is fingered with at most four fingers, one fret each.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "chordpro/src/voicing.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_voicing(const chordpro::Voicing& voicing, const chordpro::ChordTones& tones,
                   const chordpro::Tuning& tuning) {
  const chordpro::DiagramData& diagram = voicing.diagram;
  check(diagram.frets.size() == tuning.string_count);
  check(voicing.fingers.size() == tuning.string_count);
  check(diagram.base_fret >= 1);
  const std::optional<std::vector<int>> pitches = chordpro::sounding_pitches(diagram, tuning);
  check(pitches.has_value());
  check(chordpro::sounding_fault(*pitches, tones) == chordpro::SoundingFault::None);
  bool sounding = false;
  std::array<int, 5> fret_of_finger{};
  for (std::size_t s = 0; s < diagram.frets.size(); ++s) {
    const int relative = diagram.frets[s];
    check(relative >= -1);
    sounding = sounding || relative >= 0;
    check(relative >= 0 || !sounding);
    const int fret = relative <= 0 ? relative : relative + static_cast<int>(diagram.base_fret) - 1;
    const int finger = voicing.fingers[s];
    check(finger <= 4 && (finger > 0) == (fret > 0));
    if (finger == 0) continue;
    check(fret_of_finger[finger] == 0 || fret_of_finger[finger] == fret);
    fret_of_finger[finger] = fret;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  const std::string_view tuning_text = input.substr(0, line_end);
  const std::string_view word =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

  chordpro::Tuning tuning;
  if (const chordpro::Instrument* instrument = chordpro::find_instrument(tuning_text)) {
    tuning = instrument->tuning;
  } else {
    const std::variant<chordpro::Tuning, chordpro::TuningError> read =
        chordpro::parse_tuning(tuning_text);
    if (const auto* error = std::get_if<chordpro::TuningError>(&read)) {
      check(!error->message(tuning_text).empty());
      check(error->offset <= tuning_text.size());
      return 0;
    }
    tuning = std::get<chordpro::Tuning>(read);
    check(tuning.string_count >= 1 && tuning.string_count <= chordpro::MAX_TUNING_STRINGS);
    for (std::size_t s = 0; s < tuning.string_count; ++s) {
      check(tuning.open[s] + tuning.fret_count <= 127);
    }
  }

  const std::optional<chordpro::ChordTones> tones = chordpro::chord_tones(word);
  check(tones.has_value() == chordpro::recognize_chord(word).has_value());
  if (!tones) return 0;
  check((tones->essential_pitch_classes() & (1u << tones->root)) != 0);
  check((tones->essential_pitch_classes() & ~tones->pitch_classes()) == 0);
  for (const chordpro::Voicing& voicing : chordpro::find_voicings(*tones, tuning, 3)) {
    check_voicing(voicing, *tones, tuning);
  }
  return 0;
}
