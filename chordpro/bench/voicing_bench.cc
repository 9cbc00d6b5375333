// The voicing finder over 1,000 chord symbols on each instrument: every voicing of each chord
// (the whole search, ranked), and the first one only (what a hover draws). Read the per_chord
// counter of the median: the time for one chord.

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chordpro/src/voicing.h"

namespace {

constexpr std::size_t CHORD_COUNT = 1000;

// Twelve roots as songs spell them, the qualities and extensions of a songbook and a jazz fake
// book, and every fifth chord over a bass.
std::vector<chordpro::ChordTones> thousand_chords() {
  constexpr std::array<std::string_view, 12> ROOTS{"C",  "Db", "D",  "Eb", "E",  "F",
                                                   "F#", "G",  "Ab", "A",  "Bb", "B"};
  constexpr std::array<std::string_view, 43> QUALITIES{
      "",      "m",         "7",       "maj7", "m7", "sus4",    "sus2",    "add9", "6",
      "m6",    "9",         "m9",      "maj9", "11", "m11",     "13",      "dim",  "dim7",
      "aug",   "m7b5",      "7sus4",   "5",    "2",  "6/9",     "7b9",     "7#9",  "7b5",
      "7#5",   "alt",       "m(maj7)", "-7",   "^7", "\u00f87", "maj7#11", "13b9", "9sus4",
      "madd9", "7(b9,#11)", "M7",      "+",    "o7", "m13",     "add11"};
  std::vector<chordpro::ChordTones> chords;
  for (std::size_t i = 0; chords.size() < CHORD_COUNT; ++i) {
    std::string symbol = std::string(ROOTS[i % ROOTS.size()]) +
                         std::string(QUALITIES[(i / ROOTS.size()) % QUALITIES.size()]);
    if (i % 5 == 4) symbol += "/" + std::string(ROOTS[(i * 7 + 4) % ROOTS.size()]);
    if (std::optional<chordpro::ChordTones> tones = chordpro::chord_tones(symbol)) {
      chords.push_back(std::move(*tones));
    }
  }
  return chords;
}

void BM_Voicings(benchmark::State& state, std::string_view instrument, std::size_t count) {
  const chordpro::Tuning& tuning = chordpro::find_instrument(instrument)->tuning;
  const std::vector<chordpro::ChordTones> chords = thousand_chords();
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const chordpro::ChordTones& chord : chords) {
      std::vector<chordpro::Voicing> voicings = chordpro::find_voicings(chord, tuning, count);
      found += voicings.size();
      benchmark::DoNotOptimize(voicings.data());
    }
  }
  state.counters["per_chord"] = benchmark::Counter(
      static_cast<double>(chords.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["voicings"] = static_cast<double>(found);
}

constexpr std::size_t ALL = std::numeric_limits<std::size_t>::max();

BENCHMARK_CAPTURE(BM_Voicings, all_guitar, "guitar", ALL)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Voicings, all_ukulele, "ukulele", ALL)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Voicings, all_baritone_ukulele, "baritone-ukulele", ALL)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Voicings, all_mandolin, "mandolin", ALL)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Voicings, all_banjo, "banjo", ALL)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Voicings, first_guitar, "guitar", 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Voicings, first_banjo, "banjo", 1)->Unit(benchmark::kMillisecond);

// Near the limit: eight strings in unison, the most a tuning may have, and a chord of four
// essential tones and two optional ones, which every string can play almost anywhere: the
// first voicing, as a hover asks for it.
void BM_VoicingsOfEightUnisonStrings(benchmark::State& state) {
  const chordpro::Tuning tuning =
      std::get<chordpro::Tuning>(chordpro::parse_tuning("E2 E2 E2 E2 E2 E2 E2 E2"));
  const chordpro::ChordTones chord = *chordpro::chord_tones("C13");
  for (auto _ : state) {
    std::vector<chordpro::Voicing> voicings = chordpro::find_voicings(chord, tuning, 1);
    benchmark::DoNotOptimize(voicings.data());
  }
  state.counters["voicings"] =
      static_cast<double>(chordpro::find_voicings(chord, tuning, ALL).size());
}
BENCHMARK(BM_VoicingsOfEightUnisonStrings)->Unit(benchmark::kMillisecond);

}  // namespace
