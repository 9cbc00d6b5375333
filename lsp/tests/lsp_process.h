#pragma once
// Drives the built server over pipes for tests and benchmarks (started by testkit's launcher):
// frames messages to its standard input, reads framed messages from its standard output with
// timeouts, keeps its standard error, and reports its exit status and peak memory.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "testkit/child_process.h"

namespace lsp::testing {

using namespace std::chrono_literals;

/// A framed message as the editor writes it.
inline std::string frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

inline boost::json::value request(boost::json::value id, std::string_view method,
                                  std::optional<boost::json::value> params = std::nullopt) {
  boost::json::object message{{"jsonrpc", "2.0"}, {"id", std::move(id)}, {"method", method}};
  if (params) message["params"] = std::move(*params);
  return message;
}

inline boost::json::value notification(std::string_view method,
                                       std::optional<boost::json::value> params = std::nullopt) {
  boost::json::object message{{"jsonrpc", "2.0"}, {"method", method}};
  if (params) message["params"] = std::move(*params);
  return message;
}

/// Splits framed output into bodies; stops at the first incomplete frame.
inline std::vector<std::string> split_frames(std::string_view bytes,
                                             std::size_t* consumed = nullptr) {
  std::vector<std::string> bodies;
  std::size_t pos = 0;
  while (true) {
    const std::size_t end = bytes.find("\r\n\r\n", pos);
    if (end == std::string_view::npos) break;
    const std::string_view header = bytes.substr(pos, end - pos);
    constexpr std::string_view PREFIX = "Content-Length: ";
    if (header.substr(0, PREFIX.size()) != PREFIX) break;
    const std::size_t length = std::stoul(std::string(header.substr(PREFIX.size())));
    if (end + 4 + length > bytes.size()) break;
    bodies.emplace_back(bytes.substr(end + 4, length));
    pos = end + 4 + length;
  }
  if (consumed != nullptr) *consumed = pos;
  return bodies;
}

class LspProcess {
 public:
  /// `env` sets (value) or removes (nullopt) variables of this process's environment.
  explicit LspProcess(std::vector<std::string> args = {},
                      std::map<std::string, std::optional<std::string>> env = {}) {
    if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // A write to a server that has ended fails with an error instead of ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    testkit::ChildOptions options;
    options.args = std::move(args);
    options.env = std::move(env);
    // A copy of this process, so that max_rss_kib counts the test process at its size now
    // rather than at its peak so far.
    options.start = testkit::Start::Fork;
    const testkit::Child child = testkit::start(STRUMWRIGHT_EXE, options);
    pid_ = child.pid;
    // Writes wait for room with a timeout, so a server that stops reading fails the test.
    ::fcntl(child.in, F_SETFL, ::fcntl(child.in, F_GETFL) | O_NONBLOCK);
    stdin_ = child.in;
    stdout_ = child.out;
    stderr_ = child.err;
    drain_ = std::thread([this] { drain(); });
  }

