// Rendering throughput on a 10 MiB songbook (the document limit), the whole way from the text to
// the page: cutting into songs, reading each with the grammar, laying out, and, for HTML, the
// diagrams and the finished page. Read the MB/s of the median.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "chordpro/src/render_html.h"
#include "chordpro/src/render_text.h"
#include "chordpro/testing/song_corpus.h"

namespace {

constexpr std::size_t MiB = 1024 * 1024;

template <auto Render>
void BM_Render(benchmark::State& state, bool diagrams) {
  const std::string text = chordpro::bench::realistic_songbook(10 * MiB);
  const chordpro::RenderSource source{text, "songbook.cho"};
  chordpro::RenderOptions options;
  options.diagrams = diagrams;
  std::size_t out = 0;
  for (auto _ : state) {
    chordpro::RenderResult result = Render(std::span(&source, 1), options);
    out = result.output.size();
    benchmark::DoNotOptimize(result.output.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["output_MiB"] = static_cast<double>(out) / MiB;
}

void BM_RenderHtml(benchmark::State& state, bool diagrams) {
  BM_Render<chordpro::render_html>(state, diagrams);
}
void BM_RenderText(benchmark::State& state) { BM_Render<chordpro::render_text>(state, false); }

BENCHMARK_CAPTURE(BM_RenderHtml, songbook_10MiB, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderHtml, no_diagrams_10MiB, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderText)->Name("BM_RenderText/songbook_10MiB")->Unit(benchmark::kMillisecond);

}  // namespace
