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

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "chordpro/testing/song_corpus.h"

extern char** environ;

namespace lsp {
namespace {

namespace json = boost::json;
using Clock = std::chrono::steady_clock;

constexpr std::size_t MiB = 1024 * 1024;
constexpr std::string_view URI = "file:///bench/songbook.cho";

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

double seconds_since(Clock::time_point begin) {
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

std::string framed(const json::value& message) {
  const std::string body = json::serialize(message);
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

json::value request(std::int64_t id, std::string_view method, json::value params) {
  return json::object{
      {"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

json::value notification(std::string_view method, json::value params) {
  return json::object{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

// The server over pipes, written to and read from in turn: it answers only once it has read a
// whole message, so a blocking write cannot meet a full output pipe.
class Server {
 public:
  Server() {
    ::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string path = STRUMWRIGHT_EXE;
    char* argv[] = {path.data(), nullptr};
    const int failed = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (failed != 0) {
      ::close(in[1]);
      ::close(out[0]);
      pid_ = -1;
      return;
    }
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Server() {
    if (pid_ < 0) return;
    ::close(stdin_);  // the server ends at the end of its input
    ::waitpid(pid_, nullptr, 0);
    ::close(stdout_);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(stdin_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  /// Reads messages until one satisfies `done`; false at the end of the output.
  template <typename Done>
  bool read_until(Done&& done) {
    while (true) {
      while (true) {
        const std::string_view rest = std::string_view(in_).substr(pos_);
        const std::size_t end = rest.find("\r\n\r\n");
        if (end == std::string_view::npos) break;
        constexpr std::string_view PREFIX = "Content-Length: ";
        std::size_t length = 0;
        std::from_chars(rest.data() + PREFIX.size(), rest.data() + end, length);
        if (end + 4 + length > rest.size()) {
          in_.reserve(pos_ + end + 4 + length);
          break;
        }
        pos_ += end + 4 + length;
        if (done(rest.substr(end + 4, length))) return true;
      }
      in_.erase(0, pos_);
      pos_ = 0;
      const std::size_t had = in_.size();
      in_.resize(std::max(in_.capacity(), had + (1 << 16)));
      const ssize_t got = ::read(stdout_, in_.data() + had, in_.size() - had);
      in_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
      if (got == 0 || (got < 0 && errno != EINTR)) return false;
    }
  }

  bool await_diagnostics() {
    return read_until([](std::string_view body) {
      return body.find("\"textDocument/publishDiagnostics\"") != std::string_view::npos;
    });
  }

  /// Reads until the answer to request `id` (the id is an answer's last member) and gives its size.
  std::optional<std::size_t> await_answer(std::int64_t id) {
    const std::string tail = "\"id\":" + std::to_string(id) + "}";
    std::optional<std::size_t> size;
    read_until([&](std::string_view body) {
      if (!body.ends_with(tail) || body.substr(0, 64).find("\"method\"") != std::string_view::npos)
        return false;
      size = body.size();
      return true;
    });
    return size;
  }

  [[nodiscard]] bool started() const { return pid_ >= 0; }

  /// The processor time the server has used so far (user and system), in seconds.
  [[nodiscard]] double cpu_seconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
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

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  std::string in_;
  std::size_t pos_ = 0;
};

// Initialises with the extended features on and reads the answer and the "initialized" log line.
bool start_extended(Server& server) {
  if (!server.started()) return false;
  server.write(framed(
      request(0, "initialize",
              json::object{{"capabilities", json::object{}},
                           {"initializationOptions", json::object{{"extendedFeatures", true}}}})));
  if (!server.await_answer(0)) return false;
  server.write(framed(notification("initialized", json::object{})));
  return server.read_until([](std::string_view) { return true; });
}

bool open(Server& server, std::string_view text) {
  server.write(framed(notification(
      "textDocument/didOpen", json::object{{"textDocument", json::object{{"uri", URI},
                                                                         {"languageId", "chordpro"},
                                                                         {"version", 1},
                                                                         {"text", text}}}})));
  return server.await_diagnostics();
}

void BM_ExtendedRoundTrip(benchmark::State& state, std::string_view method) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0));
  Server server;
  if (!start_extended(server) || !open(server, chordpro::bench::realistic_songs(bytes))) {
    state.SkipWithError("the server did not start or publish");
    return;
  }
  const json::value params = json::object{{"textDocument", json::object{{"uri", URI}}}};
  std::int64_t id = 1;
  std::vector<double> times;
  std::size_t answer = 0;
  const double cpu_before = server.cpu_seconds();
  for (auto _ : state) {
    const std::string message = framed(request(id, method, params));
    const auto begin = Clock::now();
    server.write(message);
    const auto size = server.await_answer(id++);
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
        (server.cpu_seconds() - cpu_before) / static_cast<double>(times.size()) * 1e3;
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
  Server server;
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
    const double cpu_at_edit = server.cpu_seconds();
    auto begin = Clock::now();
    server.write(edit);
    const bool edited = server.await_diagnostics();
    const double edit_taken = seconds_since(begin);
    const double cpu_at_restore = server.cpu_seconds();
    begin = Clock::now();
    server.write(restore);
    const bool restored = server.await_diagnostics();
    const double restore_taken = seconds_since(begin);
    ranged_cpu += cpu_at_restore - cpu_at_edit;
    whole_cpu += server.cpu_seconds() - cpu_at_restore;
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
