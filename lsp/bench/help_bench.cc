// Editor-help costs near the limits: cutting the last line out of a 10 MiB document, completion
// and hover latency on short and very long lines, and converting the columns of ~50k parse errors
// in a 10 MiB document with the forward converter, against the one-at-a-time conversion on a
// smaller document (which grows with the square of the size).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "lsp/src/completion.h"
#include "lsp/src/convert.h"
#include "lsp/src/hover.h"

namespace {

constexpr std::size_t TEN_MIB = 10485760;

// Songs of ordinary lines (chords, lyrics with accented letters, directives, CRLF line ends in
// every other song) until `bytes` is reached.
std::string make_document(std::size_t bytes) {
  const char* const lines[] = {
      "{title: Caf\xC3\xA9 au lait}",
      "{artist: Someone}",
      "{key: Am}",
      "{soc}",
      "[Am]Hello [C]darkness my old [G]friend",
      "I've [F]come to talk with [C]you a[G]gain \xF0\x9F\x8E\xB5",
      "Be[Am]cause a vision [F]softly [C]creeping",
      "{eoc}",
      "{c: Repeat twice}",
      "",
      "[Dm7]La la [G7]la, [Cmaj7]na\xC3\xAFve [Bb]song",
      "{new_song}",
  };
  std::string text;
  text.reserve(bytes + 128);
  for (std::size_t song = 0; text.size() < bytes; ++song) {
    const char* const eol = song % 2 == 0 ? "\n" : "\r\n";
    for (const char* line : lines) {
      text += line;
      text += eol;
    }
  }
  text.resize(bytes);
  return text;
}

std::size_t count_lines(const std::string& text) {
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Error positions in document order: one on every `every`-th line, start and end on that line.
std::vector<std::pair<std::size_t, std::size_t>> make_errors(std::size_t lines, std::size_t every) {
  std::vector<std::pair<std::size_t, std::size_t>> errors;
  for (std::size_t line = 0; line < lines; line += every) {
    errors.emplace_back(line, 4);
    errors.emplace_back(line, 12);
  }
  return errors;
}

const std::string& ten_mib_document() {
  static const std::string text = make_document(TEN_MIB);
  return text;
}

void BM_LineAtLastLine(benchmark::State& state) {
  const std::string& text = ten_mib_document();
  const std::size_t last = count_lines(text) - 1;
  for (auto _ : state) benchmark::DoNotOptimize(lsp::convert::line_at(text, last));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LineAtLastLine)->Unit(benchmark::kMillisecond);

void BM_Complete(benchmark::State& state, std::string line) {
  for (auto _ : state) benchmark::DoNotOptimize(lsp::complete(line, UINT32_MAX, true));
}
BENCHMARK_CAPTURE(BM_Complete, directive, std::string("[C] {"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Complete, metadata, std::string("{meta: ar"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Complete, chords_all, std::string("Some words ["))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Complete, chords_root, std::string("[A"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Complete, long_line, std::string(1 << 20, 'x') + "{meta: ar")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Complete, many_colons, "{meta" + std::string(1 << 20, ':'))
    ->Unit(benchmark::kMicrosecond);

void BM_Hover(benchmark::State& state, std::string line, std::uint32_t character) {
  for (auto _ : state) benchmark::DoNotOptimize(lsp::hover_at(line, character, true));
}
BENCHMARK_CAPTURE(BM_Hover, directive, std::string("{start_of_chorus}"), 3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Hover, chord, std::string("[Am]Hello [C]darkness my old [G]friend"), 11)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Hover, long_line_end, std::string(1 << 20, 'x') + "[Bbm7]", (1u << 20) + 3)
    ->Unit(benchmark::kMicrosecond);

// What publishing diagnostics does per error: start and end columns through the converter.
void convert_errors_of(benchmark::State& state, const std::string& text) {
  const auto errors = make_errors(count_lines(text), 10);
  for (auto _ : state) {
    lsp::convert::CharacterConverter converter(text, true);
    std::uint64_t sum = 0;
    for (const auto& [line, idx] : errors) sum += converter.character_at(line, idx);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["positions"] = static_cast<double>(errors.size());
}

void BM_ConverterTenMiB(benchmark::State& state) { convert_errors_of(state, ten_mib_document()); }
BENCHMARK(BM_ConverterTenMiB)->Unit(benchmark::kMillisecond);

// The same work on a smaller document, with the converter and one position at a time.
void BM_SmallConverter(benchmark::State& state) {
  convert_errors_of(state, make_document(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_SmallConverter)->Arg(64 << 10)->Arg(256 << 10)->Unit(benchmark::kMillisecond);

void BM_SmallOneAtATime(benchmark::State& state) {
  const std::string text = make_document(static_cast<std::size_t>(state.range(0)));
  const auto errors = make_errors(count_lines(text), 10);
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const auto& [line, idx] : errors)
      sum += lsp::convert::lsp_character_at(text, line, idx, true);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["positions"] = static_cast<double>(errors.size());
}
BENCHMARK(BM_SmallOneAtATime)->Arg(64 << 10)->Arg(256 << 10)->Unit(benchmark::kMillisecond);

}  // namespace
