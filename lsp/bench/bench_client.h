#pragma once
// What the server's benchmarks share: the flood document, medians and wall-clock seconds, the
// server's memory read from /proc, framed messages, and a client that drives a server process
// over pipes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/json.hpp>

#include "lsp/tests/lsp_process.h"
#include "testkit/child_process.h"

namespace lsp::bench {

using Clock = std::chrono::steady_clock;

inline constexpr std::size_t MiB = 1024 * 1024;

/// The flood document: "{}\n{ns}\n" repeated, an empty directive on every other line, exactly
/// `bytes` long (the rest filled with line feeds when `bytes` is not a multiple of the unit).
inline std::string flood_songs(std::size_t bytes) {
  constexpr std::string_view UNIT = "{}\n{ns}\n";
  std::string out;
  out.reserve(bytes);
  while (out.size() + UNIT.size() <= bytes) out += UNIT;
  out.append(bytes - out.size(), '\n');
  return out;
}

/// The median of `values` (the upper one of an even count), 0 for none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

inline double seconds_since(Clock::time_point begin) {
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

/// A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"), 0 when unreadable.
inline long status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0 && line.size() > field.size() && line[field.size()] == ':') {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return 0;
}

/// A message serialised and framed as an editor writes it.
inline std::string framed(const boost::json::value& message) {
  return testing::frame(boost::json::serialize(message));
}

inline std::string did_open_frame(std::string_view uri, std::string_view text) {
  return framed(testing::notification(
      "textDocument/didOpen",
      boost::json::object{
          {"textDocument",
           boost::json::object{
               {"uri", uri}, {"languageId", "chordpro"}, {"version", 1}, {"text", text}}}}));
}

/// True when the message's head (or, failing that, the whole message) holds `needle`. Servers
/// write "method" and "id" before "params" and "result", so a large body is seldom searched.
inline bool mentions(std::string_view body, std::string_view needle) {
  constexpr std::size_t HEAD = 256;
  if (body.substr(0, HEAD + needle.size()).find(needle) != std::string_view::npos) return true;
  return body.size() > HEAD && body.find(needle, HEAD) != std::string_view::npos;
}

inline bool is_publish(std::string_view body) {
  return mentions(body, "\"textDocument/publishDiagnostics\"");
}

/// One server process over pipes (standard error to /dev/null, NO_COLOR set), driven by the same
/// client code whichever program it is: each exchange writes its bytes while it reads the
/// output, so neither side can block the other, and drops the messages it has read so that a
/// long run holds one message at a time. It reads no JSON: a message is found by its bytes.
class PipeClient {
 public:
  explicit PipeClient(const std::string& program = STRUMWRIGHT_EXE) {
    ::signal(SIGPIPE, SIG_IGN);  // a server that ends early fails the write, not the benchmark
    testkit::ChildOptions options;
    options.env = {{"NO_COLOR", "1"}};
    options.err = testkit::Stream::Null;
    const testkit::Child child = testkit::start(program, options);
    pid_ = child.pid;
    stdin_ = child.in;
    stdout_ = child.out;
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

}  // namespace lsp::bench
