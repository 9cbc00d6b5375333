#pragma once
// The protocol connection: decodes framed JSON-RPC 2.0 messages, applies the lifecycle rules in
// arrival order, hands dispatched messages to one worker thread through a bounded queue, answers
// protocol errors and cancellations itself, and writes every message out whole.
//
// Handlers get typed parameters and return a result; request ids, error codes, the lifecycle state
// and the log stay here. This module never includes the server: the server binds its handlers into
// the table below, one line per method.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <variant>

#include <boost/json/parser.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "lsp/src/protocol.h"
#include "lsp/src/transport.h"

namespace lsp {

enum class ErrorCode : std::int64_t {
  ParseError = -32700,
  InvalidRequest = -32600,
  MethodNotFound = -32601,
  InvalidParams = -32602,
  ServerNotInitialized = -32002,
  RequestCancelled = -32800,
};

struct RpcError {
  ErrorCode code = ErrorCode::InvalidRequest;
  std::string message;
  std::optional<boost::json::value> data;
};

/// A result already written as JSON text, sent as it is: large answers skip building a tree.
struct RawResult {
  std::string json;
};

/// A request's answer: the result, or an error.
using Reply = std::variant<boost::json::value, RpcError, RawResult>;
/// A message's parameters; nullopt when the member is absent or null.
using RawParams = std::optional<boost::json::value>;

/// Handlers by method name.
struct MethodTable {
  using Request = std::function<Reply(RawParams)>;
  using Notification = std::function<std::optional<RpcError>(RawParams)>;
  std::map<std::string, Request, std::less<>> requests;
  std::map<std::string, Notification, std::less<>> notifications;
};

/// The handlers the connection dispatches to. `extended` holds the handlers of the extended
/// features: until the editor switches them on (Client::switch_on_extended_features) they are
/// not looked at, and the connection answers as if they were not bound; once on, a method bound
/// there is answered by that handler, ahead of one bound for it in the main table, and is no longer
/// an unhandled standard method.
struct HandlerTable : MethodTable {
  MethodTable extended;
};

/// Reads a method's parameters. Absent parameters are "Missing params field"; a method that takes
/// none (`NoParams`) refuses any with "Unexpected params: " and the parameters as JSON. The JSON
/// is freed before this returns.
template <typename Params>
[[nodiscard]] std::optional<RpcError> read_params(RawParams raw, Params& params) {
  if constexpr (std::is_same_v<Params, NoParams>) {
    if (raw)
      return RpcError{
          ErrorCode::InvalidParams, "Unexpected params: " + boost::json::serialize(*raw), {}};
    return std::nullopt;
  } else {
    if (!raw) return RpcError{ErrorCode::InvalidParams, "Missing params field", {}};
    std::string error;
    if (!from_json(*raw, params, error))
      return RpcError{ErrorCode::InvalidParams, std::move(error), {}};
    return std::nullopt;
  }
}

/// Binds a request handler; `std::nullopt` from the handler is the answer null. A handler that
/// returns RawResult gives its result text as it is.
template <typename Params, typename Result, typename Self>
void bind_request(MethodTable& table, std::string_view method, Self* self,
                  std::optional<Result> (Self::*handler)(const Params&)) {
  table.requests[std::string(method)] = [self, handler](RawParams raw) -> Reply {
    Params params{};
    if (auto error = read_params(std::move(raw), params)) return std::move(*error);
    std::optional<Result> result = (self->*handler)(params);
    if constexpr (std::is_same_v<Result, RawResult>) {
      if (result) return std::move(*result);
      return boost::json::value(nullptr);
    } else {
      return result ? to_json(*result) : boost::json::value(nullptr);
    }
  };
}

/// Binds a notification handler; it receives its parameters by value, so text can be moved on.
template <typename Params, typename Self>
void bind_notification(MethodTable& table, std::string_view method, Self* self,
                       void (Self::*handler)(Params)) {
  table.notifications[std::string(method)] = [self,
                                              handler](RawParams raw) -> std::optional<RpcError> {
    Params params{};
    if (auto error = read_params(std::move(raw), params)) return error;
    (self->*handler)(std::move(params));
    return std::nullopt;
  };
}

/// Binds a notification handler that takes no parameters: whatever parameters come are not read.
template <typename Self>
void bind_notification(MethodTable& table, std::string_view method, Self* self,
                       void (Self::*handler)()) {
  table.notifications[std::string(method)] = [self, handler](RawParams) -> std::optional<RpcError> {
    (self->*handler)();
    return std::nullopt;
  };
}

enum class ConnectionState { Uninitialized, Initializing, Initialized, ShutDown, Exited };

/// One decoded message.
struct Message {
  enum class Kind { Request, Notification, Response };
  Kind kind = Kind::Notification;
  std::string method;     ///< empty for a response
  RawParams params;       ///< requests and notifications
  boost::json::value id;  ///< requests: an integer or a string; responses: as sent
};

/// Why a body is not a message: ParseError or InvalidRequest, and the problem for the log.
struct DecodeError {
  ErrorCode code = ErrorCode::ParseError;
  std::string reason;
};

/// Checks UTF-8, parses the JSON (nesting bounded by MAX_JSON_DEPTH) and checks the JSON-RPC shape.
[[nodiscard]] std::variant<Message, DecodeError> decode_message(std::string_view body);

/// Decodes messages one after another with one JSON parser, whose working memory is kept from
/// message to message instead of being mapped afresh for every large body.
class MessageDecoder {
 public:
  MessageDecoder();
  [[nodiscard]] std::variant<Message, DecodeError> decode(std::string_view body);

