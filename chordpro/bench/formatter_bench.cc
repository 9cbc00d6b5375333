// Formatter throughput on songbook-sized texts, up to the 10 MiB document limit. Read the MB/s
// of the median.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "chordpro/src/formatter.h"
#include "chordpro/testing/song_corpus.h"

namespace {

constexpr std::size_t MiB = 1024 * 1024;

void BM_FormatDocument(benchmark::State& state, std::size_t bytes, bool errors) {
  const std::string text =
      errors ? chordpro::bench::error_heavy_songs(bytes) : chordpro::bench::realistic_songs(bytes);
  for (auto _ : state) {
    std::string out = chordpro::format_document(text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Formatting formatted text: what the formatting request meets on every save after the first.
void BM_FormatFormatted(benchmark::State& state) {
  const std::string text = chordpro::format_document(chordpro::bench::realistic_songs(10 * MiB));
  for (auto _ : state) {
    std::string out = chordpro::format_document(text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(BM_FormatDocument, realistic_1MiB, MiB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormatDocument, realistic_10MiB, 10 * MiB, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FormatDocument, error_heavy_10MiB, 10 * MiB, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatFormatted)->Unit(benchmark::kMillisecond);

}  // namespace
