#include "chordpro/src/instrument.h"

#include <algorithm>
#include <array>

#include "chordpro/src/text.h"

namespace chordpro {
namespace {

// MIDI numbers of the open strings used below.
constexpr std::uint8_t D3 = 50, E2 = 40, A2 = 45, G3 = 55, B3 = 59, C4 = 60, D4 = 62, E4 = 64,
                       G4 = 67, A4 = 69, E5 = 76;

constexpr Tuning tuning(std::initializer_list<std::uint8_t> open, std::uint8_t fret_count,
                        std::size_t short_string = MAX_TUNING_STRINGS,
                        std::uint8_t missing_frets = 0) {
  Tuning t;
  for (const std::uint8_t pitch : open) t.open[t.string_count++] = pitch;
  if (short_string < MAX_TUNING_STRINGS) t.missing_frets[short_string] = missing_frets;
  t.fret_count = fret_count;
  return t;
}

constexpr std::array<Instrument, 5> INSTRUMENTS{{
    {"guitar", "guitar", tuning({E2, A2, D3, G3, B3, E4}, 19)},
    {"ukulele", "ukulele", tuning({G4, C4, E4, A4}, 15)},
    {"baritone-ukulele", "baritone ukulele", tuning({D3, G3, B3, E4}, 18)},
    {"mandolin", "mandolin", tuning({G3, D4, A4, E5}, 20)},
    // Open G; the short fifth string is the first in the diagram and starts at the fifth fret.
    {"banjo", "banjo", tuning({G4, D3, G3, B3, D4}, 22, 0, 5)},
}};

static_assert(INSTRUMENTS[0].tuning.string_count == 6 && INSTRUMENTS[4].tuning.string_count == 5);

constexpr std::uint8_t CUSTOM_FRET_COUNT = 15;
constexpr int MAX_PITCH = 127;

// Pitch classes of the letters C D E F G A B.
constexpr std::array<int, 7> LETTER_PITCH{0, 2, 4, 5, 7, 9, 11};

std::optional<int> letter_pitch(char c) {
  constexpr std::string_view ORDER = "cdefgab";
  const std::size_t index = ORDER.find(text::ascii_lower(c));
  if (index == std::string_view::npos) return std::nullopt;
  return LETTER_PITCH[index];
}

struct WrittenNote {
  std::size_t offset = 0;
  // The letter's pitch class and the accidental, -1, 0 or 1: an octave number goes with the
  // letter, so "Cb4" is B3 and "B#3" is C4.
  int letter = 0;
  int accidental = 0;
  std::optional<int> octave;
  bool lower_case = false;

