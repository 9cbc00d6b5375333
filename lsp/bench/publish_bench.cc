// What publishing costs the server itself, measured through pipes next to a do-nothing server
// (a C program that reads each framed message and answers a didOpen at once with an empty
// publishDiagnostics) and next to a bare line-and-column scan of the same text. The machine is
// shared and noisy, so the runs of the server and of the do-nothing server alternate and only the
// ratios taken together count:
//
//   BM_FloodDidOpen10MiB         10 MiB of "{}\n{ns}\n" (an error on every other line): didOpen to
//                                publishDiagnostics, and the server's peak memory
//   BM_Flood32Documents          32 flood documents opened one after another: the last one's
//                                time, and peak memory next to the 32 texts the store holds
//   BM_OwnCost10MiB              own cost (server minus do-nothing server) of the error-heavy and
//                                the clean songbook (songs apart, "{new_song}" between them), and
//                                the clean one against the bare scan
//   BM_LastLineMinusOneLine      hover and completion on the last line of 10 MiB minus the same
//                                request on a one-line document, alternating on one server
//
// The do-nothing server and the scan come from the environment: STRUMWRIGHT_NULL_SERVER is the
// path of the built null_server, STRUMWRIGHT_SCAN_LIMITS the path of the built scan_limits
// (bench/report builds both). A benchmark that needs one of them and has no path reports an error.

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "chordpro/testing/song_corpus.h"
#include "lsp/bench/bench_client.h"
#include "testkit/child_process.h"

