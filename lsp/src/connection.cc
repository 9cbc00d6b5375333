/*
 * Runs a JSON-RPC 2.0 language-server connection: `run` reads framed bodies on the calling thread,
 * `MessageDecoder` turns each into a `Message`, and `handle_message` applies the lifecycle rules
 * in arrival order before `dispatch` looks up a handler. Handler calls become `Job`s in a deque of
 * at most `MAX_QUEUED` entries, which one worker thread drains. The pending table, keyed by the
 * serialised id and checked by serial number, decides who answers a request: the worker through
 * `take_pending`, or `cancel` and `cancel_all_pending` on the reading thread. Every write goes
 * through `send_body` or `send_pieces` under `write_mutex_`. A failed write sets `output_failed_`,
 * which wakes a reader blocked on the full queue and interrupts input. `Client` gives handlers a
 * way to send notifications, which `may_send` filters by state.
 */
#include "lsp/src/connection.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <boost/json/object.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/string.hpp>

#include "chordpro/src/utf8.h"
#include "lsp/src/log.h"

namespace lsp {
namespace {

namespace json = boost::json;

// One entry of the table below: a protocol method name and whether it expects an answer.
struct StandardMethod {
  std::string_view name;
  MethodKind kind;
};

// Standard methods that reach no handler in this server.
constexpr std::array<StandardMethod, 54> UNHANDLED_METHODS = {{
    {"textDocument/willSave", MethodKind::Notification},
    {"textDocument/willSaveWaitUntil", MethodKind::Request},
    {"textDocument/didSave", MethodKind::Notification},
    {"textDocument/declaration", MethodKind::Request},
    {"textDocument/definition", MethodKind::Request},
    {"textDocument/typeDefinition", MethodKind::Request},
    {"textDocument/implementation", MethodKind::Request},
    {"textDocument/references", MethodKind::Request},
    {"textDocument/prepareCallHierarchy", MethodKind::Request},
    {"callHierarchy/incomingCalls", MethodKind::Request},
    {"callHierarchy/outgoingCalls", MethodKind::Request},
    {"textDocument/prepareTypeHierarchy", MethodKind::Request},
    {"typeHierarchy/supertypes", MethodKind::Request},
    {"typeHierarchy/subtypes", MethodKind::Request},
    {"textDocument/documentHighlight", MethodKind::Request},
    {"textDocument/documentLink", MethodKind::Request},
    {"documentLink/resolve", MethodKind::Request},
    {"textDocument/codeLens", MethodKind::Request},
    {"codeLens/resolve", MethodKind::Request},
    {"textDocument/foldingRange", MethodKind::Request},
    {"textDocument/selectionRange", MethodKind::Request},
    {"textDocument/documentSymbol", MethodKind::Request},
    {"textDocument/semanticTokens/full", MethodKind::Request},
    {"textDocument/semanticTokens/full/delta", MethodKind::Request},
    {"textDocument/semanticTokens/range", MethodKind::Request},
    {"textDocument/inlineValue", MethodKind::Request},
    {"textDocument/inlayHint", MethodKind::Request},
    {"inlayHint/resolve", MethodKind::Request},
    {"textDocument/moniker", MethodKind::Request},
    {"completionItem/resolve", MethodKind::Request},
    {"textDocument/diagnostic", MethodKind::Request},
    {"workspace/diagnostic", MethodKind::Request},
    {"textDocument/signatureHelp", MethodKind::Request},
    {"textDocument/codeAction", MethodKind::Request},
    {"codeAction/resolve", MethodKind::Request},
    {"textDocument/documentColor", MethodKind::Request},
    {"textDocument/colorPresentation", MethodKind::Request},
    {"textDocument/rangeFormatting", MethodKind::Request},
    {"textDocument/onTypeFormatting", MethodKind::Request},
    {"textDocument/rename", MethodKind::Request},
    {"textDocument/prepareRename", MethodKind::Request},
    {"textDocument/linkedEditingRange", MethodKind::Request},
    {"workspace/symbol", MethodKind::Request},
    {"workspaceSymbol/resolve", MethodKind::Request},
    {"workspace/didChangeConfiguration", MethodKind::Notification},
    {"workspace/didChangeWorkspaceFolders", MethodKind::Notification},
    {"workspace/willCreateFiles", MethodKind::Request},
    {"workspace/didCreateFiles", MethodKind::Notification},
    {"workspace/willRenameFiles", MethodKind::Request},
    {"workspace/didRenameFiles", MethodKind::Notification},
    {"workspace/willDeleteFiles", MethodKind::Request},
    {"workspace/didDeleteFiles", MethodKind::Notification},
    {"workspace/didChangeWatchedFiles", MethodKind::Notification},
    {"workspace/executeCommand", MethodKind::Request},
}};

// Counts the table's entries of one kind at compile time.
constexpr std::size_t count_kind(MethodKind kind) {
  std::size_t count = 0;
  for (const StandardMethod& method : UNHANDLED_METHODS) count += method.kind == kind ? 1 : 0;
  return count;
}
// The two counts must add up to the array's 54 entries, so adding or removing a method means
// changing the array size and the matching count together.
static_assert(count_kind(MethodKind::Request) == 46);
static_assert(count_kind(MethodKind::Notification) == 8);

constexpr std::string_view PUBLISH_DIAGNOSTICS = "textDocument/publishDiagnostics";

// The fixed text sent in an error response for each code. The return after the switch covers a
// value outside the listed enumerators, which an `enum class` over `int64_t` can hold.
std::string_view error_message(ErrorCode code) {
  switch (code) {
    case ErrorCode::ParseError: return "Parse error";
    case ErrorCode::InvalidRequest: return "Invalid request";
    case ErrorCode::MethodNotFound: return "Method not found";
    case ErrorCode::InvalidParams: return "Invalid params";
    case ErrorCode::ServerNotInitialized: return "Server not initialized";
    case ErrorCode::RequestCancelled: return "Canceled";
  }
  return "Internal error";
}

// Shape errors get `InvalidRequest`, unlike JSON syntax errors, which get `ParseError`.
DecodeError invalid(std::string reason) {
  return DecodeError{ErrorCode::InvalidRequest, "unable to parse JSON body: " + std::move(reason)};
}

// An id as the log shows it: numbers plain, strings quoted.
std::string id_text(const json::value& id) { return json::serialize(id); }

// How many bytes from `text[i]` on begin some well-formed sequence: 0 when `text[i]` cannot lead
// one, at most 3. The bytes are completed once with the lowest and once with the highest
// continuation byte: every range allowed after a lead byte holds one of the two.
std::size_t valid_prefix_length(std::string_view text, std::size_t i) {
  std::size_t prefix = 0;
  // A well-formed UTF-8 sequence has at most 4 bytes, so a strict prefix of one has at most 3; `k`
  // also stops at the end of the text.
  for (std::size_t k = 1; k <= 3 && i + k <= text.size(); ++k) {
    bool completes = false;
    for (const char filler : {'\x80', '\xBF'}) {
      // The 4-byte probe can hold the longest sequence; the bytes past the `k` real ones keep the
      // filler.
      char probe[4] = {filler, filler, filler, filler};
      std::memcpy(probe, text.data() + i, k);
      // A probe counts only when the sequence it forms is longer than `k`: the real bytes must be
      // a strict prefix of a sequence, not a whole one.
      completes = completes || chordpro::utf8::sequence_length(std::string_view(probe, 4), 0) > k;
    }
    // If `k` bytes start no sequence, no longer run can, so the search ends here.
    if (!completes) break;
    prefix = k;
  }
  return prefix;
}

// What is wrong with the ill-formed sequence at `text[i]`: the input ends inside a sequence, or
// the sequence breaks off after its first N bytes (N at least 1).
std::string utf8_problem(std::string_view text, std::size_t i) {
  // Example: with `prefix` 2 at `i` = 2 in a 4-byte text, the input ends inside the sequence and
  // the message reads "incomplete ... from index 2". If the same 2 bytes are followed by more
  // text, it reads "invalid utf-8 sequence of 2 bytes". A prefix of 0 is reported as 1 byte.
  const std::size_t prefix = valid_prefix_length(text, i);
  if (prefix > 0 && i + prefix == text.size()) {
    return "incomplete utf-8 byte sequence from index " + std::to_string(i);
  }
  return "invalid utf-8 sequence of " + std::to_string(std::max<std::size_t>(prefix, 1)) +
         " bytes from index " + std::to_string(i);
}

}  // namespace

// A linear scan over the 54 names that matches on the name alone; `dispatch` asks only after both
// handler tables found nothing.
std::optional<MethodKind> unhandled_standard_method(std::string_view method) {
  for (const StandardMethod& known : UNHANDLED_METHODS) {
    if (known.name == method) return known.kind;
  }
  return std::nullopt;
}

std::optional<std::string> check_utf8(std::string_view text) {
  // `valid_prefix` returns the length of the well-formed start of the text, so `valid` is the
  // index of the first byte it does not cover.
  const std::size_t valid = chordpro::utf8::valid_prefix(text);
  if (valid == text.size()) return std::nullopt;
  return utf8_problem(text, valid);
}

// Uses a fresh decoder on every call, so no parser memory carries over between calls; `Connection`
// keeps its own `decoder_` for that.
std::variant<Message, DecodeError> decode_message(std::string_view body) {
  MessageDecoder decoder;
  return decoder.decode(body);
}

namespace {

json::parse_options decoder_options() {
  json::parse_options options;
  // A deeper body makes `parser_.write` report an error, which `decode` returns as a `ParseError`.
  options.max_depth = MAX_JSON_DEPTH;
  // check_utf8 has refused every ill-formed body before the parser sees it; checking again
  // inside every string costs about a fifth of the parse of a large document.
  options.allow_invalid_utf8 = true;
  return options;
}

}  // namespace

// A default `storage_ptr` means the default memory resource; the parser keeps its working buffers
// across `reset` calls.
MessageDecoder::MessageDecoder() : parser_(json::storage_ptr(), decoder_options()) {}

std::variant<Message, DecodeError> MessageDecoder::decode(std::string_view body) {
  // This check has to come first, because the parser options turn off the parser's own UTF-8
  // check.
  if (auto problem = check_utf8(body)) {
    return DecodeError{ErrorCode::ParseError, "request contains invalid UTF8: " + *problem};
  }
  // Clears anything left from the previous body before this one is written in.
  parser_.reset();
  boost::system::error_code ec;
  // `write` takes the body as one complete JSON text: both a truncated value and bytes after the
  // value set `ec`, and no exception is thrown.
  parser_.write(body.data(), body.size(), ec);
  if (ec) {
    // Leaves no half-built value in the parser after a failure.
    parser_.reset();
    return DecodeError{ErrorCode::ParseError, "unable to parse JSON body: " + ec.message()};
  }
  // Moves the value out of the parser; the `reset` at the top of the next call readies the parser
  // again.
  json::value parsed = parser_.release();

  json::object* object = parsed.if_object();
  if (object == nullptr) return invalid("expected a message object");
  const json::value* version = object->if_contains("jsonrpc");
  if (version == nullptr || !version->is_string() || version->get_string() != "2.0") {
    return invalid("expected JSON-RPC version \"2.0\"");
  }

  Message message;
  // Any object with a `method` member is a request or a notification, whatever else it holds; the
  // presence of `id` decides which.
  if (json::value* method = object->if_contains("method")) {
    const json::string* name = method->if_string();
    if (name == nullptr) return invalid("the `method` member is not a string");
    message.method.assign(name->data(), name->size());
    if (json::value* id = object->if_contains("id")) {
      // A null id, a fractional number or an integer above the `int64` range (which the parser
      // stores as `uint64`) is refused.
      if (!id->is_int64() && !id->is_string()) {
        return invalid("a request ID must be an integer or a string");
      }
      message.kind = Message::Kind::Request;
      message.id = std::move(*id);
    } else {
      message.kind = Message::Kind::Notification;
    }
    // `params` set to null counts as absent, so `read_params` sees `nullopt` in both cases.
    if (json::value* params = object->if_contains("params");
        params != nullptr && !params->is_null()) {
      message.params = std::move(*params);
    }
    return message;
  }
  // Only the kind and the id of a response are kept; its result or error is dropped. A null id is
  // accepted, as in an answer to an unreadable message.
  if (object->contains("result") || object->contains("error")) {
    json::value* id = object->if_contains("id");
    if (id == nullptr) return invalid("a response has no `id` member");
    if (!id->is_int64() && !id->is_string() && !id->is_null()) {
      return invalid("a response ID must be an integer, a string or null");
    }
    message.kind = Message::Kind::Response;
    message.id = std::move(*id);
    return message;
  }
  // For example, `{"jsonrpc":"2.0","id":1}` has neither `method` nor `result`/`error`.
  return invalid("expected a request, a notification or a response");
}

// `json::object` keeps insertion order, so the text reads `jsonrpc`, `method`, `params`.
void Client::send_notification(std::string_view method, json::value params) const {
  json::object message;
  message["jsonrpc"] = "2.0";
  message["method"] = method;
  message["params"] = std::move(params);
  send_written_notification(method, json::serialize(message));
}

void Client::send_written_notification(std::string_view method, std::string message) const {
  // The lambda hands the text to `may_send` only for its trace log.
  if (may_send(method, [&] { return message; })) connection_->send_body(message);
}

void Client::send_piecewise_notification(std::string_view method,
                                         const PiecewiseMessage& message) const {
  // `whole()` is built only if `may_send` logs the message at trace level.
  if (may_send(method, [&] { return message.whole(); })) connection_->send_pieces(message);
}

// Runs on the handler's thread without the write lock; `send_body` and `send_pieces` check
// `output_failed_` again under that lock.
bool Client::may_send(std::string_view method, const std::function<std::string()>& text) const {
  Connection& connection = *connection_;
  const ConnectionState state = connection.state_.load();
  // Diagnostics are dropped while the state is Uninitialized or Initializing, so a handler that
  // publishes during `initialize` sends nothing.
  if (method == PUBLISH_DIAGNOSTICS && state != ConnectionState::Initialized &&
      state != ConnectionState::ShutDown) {
    auto& log = log::connection();
    if (log.should_log(spdlog::level::trace))
      log.trace("server not initialized, supressing message: {}", text());
    return false;
  }
  // After `exit` or a failed write, every notification is refused and the refusal is logged as an
  // error.
  if (state == ConnectionState::Exited || connection.output_failed_.load()) {
    log::connection().error("failed to send notification");
    return false;
  }
  return true;
}

std::string PiecewiseMessage::whole() const {
  std::string text;
  // When `bytes` is exact, the pieces fit without reallocating.
  text.reserve(bytes);
  write([&text](std::string_view piece) { text += piece; });
  return text;
}

// The worker thread is not started here; `run` starts it.
Connection::Connection(std::istream& in, std::ostream& out, std::function<void()> interrupt_input)
    : reader_(in), writer_(out), interrupt_input_(std::move(interrupt_input)) {}

// The worker is joinable only if `run` started it and did not reach its own `join`.
Connection::~Connection() {
  if (worker_.joinable()) {
    {
      const std::lock_guard lock(queue_mutex_);
      // Setting `closing_` under the queue lock keeps the worker from checking its wait condition
      // between the store and the notify and then missing the wake-up.
      closing_ = true;
    }
    queue_not_empty_.notify_all();
    worker_.join();
  }
}

void Connection::run() {
  auto& log = log::connection();
  // Handlers run on this thread while the calling thread keeps reading, so cancellations and
  // lifecycle messages are seen while a handler runs.
  worker_ = std::thread([this] { work(); });
  while (state_.load() != ConnectionState::Exited && !output_failed_.load()) {
    Frame frame = reader_.read();
    for (const std::string& name : frame.unsupported_headers) {
      log.warn("encountered unsupported header: \"{}\"", name);
    }
    // Output can fail while `read` blocks; `interrupt_input_` ends that read, and this check then
    // leaves the loop.
    if (frame.kind == Frame::Kind::End || output_failed_.load()) break;
    if (frame.kind == Frame::Kind::Error) {
      log.error("failed to decode message: {}", frame.error);
      // A frame that cannot be read has no id to answer, so the `ParseError` goes to id null, and
      // reading goes on with the next frame.
      respond_error(json::value(nullptr), ErrorCode::ParseError, "Parse error");
      continue;
    }
    handle_body(std::move(frame.body));
  }
  {
    const std::lock_guard lock(queue_mutex_);
    closing_ = true;
  }
  queue_not_empty_.notify_all();
  // The worker runs every job still queued before it returns, so this `join` waits for their
  // answers.
  worker_.join();
}

void Connection::handle_body(Body body) {
  auto& log = log::connection();
  if (log.should_log(spdlog::level::trace)) log.trace("<- {}", body.view());
  auto decoded = decoder_.decode(body.view());
  // This must follow `decode`, because `body.view()` points into the buffer handed back here.
  reader_.recycle(std::move(body));  // the decoded value holds everything now
  if (auto* error = std::get_if<DecodeError>(&decoded)) {
    log.error("failed to decode message: {}", error->reason);
    // The answer carries only the fixed text for the code; the detailed reason goes to the log.
    respond_error(json::value(nullptr), error->code, std::string(error_message(error->code)));
    return;
  }
  handle_message(std::move(std::get<Message>(decoded)));
}

// Runs on the reading thread, so the lifecycle sees messages in the order they arrived, however
// far behind the worker is.
void Connection::handle_message(Message message) {
  auto& log = log::connection();
  if (message.kind == Message::Kind::Response) {
    // The server sends no requests, so no response can match one.
    if (message.id.is_null()) {
      log.warn("received response with request ID of `null`, ignoring");
    } else {
      log.warn("received response with unknown request ID: {}", id_text(message.id));
    }
    return;
  }

  const bool is_request = message.kind == Message::Kind::Request;
  const ConnectionState state = state_.load();
  // Once the state is Exited, nothing but responses gets this far; everything else is dropped.
  if (state == ConnectionState::Exited) return;

  if (is_request && message.method == "initialize") {
    start_initialize(std::move(message), state);
    return;
  }

  // `exit` is honoured in every state, whether it comes as a notification or with an id, and gets
  // no answer of its own.
  if (message.method == "exit") {
    log.info("exit notification received, stopping");
    state_.store(ConnectionState::Exited);
    // Answers every request still queued or running with -32800; the worker then skips what is
    // left in the queue.
    cancel_all_pending();
    return;
  }

  if (state == ConnectionState::Initialized) {
    if (is_request && message.method == "shutdown") {
      start_shutdown(std::move(message));
      return;
    }
    dispatch(std::move(message));
    return;
  }

  // Before initialization ends a request gets -32002, and after `shutdown` it gets -32600; for
  // example, a hover request sent while `initialize` is running gets -32002.
  if (is_request) {
    if (state == ConnectionState::ShutDown) {
      respond_error(message.id, ErrorCode::InvalidRequest, "Invalid request");
    } else {
      respond_error(message.id, ErrorCode::ServerNotInitialized, "Server not initialized");
    }
  }
  // Any other notification is dropped.
}

void Connection::start_initialize(Message message, ConnectionState state) {
  // This also covers Initializing: a second `initialize` sent while the first still runs is
  // refused.
  if (state != ConnectionState::Uninitialized) {
    log::connection().warn("received duplicate `initialize` request, ignoring");
    respond_error(message.id, ErrorCode::InvalidRequest, "Invalid request");
    return;
  }
  const auto handler = handlers_.requests.find(message.method);
  if (handler == handlers_.requests.end()) {
    respond_error(message.id, ErrorCode::MethodNotFound, "Method not found");
    return;
  }
  // The state is set on the reading thread before the job is queued, so the next message read
  // already sees Initializing.
  state_.store(ConnectionState::Initializing);
  // The `initialize` flag makes `run_job` move the state on when the handler finishes.
  start_request(handler->second, std::move(message), true);
}

void Connection::start_shutdown(Message message) {
  log::connection().info("shutdown request received, shutting down");
  // Set before the cancellation, so requests read afterwards get -32600 and are not queued.
  state_.store(ConnectionState::ShutDown);
  cancel_all_pending();
  const auto handler = handlers_.requests.find(message.method);
  if (handler == handlers_.requests.end()) {
    // Without a bound handler, `shutdown` is answered null at once.
    respond(message.id, json::value(nullptr));
    return;
  }
  // Entered in the pending table like any request, so that an exit overtaking it answers it.
  start_request(handler->second, std::move(message));
}

// Stored from the worker while the `initialize` handler runs, and read by `dispatch` on the
// reading thread.
void Client::switch_on_extended_features() const { connection_->extended_features_.store(true); }

void Client::log_warning(std::string_view message) const { log::connection().warn("{}", message); }

void Connection::dispatch(Message message) {
  auto& log = log::connection();
  const bool extended = extended_features_.load();
  if (message.kind == Message::Kind::Request) {
    // The lookup always happens, but a hit counts only once the extended features are on.
    if (const auto handler = handlers_.extended.requests.find(message.method);
        extended && handler != handlers_.extended.requests.end()) {
      start_request(handler->second, std::move(message));
      return;
    }
    if (const auto handler = handlers_.requests.find(message.method);
        handler != handlers_.requests.end()) {
      start_request(handler->second, std::move(message));
      return;
    }
    // Reached when no bound handler took the request.
    const auto kind = unhandled_standard_method(message.method);
    if (kind == MethodKind::Request) {
      log.error("Got a {} request, but it is not implemented", message.method);
    }
    // A request for a known standard method, for a name bound only as a notification, for
    // `$/cancelRequest` or for `initialized` gets -32601 without data.
    if (kind || handlers_.notifications.count(message.method) != 0 ||
        message.method == "$/cancelRequest" || message.method == "initialized") {
      respond_error(message.id, ErrorCode::MethodNotFound, "Method not found");
      return;
    }
    // A starts-with test: an unknown request such as `$/custom` is neither run nor answered.
    if (message.method.rfind("$/", 0) == 0) return;  // optional requests get no answer at all
    // Other unknown requests carry their method name as the error data, for example `"foo/bar"`.
    respond_error(message.id, ErrorCode::MethodNotFound, "Method not found",
                  json::value(message.method));
    return;
  }

  // Handled here rather than queued, so a cancellation can overtake jobs still waiting in the
  // queue.
  if (message.method == "$/cancelRequest") {
    cancel(std::move(message.params));
    return;
  }
  if (const auto handler = handlers_.extended.notifications.find(message.method);
      extended && handler != handlers_.extended.notifications.end()) {
    start_notification(handler->second, std::move(message));
    return;
  }
  if (const auto handler = handlers_.notifications.find(message.method);
      handler != handlers_.notifications.end()) {
    start_notification(handler->second, std::move(message));
    return;
  }
  if (unhandled_standard_method(message.method) == MethodKind::Notification) {
    log.warn("Got a {} notification, but it is not implemented", message.method);
  }
  // Unknown notifications are dropped.
}

Connection::Job Connection::make_job(Message message) {
  Job job;
  job.method = std::move(message.method);
  job.params = std::move(message.params);
  job.id = std::move(message.id);
  return job;
}

void Connection::start_request(const HandlerTable::Request& handler, Message message,
                               bool initialize) {
  Job job = make_job(std::move(message));
  job.request = &handler;
  // The key is the serialised id, so the ids 1 and "1" stay distinct (`1` and `"1"`).
  job.id_key = id_text(job.id);
  job.initialize = initialize;
  bool duplicate = false;
  {
    const std::lock_guard lock(pending_mutex_);
    // The entry is made before the job is queued, so a cancellation read right after finds it.
    duplicate = pending_.count(job.id_key) != 0;
    if (!duplicate) {
      // Example: request 7 is cancelled while queued and a new request 7 arrives with serial 2;
      // when the worker reaches the old job (serial 1), `is_pending` sees the serial mismatch and
      // skips it.
      job.serial = ++next_serial_;
      pending_.emplace(job.id_key, Pending{job.serial, job.id});
    }
  }
  if (duplicate) {
    // The id of a request still in progress: the new one is not run.
    respond_error(job.id, ErrorCode::InvalidRequest, "Invalid request");
    return;
  }
  enqueue(std::move(job));
}

// Notifications get no pending entry, so they cannot be cancelled and never hold up reuse of an
// id.
void Connection::start_notification(const HandlerTable::Notification& handler, Message message) {
  Job job = make_job(std::move(message));
  job.notification = &handler;
  enqueue(std::move(job));
}

void Connection::cancel(RawParams params) {
  auto& log = log::connection();
  CancelParams cancel;
  // Bad parameters are only logged, since a notification gets no answer.
  if (auto error = read_params(std::move(params), cancel)) {
    log.error("invalid parameters for $/cancelRequest notification: {}", error->message);
    return;
  }
  const std::string key = id_text(cancel.id);
  bool found = false;
  {
    const std::lock_guard lock(pending_mutex_);
    // Removing the entry makes this method the one that answers; the worker's later `take_pending`
    // then fails and drops the handler's reply.
    found = pending_.erase(key) != 0;
  }
  // An id that is unknown, already answered or already cancelled is ignored.
  if (!found) {
    log.debug("client asked to cancel request {}, but no such pending request exists, ignoring",
              key);
    return;
  }
  // This answer can go out while the handler is still running on the worker.
  respond_error(cancel.id, ErrorCode::RequestCancelled, "Canceled");
  log.info("successfully cancelled request with ID: {}", key);
}

void Connection::cancel_all_pending() {
  std::unordered_map<std::string, Pending> stopped;
  {
    const std::lock_guard lock(pending_mutex_);
    // The swap empties the table in one step under the lock; the answers are written after the
    // lock is released.
    stopped.swap(pending_);
  }
  for (auto& [key, pending] : stopped) {
    respond_error(pending.id, ErrorCode::RequestCancelled, "Canceled");
  }
}

void Connection::enqueue(Job job) {
  // This runs on the reading thread, so with `MAX_QUEUED` (100) jobs waiting, reading stops until
  // the worker takes one.
  std::unique_lock lock(queue_mutex_);
  // Reading pauses here while the queue is full.
  queue_not_full_.wait(lock,
                       [this] { return queue_.size() < MAX_QUEUED || output_failed_.load(); });
  queue_.push_back(std::move(job));
  lock.unlock();
  // Notifying after unlocking lets the worker take the lock at once.
  queue_not_empty_.notify_one();
}

void Connection::work() {
  while (true) {
    Job job;
    {
      std::unique_lock lock(queue_mutex_);
      queue_not_empty_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      // The worker returns only when closing and the queue is empty, so queued jobs are drained
      // first.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Wakes a reader that is blocked in `enqueue` on a full queue.
    queue_not_full_.notify_one();
    // After a failed write, jobs are discarded without running.
    if (output_failed_.load()) continue;
    // Requests still in the queue were already answered -32800 by `cancel_all_pending`.
    if (state_.load() == ConnectionState::Exited) {
      log::connection().error("language server has exited");
      continue;
    }
    run_job(job);
  }
}

void Connection::run_job(Job& job) {
  if (job.notification != nullptr) {
    // A notification's parameter error is only logged.
    if (auto error = (*job.notification)(std::move(job.params))) {
      log::connection().error("invalid parameters for {} notification: {}", job.method,
                              error->message);
    }
    return;
  }
  // A request stopped while it waited is not run at all.
  if (!is_pending(job)) return;
  // The handler runs without any lock held, so `cancel` can remove the entry meanwhile.
  Reply reply = (*job.request)(std::move(job.params));
  // A cancellation, shutdown or exit that took the request out of the table first has answered
  // it: one answer only.
  if (!take_pending(job)) return;
  if (job.initialize) {
    // The state changes before the answer leaves, so the editor's next message finds it.
    ConnectionState expected = ConnectionState::Initializing;
    // The exchange succeeds only from Initializing. A failed `initialize` returns to
    // Uninitialized, so the editor may send it again.
    state_.compare_exchange_strong(expected, !std::holds_alternative<RpcError>(reply)
                                                 ? ConnectionState::Initialized
                                                 : ConnectionState::Uninitialized);
  }
  respond(job.id, std::move(reply));
}

// The serial must match too, so an entry made by a later request with the same id does not count.
bool Connection::is_pending(const Job& job) {
  const std::lock_guard lock(pending_mutex_);
  const auto entry = pending_.find(job.id_key);
  // The serial must match too, so an entry made by a later request with the same id does not
  // count.
  return entry != pending_.end() && entry->second.serial == job.serial;
}

bool Connection::take_pending(const Job& job) {
  const std::lock_guard lock(pending_mutex_);
  const auto entry = pending_.find(job.id_key);
  // Both the find and the erase happen under one lock, so only one of the worker, `cancel` and
  // `cancel_all_pending` can answer.
  if (entry == pending_.end() || entry->second.serial != job.serial) return false;
  pending_.erase(entry);
  return true;
}

void Connection::respond(const json::value& id, Reply reply) {
  if (auto* error = std::get_if<RpcError>(&reply)) {
    respond_error(id, error->code, std::move(error->message), std::move(error->data));
    return;
  }
  if (auto* raw = std::get_if<RawResult>(&reply)) {
    // The members in the order the tree below serialises them. The result goes out as it is,
    // between the pieces around it: a large answer is not copied into a second buffer.
    constexpr std::string_view HEAD = R"({"jsonrpc":"2.0","result":)";
    // For id 3 the tail is `,"id":3}`; `bytes` is the sum of the three lengths.
    const std::string tail = R"(,"id":)" + json::serialize(id) + "}";
    const std::string_view result = raw->json;
    // The pieces refer to this call's locals; the temporary `PiecewiseMessage` and its lambda live
    // only until `send_pieces` returns.
    send_pieces(PiecewiseMessage{HEAD.size() + result.size() + tail.size(),
                                 [&](const std::function<void(std::string_view)>& piece) {
                                   piece(HEAD);
                                   piece(result);
                                   piece(tail);
                                 }});
    return;
  }
  // A result given as a tree is serialised with the members in the order `jsonrpc`, `result`,
  // `id`.
  json::object message;
  message["jsonrpc"] = "2.0";
  message["result"] = std::move(std::get<json::value>(reply));
  message["id"] = id;
  send(message);
}

void Connection::respond_error(const json::value& id, ErrorCode code, std::string text,
                               std::optional<json::value> data) {
  json::object error;
  // The code goes out as its number, for example -32601 for `MethodNotFound`.
  error["code"] = static_cast<std::int64_t>(code);
  error["message"] = text;
  if (data) error["data"] = std::move(*data);
  json::object message;
  message["jsonrpc"] = "2.0";
  message["error"] = std::move(error);
  message["id"] = id;
  send(message);
}

// Callers in this file ignore the returned success flag.
bool Connection::send(const json::value& message) { return send_body(json::serialize(message)); }

bool Connection::send_pieces(const PiecewiseMessage& message) {
  auto& log = log::connection();
  // With trace logging on, the pieces are joined and sent through `send_body` so the body can be
  // logged, at the cost of a copy.
  if (log.should_log(spdlog::level::trace)) return send_body(message.whole());
  // The reading thread (error answers) and the worker (results) both write, and this lock keeps
  // their messages from interleaving.
  const std::lock_guard lock(write_mutex_);
  // After a failure nothing more is written.
  if (output_failed_.load()) return false;
  if (auto failure = writer_.write_pieces(message.bytes, message.write)) {
    log.error("failed to encode message: {}", *failure);
    mark_output_failed();
    return false;
  }
  return true;
}

bool Connection::send_body(std::string_view body) {
  auto& log = log::connection();
  const std::lock_guard lock(write_mutex_);
  // After a failure nothing more is written.
  if (output_failed_.load()) return false;
  if (log.should_log(spdlog::level::trace)) log.trace("-> {}", body);
  if (auto failure = writer_.write(body)) {
    log.error("failed to encode message: {}", *failure);
    mark_output_failed();
    return false;
  }
  return true;
}

void Connection::mark_output_failed() {
  output_failed_.store(true);
  { const std::lock_guard lock(queue_mutex_); }
  queue_not_full_.notify_all();
  // Ends a read blocked in `run`, which then sees `output_failed_` and stops.
  if (interrupt_input_) interrupt_input_();
}

}  // namespace lsp
