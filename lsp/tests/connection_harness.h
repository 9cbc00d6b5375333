#pragma once
// Runs a Connection in memory for tests: either over a fixed input until it ends, or live over a
// pipe, with messages sent one by one and the output read back as it is written.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json.hpp>

#include "lsp/src/connection.h"
#include "lsp/src/transport.h"
#include "lsp/tests/lsp_process.h"

namespace lsp::testing {

using Bind = std::function<void(HandlerTable&, Client)>;

inline std::vector<boost::json::value> parse_bodies(std::string_view bytes) {
  std::vector<boost::json::value> messages;
  for (const std::string& body : split_frames(bytes)) messages.push_back(boost::json::parse(body));
  return messages;
}

/// Runs a connection over `input` until it ends; returns the raw output.
inline std::string serve_raw(const std::string& input, const Bind& bind = {}) {
  std::istringstream in(input);
  std::ostringstream out;
  Connection connection(in, out);
  if (bind) bind(connection.handlers(), connection.client());
  connection.run();
  return out.str();
}

inline std::string frames(const std::vector<boost::json::value>& messages) {
  std::string input;
  for (const auto& message : messages) input += frame(boost::json::serialize(message));
  return input;
}

inline std::vector<boost::json::value> serve(const std::vector<boost::json::value>& messages,
                                             const Bind& bind = {}) {
  return parse_bodies(serve_raw(frames(messages), bind));
}

/// Collects what the connection writes and wakes readers.
class CaptureBuf final : public std::streambuf {
 public:
  std::optional<std::string> next_body(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> body;
    cv_.wait_for(lock, timeout, [&] {
      auto bodies = split_frames(std::string_view(text_).substr(pos_));
      if (bodies.empty()) return false;
      body = std::move(bodies.front());
      pos_ += frame(*body).size();
      return true;
    });
    return body;
  }

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return 0;
    std::lock_guard lock(mutex_);
    text_.push_back(traits_type::to_char_type(ch));
    return ch;
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    std::lock_guard lock(mutex_);
    text_.append(data, static_cast<std::size_t>(count));
    return count;
  }
  int sync() override {
    cv_.notify_all();
    return 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string text_;
  std::size_t pos_ = 0;
};

/// A message read back from a live connection, or none when the wait ran out. Reading a message
/// that did not come fails the test and yields null, so a test that waits in vain ends with a
/// failure rather than undefined behaviour.
class Received {
 public:
  Received() = default;
  explicit Received(boost::json::value message) : message_(std::move(message)) {}

  explicit operator bool() const { return message_.has_value(); }
  const boost::json::value& operator*() const {
    if (message_) return *message_;
    ADD_FAILURE() << "no message arrived within the wait";
    static const boost::json::value none;
    return none;
  }
  const boost::json::value* operator->() const { return &**this; }

 private:
  std::optional<boost::json::value> message_;
};

/// A connection served on its own thread, fed through a pipe.
class LiveConnection {
 public:
  explicit LiveConnection(const Bind& bind = {}) {
    if (::pipe(pipe_) != 0) throw std::runtime_error("pipe failed");
    in_buf_ = std::make_unique<FdInputBuf>(pipe_[0]);
    in_ = std::make_unique<std::istream>(in_buf_.get());
    out_ = std::make_unique<std::ostream>(&out_buf_);
    connection_ = std::make_unique<Connection>(*in_, *out_);
    if (bind) bind(connection_->handlers(), connection_->client());
    thread_ = std::thread([this] { connection_->run(); });
  }
  ~LiveConnection() {
    close_input();
    if (thread_.joinable()) thread_.join();
    ::close(pipe_[0]);
  }

  void send(const boost::json::value& message) {
    const std::string bytes = frame(boost::json::serialize(message));
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t written = ::write(pipe_[1], rest.data(), rest.size());
      if (written <= 0) throw std::runtime_error("write failed");
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  /// The next message written, waiting at most `timeout`.
  Received next(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto body = out_buf_.next_body(timeout);
    if (!body) return Received();
    return Received(boost::json::parse(*body));
  }
  void close_input() {
    if (pipe_[1] >= 0) ::close(pipe_[1]);
    pipe_[1] = -1;
  }
  /// Waits for run() to return.
  void join() {
    close_input();
    if (thread_.joinable()) thread_.join();
  }
  Connection& connection() { return *connection_; }

 private:
  int pipe_[2] = {-1, -1};
  std::unique_ptr<FdInputBuf> in_buf_;
  std::unique_ptr<std::istream> in_;
  CaptureBuf out_buf_;
  std::unique_ptr<std::ostream> out_;
  std::unique_ptr<Connection> connection_;
  std::thread thread_;
};

/// Initializes a live connection, waits for the answer (an editor sends nothing else meanwhile),
/// then sends `messages`, ends the input and returns everything written after the answer.
inline std::vector<boost::json::value> serve_initialized(
    const boost::json::value& initialize, const std::vector<boost::json::value>& messages,
    const Bind& bind = {}) {
  LiveConnection live(bind);
  live.send(initialize);
  if (!live.next()) throw std::runtime_error("no answer to initialize");
  for (const auto& message : messages) live.send(message);
  live.join();
  std::vector<boost::json::value> out;
  while (auto message = live.next(std::chrono::milliseconds(0))) out.push_back(std::move(*message));
  return out;
}

}  // namespace lsp::testing
