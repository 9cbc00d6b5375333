// Publishing diagnostics from parse errors already in hand, on 10 MiB documents: the established
// way (Diagnostic structs, a Boost.JSON tree, serialize) against the streamed writer, and the
// parse that both start from. MB/s are of the document; the time is one publication. The body's
// size is reported as a counter; the writer is measured into a fresh buffer and into a reused
// one. Then the line index: building it on 10 MiB, and finding the last line with it against
// counting line feeds from the start.
//
//   realistic     well-formed songbook: no errors
//   error_heavy   songbook with about 5% of its lines malformed; no song separators, so one
//                 song and its first 1000 errors
//   flood         "{}\n{ns}\n" repeated: an error on every other line, 1.3 million in all

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "chordpro/src/parser.h"
#include "chordpro/testing/song_corpus.h"
#include "lsp/bench/bench_client.h"
#include "lsp/src/convert.h"
#include "lsp/src/diagnostics_writer.h"
#include "lsp/src/line_index.h"
#include "lsp/src/protocol.h"

namespace {

namespace json = boost::json;
constexpr std::size_t TEN_MIB = 10485760;

enum Document : int { REALISTIC, ERROR_HEAVY, FLOOD };

struct Input {
  std::string text;
  std::vector<chordpro::ParseError> errors;
};

const Input& input(int document) {
  static Input inputs[3];
  Input& in = inputs[document];
  if (in.text.empty()) {
    in.text = document == REALISTIC     ? chordpro::bench::realistic_songs(TEN_MIB)
              : document == ERROR_HEAVY ? chordpro::bench::error_heavy_songs(TEN_MIB)
                                        : lsp::bench::flood_songs(TEN_MIB);
    in.errors = chordpro::collect_parse_errors(in.text);
  }
  return in;
}

constexpr std::string_view URI = "file:///home/user/songs/book.cho";

std::string old_body(const Input& in, bool utf16) {
  lsp::convert::CharacterConverter columns(in.text, utf16);
  const auto convert = [&](const chordpro::Position& at) {
    const auto line = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        at.line == 0 ? 0 : at.line - 1, std::numeric_limits<std::uint32_t>::max()));
    const std::size_t column = at.column == 0 ? 0 : static_cast<std::size_t>(at.column - 1);
    return lsp::Position{line, columns.character_at(line, column)};
  };
  lsp::PublishDiagnosticsParams params{std::string(URI), {}};
  params.diagnostics.reserve(in.errors.size());
  for (const chordpro::ParseError& error : in.errors) {
    params.diagnostics.push_back(
        lsp::Diagnostic{lsp::Range{convert(error.span.start), convert(error.span.end)}, 1,
                        "strumwright", error.message});
  }
  json::object message;
  message["jsonrpc"] = "2.0";
  message["method"] = "textDocument/publishDiagnostics";
  message["params"] = lsp::to_json(params);
  return json::serialize(message);
}

void report(benchmark::State& state, const Input& in, std::size_t body_bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.text.size()));
  state.counters["errors"] = static_cast<double>(in.errors.size());
  state.counters["body_MB"] = static_cast<double>(body_bytes) / 1e6;
}

void BM_ParseErrors(benchmark::State& state) {
  const Input& in = input(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(chordpro::collect_parse_errors(in.text));
  report(state, in, 0);
}

void BM_PublishOld(benchmark::State& state) {
  const Input& in = input(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string body = old_body(in, true);
    bytes = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  report(state, in, bytes);
}

void BM_PublishWriter(benchmark::State& state) {
  const Input& in = input(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string body;
    lsp::diagnostics::write_publish_diagnostics(body, URI, in.text, true, in.errors);
    bytes = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  report(state, in, bytes);
}

// The same into a buffer kept from the last publication: without the first touch of a fresh
// buffer's pages, which on a virtual machine can cost more than writing the body itself.
void BM_PublishWriterReused(benchmark::State& state) {
  const Input& in = input(static_cast<int>(state.range(0)));
  std::string body;
  for (auto _ : state) {
    body.clear();
    lsp::diagnostics::write_publish_diagnostics(body, URI, in.text, true, in.errors);
    benchmark::DoNotOptimize(body.data());
  }
  report(state, in, body.size());
}

void document_args(benchmark::internal::Benchmark* b) {
  b->ArgName("doc")->Arg(REALISTIC)->Arg(ERROR_HEAVY)->Arg(FLOOD)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ParseErrors)->Apply(document_args);
BENCHMARK(BM_PublishOld)->Apply(document_args);
BENCHMARK(BM_PublishWriter)->Apply(document_args);
BENCHMARK(BM_PublishWriterReused)->Apply(document_args);

void BM_LineIndexBuild(benchmark::State& state) {
  const Input& in = input(static_cast<int>(state.range(0)));
  std::size_t memory = 0;
  std::size_t lines = 0;
  for (auto _ : state) {
    const lsp::LineIndex index(in.text);
    memory = index.memory_bytes();
    lines = index.line_count();
    benchmark::DoNotOptimize(memory);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.text.size()));
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["index_per_text"] =
      static_cast<double>(memory) / static_cast<double>(in.text.size());
}
BENCHMARK(BM_LineIndexBuild)
    ->ArgName("doc")
    ->Arg(REALISTIC)
    ->Arg(FLOOD)
    ->Unit(benchmark::kMillisecond);

// The last line, and the line just before the last group's end (the longest walk a grouped index
// makes), against line_at.
void BM_LastLineIndexed(benchmark::State& state) {
  const Input& in = input(static_cast<int>(state.range(0)));
  const lsp::LineIndex index(in.text);
  const std::size_t last = index.line_count() - 1;
  const std::size_t walk = last - last % lsp::LineIndex::GROUP_LINES - 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.line(in.text, last));
    benchmark::DoNotOptimize(index.line(in.text, walk));
  }
}
BENCHMARK(BM_LastLineIndexed)
    ->ArgName("doc")
    ->Arg(REALISTIC)
    ->Arg(FLOOD)
    ->Unit(benchmark::kNanosecond);

void BM_LastLineScanned(benchmark::State& state) {
  const Input& in = input(static_cast<int>(state.range(0)));
  const std::size_t last = lsp::LineIndex(in.text).line_count() - 1;
  const std::size_t walk = last - last % lsp::LineIndex::GROUP_LINES - 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lsp::convert::line_at(in.text, last));
    benchmark::DoNotOptimize(lsp::convert::line_at(in.text, walk));
  }
}
BENCHMARK(BM_LastLineScanned)
    ->ArgName("doc")
    ->Arg(REALISTIC)
    ->Arg(FLOOD)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