  ~LspProcess() {
    close_stdin();
    if (!status_) {
      ::kill(pid_, SIGKILL);
      wait_exit(5s);
    }
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(stop_[1], &byte, 1);
    drain_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  LspProcess(const LspProcess&) = delete;
  LspProcess& operator=(const LspProcess&) = delete;

  /// Writes bytes to the server's standard input; false once the pipe refuses them, or when the
  /// server has read nothing for `stall` while bytes wait.
  bool send_raw(std::string_view bytes, std::chrono::milliseconds stall = 30s) {
    while (!bytes.empty() && stdin_ >= 0) {
      const ssize_t written = ::write(stdin_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return false;
        pollfd room{stdin_, POLLOUT, 0};
        const int ready = ::poll(&room, 1, static_cast<int>(stall.count()));
        if (ready == 0) return false;
        if (ready < 0 && errno != EINTR) return false;
        continue;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return bytes.empty();
  }

  bool send(const boost::json::value& message) {
    return send_raw(frame(boost::json::serialize(message)));
  }

  void close_stdin() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  /// Stops reading the server's standard output and closes it, so the server's writes fail.
  void close_stdout() {
    std::unique_lock lock(mutex_);
    close_stdout_requested_ = true;
    const char byte = 2;
    [[maybe_unused]] auto written = ::write(stop_[1], &byte, 1);
    cv_.wait_for(lock, 5s, [this] { return stdout_closed_; });
  }

  /// The next message body from standard output, or nullopt after `timeout`.
  std::optional<std::string> read_body(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> body;
    cv_.wait_for(lock, timeout, [&] {
      std::size_t consumed = 0;
      auto bodies = split_frames(std::string_view(out_).substr(out_pos_), &consumed);
      if (bodies.empty()) return stdout_eof_;
      body = std::move(bodies.front());
      out_pos_ += frame(*body).size();
      return true;
    });
    return body;
  }

  std::optional<boost::json::value> read_message(std::chrono::milliseconds timeout = 10s) {
    auto body = read_body(timeout);
    if (!body) return std::nullopt;
    return boost::json::parse(*body);
  }

  /// Reads messages until the response with `id`, keeping the notifications seen on the way.
  std::optional<boost::json::value> read_response(const boost::json::value& id,
                                                  std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto message = read_message(left);
      if (!message) return std::nullopt;
      const auto& object = message->as_object();
      if (!object.contains("method") && object.contains("id") && object.at("id") == id)
        return message;
      notifications.push_back(std::move(*message));
    }
  }

  /// The exit status once the process has ended, or nullopt after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int status = 0;
      rusage usage{};
      const pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
      if (done == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        max_rss_kib_ = usage.ru_maxrss;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(2ms);
    }
    return status_;
  }

  /// The server's process id (for reading /proc while it runs).
  [[nodiscard]] pid_t pid() const { return pid_; }

  /// Peak resident memory of the ended process in KiB. The kernel counts the forked copy of the
  /// test process before the server's exec too, so a large test process (a sanitizer build) shows
  /// here; peak_rss_since_exec_kib measures the server alone.
  [[nodiscard]] long max_rss_kib() const { return max_rss_kib_; }

  /// Peak resident memory in KiB of the running server since its exec (VmHWM), 0 when it cannot
  /// be read (the process has ended).
  [[nodiscard]] long peak_rss_since_exec_kib() const {
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid_) + "/status").c_str(), "r");
    if (status == nullptr) return 0;
    long kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
    }
    std::fclose(status);
    return kib;
  }

  /// Everything written to standard error so far; waits for its end when `until_eof`.
  std::string stderr_text(bool until_eof = false) {
    std::unique_lock lock(mutex_);
    if (until_eof) cv_.wait_for(lock, 10s, [this] { return stderr_eof_; });
    return err_;
  }

  /// Raw standard output so far; waits for its end when `until_eof`.
  std::string stdout_text(bool until_eof = false) {
    std::unique_lock lock(mutex_);
    if (until_eof) cv_.wait_for(lock, 10s, [this] { return stdout_eof_; });
    return out_;
  }

  /// Notifications skipped by read_response.
  std::vector<boost::json::value> notifications;

 private:
  void drain() {
    char buffer[65536];
    while (true) {
      pollfd fds[3] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[2].revents != 0) {
        char byte = 0;
        [[maybe_unused]] auto got = ::read(stop_[0], &byte, 1);
        if (byte == 2) {
          std::lock_guard lock(mutex_);
          if (stdout_ >= 0) ::close(stdout_);
          stdout_ = -1;
          stdout_closed_ = stdout_eof_ = true;
          cv_.notify_all();
          continue;
        }
        if (stdout_ >= 0) ::close(stdout_);
        if (stderr_ >= 0) ::close(stderr_);
        return;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        std::lock_guard lock(mutex_);
        if (got <= 0) {
          (i == 0 ? stdout_eof_ : stderr_eof_) = true;
          ::close(fds[i].fd);
          (i == 0 ? stdout_ : stderr_) = -1;
        } else {
          (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(got));
        }
        cv_.notify_all();
      }
    }
  }

  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
  int stop_[2] = {-1, -1};
  std::thread drain_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string out_, err_;
  std::size_t out_pos_ = 0;
  bool stdout_eof_ = false, stderr_eof_ = false, stdout_closed_ = false;
  bool close_stdout_requested_ = false;
  std::optional<int> status_;
  long max_rss_kib_ = 0;
};

}  // namespace lsp::testing