 private:
  boost::json::parser parser_;
};

/// Deeper nesting than this is a parse error.
inline constexpr std::size_t MAX_JSON_DEPTH = 64;

/// Null when the text is valid UTF-8; otherwise what is wrong and where.
[[nodiscard]] std::optional<std::string> check_utf8(std::string_view text);

enum class MethodKind { Request, Notification };

/// The kind of a standard protocol method that this server does not handle; nullopt for a method
/// the connection does not know or one that has a handler.
[[nodiscard]] std::optional<MethodKind> unhandled_standard_method(std::string_view method);

class Connection;

/// A message handed over in pieces, for one too large to hold whole: its exact size in bytes,
/// and what calls its argument with the pieces, in order (it may be called more than once).
struct PiecewiseMessage {
  std::size_t bytes = 0;
  std::function<void(const std::function<void(std::string_view)>&)> write;

  /// All pieces put together.
  [[nodiscard]] std::string whole() const;
};

/// How handlers send notifications to the editor. Cheap to copy; valid while the connection lives.
class Client {
 public:
  /// Queues a notification for the editor. "textDocument/publishDiagnostics" is dropped before
  /// the connection is initialized.
  void send_notification(std::string_view method, boost::json::value params) const;

  /// The same for a notification already written out whole: `message` is the serialised
  /// JSON-RPC message ("jsonrpc", "method" and "params"), sent as it is.
  void send_written_notification(std::string_view method, std::string message) const;
  /// The same for a notification written in pieces.
  void send_piecewise_notification(std::string_view method, const PiecewiseMessage& message) const;

  /// Turns on the handlers of HandlerTable::extended for the rest of the session. Called by the
  /// initialize handler, so that every message after the initialize answer sees it.
  void switch_on_extended_features() const;

  /// Writes a warning to the connection's log (the log on standard error, not the editor's).
  void log_warning(std::string_view message) const;

 private:
  friend class Connection;
  explicit Client(Connection* connection) : connection_(connection) {}
  /// False when a notification must not go out now (logged); `text` gives it for the log.
  [[nodiscard]] bool may_send(std::string_view method,
                              const std::function<std::string()>& text) const;
  Connection* connection_;
};

class Connection {
 public:
  /// Dispatched messages that may wait for the worker; reading pauses while this many wait.
  static constexpr std::size_t MAX_QUEUED = 100;

  /// `interrupt_input` must make a blocked read of `in` end; it is called when output fails.
  Connection(std::istream& in, std::ostream& out, std::function<void()> interrupt_input = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] HandlerTable& handlers() { return handlers_; }
  [[nodiscard]] Client client() { return Client(this); }
  [[nodiscard]] ConnectionState state() const { return state_.load(); }

  /// Serves until "exit", the end of input or a failed write. At the end of input the waiting
  /// handlers still run and their answers are written; after "exit" nothing more runs, and the
  /// requests still waiting or running, initialize and shutdown included, are answered -32800.
  void run();

 private:
  friend class Client;

  // A handler waiting for the worker or running on it. Every request job has an entry in the
  // pending table from the moment it is queued; whoever removes that entry answers the request.
  struct Job {
    const HandlerTable::Request* request = nullptr;
    const HandlerTable::Notification* notification = nullptr;
    std::string method;
    RawParams params;
    boost::json::value id;
    std::string id_key;        // the id as the pending table keys it; requests only
    std::uint64_t serial = 0;  // tells this request from a later one that reuses its id
    bool initialize = false;
  };
  struct Pending {
    std::uint64_t serial = 0;
    boost::json::value id;
  };

  void handle_body(Body body);
  void handle_message(Message message);
  void start_initialize(Message message, ConnectionState state);
  void start_shutdown(Message message);
  void dispatch(Message message);
  static Job make_job(Message message);
  void start_request(const HandlerTable::Request& handler, Message message,
                     bool initialize = false);
  void start_notification(const HandlerTable::Notification& handler, Message message);
  void cancel(RawParams params);
  void cancel_all_pending();
  void enqueue(Job job);
  void work();
  void run_job(Job& job);
  bool is_pending(const Job& job);
  bool take_pending(const Job& job);

  void respond(const boost::json::value& id, Reply reply);
  void respond_error(const boost::json::value& id, ErrorCode code, std::string message,
                     std::optional<boost::json::value> data = std::nullopt);
  bool send(const boost::json::value& message);
  bool send_body(std::string_view body);
  bool send_pieces(const PiecewiseMessage& message);
  void mark_output_failed();

  MessageReader reader_;
  MessageDecoder decoder_;
  MessageWriter writer_;
  std::function<void()> interrupt_input_;
  HandlerTable handlers_;
  std::atomic<ConnectionState> state_{ConnectionState::Uninitialized};
  std::atomic<bool> output_failed_{false};
  std::atomic<bool> extended_features_{false};

  std::mutex write_mutex_;

  std::mutex pending_mutex_;
  std::unordered_map<std::string, Pending> pending_;
  std::uint64_t next_serial_ = 0;

  std::mutex queue_mutex_;
  std::condition_variable queue_not_empty_;
  std::condition_variable queue_not_full_;
  std::deque<Job> queue_;
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace lsp
