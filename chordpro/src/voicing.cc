#include "chordpro/src/voicing.h"

#include <algorithm>
#include <array>
#include <bit>

#include "chordpro/src/chord_shape.h"

namespace chordpro {
namespace {

// A shape to finger may come from a definition; the search has at most MAX_TUNING_STRINGS.
constexpr std::size_t MAX_SHAPE_STRINGS = MAX_DEFINED_STRINGS;
static_assert(MAX_TUNING_STRINGS <= MAX_SHAPE_STRINGS);

constexpr int MUTED = -1;
constexpr int MAX_FINGERS = 4;
// The lowest stopped fret of a voicing is at most this; higher shapes repeat lower ones an
// octave up.
constexpr int HIGHEST_POSITION = 12;
// Above this fret the frets are narrow enough for a five-fret stretch.
constexpr int WIDE_STRETCH_ABOVE = 7;

using Frets = std::array<std::int8_t, MAX_SHAPE_STRINGS>;
using Fingers = std::array<std::uint8_t, MAX_SHAPE_STRINGS>;

PitchClassSet bit(int pitch) { return static_cast<PitchClassSet>(1u << ((pitch % 12 + 12) % 12)); }

// ---- fingers ----

// Strings stopped by one finger: a single note, or a barre across strings first..last (only the
// strings stopped at `fret` among them are pressed by it).
struct FingerItem {
  int fret;
  std::size_t first;
  std::size_t last;
  bool barre;
};

struct Fingering {
  Fingers fingers{};
  int count = 0;
  int barres = 0;
  // Two fingers or more stop the lowest fret: no barre can.
  bool split_low = false;
  // Stopped strings after the index barre's last string: the barre stops short of the edge and a
  // finger reaches past it.
  int after_barre = 0;
  // Stopped strings before the index barre's first string.
  int before_barre = 0;
};

// Gives fingers to `items` (sorted by fret, then string): each at least one above the one before,
// and no further than its fret's distance from the lowest fret while fingers remain for the rest.
Fingering assign(std::span<FingerItem> items, std::span<const std::int8_t> frets) {
  std::sort(items.begin(), items.end(), [](const FingerItem& a, const FingerItem& b) {
    return a.fret != b.fret ? a.fret < b.fret : a.first < b.first;
  });
  Fingering result;
  const int lowest = items.front().fret;
  int previous = 0;
  const int n = static_cast<int>(items.size());
  for (int k = 0; k < n; ++k) {
    const FingerItem& item = items[static_cast<std::size_t>(k)];
    const int left_after = n - k - 1;
    const int finger =
        std::max(previous + 1, std::min(item.fret - lowest + 1, MAX_FINGERS - left_after));
    for (std::size_t s = item.first; s <= item.last; ++s) {
      if (frets[s] == item.fret) result.fingers[s] = static_cast<std::uint8_t>(finger);
    }
    result.barres += item.barre ? 1 : 0;
    previous = finger;
  }
  result.count = n;
  return result;
}

// The fingering of a shape of `frets` (-1 muted, 0 open, n stopped), or nothing beyond four
// fingers.
std::optional<Fingering> finger(std::span<const std::int8_t> frets) {
  const std::size_t strings = frets.size();
  int lowest = 0;
  int highest = 0;
  std::size_t stopped = 0;
  for (const std::int8_t f : frets) {
    if (f <= 0) continue;
    lowest = stopped == 0 ? f : std::min<int>(lowest, f);
    highest = std::max<int>(highest, f);
    ++stopped;
  }
  if (stopped == 0) return Fingering{};

  // The index barre: from the first to the last string at the lowest fret, every string between
  // stopped.
  std::size_t low_first = strings;
  std::size_t low_last = 0;
  for (std::size_t s = 0; s < strings; ++s) {
    if (frets[s] == lowest) {
      low_first = std::min(low_first, s);
      low_last = s;
    }
  }
  bool low_barre = low_first < low_last;
  for (std::size_t s = low_first; low_barre && s <= low_last; ++s) low_barre = frets[s] >= lowest;

  // A second flat finger: the longest run of side-by-side strings at the highest fret.
  std::size_t top_first = 0;
  std::size_t top_length = 0;
  for (std::size_t s = 0; s < strings && highest > lowest;) {
    if (frets[s] != highest) {
      ++s;
      continue;
    }
    std::size_t e = s;
    while (e + 1 < strings && frets[e + 1] == highest) ++e;
    if (e - s + 1 > top_length) {
      top_first = s;
      top_length = e - s + 1;
    }
    s = e + 1;
  }
  const bool top_barre = top_length >= 2;

  // A flat finger on the highest fret without the index barre only across the last strings, with
  // no other string at that fret: elsewhere the index finger would cross under it.
  bool top_alone = top_barre && top_first + top_length == strings;
  for (std::size_t s = 0; top_alone && s < top_first; ++s) top_alone = frets[s] != highest;

  // No barre, the index barre, the top barre alone, or both.
  for (int plan = 0; plan < 4; ++plan) {
    const bool use_low = plan == 1 || plan == 3;
    const bool use_top = plan >= 2;
    if ((use_low && !low_barre) || (use_top && !top_barre) || (plan == 2 && !top_alone)) continue;
    std::array<FingerItem, MAX_SHAPE_STRINGS> items{};
    std::size_t count = 0;
    if (use_low) items[count++] = {lowest, low_first, low_last, true};
    if (use_top) items[count++] = {highest, top_first, top_first + top_length - 1, true};
    for (std::size_t s = 0; s < strings; ++s) {
      if (frets[s] <= 0) continue;
      if (use_low && frets[s] == lowest) continue;
      if (use_top && s >= top_first && s < top_first + top_length) continue;
      items[count++] = {frets[s], s, s, false};
    }
    if (count <= MAX_FINGERS) {
      Fingering fingering = assign({items.data(), count}, frets);
      fingering.split_low = !low_barre && low_first < low_last;
      for (std::size_t s = 0; use_low && s < low_first; ++s) {
        fingering.before_barre += frets[s] > 0 ? 1 : 0;
      }
      for (std::size_t s = low_last + 1; use_low && s < strings; ++s) {
        fingering.after_barre += frets[s] > 0 ? 1 : 0;
      }
      return fingering;
    }
  }
  return std::nullopt;
}

// ---- the search ----

struct Choice {
  std::int8_t fret;
  std::int16_t pitch;
};

// The ranking: a cost per voicing, lower first. The weights were set against the built-in guitar
// table (voicing_test.cc lists where the two differ) and common ukulele, mandolin and banjo
// chords; the reasons are given where each is used.
constexpr int COST_PER_FRET_UP = 2;
constexpr int COST_PER_FINGER = 2;
constexpr int COST_PER_BARRE = 2;
constexpr int COST_SECOND_BARRE = 6;
constexpr int COST_PER_STRING_AFTER_BARRE = 4;
constexpr int COST_SPLIT_LOWEST_FRET = 8;
constexpr int COST_PER_STRETCH = 3;
constexpr int COST_ROOT_NOT_IN_BASS = 30;
constexpr int COST_ROOT_NOT_IN_BASS_FEW_STRINGS = 3;
constexpr int COST_PER_MUTED = 4;
constexpr int COST_PER_MUTED_FEW_STRINGS = 8;
constexpr int GAIN_PER_OPEN = 1;
constexpr int COST_PER_FAR_OPEN = 8;
constexpr int GAIN_PER_OPTIONAL_TONE = 3;
// Open strings ring with a shape that stops nothing above this fret (one more on an instrument
// of fewer than six strings, whose first-position chords reach the 4th fret: the ukulele's Em
// is 0 4 3 2).
constexpr int OPEN_POSITION_HIGHEST = 3;
// Six strings or more: a guitar, whose bass strings carry the chord's bass.
constexpr std::size_t GUITAR_STRINGS = 6;

struct Shape {
  int low;    // lowest stopped fret, 0 when none
  int high;   // highest stopped fret, 0 when none
  int open;   // open strings
  int muted;  // muted strings, but for a short drone string
  bool root_in_bass;
  int optional_tones;  // optional pitch classes sounding (the fifth, ...)
};

int cost_of(const Shape& shape, const Fingering& fingering, std::size_t strings) {
  const bool guitar = strings >= GUITAR_STRINGS;
  int cost = 0;
  // The lowest position first.
  cost += COST_PER_FRET_UP * std::max(0, shape.low - 1);
  // Fewer fingers; a barre is harder than a finger, two barres much harder, and a barre that
  // stops short of the last string with a finger beyond it (the G shape moved up) too.
  cost += COST_PER_FINGER * fingering.count + COST_PER_BARRE * fingering.barres;
  cost += fingering.barres == 2 ? COST_SECOND_BARRE : 0;
  cost += COST_PER_STRING_AFTER_BARRE * fingering.after_barre;
  // Two fingers on the lowest fret, which an open string keeps a barre from covering, while the
  // others reach higher: the hand twists (x 1 0 3 3 1 for Bb).
  cost += fingering.split_low && shape.high > shape.low ? COST_SPLIT_LOWEST_FRET : 0;
  // A stretch beyond three frets, worse the wider and worse still reaching back over the index
  // barre (the C shape moved up).
  const int stretch = shape.low == 0 ? 0 : std::max(0, shape.high - shape.low - 1);
  cost += COST_PER_STRETCH * stretch * (stretch + 1) / 2 *
          (fingering.before_barre > 0 && stretch >= 2 ? 2 : 1);
  // The root in the bass: a must on a guitar, whose bass strings carry the chord's bass; on four
  // or five strings the lowest note matters less (the ukulele's and the banjo's G chords have
  // D lowest).
  if (!shape.root_in_bass) {
    cost += guitar ? COST_ROOT_NOT_IN_BASS : COST_ROOT_NOT_IN_BASS_FEW_STRINGS;
  }
  // Fewer muted strings; on four or five strings a muted one thins the chord more and is harder
  // to strum around.
  cost += (guitar ? COST_PER_MUTED : COST_PER_MUTED_FEW_STRINGS) * shape.muted;
  // Open strings help a chord in the first frets; under a shape further up they ring against it.
  const int open_position = guitar ? OPEN_POSITION_HIGHEST : OPEN_POSITION_HIGHEST + 1;
  cost +=
      shape.high <= open_position ? -GAIN_PER_OPEN * shape.open : COST_PER_FAR_OPEN * shape.open;
  // A fuller chord: the optional tones present.
  cost -= GAIN_PER_OPTIONAL_TONE * shape.optional_tones;
  return cost;
}

struct Candidate {
  Frets frets{};
  Fingers fingers{};
  int cost = 0;
};

class Search {
 public:
  Search(const ChordTones& chord, const Tuning& tuning)
      : tuning_(tuning),
        strings_(tuning.string_count),
        allowed_(chord.pitch_classes()),
        essential_(chord.essential_pitch_classes()),
        optional_(static_cast<PitchClassSet>(allowed_ & ~essential_)),
        one_of_(chord.one_of),
        root_(chord.root),
        bass_(chord.bass) {
    min_sounding_ = std::max(std::min<std::size_t>(3, strings_), (2 * strings_ + 2) / 3);
  }