  [[nodiscard]] int pitch_class() const { return (letter + accidental + 12) % 12; }
};

// The smallest pitch of `pitch_class` above `below`.
int next_above(int below, int pitch_class) {
  int pitch = below + 1;
  while (pitch % 12 != pitch_class) ++pitch;
  return pitch;
}

}  // namespace

std::optional<int> Tuning::pitch_at(std::size_t string, int fret) const {
  if (string >= std::min<std::size_t>(string_count, MAX_TUNING_STRINGS) || fret < 0 ||
      fret > fret_count) {
    return std::nullopt;
  }
  const int open_pitch = open[string];
  if (fret == 0) return open_pitch;
  const int missing = missing_frets[string];
  if (fret <= missing) return std::nullopt;
  return open_pitch + fret - missing;
}

std::span<const Instrument> instruments() { return INSTRUMENTS; }

const Instrument* find_instrument(std::string_view name) {
  for (const Instrument& instrument : INSTRUMENTS) {
    if (text::equals_ignore_ascii_case(instrument.name, name)) return &instrument;
  }
  return nullptr;
}

const Instrument& guitar() { return INSTRUMENTS[0]; }

const Instrument* instrument_for_strings(std::size_t strings, const Instrument* preferred) {
  if (preferred && preferred->tuning.string_count == strings) return preferred;
  for (const Instrument& instrument : INSTRUMENTS) {
    if (instrument.tuning.string_count == strings) return &instrument;
  }
  return nullptr;
}

std::string TuningError::message(std::string_view text) const {
  const auto quoted = [&] {
    // The note or character at fault: a letter with what follows it, up to the next space.
    std::size_t end = offset < text.size() ? offset + 1 : offset;
    while (end < text.size() && text[end] != ' ' && text[end] != ',' && text[end] != '\t') ++end;
    return "\"" + std::string(text.substr(offset, end - offset)) + "\" at " +
           std::to_string(offset + 1);
  };
  switch (kind) {
    case Kind::Empty: return "the tuning has no notes";
    case Kind::NotANote:
      return quoted() +
             " is not a note (write notes low to high, such as \"D A D G A D\" or \"G4 C4 E4 A4\")";
    case Kind::TooManyStrings:
      return "the tuning has more than " + std::to_string(MAX_TUNING_STRINGS) + " strings";
    case Kind::MixedOctaves:
      return "give an octave to every note of the tuning or to none (\"G4 C4 E4 A4\")";
    case Kind::OutOfRange: return quoted() + " is too high to fret";
  }
  return {};
}

std::variant<Tuning, TuningError> parse_tuning(std::string_view text) {
  using Kind = TuningError::Kind;
  // All in lower case ("eadgbe"), a "b" followed by another letter is a note, not a flat.
  const bool all_lower =
      std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  std::array<WrittenNote, MAX_TUNING_STRINGS> notes{};
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == ',') {
      ++i;
      continue;
    }
    const std::optional<int> letter = letter_pitch(c);
    if (!letter) return TuningError{Kind::NotANote, i};
    if (count == MAX_TUNING_STRINGS) return TuningError{Kind::TooManyStrings, i};
    WrittenNote note{i, *letter, 0, std::nullopt, c >= 'a' && c <= 'z'};
    ++i;
    // "#", "b", U+266F (sharp) or U+266D (flat).
    const bool note_b = all_lower && i + 1 < text.size() && letter_pitch(text[i + 1]);
    if (i < text.size() && (text[i] == '#' || (text[i] == 'b' && !note_b))) {
      note.accidental = text[i] == '#' ? 1 : -1;
      ++i;
    } else if (text.substr(i, 3) == "\xE2\x99\xAF" || text.substr(i, 3) == "\xE2\x99\xAD") {
      note.accidental = text[i + 2] == '\xAF' ? 1 : -1;
      i += 3;
    }
    if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      note.octave = text[i] - '0';
      ++i;
    }
    // A note runs into the next only through a letter ("DADGAD"); a digit or a second accidental
    // ("E##", "E22") is a mistake.
    if (i < text.size() && !letter_pitch(text[i]) && text[i] != ' ' && text[i] != '\t' &&
        text[i] != ',') {
      return TuningError{Kind::NotANote, i};
    }
    notes[count++] = note;
  }
  if (count == 0) return TuningError{Kind::Empty, 0};

  std::size_t with_octave = 0;
  bool any_upper = false;
  for (std::size_t s = 0; s < count; ++s) {
    with_octave += notes[s].octave ? 1 : 0;
    any_upper = any_upper || !notes[s].lower_case;
  }
  if (with_octave != 0 && with_octave != count) return TuningError{Kind::MixedOctaves, 0};

  Tuning tuning;
  tuning.string_count = static_cast<std::uint8_t>(count);
  tuning.fret_count = CUSTOM_FRET_COUNT;
  std::array<int, MAX_TUNING_STRINGS> pitch{};
  if (with_octave == count) {
    for (std::size_t s = 0; s < count; ++s) {
      pitch[s] = 12 * (*notes[s].octave + 1) + notes[s].letter + notes[s].accidental;
    }
  } else {
    const auto re_entrant = [&](std::size_t s) {
      return any_upper && notes[s].lower_case && s + 1 < count;
    };
    // The ordinary strings rise from the first of them; then each re-entrant string, from the
    // last to the first, sits just above the string after it.
    std::optional<int> previous;
    for (std::size_t s = 0; s < count; ++s) {
      if (re_entrant(s)) continue;
      const int octave = count >= 6 ? 2 : 3;
      pitch[s] = previous ? next_above(*previous, notes[s].pitch_class())
                          : 12 * (octave + 1) + notes[s].letter + notes[s].accidental;
      previous = pitch[s];
    }
    for (std::size_t s = count; s-- > 0;) {
      if (re_entrant(s)) pitch[s] = next_above(pitch[s + 1], notes[s].pitch_class());
    }
  }
  for (std::size_t s = 0; s < count; ++s) {
    if (pitch[s] < 0 || pitch[s] + CUSTOM_FRET_COUNT > MAX_PITCH) {
      return TuningError{Kind::OutOfRange, notes[s].offset};
    }
    tuning.open[s] = static_cast<std::uint8_t>(pitch[s]);
  }
  return tuning;
}

std::string pitch_name(int pitch) {
  constexpr std::array<std::string_view, 12> NAMES{"C",  "C#", "D",  "D#", "E",  "F",
                                                   "F#", "G",  "G#", "A",  "A#", "B"};
  const int octave = (pitch >= 0 ? pitch / 12 : (pitch - 11) / 12) - 1;
  return std::string(NAMES[static_cast<std::size_t>(((pitch % 12) + 12) % 12)]) +
         std::to_string(octave);
}

}  // namespace chordpro
