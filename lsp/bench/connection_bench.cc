// The connection's costs: decoding a framed didChange of 1 MiB and 10 MiB (framing, UTF-8 check,
// JSON, parameters) in MB/s, and the round trip of a small request through the real server over
// pipes. Read the medians: --benchmark_repetitions=5 --benchmark_report_aggregates_only=true.

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include <boost/json.hpp>

#include "lsp/src/connection.h"
#include "lsp/src/protocol.h"
#include "lsp/src/transport.h"
#include "lsp/tests/lsp_process.h"

namespace {

namespace json = boost::json;

std::string song_text(std::size_t bytes) {
  static const std::string verse =
      "{title: Benchmark Song}\n{subtitle: caf\xc3\xa9 \"quoted\"}\n[Am]Hello [C]darkness, my "
      "[G]old friend\n"
      "\tI've come to [F]talk with you a[C]gain\n{soc}\n[F]Chorus [C]line\\with backslash\n{eoc}\n";
  std::string text;
  text.reserve(bytes + verse.size());
  while (text.size() < bytes) text += verse;
  text.resize(bytes);
  return text;
}

std::string framed_did_change(std::size_t bytes) {
  const json::value message = json::object{
      {"jsonrpc", "2.0"},
      {"method", "textDocument/didChange"},
      {"params",
       json::object{{"textDocument", json::object{{"uri", "file:///bench.cho"}, {"version", 2}}},
                    {"contentChanges", json::array{json::object{{"text", song_text(bytes)}}}}}}};
  return lsp::testing::frame(json::serialize(message));
}

// As the connection does it: one reader and one decoder for the whole stream.
void BM_DecodeDidChange(benchmark::State& state) {
  const std::string message = framed_did_change(static_cast<std::size_t>(state.range(0)));
  std::string input;
  for (int i = 0; i < 8; ++i) input += message;
  std::istringstream in(input);
  lsp::MessageReader reader(in);
  lsp::MessageDecoder decoder;
  for (auto _ : state) {
    lsp::Frame frame = reader.read();
    if (frame.kind == lsp::Frame::Kind::End) {
      state.PauseTiming();
      in.clear();
      in.str(input);
      frame = reader.read();
      state.ResumeTiming();
    }
    auto decoded = decoder.decode(frame.body.view());
    reader.recycle(std::move(frame.body));
    auto& message = std::get<lsp::Message>(decoded);
    lsp::DidChangeTextDocumentParams params;
    std::string error;
    if (!lsp::from_json(*message.params, params, error)) state.SkipWithError(error.c_str());
    message.params.reset();
    benchmark::DoNotOptimize(params.content_changes.front().text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(message.size()));
}
BENCHMARK(BM_DecodeDidChange)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

// Parts of the decoding, to see where the time goes.
void BM_DecodeStage(benchmark::State& state) {
  const std::string input = framed_did_change(10 << 20);
  const std::string body = input.substr(input.find("\r\n\r\n") + 4);
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0: {
        std::istringstream in(input);
        lsp::MessageReader reader(in);
        benchmark::DoNotOptimize(reader.read().body.size());
        break;
      }
      case 1: benchmark::DoNotOptimize(lsp::check_utf8(body)); break;
      case 2: benchmark::DoNotOptimize(json::parse(body)); break;
    }
  }
  state.SetLabel(state.range(0) == 0   ? "framing"
                 : state.range(0) == 1 ? "utf-8 check"
                                       : "json parse");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_DecodeStage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_RoundTripSmallRequest(benchmark::State& state) {
  lsp::testing::LspProcess server({}, {{"STRUMWRIGHT_LOG", "off"}});
  server.send(
      lsp::testing::request(0, "initialize", json::object{{"capabilities", json::object{}}}));
  if (!server.read_response(0)) state.SkipWithError("no answer to initialize");
  server.send(lsp::testing::notification("initialized", json::object{}));
  const json::value params =
      json::object{{"textDocument", json::object{{"uri", "file:///none.cho"}}},
                   {"position", json::object{{"line", 0}, {"character", 0}}}};
  std::int64_t id = 1;
  for (auto _ : state) {
    server.send(lsp::testing::request(id, "textDocument/hover", params));
    if (!server.read_response(id)) state.SkipWithError("no answer");
    ++id;
  }
  server.send(lsp::testing::notification("exit"));
  server.wait_exit();
}
BENCHMARK(BM_RoundTripSmallRequest)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A 10 MiB didOpen through the real server over pipes, until a request sent after it is answered
// (the open has then been handled).

}  // namespace