  std::vector<Candidate> run() {
    // Position 0: no string stopped. Then every lowest stopped fret.
    const int top = std::min<int>(HIGHEST_POSITION, tuning_.fret_count);
    for (int low = 0; low <= top; ++low) {
      low_ = low;
      const int width = low == 0 ? 0 : low > WIDE_STRETCH_ABOVE ? 5 : 4;
      const int high = std::min<int>(low + width - 1, tuning_.fret_count);
      reach_.fill(0);
      for (std::size_t s = strings_; s-- > 0;) {
        std::size_t n = 0;
        // Open, then the frets of the window, each only when it sounds a tone of the chord.
        if (const std::optional<int> open = tuning_.pitch_at(s, 0);
            open && (allowed_ & bit(*open))) {
          choices_[s][n++] = {0, static_cast<std::int16_t>(*open)};
        }
        for (int f = std::max(low, 1); low > 0 && f <= high; ++f) {
          const std::optional<int> pitch = tuning_.pitch_at(s, f);
          if (pitch && (allowed_ & bit(*pitch))) {
            choices_[s][n++] = {static_cast<std::int8_t>(f), static_cast<std::int16_t>(*pitch)};
          }
        }
        choice_count_[s] = n;
        PitchClassSet reach = reach_[s + 1];
        for (std::size_t c = 0; c < n; ++c) reach |= bit(choices_[s][c].pitch);
        reach_[s] = reach;
      }
      visit(0, 0, false, 0);
    }
    return std::move(found_);
  }

