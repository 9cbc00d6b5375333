// End to end through the executable over real pipes, as an editor drives it: the time from writing
// a didOpen to reading its publishDiagnostics, completion and hover round trips on a 10 MiB
// document, and the server's resident memory (idle, peak while publishing, with 256 open 1 MiB
// documents). Times are wall-clock medians of the round trips; memory is read from /proc.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "chordpro/testing/song_corpus.h"
#include "lsp/bench/bench_client.h"
#include "lsp/tests/lsp_process.h"

namespace lsp {
namespace {

namespace json = boost::json;
using bench::did_open_frame;
using bench::MiB;
using bench::status_kib;
using testing::LspProcess;
using testing::notification;
using testing::request;

/// Collects one wall-clock time per iteration and reports their median as a counter.
class Timings {
 public:
  void add(benchmark::State& state, std::chrono::steady_clock::time_point begin) {
    const double seconds = bench::seconds_since(begin);
    state.SetIterationTime(seconds);
    seconds_.push_back(seconds);
  }
  void report(benchmark::State& state, std::string_view unit) {
    if (seconds_.empty()) return;
    const double median = bench::median(seconds_);
    state.counters["median_" + std::string(unit)] = unit == "ms" ? median * 1e3 : median * 1e6;
  }

 private:
  std::vector<double> seconds_;
};

void start(LspProcess& server) {
  server.send(request(0, "initialize", json::object{{"capabilities", json::object{}}}));
  server.read_response(0, std::chrono::seconds(30));
  server.send(notification("initialized", json::object{}));
  server.read_body(std::chrono::seconds(30));  // the "initialized" log message
}

/// Reads until the publishDiagnostics notification; false on a timeout.
bool await_diagnostics(LspProcess& server) {
  while (auto body = server.read_body(std::chrono::seconds(60))) {
    if (body->find("\"textDocument/publishDiagnostics\"") != std::string::npos) return true;
  }
  return false;
}

void BM_DidOpenToDiagnostics(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * MiB;
  const std::string framed =
      did_open_frame("file:///bench/song.cho", chordpro::bench::realistic_songs(bytes));
  LspProcess server({}, {{"NO_COLOR", "1"}});
  start(server);
  Timings timings;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    server.send_raw(framed);
    if (!await_diagnostics(server)) state.SkipWithError("no diagnostics");
    timings.add(state, begin);
  }
  timings.report(state, "ms");
  const double peak = static_cast<double>(status_kib(server.pid(), "VmHWM")) * 1024;
  state.counters["peak_rss_MiB"] = peak / MiB;
  state.counters["peak_rss_x_doc"] = peak / static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_DidOpenToDiagnostics)
    ->Arg(1)
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15)
    ->Repetitions(1);

/// A request on the last line of an open 10 MiB document, answered over the pipe.
void round_trip(benchmark::State& state, std::string_view method) {
  const std::string text = chordpro::bench::realistic_songs(10 * MiB) + "{meta: ti [Am";
  std::size_t last_line = 0;
  for (const char c : text) last_line += c == '\n';
  LspProcess server({}, {{"NO_COLOR", "1"}});
  start(server);
  server.send_raw(did_open_frame("file:///bench/big.cho", text));
  await_diagnostics(server);
  const json::value params =
      json::object{{"textDocument", json::object{{"uri", "file:///bench/big.cho"}}},
                   {"position", json::object{{"line", last_line}, {"character", 12}}}};
  std::int64_t id = 1;
  Timings timings;
  for (auto _ : state) {
    const std::string framed = testing::frame(json::serialize(request(id, method, params)));
    const auto begin = std::chrono::steady_clock::now();
    server.send_raw(framed);
    if (!server.read_response(id, std::chrono::seconds(10))) state.SkipWithError("no answer");
    timings.add(state, begin);
    ++id;
  }
  timings.report(state, "us");
}

void BM_CompletionOnLastLineOf10MiB(benchmark::State& state) {
  round_trip(state, "textDocument/completion");
}
void BM_HoverOnLastLineOf10MiB(benchmark::State& state) { round_trip(state, "textDocument/hover"); }
BENCHMARK(BM_CompletionOnLastLineOf10MiB)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);
BENCHMARK(BM_HoverOnLastLineOf10MiB)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200);

void BM_IdleRss(benchmark::State& state) {
  LspProcess server({}, {{"NO_COLOR", "1"}});
  start(server);
  for (auto _ : state) benchmark::DoNotOptimize(server.pid());
  state.counters["rss_MiB"] = static_cast<double>(status_kib(server.pid(), "VmRSS")) / 1024;
}
BENCHMARK(BM_IdleRss)->Iterations(1);

void BM_RssWith256Open1MiBDocuments(benchmark::State& state) {
  const std::string text = chordpro::bench::realistic_songs(MiB);
  LspProcess server({}, {{"NO_COLOR", "1"}});
  start(server);
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) {
      server.send_raw(did_open_frame("file:///bench/song" + std::to_string(i) + ".cho", text));
      if (!await_diagnostics(server)) state.SkipWithError("no diagnostics");
    }
  }
  const double rss = static_cast<double>(status_kib(server.pid(), "VmRSS")) * 1024;
  state.counters["rss_MiB"] = rss / MiB;
  state.counters["rss_x_total"] = rss / (256.0 * static_cast<double>(MiB));
}
BENCHMARK(BM_RssWith256Open1MiBDocuments)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lsp
