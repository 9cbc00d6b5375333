// The extended features through the executable over real pipes, as an editor with the switch on
// drives them, on the realistic 10 MiB songbook and a 5 KB song, in UTF-16 positions:
//
//   BM_ExtendedRoundTrip/<request>/<bytes>   semantic tokens (full), outline and folding: from
//                                            writing the request to reading its whole answer
//   BM_DidChangeToDiagnostics10MiB           one ranged one-character edit against the whole text
//                                            sent again, each to its publishDiagnostics, taking
//                                            turns on one server
//
// Times are wall-clock medians, next to the server's own processor time per request (a mean).
// The client reads into one buffer that it compacts, finds answers by their id and parses
// nothing, so that the figures are the server's and the pipe's, not the client's.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "chordpro/testing/song_corpus.h"
#include "lsp/bench/bench_client.h"

namespace lsp {
namespace {

namespace json = boost::json;
using bench::Clock;
using bench::framed;
using bench::median;
using bench::MiB;
using bench::PipeClient;
using bench::seconds_since;
using testing::notification;
using testing::request;

constexpr std::string_view URI = "file:///bench/songbook.cho";
// Long enough for any answer on 10 MiB; a server that takes longer fails the benchmark.
constexpr std::chrono::seconds TIMEOUT(120);

/// The processor time a process has used so far (user and system), in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
  std::istringstream fields(all.substr(all.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i >= 12) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

/// Writes `message` and reads until the answer to request `id` (the id is an answer's last
/// member); gives the answer's size.
std::optional<std::size_t> ask(PipeClient& server, std::string_view message, std::int64_t id) {
  const std::string tail = "\"id\":" + std::to_string(id) + "}";
  std::optional<std::size_t> size;
  server.exchange(
      message,
      [&](std::string_view body) {
        if (!body.ends_with(tail) ||
            body.substr(0, 64).find("\"method\"") != std::string_view::npos)
          return false;
        size = body.size();
        return true;
      },
      TIMEOUT);
  return size;
}

// Initialises with the extended features on and reads the answer and the "initialized" log line.
bool start_extended(PipeClient& server) {
  if (!ask(server,
           framed(request(
               0, "initialize",
               json::object{{"capabilities", json::object{}},
                            {"initializationOptions", json::object{{"extendedFeatures", true}}}})),
           0)) {
    return false;
  }
  return server.exchange(
      framed(notification("initialized", json::object{})), [](std::string_view) { return true; },
      TIMEOUT);
}

bool open(PipeClient& server, std::string_view text) {
  return server.exchange(bench::did_open_frame(URI, text), bench::is_publish, TIMEOUT);
}

void BM_ExtendedRoundTrip(benchmark::State& state, std::string_view method) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0));
  PipeClient server;
  if (!start_extended(server) || !open(server, chordpro::bench::realistic_songs(bytes))) {
    state.SkipWithError("the server did not start or publish");
    return;
  }
  const json::value params = json::object{{"textDocument", json::object{{"uri", URI}}}};
  std::int64_t id = 1;
  std::vector<double> times;
  std::size_t answer = 0;
  const double cpu_before = cpu_seconds(server.pid());
  for (auto _ : state) {
    const std::string message = framed(request(id, method, params));
    const auto begin = Clock::now();
    const auto size = ask(server, message, id++);
    const double taken = seconds_since(begin);
    if (!size) {
      state.SkipWithError("no answer");
      break;
    }
    state.SetIterationTime(taken);
    times.push_back(taken);
    answer = *size;
  }
  state.counters["median_ms"] = median(times) * 1e3;
  state.counters["answer_bytes"] = static_cast<double>(answer);
  // What the server spent on each, on average: unlike the wall clock, not inflated by other
  // processes on a busy machine.
  if (!times.empty()) {
    state.counters["server_cpu_ms"] =
        (cpu_seconds(server.pid()) - cpu_before) / static_cast<double>(times.size()) * 1e3;
  }
}
BENCHMARK_CAPTURE(BM_ExtendedRoundTrip, semantic_tokens_full, "textDocument/semanticTokens/full")
    ->Arg(5000)
    ->Arg(10485760)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(BM_ExtendedRoundTrip, document_symbol, "textDocument/documentSymbol")
    ->Arg(5000)
    ->Arg(10485760)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK_CAPTURE(BM_ExtendedRoundTrip, folding_range, "textDocument/foldingRange")
    ->Arg(5000)
    ->Arg(10485760)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

void BM_DidChangeToDiagnostics10MiB(benchmark::State& state) {
  // One byte short of 10 MiB, the most the server parses, so that the edited text is parsed too.
  const std::string text = chordpro::bench::realistic_songs(10 * MiB - 1);
  PipeClient server;
  if (!start_extended(server) || !open(server, text)) {
    state.SkipWithError("the server did not start or publish");
    return;
  }
  // A letter typed at the start of the middle line, then the whole text as it was before it.
  const std::uint64_t middle =
      static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) / 2;
  const json::object at{{"line", middle}, {"character", 0}};
  std::int64_t version = 2;
  const auto change = [&](json::object content) {
    return framed(notification(
        "textDocument/didChange",
        json::object{{"textDocument", json::object{{"uri", URI}, {"version", version++}}},
                     {"contentChanges", json::array{std::move(content)}}}));
  };
  std::vector<double> ranged, whole;
  double ranged_cpu = 0, whole_cpu = 0;
  for (auto _ : state) {
    const std::string edit =
        change(json::object{{"range", json::object{{"start", at}, {"end", at}}}, {"text", "x"}});
    const std::string restore = change(json::object{{"text", text}});
    const double cpu_at_edit = cpu_seconds(server.pid());
    auto begin = Clock::now();
    const bool edited = server.exchange(edit, bench::is_publish, TIMEOUT);
    const double edit_taken = seconds_since(begin);
    const double cpu_at_restore = cpu_seconds(server.pid());
    begin = Clock::now();
    const bool restored = server.exchange(restore, bench::is_publish, TIMEOUT);
    const double restore_taken = seconds_since(begin);
    ranged_cpu += cpu_at_restore - cpu_at_edit;
    whole_cpu += cpu_seconds(server.pid()) - cpu_at_restore;
    if (!edited || !restored) {
      state.SkipWithError("no diagnostics");
      break;
    }
    state.SetIterationTime(edit_taken);
    ranged.push_back(edit_taken);
    whole.push_back(restore_taken);
  }
  state.counters["ranged_ms"] = median(ranged) * 1e3;
  state.counters["whole_text_ms"] = median(whole) * 1e3;
  state.counters["ranged_over_whole"] = median(ranged) / median(whole);
  if (!ranged.empty()) {
    state.counters["ranged_server_cpu_ms"] = ranged_cpu / static_cast<double>(ranged.size()) * 1e3;
    state.counters["whole_text_server_cpu_ms"] =
        whole_cpu / static_cast<double>(whole.size()) * 1e3;
  }
}
BENCHMARK(BM_DidChangeToDiagnostics10MiB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

}  // namespace
}  // namespace lsp