 private:
  // String `s` next; `sounding` pitch classes so far; `at_low` whether a string is stopped at the
  // lowest fret; `played` strings sounding so far (muted ones are all before them).
  void visit(std::size_t s, PitchClassSet sounding, bool at_low, std::size_t played) {
    if (s == strings_) {
      finish(sounding, at_low);
      return;
    }
    // Every essential tone must still be reachable.
    if ((essential_ & ~(sounding | reach_[s])) != 0) return;
    if (one_of_ != 0 && ((sounding | reach_[s]) & one_of_) == 0) return;
    if (played + (strings_ - s) < min_sounding_) return;
    if (played == 0) {
      frets_[s] = MUTED;
      visit(s + 1, sounding, at_low, 0);
    }
    for (std::size_t c = 0; c < choice_count_[s]; ++c) {
      const Choice& choice = choices_[s][c];
      frets_[s] = choice.fret;
      pitches_[s] = choice.pitch;
      visit(s + 1, sounding | bit(choice.pitch), at_low || choice.fret == low_, played + 1);
    }
  }

  void finish(PitchClassSet sounding, bool at_low) {
    if (low_ > 0 && !at_low) return;
    if ((essential_ & ~sounding) != 0) return;
    if (one_of_ != 0 && (sounding & one_of_) == 0) return;
    int lowest_pitch = 1000;
    for (std::size_t s = 0; s < strings_; ++s) {
      if (frets_[s] != MUTED) lowest_pitch = std::min<int>(lowest_pitch, pitches_[s]);
    }
    if (bass_ && lowest_pitch % 12 != *bass_) return;  // pitches here are never negative
    const std::optional<Fingering> fingering =
        finger(std::span<const std::int8_t>(frets_.data(), strings_));
    if (!fingering) return;

    Shape shape{low_,
                0,
                0,
                0,
                bass_ || lowest_pitch % 12 == root_,
                std::popcount(static_cast<unsigned>(sounding & optional_))};
    for (std::size_t s = 0; s < strings_; ++s) {
      shape.high = std::max<int>(shape.high, frets_[s]);
      shape.open += frets_[s] == 0 ? 1 : 0;
      // The banjo's short drone string is simply not picked: leaving it out costs nothing.
      shape.muted += frets_[s] == MUTED && tuning_.missing_frets[s] == 0 ? 1 : 0;
    }
    const int cost = cost_of(shape, *fingering, strings_);
    found_.push_back({frets_, fingering->fingers, cost});
  }

