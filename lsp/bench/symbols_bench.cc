// Outline, folding and semantic tokens in the process, on the realistic 10 MiB document and on a
// 5 KB song, in UTF-16 (the costlier encoding): the answers written as text (what the server
// sends), the values built and serialised (what it sent before), and the core's sinks alone. The
// round trips through the executable, which the targets are about, are in extended_bench.cc.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include <boost/json/serialize.hpp>

#include "chordpro/src/highlight_tokens.h"
#include "chordpro/src/outline.h"
#include "chordpro/testing/song_corpus.h"
#include "lsp/src/symbols.h"

namespace {

const std::string& document(std::size_t bytes) {
  static const std::string ten_mib = chordpro::bench::realistic_songs(10485760);
  static const std::string five_kb = chordpro::bench::realistic_songs(5000);
  return bytes == 5000 ? five_kb : ten_mib;
}

template <typename Answer>
void run(benchmark::State& state, Answer&& answer) {
  const std::string& text = document(static_cast<std::size_t>(state.range(0)));
  std::size_t out = 0;
  for (auto _ : state) {
    const std::string json = boost::json::serialize(answer(text));
    out = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["answer_bytes"] = static_cast<double>(out);
}

void BM_SemanticTokensFull(benchmark::State& state) {
  run(state, [](const std::string& text) { return lsp::semantic_tokens_full(text, true); });
}
void BM_DocumentSymbols(benchmark::State& state) {
  run(state, [](const std::string& text) { return lsp::document_symbols(text, true); });
}
void BM_FoldingRanges(benchmark::State& state) {
  run(state, [](const std::string& text) { return lsp::folding_ranges(text); });
}
void BM_SemanticTokensRangeScreen(benchmark::State& state) {
  // One screen (60 lines) in the middle of the document.
  run(state, [](const std::string& text) {
    const std::uint32_t middle = static_cast<std::uint32_t>(text.size() / 60);
    return lsp::semantic_tokens_range(text, lsp::Range{{middle, 0}, {middle + 60, 0}}, true);
  });
}

BENCHMARK(BM_SemanticTokensFull)->Arg(5000)->Arg(10485760)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentSymbols)->Arg(5000)->Arg(10485760)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldingRanges)->Arg(5000)->Arg(10485760)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SemanticTokensRangeScreen)->Arg(5000)->Arg(10485760)->Unit(benchmark::kMillisecond);

// The answers as the server sends them: written straight as text.
template <typename Answer>
void run_text(benchmark::State& state, Answer&& answer) {
  const std::string& text = document(static_cast<std::size_t>(state.range(0)));
  std::size_t out = 0;
  for (auto _ : state) {
    const std::string json = answer(text);
    out = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["answer_bytes"] = static_cast<double>(out);
}
void BM_SemanticTokensFullText(benchmark::State& state) {
  run_text(state,
           [](const std::string& text) { return lsp::semantic_tokens_full_text(text, true); });
}
void BM_DocumentSymbolsText(benchmark::State& state) {
  run_text(state, [](const std::string& text) { return lsp::document_symbols_text(text, true); });
}
void BM_FoldingRangesText(benchmark::State& state) {
  run_text(state, [](const std::string& text) { return lsp::folding_ranges_text(text); });
}
BENCHMARK(BM_SemanticTokensFullText)->Arg(5000)->Arg(10485760)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentSymbolsText)->Arg(5000)->Arg(10485760)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldingRangesText)->Arg(5000)->Arg(10485760)->Unit(benchmark::kMillisecond);

// The answers built but not serialised: what serialising adds is the difference.
void BM_SemanticTokensFullUnserialised(benchmark::State& state) {
  const std::string& text = document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(lsp::semantic_tokens_full(text, true).at("data").as_array().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_DocumentSymbolsUnserialised(benchmark::State& state) {
  const std::string& text = document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(lsp::document_symbols(text, true).as_array().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SemanticTokensFullUnserialised)->Arg(10485760)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentSymbolsUnserialised)->Arg(10485760)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The core's share: the sinks alone, without the protocol answer.
void BM_CoreHighlightTokens(benchmark::State& state) {
  const std::string& text = document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(chordpro::highlight_tokens(text).size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_CoreOutline(benchmark::State& state) {
  const std::string& text = document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(chordpro::outline_of(text).songs.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CoreHighlightTokens)->Arg(5000)->Arg(10485760)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreOutline)->Arg(5000)->Arg(10485760)->Unit(benchmark::kMillisecond);

}  // namespace
