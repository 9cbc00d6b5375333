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

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "chordpro/testing/song_corpus.h"

extern char** environ;

namespace lsp {
namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t MiB = 1024 * 1024;

/// The flood document: "{}\n{ns}\n" repeated, an empty directive on every other line, exactly
/// `bytes` long (the rest filled with line feeds when `bytes` is not a multiple of the unit).
std::string flood_songs(std::size_t bytes) {
  constexpr std::string_view UNIT = "{}\n{ns}\n";
  std::string out;
  out.reserve(bytes);
  while (out.size() + UNIT.size() <= bytes) out += UNIT;
  out.append(bytes - out.size(), '\n');
  return out;
}

/// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"), 0 when unreadable.
long status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0 && line.size() > field.size() && line[field.size()] == ':') {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return 0;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

double seconds_since(Clock::time_point begin) {
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

std::string frame(std::string_view body) {
  std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  framed += body;
  return framed;
}

std::string request_frame(std::int64_t id, std::string_view method, json::value params) {
  return frame(json::serialize(json::object{
      {"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}}));
}

std::string notification_frame(std::string_view method, json::value params) {
  return frame(json::serialize(
      json::object{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}}));
}

std::string did_open_frame(std::string_view uri, std::string_view text) {
  return notification_frame("textDocument/didOpen",
                            json::object{{"textDocument", json::object{{"uri", uri},
                                                                       {"languageId", "chordpro"},
                                                                       {"version", 1},
                                                                       {"text", text}}}});
}

std::string position_request_frame(std::int64_t id, std::string_view method, std::string_view uri,
                                   std::size_t line, std::size_t character) {
  return request_frame(
      id, method,
      json::object{{"textDocument", json::object{{"uri", uri}}},
                   {"position", json::object{{"line", line}, {"character", character}}}});
}

/// True when the message's head (or, failing that, the whole message) holds `needle`. Servers
/// write "method" and "id" before "params" and "result", so a large body is seldom searched.
bool mentions(std::string_view body, std::string_view needle) {
  constexpr std::size_t HEAD = 256;
  if (body.substr(0, HEAD + needle.size()).find(needle) != std::string_view::npos) return true;
  return body.size() > HEAD && body.find(needle, HEAD) != std::string_view::npos;
}

bool is_publish(std::string_view body) {
  return mentions(body, "\"textDocument/publishDiagnostics\"");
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

/// One server process over pipes, driven by the same client code whichever program it is: each
/// exchange writes its bytes while it reads the output, so neither side can block the other, and
/// drops the messages it has read so that a long run holds one message at a time.
class PipeClient {
 public:
  explicit PipeClient(const std::string& program) {
    ::signal(SIGPIPE, SIG_IGN);  // a server that ends early fails the write, not the benchmark
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env_strings{"NO_COLOR=1"};
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).rfind("NO_COLOR=", 0) != 0) env_strings.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& entry : env_strings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    const int failed = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (failed != 0) {
      ::close(in[1]);
      ::close(out[0]);
      throw std::runtime_error("cannot start " + program);
    }
    stdin_ = in[1];
    stdout_ = out[0];
    ::fcntl(stdin_, F_SETFL, ::fcntl(stdin_, F_GETFL) | O_NONBLOCK);
    ::fcntl(stdout_, F_SETFL, ::fcntl(stdout_, F_GETFL) | O_NONBLOCK);
  }

  ~PipeClient() {
    ::close(stdin_);  // a server ends at the end of its input
    for (int i = 0; i < 500; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        ::close(stdout_);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(stdout_);
  }

  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }

  /// Writes `bytes` while reading messages until one satisfies `done`, skipping the others;
  /// false when the server ends its output or `timeout` passes first.
  bool exchange(std::string_view bytes, const std::function<bool(std::string_view)>& done,
                std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
      if (next_message(done)) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd fds[2] = {{stdout_, POLLIN, 0}, {bytes.empty() ? -1 : stdin_, POLLOUT, 0}};
      if (::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (fds[1].revents & (POLLERR | POLLHUP)) return false;
      if (fds[1].revents & POLLOUT) {
        const ssize_t written = ::write(stdin_, bytes.data(), bytes.size());
        if (written > 0)
          bytes.remove_prefix(static_cast<std::size_t>(written));
        else if (written < 0 && errno != EAGAIN && errno != EINTR)
          return false;
      }
      if ((fds[0].revents & (POLLIN | POLLHUP)) && !fill()) return next_message(done);
    }
  }

 private:
  /// Reads what the pipe holds; false at the end of the output.
  bool fill() {
    while (true) {
      const ssize_t got = ::read(stdout_, chunk_.data(), chunk_.size());
      if (got > 0) {
        in_.append(chunk_.data(), static_cast<std::size_t>(got));
        continue;
      }
      if (got == 0) return false;
      return errno == EAGAIN || errno == EINTR;
    }
  }

  /// Consumes the complete messages read so far up to the first that satisfies `done`.
  bool next_message(const std::function<bool(std::string_view)>& done) {
    while (true) {
      const std::string_view rest = std::string_view(in_).substr(pos_);
      const std::size_t end = rest.find("\r\n\r\n");
      if (end == std::string_view::npos) break;
      constexpr std::string_view PREFIX = "Content-Length: ";
      if (rest.substr(0, PREFIX.size()) != PREFIX)
        throw std::runtime_error("unexpected header from the server");
      std::size_t length = 0;
      std::from_chars(rest.data() + PREFIX.size(), rest.data() + end, length);
      if (end + 4 + length > rest.size()) {
        in_.reserve(pos_ + end + 4 + length);
        break;
      }
      pos_ += end + 4 + length;
      if (done(rest.substr(end + 4, length))) {
        compact();
        return true;
      }
    }
    compact();
    return false;
  }

  void compact() {
    if (pos_ == 0) return;
    in_.erase(0, pos_);
    pos_ = 0;
  }

  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  std::string in_;
  std::size_t pos_ = 0;
  std::vector<char> chunk_ = std::vector<char>(1 << 18);
};

/// Initialises the connection and waits until both the server's answer and anything it sends on
/// "initialized" have been read (a request on an unknown document is answered by any server).
bool start(PipeClient& server) {
  const auto timeout = std::chrono::seconds(30);
  if (!server.exchange(
          request_frame(0, "initialize", json::object{{"capabilities", json::object{}}}),
          is_response(0), timeout)) {
    return false;
  }
  const std::string sync =
      notification_frame("initialized", json::object{}) +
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
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string program = scan_limits, path = file, iterations = "11";
  char* argv[] = {program.data(), path.data(), iterations.data(), nullptr};
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string output;
  if (failed == 0) {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(out[0], buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR)) {
      if (got > 0) output.append(buffer, static_cast<std::size_t>(got));
    }
    ::waitpid(pid, nullptr, 0);
  }
  ::close(out[0]);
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