  const Tuning& tuning_;
  std::size_t strings_;
  PitchClassSet allowed_;
  PitchClassSet essential_;
  PitchClassSet optional_;
  PitchClassSet one_of_;
  int root_;
  std::optional<std::uint8_t> bass_;
  std::size_t min_sounding_ = 3;

  int low_ = 0;
  std::array<std::array<Choice, 8>, MAX_TUNING_STRINGS> choices_{};
  std::array<std::size_t, MAX_TUNING_STRINGS> choice_count_{};
  std::array<PitchClassSet, MAX_TUNING_STRINGS + 1> reach_{};
  Frets frets_{};
  std::array<std::int16_t, MAX_TUNING_STRINGS> pitches_{};
  std::vector<Candidate> found_;
};

Voicing to_voicing(const Candidate& candidate, std::size_t strings, std::string_view name) {
  int low = 0;
  int high = 0;
  bool open = false;
  for (std::size_t s = 0; s < strings; ++s) {
    const int f = candidate.frets[s];
    if (f > 0) low = low == 0 ? f : std::min(low, f);
    high = std::max(high, f);
    open = open || f == 0;
  }
  const bool at_nut = low <= 1 || (open && high <= static_cast<int>(DIAGRAM_FRET_SPAN));
  const int base = at_nut ? 1 : low;
  Voicing voicing;
  voicing.diagram.name = std::string(name);
  voicing.diagram.base_fret = static_cast<std::uint32_t>(base);
  voicing.diagram.string_count = strings;
  voicing.diagram.fret_span = DIAGRAM_FRET_SPAN;
  for (std::size_t s = 0; s < strings; ++s) {
    const int f = candidate.frets[s];
    voicing.diagram.frets.push_back(f <= 0 ? f : f - base + 1);
    voicing.fingers.push_back(candidate.fingers[s]);
  }
  return voicing;
}

}  // namespace

std::vector<Voicing> find_voicings(const ChordTones& chord, const Tuning& tuning, std::size_t count,
                                   std::string_view name) {
  if (tuning.string_count == 0 || tuning.string_count > MAX_TUNING_STRINGS || count == 0) return {};
  std::vector<Candidate> found = Search(chord, tuning).run();
  const auto better = [](const Candidate& a, const Candidate& b) {
    return a.cost != b.cost ? a.cost < b.cost : a.frets < b.frets;
  };
  const std::size_t kept = std::min(count, found.size());
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(kept), found.end(),
                    better);
  std::vector<Voicing> voicings;
  voicings.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) {
    voicings.push_back(to_voicing(found[i], tuning.string_count, name));
  }
  return voicings;
}

