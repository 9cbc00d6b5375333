// Lexer throughput on songbook-sized texts: pulling tokens one at a time (fresh, or into one
// reused token as the parser does) and collecting the whole token list. Read the MB/s of the
// median.

#include <benchmark/benchmark.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A second reference point: the least that pulling tokens one at a time, each a fresh Token that
// owns its text, costs on the machine at hand. The text is only split at punctuation and line
// feeds (found 64 bytes at a time), with line and column kept for ASCII: no UTF-8, no escapes,
// no carriage returns, no directive state. What the lexer does beyond this is what it is for.
class BareSplitter {
 public:
  explicit BareSplitter(std::string_view text) : text_(text) {}

  [[gnu::noinline]] std::optional<chordpro::Token> next() {
    using Tag = chordpro::TokenKind::Tag;
    std::optional<chordpro::Token> token(std::in_place);
    chordpro::Token& out = *token;
    if (done_) {
      token.reset();
      return token;
    }
    out.span.start = {line_, column_};
    if (pos_ >= text_.size()) {
      done_ = true;
      out.span.end = out.span.start;
      return token;
    }
    const char c = text_[pos_];
    if (c == '\n') {
      out.kind.tag = Tag::Newline;
      ++pos_;
      ++line_;
      column_ = 1;
    } else if (c == '[' || c == ']' || c == '{' || c == '}' || c == ':') {
      out.kind.tag = Tag::ChordOpen;
      ++pos_;
      ++column_;
    } else {
      const std::size_t end = stop_after(pos_);
      out.kind.tag = Tag::Text;
      out.kind.text.assign(text_.substr(pos_, end - pos_));
      column_ += end - pos_;
      pos_ = end;
    }
    out.span.end = {line_, column_};
    return token;
  }

 private:
  static bool is_stop(char c) {
    return c == '[' || c == ']' || c == '{' || c == '}' || c == ':' || c == '\n';
  }

  // The first stop byte after `i`, or the end of the text.
  std::size_t stop_after(std::size_t i) {
    for (++i;;) {
      if (i - window_ < 64) {
        const std::uint64_t rest = stops_ >> (i - window_);
        if (rest != 0) return i + static_cast<std::size_t>(std::countr_zero(rest));
        i = window_ + 64;
      }
      if (i + 64 > text_.size()) {
        while (i < text_.size() && !is_stop(text_[i])) ++i;
        return i;
      }
      mark(i);
    }
  }

  void mark(std::size_t from) {
    std::uint64_t stops = 0;
#if defined(__SSE2__)
    for (unsigned k = 0; k < 4; ++k) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text_.data() + from + 16 * k));
      const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));  // "[" as "{", "]" as "}"
      __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')),
                                 _mm_cmpeq_epi8(folded, _mm_set1_epi8('}')));
      hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                           _mm_cmpeq_epi8(v, _mm_set1_epi8(':'))));
      stops |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit)))
               << (16 * k);
    }
#else
    for (unsigned k = 0; k < 64; ++k) {
      if (is_stop(text_[from + k])) stops |= std::uint64_t{1} << k;
    }
#endif
    stops_ = stops;
    window_ = from;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t column_ = 1;
  bool done_ = false;
  std::uint64_t stops_ = 0;
  std::size_t window_ = static_cast<std::size_t>(-64);  // no window marked yet
};

void BM_BareTokenSplit(benchmark::State& state) {
  const std::string& text = corpus(10 * MiB, false);
  std::size_t tokens = 0;
  for (auto _ : state) {
    BareSplitter splitter(text);
    tokens = 0;
    while (auto token = splitter.next()) {
      benchmark::DoNotOptimize(token->kind.text.data());
      ++tokens;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["tokens"] = static_cast<double>(tokens);
}

BENCHMARK(BM_BareLineColumnLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTokenSplit)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexerPull, realistic_1MiB, MiB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexerPull, realistic_10MiB, 10 * MiB, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexerPull, error_heavy_1MiB, MiB, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexerPullInto, realistic_10MiB, 10 * MiB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexerTokenize, realistic_1MiB, MiB)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LexerTokenize, realistic_10MiB, 10 * MiB)->Unit(benchmark::kMillisecond);

}  // namespace
