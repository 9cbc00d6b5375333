// Document parsing throughput on songbook-sized texts: the full parse (songs and errors), alone
// and with the freeing of its result, the errors-only entry point the server publishes
// diagnostics from, and the cost of the song model itself (a copy of a parse result). Realistic
// songs at 1 MiB and 10 MiB, 10 MiB with about 5% malformed lines, and 10 MiB cut into songs of
// about 4 KiB, as a songbook is. Read the MB/s of the medians.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>

#include "chordpro/src/parser.h"
#include "chordpro/src/warnings.h"
#include "chordpro/testing/song_corpus.h"

namespace {

constexpr std::size_t MiB = 1024 * 1024;

enum class Corpus { Realistic1, Realistic10, ErrorHeavy10, Songbook10 };

// `text` with a "{new_song}" line after the first line end past every `song_bytes` bytes: many
// songs that write the same chords, each parsed on its own, sharing what a document shares.
std::string cut_into_songs(const std::string& text, std::size_t song_bytes) {
  std::string out;
  out.reserve(text.size() + text.size() / song_bytes * 16);
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t end = text.find('\n', std::min(from + song_bytes, text.size()));
    if (end == std::string::npos) break;
    out.append(text, from, end + 1 - from).append("{new_song}\n");
    from = end + 1;
  }
  out.append(text, from);
  return out;
}

const std::string& corpus(Corpus which) {
  static const std::string realistic_1 = chordpro::bench::realistic_songs(MiB);
  static const std::string realistic_10 = chordpro::bench::realistic_songs(10 * MiB);
  static const std::string error_heavy_10 = chordpro::bench::error_heavy_songs(10 * MiB);
  // Room for the separator lines, so that the songbook stays under the size limit.
  static const std::string songbook_10 =
      cut_into_songs(chordpro::bench::realistic_songs(10 * MiB - 64 * 1024), 4096);
  switch (which) {
    case Corpus::Realistic1: return realistic_1;
    case Corpus::Realistic10: return realistic_10;
    case Corpus::ErrorHeavy10: return error_heavy_10;
    case Corpus::Songbook10: return songbook_10;
  }
  return realistic_1;
}

// The parse itself: each result is freed after its parse is timed, as a caller that keeps or
// hands on the result frees it later. The next benchmark times the same parse with the freeing.
void BM_ParseMultiLenient(benchmark::State& state, Corpus which) {
  const std::string& text = corpus(which);
  std::size_t songs = 0;
  std::size_t errors = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    chordpro::MultiParseResult result = chordpro::parse_multi_lenient(text);
    benchmark::DoNotOptimize(result.results.data());
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    songs = result.results.size();
    errors = 0;
    for (const chordpro::ParseResult& r : result.results) errors += r.errors.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["songs"] = static_cast<double>(songs);
  state.counters["errors"] = static_cast<double>(errors);
}

// The parse and the freeing of its result, one after the other. Freeing a 10 MiB result walks
// about 100 MB of model that no longer fits in the caches.
void BM_ParseMultiLenientAndFree(benchmark::State& state, Corpus which) {
  const std::string& text = corpus(which);
  for (auto _ : state) {
    chordpro::MultiParseResult result = chordpro::parse_multi_lenient(text);
    benchmark::DoNotOptimize(result.results.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The song model alone, with no parsing: the full parse of the same document copied and then
// destroyed, as each parse of BM_ParseMultiLenientAndFree is. A parse that builds the model
// allocates, fills and frees the same tree, so this shows how much of the full parse's time the
// model itself takes. At 1 MiB the tree stays on pages the allocator already holds; larger trees
// land on fresh pages, whose first touch costs far more than the copying, so only 1 MiB is
// measured.
void BM_CopySongModel(benchmark::State& state, Corpus which) {
  const std::string& text = corpus(which);
  const chordpro::MultiParseResult parsed = chordpro::parse_multi_lenient(text);
  for (auto _ : state) {
    chordpro::MultiParseResult copy = parsed;
    benchmark::DoNotOptimize(copy.results.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_CollectParseErrors(benchmark::State& state, Corpus which) {
  const std::string& text = corpus(which);
  std::size_t errors = 0;
  for (auto _ : state) {
    std::vector<chordpro::ParseError> result = chordpro::collect_parse_errors(text);
    errors = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["errors"] = static_cast<double>(errors);
}

// The reading behind the extended features' diagnostics: errors and warnings in one pass.
void BM_CheckDocument(benchmark::State& state, Corpus which) {
  const std::string& text = corpus(which);
  std::size_t warnings = 0;
  for (auto _ : state) {
    chordpro::CheckedDocument result = chordpro::check_document(text);
    warnings = result.warnings.size();
    benchmark::DoNotOptimize(result.errors.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["warnings"] = static_cast<double>(warnings);
}

// One song of 10 MiB at the error cap: 1000 errors kept, the rest parsed and dropped.
void BM_ParseOneSongAtErrorCap(benchmark::State& state) {
  static const std::string text = [] {
    std::string s;
    while (s.size() + 16 < 10 * MiB) s += "{}\n[Am]la la\n";
    return s;
  }();
  for (auto _ : state) {
    chordpro::MultiParseResult result = chordpro::parse_multi_lenient(text);
    benchmark::DoNotOptimize(result.results.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

BENCHMARK_CAPTURE(BM_ParseMultiLenient, realistic_1MiB, Corpus::Realistic1)
    ->Apply(configure)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_ParseMultiLenient, realistic_10MiB, Corpus::Realistic10)
    ->Apply(configure)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_ParseMultiLenient, error_heavy_10MiB, Corpus::ErrorHeavy10)
    ->Apply(configure)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_ParseMultiLenient, songbook_10MiB, Corpus::Songbook10)
    ->Apply(configure)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_ParseMultiLenientAndFree, realistic_1MiB, Corpus::Realistic1)
    ->Apply(configure);
BENCHMARK_CAPTURE(BM_ParseMultiLenientAndFree, realistic_10MiB, Corpus::Realistic10)
    ->Apply(configure);
BENCHMARK_CAPTURE(BM_CopySongModel, realistic_1MiB, Corpus::Realistic1)->Apply(configure);
BENCHMARK_CAPTURE(BM_CollectParseErrors, realistic_1MiB, Corpus::Realistic1)->Apply(configure);
BENCHMARK_CAPTURE(BM_CollectParseErrors, realistic_10MiB, Corpus::Realistic10)->Apply(configure);
BENCHMARK_CAPTURE(BM_CollectParseErrors, songbook_10MiB, Corpus::Songbook10)->Apply(configure);
BENCHMARK_CAPTURE(BM_CollectParseErrors, error_heavy_10MiB, Corpus::ErrorHeavy10)->Apply(configure);
BENCHMARK(BM_ParseOneSongAtErrorCap)->Apply(configure);
BENCHMARK_CAPTURE(BM_CheckDocument, realistic_10MiB, Corpus::Realistic10)->Apply(configure);
BENCHMARK_CAPTURE(BM_CheckDocument, songbook_10MiB, Corpus::Songbook10)->Apply(configure);

}  // namespace