std::vector<Voicing> find_voicings(std::string_view chord, const Tuning& tuning,
                                   std::size_t count) {
  const std::optional<ChordTones> tones = chord_tones(chord);
  if (!tones) return {};
  return find_voicings(*tones, tuning, count, chord);
}

std::optional<std::vector<std::uint8_t>> suggest_fingers(std::span<const std::int32_t> frets) {
  if (frets.size() > MAX_SHAPE_STRINGS) return std::nullopt;
  Frets shape{};
  for (std::size_t s = 0; s < frets.size(); ++s) {
    if (frets[s] < MUTED || frets[s] > 127) return std::nullopt;
    shape[s] = static_cast<std::int8_t>(frets[s]);
  }
  const std::optional<Fingering> fingering = finger({shape.data(), frets.size()});
  if (!fingering) return std::nullopt;
  return std::vector<std::uint8_t>(
      fingering->fingers.begin(),
      fingering->fingers.begin() + static_cast<std::ptrdiff_t>(frets.size()));
}

std::optional<std::vector<int>> sounding_pitches(const DiagramData& diagram, const Tuning& tuning) {
  if (diagram.frets.size() != tuning.string_count || tuning.string_count > MAX_TUNING_STRINGS ||
      diagram.base_fret == 0) {
    return std::nullopt;
  }
  std::vector<int> pitches;
  for (std::size_t s = 0; s < diagram.frets.size(); ++s) {
    const std::int64_t relative = diagram.frets[s];
    if (relative == MUTED) continue;
    if (relative < MUTED) return std::nullopt;
    const std::int64_t fret = relative == 0 ? 0 : relative + diagram.base_fret - 1;
    const int missing = tuning.missing_frets[s];
    if (fret != 0 && fret <= missing) return std::nullopt;
    if (fret > 2 * static_cast<std::int64_t>(MAX_FRET)) return std::nullopt;
    pitches.push_back(tuning.open[s] + static_cast<int>(fret == 0 ? 0 : fret - missing));
  }
  return pitches;
}

const Instrument* instrument_for_shape(const DiagramData& shape, const ChordTones* chord,
                                       const Instrument* preferred) {
  const std::size_t strings = shape.frets.size();
  const auto sounds = [&](const Instrument* instrument) {
    if (!chord || !instrument || instrument->tuning.string_count != strings) return false;
    const std::optional<std::vector<int>> pitches = sounding_pitches(shape, instrument->tuning);
    return pitches && sounding_fault(*pitches, *chord) == SoundingFault::None;
  };
  if (sounds(preferred)) return preferred;
  for (const Instrument& instrument : instruments()) {
    if (sounds(&instrument)) return &instrument;
  }
  return instrument_for_strings(strings, preferred);
}

SoundingFault sounding_fault(std::span<const int> pitches, const ChordTones& chord) {
  if (pitches.empty()) return SoundingFault::Silent;
  PitchClassSet sounding = 0;
  int lowest = pitches.front();
  for (const int pitch : pitches) {
    sounding |= bit(pitch);
    lowest = std::min(lowest, pitch);
  }
  if ((sounding & ~chord.pitch_classes()) != 0) return SoundingFault::ForeignTone;
  if ((chord.essential_pitch_classes() & ~sounding) != 0) return SoundingFault::MissingTone;
  if (chord.one_of != 0 && (sounding & chord.one_of) == 0) return SoundingFault::MissingTone;
  if (chord.bass && (lowest % 12 + 12) % 12 != *chord.bass) return SoundingFault::BassNotLowest;
  return SoundingFault::None;
}

}  // namespace chordpro
