// Lexer throughput on songbook-sized texts: pulling tokens one at a time (fresh, or into one
// reused token as the parser does) and collecting the whole token list. Read the MB/s of the
// median.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "chordpro/src/lexer.h"
#include "chordpro/testing/song_corpus.h"

namespace {

constexpr std::size_t MiB = 1024 * 1024;

const std::string& corpus(std::size_t bytes, bool errors) {
  static const std::string realistic_1 = chordpro::bench::realistic_songs(MiB);
  static const std::string realistic_10 = chordpro::bench::realistic_songs(10 * MiB);
  static const std::string errors_1 = chordpro::bench::error_heavy_songs(MiB);
  if (errors) return errors_1;
  return bytes == MiB ? realistic_1 : realistic_10;
}

void BM_LexerPull(benchmark::State& state, std::size_t bytes, bool errors) {
  const std::string& text = corpus(bytes, errors);
  std::size_t tokens = 0;
  for (auto _ : state) {
    chordpro::Lexer lexer(text);
    tokens = 0;
    while (auto token = lexer.next()) {
      benchmark::DoNotOptimize(token->kind.text.data());
      ++tokens;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["tokens"] = static_cast<double>(tokens);
}

// The parser's way: every token written over one reused token.
void BM_LexerPullInto(benchmark::State& state, std::size_t bytes) {
  const std::string& text = corpus(bytes, false);
  std::size_t tokens = 0;
  for (auto _ : state) {
    chordpro::Lexer lexer(text);
    chordpro::Token token;
    tokens = 0;
    while (lexer.next(token)) {
      benchmark::DoNotOptimize(token.kind.text.data());
      ++tokens;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["tokens"] = static_cast<double>(tokens);
}

void BM_LexerTokenize(benchmark::State& state, std::size_t bytes) {
  const std::string& text = corpus(bytes, false);
  for (auto _ : state) {
    std::vector<chordpro::Token> tokens = chordpro::Lexer(text).tokenize();
    benchmark::DoNotOptimize(tokens.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Reference point for the figures above on the machine at hand: a bare loop that only tracks
// line and column, with no tokens at all.
void BM_BareLineColumnLoop(benchmark::State& state) {
  const std::string& text = corpus(10 * MiB, false);
  for (auto _ : state) {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    for (const char c : text) {
      if (c == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++column;
      }
    }
    benchmark::DoNotOptimize(line);
    benchmark::DoNotOptimize(column);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_BareLineColumnLoop)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexerPull, realistic_1MiB, MiB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexerPull, realistic_10MiB, 10 * MiB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexerPull, error_heavy_1MiB, MiB, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexerPullInto, realistic_10MiB, 10 * MiB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexerTokenize, realistic_1MiB, MiB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexerTokenize, realistic_10MiB, 10 * MiB)->Unit(benchmark::kMillisecond);

}  // namespace