namespace lsp {
namespace {

namespace json = boost::json;
using bench::Clock;
using bench::did_open_frame;
using bench::flood_songs;
using bench::framed;
using bench::is_publish;
using bench::median;
using bench::mentions;
using bench::MiB;
using bench::PipeClient;
using bench::seconds_since;
using bench::status_kib;

std::string position_request_frame(std::int64_t id, std::string_view method, std::string_view uri,
                                   std::size_t line, std::size_t character) {
  return framed(testing::request(
      id, method,
      json::object{{"textDocument", json::object{{"uri", uri}}},
                   {"position", json::object{{"line", line}, {"character", character}}}}));
}

std::function<bool(std::string_view)> is_response(std::int64_t id) {
  return [needle = "\"id\":" + std::to_string(id)](std::string_view body) {
    if (mentions(body, "\"method\"")) return false;
    const std::size_t at = body.find(needle);
    if (at == std::string_view::npos || at + needle.size() >= body.size()) return false;
    const char next = body[at + needle.size()];
    return next == ',' || next == '}';
  };
}

/// Initialises the connection and waits until both the server's answer and anything it sends on
/// "initialized" have been read (a request on an unknown document is answered by any server).
bool start(PipeClient& server) {
  const auto timeout = std::chrono::seconds(30);
  if (!server.exchange(
          framed(testing::request(0, "initialize", json::object{{"capabilities", json::object{}}})),
          is_response(0), timeout)) {
    return false;
  }
  const std::string sync =
      framed(testing::notification("initialized", json::object{})) +
      position_request_frame(1, "textDocument/hover", "file:///bench/none.cho", 0, 0);
  return server.exchange(sync, is_response(1), timeout);
}

/// Seconds from writing `framed` to reading the whole publishDiagnostics it causes.
std::optional<double> time_publish(PipeClient& server, std::string_view framed,
                                   std::chrono::seconds timeout) {
  const auto begin = Clock::now();
  if (!server.exchange(framed, is_publish, timeout)) return std::nullopt;
  return seconds_since(begin);
}

std::optional<std::string> tool_path(benchmark::State& state, const char* variable,
                                     std::string_view what) {
  const char* path = std::getenv(variable);
  if (path == nullptr || *path == '\0') {
    state.SkipWithError((std::string(variable) + " is not set: it must name the built " +
                         std::string(what) + " (bench/report builds it)")
                            .c_str());
    return std::nullopt;
  }
  if (::access(path, X_OK) != 0) {
    state.SkipWithError((std::string(variable) + "=" + path + " is not an executable").c_str());
    return std::nullopt;
  }
  return std::string(path);
}

void BM_FloodDidOpen10MiB(benchmark::State& state) {
  const auto null_server = tool_path(state, "STRUMWRIGHT_NULL_SERVER", "null_server");
  if (!null_server) return;
  const std::size_t bytes = 10 * MiB;
  const std::string framed = did_open_frame("file:///bench/flood.cho", flood_songs(bytes));
  PipeClient server(STRUMWRIGHT_EXE);
  PipeClient nothing(*null_server);
  if (!start(server) || !start(nothing)) {
    state.SkipWithError("a server did not answer initialize");
    return;
  }
  std::vector<double> times, floor;
  for (auto _ : state) {
    const auto taken = time_publish(server, framed, std::chrono::seconds(600));
    const auto bare = time_publish(nothing, framed, std::chrono::seconds(60));
    if (!taken || !bare) {
      state.SkipWithError("no diagnostics");
      break;
    }
    state.SetIterationTime(*taken);
    times.push_back(*taken);
    floor.push_back(*bare);
  }
  if (times.empty()) return;
  const double peak = static_cast<double>(status_kib(server.pid(), "VmHWM")) * 1024;
  state.counters["median_ms"] = median(times) * 1e3;
  state.counters["null_median_ms"] = median(floor) * 1e3;
  state.counters["peak_rss_MiB"] = peak / MiB;
  state.counters["peak_rss_x_doc"] = peak / static_cast<double>(bytes);
}
BENCHMARK(BM_FloodDidOpen10MiB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(1);

/// 32 flood documents open at once: each didOpen answered in turn, the store holding them all.
/// Reports the time of the last one and the server's peak memory against the 32 texts.
void BM_Flood32Documents(benchmark::State& state) {
  constexpr int DOCUMENTS = 32;
  const std::size_t bytes = 10 * MiB;
  const std::string text = flood_songs(bytes);
  std::vector<std::string> frames;
  for (int i = 0; i < DOCUMENTS; ++i) {
    frames.push_back(did_open_frame("file:///bench/flood" + std::to_string(i) + ".cho", text));
  }
  for (auto _ : state) {
    PipeClient server(STRUMWRIGHT_EXE);
    if (!start(server)) {
      state.SkipWithError("the server did not answer initialize");
      return;
    }
    std::optional<double> last;
    for (const std::string& frame : frames) {
      last = time_publish(server, frame, std::chrono::seconds(600));
      if (!last) break;
    }
    if (!last) {
      state.SkipWithError("no diagnostics");
      return;
    }
    state.SetIterationTime(*last);
    const double peak = static_cast<double>(status_kib(server.pid(), "VmHWM")) * 1024;
    state.counters["last_ms"] = *last * 1e3;
    state.counters["peak_rss_MiB"] = peak / MiB;
    state.counters["peak_rss_x_texts"] = peak / static_cast<double>(DOCUMENTS * bytes);
  }
}
BENCHMARK(BM_Flood32Documents)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);

/// The median time of scan_limits' bare line-and-column scan of `file`, in seconds.
std::optional<double> bare_scan(const std::string& scan_limits, const std::string& file) {
  testkit::ChildOptions options;
  options.args = {file, "11"};
  options.in = testkit::Stream::Inherit;
  options.err = testkit::Stream::Inherit;
  std::string output;
  try {
    output = testkit::run(scan_limits, options, "", std::chrono::minutes(10)).out;
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
  // One JSON object per line; the line-and-column scan is the "dispatch_linecol" measure.
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    boost::system::error_code error;
    const json::value line =
        json::parse(std::string_view(output).substr(start, end - start), error);
    start = end + 1;
    if (error || !line.is_object()) continue;
    const json::object& measure = line.as_object();
    const json::value* name = measure.if_contains("measure");
    const json::value* ms = measure.if_contains("median_ms");
    if (name != nullptr && name->is_string() && name->as_string() == "dispatch_linecol" &&
        ms != nullptr && ms->is_number()) {
      return ms->to_number<double>() / 1e3;
    }
  }
  return std::nullopt;
}

/// The clean songbook in a scratch file for the scan, removed again at the end.
class ScratchFile {
 public:
  explicit ScratchFile(std::string_view text) {
    std::string name =
        (std::filesystem::temp_directory_path() / "strumwright-bench-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("cannot create a scratch file");
    path_ = name;
    std::string_view rest = text;
    while (!rest.empty()) {
      const ssize_t written = ::write(fd, rest.data(), rest.size());
      if (written <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(fd);
  }
  ~ScratchFile() { std::filesystem::remove(path_); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void BM_OwnCost10MiB(benchmark::State& state) {
  const auto null_server = tool_path(state, "STRUMWRIGHT_NULL_SERVER", "null_server");
  if (!null_server) return;
  const auto scan_limits = tool_path(state, "STRUMWRIGHT_SCAN_LIMITS", "scan_limits");
  if (!scan_limits) return;
  const std::size_t bytes = 10 * MiB;
  // Songbooks, songs apart: each song keeps its errors, as in a real songbook with a malformed
  // line in about twenty, rather than one long song that stops at its error limit.
  const std::string clean_text = chordpro::bench::realistic_songbook(bytes);
  const ScratchFile clean_file(clean_text);
  const std::string clean = did_open_frame("file:///bench/clean.cho", clean_text);
  const std::string errors =
      did_open_frame("file:///bench/errors.cho", chordpro::bench::error_heavy_songbook(bytes));
  PipeClient server(STRUMWRIGHT_EXE);
  PipeClient nothing(*null_server);
  if (!start(server) || !start(nothing)) {
    state.SkipWithError("a server did not answer initialize");
    return;
  }
  const auto timeout = std::chrono::seconds(120);
  std::vector<double> clean_times, error_times, null_clean_times, null_error_times, scan_times;
  bool clean_first = true;
  for (auto _ : state) {
    // Each figure next to its floor, so that a burst of load on the machine hits both, and the
    // two documents take turns at going first.
    std::optional<double> clean_taken, clean_floor, error_taken, error_floor;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == clean_first) {
        clean_taken = time_publish(server, clean, timeout);
        clean_floor = time_publish(nothing, clean, timeout);
      } else {
        error_taken = time_publish(server, errors, timeout);
        error_floor = time_publish(nothing, errors, timeout);
      }
    }
    clean_first = !clean_first;
    const auto scan = bare_scan(*scan_limits, clean_file.path());
    if (!clean_taken || !clean_floor || !error_taken || !error_floor) {
      state.SkipWithError("no diagnostics");
      break;
    }
    if (!scan) {
      state.SkipWithError("scan_limits printed no dispatch_linecol measure");
      break;
    }
    state.SetIterationTime(*clean_taken);
    clean_times.push_back(*clean_taken);
    error_times.push_back(*error_taken);
    null_clean_times.push_back(*clean_floor);
    null_error_times.push_back(*error_floor);
    scan_times.push_back(*scan);
  }
  if (scan_times.empty()) return;
  const double own_clean = median(clean_times) - median(null_clean_times);
  const double own_error = median(error_times) - median(null_error_times);
  const double scan = median(scan_times);
  state.counters["clean_ms"] = median(clean_times) * 1e3;
  state.counters["error_heavy_ms"] = median(error_times) * 1e3;
  state.counters["null_clean_ms"] = median(null_clean_times) * 1e3;
  state.counters["null_error_heavy_ms"] = median(null_error_times) * 1e3;
  state.counters["own_clean_ms"] = own_clean * 1e3;
  state.counters["own_error_heavy_ms"] = own_error * 1e3;
  state.counters["scan_ms"] = scan * 1e3;
  state.counters["error_heavy_over_clean"] = own_error / own_clean;
  state.counters["clean_over_scan"] = own_clean / scan;
}
BENCHMARK(BM_OwnCost10MiB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15)
    ->Repetitions(1);

void BM_LastLineMinusOneLine(benchmark::State& state) {
  // The last line is unfinished: completion offers chords there and hover finds the chord. The
  // big document is exactly 10 MiB, the most the server parses.
  constexpr std::string_view LAST = "{meta: ti [Am";
  constexpr std::size_t CHARACTER = 12;
  const std::string big =
      chordpro::bench::realistic_songs(10 * MiB - LAST.size()) + std::string(LAST);
  const std::size_t last_line = static_cast<std::size_t>(std::count(big.begin(), big.end(), '\n'));
  PipeClient server(STRUMWRIGHT_EXE);
  if (!start(server) ||
      !server.exchange(did_open_frame("file:///bench/big.cho", big), is_publish,
                       std::chrono::seconds(120)) ||
      !server.exchange(did_open_frame("file:///bench/line.cho", LAST), is_publish,
                       std::chrono::seconds(30))) {
    state.SkipWithError("no diagnostics");
    return;
  }
  std::int64_t id = 2;
  const auto timed = [&](std::string_view method, std::string_view uri,
                         std::size_t line) -> std::optional<double> {
    const std::string framed = position_request_frame(id, method, uri, line, CHARACTER);
    const auto begin = Clock::now();
    if (!server.exchange(framed, is_response(id++), std::chrono::seconds(10))) return std::nullopt;
    return seconds_since(begin);
  };
  std::vector<double> hover_big, hover_line, completion_big, completion_line;
  for (auto _ : state) {
    const auto a = timed("textDocument/hover", "file:///bench/big.cho", last_line);
    const auto b = timed("textDocument/hover", "file:///bench/line.cho", 0);
    const auto c = timed("textDocument/completion", "file:///bench/big.cho", last_line);
    const auto d = timed("textDocument/completion", "file:///bench/line.cho", 0);
    if (!a || !b || !c || !d) {
      state.SkipWithError("no answer");
      break;
    }
    state.SetIterationTime(*a + *b + *c + *d);
    hover_big.push_back(*a);
    hover_line.push_back(*b);
    completion_big.push_back(*c);
    completion_line.push_back(*d);
  }
  if (hover_big.empty()) return;
  state.counters["hover_last_line_us"] = median(hover_big) * 1e6;
  state.counters["hover_one_line_us"] = median(hover_line) * 1e6;
  state.counters["hover_delta_us"] = (median(hover_big) - median(hover_line)) * 1e6;
  state.counters["completion_last_line_us"] = median(completion_big) * 1e6;
  state.counters["completion_one_line_us"] = median(completion_line) * 1e6;
  state.counters["completion_delta_us"] = (median(completion_big) - median(completion_line)) * 1e6;
}
BENCHMARK(BM_LastLineMinusOneLine)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(200)
    ->Repetitions(1);

}  // namespace
}  // namespace lsp
