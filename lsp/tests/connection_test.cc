// The connection on in-memory streams: decoding, the lifecycle rules, routing, cancellation, the
// bounded queue and the log texts, with exact bytes out where they matter.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "lsp/src/connection.h"
#include "lsp/tests/connection_harness.h"
#include "lsp/tests/log_capture.h"

namespace lsp {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using testing::captured_log;
using testing::frame;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::notification;
using testing::request;
using testing::serve;
using testing::serve_raw;

// A handler that waits until the test lets it go. A gate never opened fails the test after ten
// seconds and lets the handler go, so a test that stops early does not hang in the join.
struct Gate {
  // Guards open and started, which the handler thread and the test thread both touch.
  std::mutex mutex;
  std::condition_variable cv;
  // Set once by release(). Every pass() after that returns at once.
  bool open = false;
  // Counts the handlers that have entered pass(), so a test can wait until a handler is known to
  // be running.
  int started = 0;

  // Counts the entry and notifies before blocking, so a test parked in wait_started() wakes. The
  // one condition variable serves both directions, which is why notify_all is used.
  void pass() {
    std::unique_lock lock(mutex);
    ++started;
    cv.notify_all();
    // wait_for with a predicate returns false only when the ten seconds pass with the gate still
    // closed; the handler then returns anyway.
    if (!cv.wait_for(lock, 10s, [this] { return open; }))
      ADD_FAILURE() << "the gate was never opened";
  }
  // Returns false if fewer than count handlers entered within ten seconds. Callers assert on the
  // result, so the test stops instead of sending to a connection whose handler never ran.
  bool wait_started(int count) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 10s, [&] { return started >= count; });
  }
  // Sets open under the lock before notifying, so a handler cannot miss the wake-up between its
  // check and its wait.
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

// Handlers append from the connection's thread, so each append is locked. Tests read calls only
// after the connection has been joined or the answers have arrived.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
};

// Handlers standing in for the server: initialize answers a fixed result, "test/block" waits at
// the gate, the others record their calls.
testing::Bind test_handlers(Gate* gate = nullptr, Recorder* recorder = nullptr) {
  // The gate and recorder are optional, and each handler checks for null, so a test can bind these
  // handlers without either.
  return [gate, recorder](HandlerTable& table, Client) {
    // Answers with empty capabilities, enough for the connection to count as initialized.
    table.requests["initialize"] = [](RawParams) -> Reply {
      return json::value(json::object{{"capabilities", json::object{}}});
    };
    table.requests["shutdown"] = [](RawParams) -> Reply { return json::value(nullptr); };
    // Blocks at the gate when one is given and otherwise answers at once. Tests use it to keep the
    // single worker busy.
    table.requests["test/block"] = [gate](RawParams) -> Reply {
      if (gate != nullptr) gate->pass();
      return json::value("unblocked");
    };
    // Records "hover " plus the serialized params, or nothing after the space when params are
    // absent. Its null result is written as "result":null.
    table.requests["textDocument/hover"] = [recorder](RawParams params) -> Reply {
      if (recorder != nullptr) recorder->add("hover " + (params ? json::serialize(*params) : ""));
      return json::value(nullptr);
    };
    // Returning no error means the notification was handled; nothing is written back for it.
    table.notifications["textDocument/didOpen"] =
        [recorder](RawParams params) -> std::optional<RpcError> {
      if (recorder != nullptr) recorder->add("didOpen " + (params ? json::serialize(*params) : ""));
      return std::nullopt;
    };
  };
}

// The id defaults to 0; tests that look at ids pass their own.
json::value initialize(json::value id = 0) {
  return request(std::move(id), "initialize", json::object{{"capabilities", json::object{}}});
}

// at() throws when the response has no error member, which fails the test instead of comparing
// against nothing.
json::value error_code(const json::value& response) { return response.at("error").at("code"); }

// Only integer and string ids are accepted; an empty string counts. Fractions (even 1.0),
// booleans, null, objects, arrays and the largest unsigned 64-bit value are InvalidRequest.
TEST(DecodeMessage, RequestIdsOfEveryJsonType) {
  struct Case {
    std::string id;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"1", true},
      {"-7", true},
      {"\"abc\"", true},
      {"\"\"", true},
      {"1.5", false},
      {"1.0", false},
      {"true", false},
      {"null", false},
      {"{}", false},
      {"[1]", false},
      {"18446744073709551615", false},
  };
  for (const Case& c : cases) {
    const auto decoded = decode_message(R"({"jsonrpc":"2.0","id":)" + c.id + R"(,"method":"m"})");
    if (c.accepted) {
      ASSERT_TRUE(std::holds_alternative<Message>(decoded)) << c.id;
      EXPECT_EQ(std::get<Message>(decoded).kind, Message::Kind::Request);
      // The id is kept exactly as it arrived: serializing it gives back the input text, quotes
      // included.
      EXPECT_EQ(json::serialize(std::get<Message>(decoded).id), c.id);
    } else {
      ASSERT_TRUE(std::holds_alternative<DecodeError>(decoded)) << c.id;
      EXPECT_EQ(std::get<DecodeError>(decoded).code, ErrorCode::InvalidRequest) << c.id;
    }
  }
}

TEST(DecodeMessage, SortsMessagesAndRejectsOthers) {
  struct Case {
    std::string body;
    std::optional<ErrorCode> code;  // nullopt: a message
    std::string reason;
  };
  // A response with a null id and one carrying an error object still decode as messages. Each
  // refusal pairs its code with an exact reason: text that is not JSON or not UTF-8 gives
  // ParseError, and well-formed JSON of the wrong shape gives InvalidRequest.
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","method":"m","params":null})", std::nullopt, ""},
      {R"({"jsonrpc":"2.0","id":null,"result":1})", std::nullopt, ""},
      {R"({"jsonrpc":"2.0","id":3,"error":{"code":1,"message":"x"}})", std::nullopt, ""},
      {"not json", ErrorCode::ParseError, "unable to parse JSON body: syntax error"},
      {"", ErrorCode::ParseError, "unable to parse JSON body: incomplete JSON"},
      {"\xff", ErrorCode::ParseError,
       "request contains invalid UTF8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"[1,2]", ErrorCode::InvalidRequest, "unable to parse JSON body: expected a message object"},
      {R"({"jsonrpc":"1.0","method":"m"})", ErrorCode::InvalidRequest,
       "unable to parse JSON body: expected JSON-RPC version \"2.0\""},
      {R"({"method":"m"})", ErrorCode::InvalidRequest,
       "unable to parse JSON body: expected JSON-RPC version \"2.0\""},
      {R"({"jsonrpc":"2.0","method":5})", ErrorCode::InvalidRequest,
       "unable to parse JSON body: the `method` member is not a string"},
      {R"({"jsonrpc":"2.0","id":1})", ErrorCode::InvalidRequest,
       "unable to parse JSON body: expected a request, a notification or a response"},
      {R"({"jsonrpc":"2.0","result":1})", ErrorCode::InvalidRequest,
       "unable to parse JSON body: a response has no `id` member"},
  };
  for (const Case& c : cases) {
    const auto decoded = decode_message(c.body);
    if (!c.code) {
      EXPECT_TRUE(std::holds_alternative<Message>(decoded)) << c.body;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<DecodeError>(decoded)) << c.body;
    EXPECT_EQ(std::get<DecodeError>(decoded).code, *c.code) << c.body;
    EXPECT_EQ(std::get<DecodeError>(decoded).reason, c.reason) << c.body;
  }
  const auto notification =
      std::get<Message>(decode_message(R"({"jsonrpc":"2.0","method":"m","params":null})"));
  EXPECT_EQ(notification.kind, Message::Kind::Notification);
  EXPECT_FALSE(notification.params);  // null params count as none
}

// Verify deep nesting is refused by depth, not by running out of stack.
TEST(DecodeMessage, DeepNestingIsAParseError) {
  // Builds a message whose params are depth nested empty arrays inside the message object.
  const auto nested = [](std::size_t depth) {
    return R"({"jsonrpc":"2.0","method":"m","params":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}";
  };
  // MAX_JSON_DEPTH - 1 arrays inside the message object still decode.
  EXPECT_TRUE(std::holds_alternative<Message>(decode_message(nested(MAX_JSON_DEPTH - 1))));
  // Just past the limit and far past it both give the same depth error. The large case shows the
  // parser refuses by counting rather than recursing until the stack runs out.
  for (const std::size_t depth : {MAX_JSON_DEPTH + 1, std::size_t{100000}}) {
    const auto decoded = decode_message(nested(depth));
    ASSERT_TRUE(std::holds_alternative<DecodeError>(decoded));
    EXPECT_EQ(std::get<DecodeError>(decoded).code, ErrorCode::ParseError);
    EXPECT_EQ(std::get<DecodeError>(decoded).reason, "unable to parse JSON body: too deep");
  }
}

TEST(CheckUtf8, AcceptsUtf8AndNamesTheFirstBadSequence) {
  // Valid text gives nullopt. A bad sequence is reported with its length and the index of its
  // first byte; a sequence cut off at the end is reported as incomplete instead.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"plain ascii text, longer than eight bytes", std::nullopt},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", std::nullopt},
      {"abc\xff", "invalid utf-8 sequence of 1 bytes from index 3"},
      {"\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong
      {"ab\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 2"},    // surrogate
      {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
      {"\xe2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
      {"12345678\xe2\x82", "incomplete utf-8 byte sequence from index 8"},
  };
  for (const auto& [text, problem] : cases) EXPECT_EQ(check_utf8(text), problem) << text;
}

TEST(UnhandledStandardMethod, KnowsBothKinds) {
  // Standard methods without a handler are reported with their kind; hover and a custom name both
  // give nullopt.
  EXPECT_EQ(unhandled_standard_method("textDocument/definition"), MethodKind::Request);
  EXPECT_EQ(unhandled_standard_method("workspace/didChangeWatchedFiles"), MethodKind::Notification);
  EXPECT_EQ(unhandled_standard_method("textDocument/hover"), std::nullopt);
  EXPECT_EQ(unhandled_standard_method("custom/thing"), std::nullopt);
}

TEST(Connection, BeforeInitializeRequestsAreRefusedAndNotificationsDropped) {
  Recorder recorder;
  // A hover, a shutdown, a didOpen notification and a custom request, all sent before initialize.
  const std::string out =
      serve_raw(testing::frames(
                    {request(1, "textDocument/hover", json::object{}), request(2, "shutdown"),
                     notification("textDocument/didOpen", json::object{}), request(3, "custom/x")}),
                test_handlers(nullptr, &recorder));
  const std::string refused =
      R"({"jsonrpc":"2.0","error":{"code":-32002,"message":"Server not initialized"},"id":)";
  // Every request, shutdown and custom methods included, gets -32002 with its own id. The
  // notification writes nothing.
  EXPECT_EQ(out, frame(refused + "1}") + frame(refused + "2}") + frame(refused + "3}"));
  // No handler ran for anything that arrived before initialize.
  EXPECT_TRUE(recorder.calls.empty());
}

TEST(Connection, SecondInitializeIsInvalid) {
  captured_log().clear();
  // Two initialize requests in a row; the second gets -32600 and a warning.
  const auto out = serve({initialize(1), initialize(2)}, test_handlers());
  // Exactly one success and one refusal.
  ASSERT_EQ(out.size(), 2u);
  // Either order: the first is answered by the worker, the second by the reader.
  const auto& second = out[0].at("id") == 2 ? out[0] : out[1];
  EXPECT_EQ(json::serialize(second),
            R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"},"id":2})");
  EXPECT_THAT(captured_log().text(), HasSubstr(" WARN strumwright_lsp::connection: received "
                                               "duplicate `initialize` request, ignoring\n"));
}

TEST(Connection, AfterShutdownRequestsAreInvalidAndNotificationsDropped) {
  captured_log().clear();
  // Live, so each answer can be read before the next message is sent.
  testing::LiveConnection live(test_handlers());
  live.send(initialize());
  ASSERT_TRUE(live.next());
  live.send(request(1, "shutdown"));
  // shutdown is answered null before the connection refuses anything.
  EXPECT_EQ(json::serialize(*live.next()), R"({"jsonrpc":"2.0","result":null,"id":1})");
  live.send(request(2, "textDocument/hover", json::object{}));
  live.send(request(3, "shutdown"));
  live.send(notification("textDocument/didOpen", json::object{}));
  live.send(request(4, "custom/x"));
  // After shutdown, every request, a second shutdown and an unknown method included, gets -32600.
  // The didOpen between them gets no answer.
  for (int id : {2, 3, 4}) {
    const auto answer = live.next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->at("id"), id);
    EXPECT_EQ(error_code(*answer), -32600);
  }
  live.join();
  // Once the input is closed nothing more is written.
  EXPECT_FALSE(live.next(50ms));
  EXPECT_THAT(
      captured_log().text(),
      HasSubstr(" INFO strumwright_lsp::connection: shutdown request received, shutting down\n"));
}

TEST(Connection, ExitEndsTheConnectionInAnyState) {
  // exit stops the connection both before and after initialize.
  for (const bool initialized : {false, true}) {
    captured_log().clear();
    std::vector<json::value> messages;
    if (initialized) messages.push_back(initialize());
    messages.push_back(notification("exit"));
    // A request after exit is never read, so it never gets an answer.
    messages.push_back(request(9, "textDocument/hover", json::object{}));
    std::istringstream in(testing::frames(messages));
    std::ostringstream out;
    Connection connection(in, out);
    // The handlers are bound by hand rather than through serve_raw, so that state() can be read
    // after run() returns.
    test_handlers()(connection.handlers(), connection.client());
    connection.run();
    EXPECT_EQ(connection.state(), ConnectionState::Exited);
    EXPECT_THAT(out.str(), Not(HasSubstr("\"id\":9")));
    EXPECT_THAT(
        captured_log().text(),
        HasSubstr(" INFO strumwright_lsp::connection: exit notification received, stopping\n"));
  }
}

TEST(Connection, MethodsWithoutHandlers) {
  captured_log().clear();
  // A standard request and a standard notification without handlers, custom ones, a "$/" request,
  // and a handled hover.
  const auto out = testing::serve_initialized(
      initialize(),
      {request(1, "textDocument/definition", json::object{}), request(2, "custom/thing"),
       request(3, "$/custom"), notification("textDocument/didSave", json::object{}),
       notification("custom/notice"), request(4, "textDocument/hover", json::object{})},
      test_handlers());
  std::vector<std::string> answers;
  for (const auto& message : out) answers.push_back(json::serialize(message));
  // A standard request without a handler gets -32601 with no data. A custom request gets -32601
  // with the method name as data. The "$/custom" request and both notifications get no answer.
  EXPECT_EQ(
      answers,
      (std::vector<std::string>{
          R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found"},"id":1})",
          R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found","data":"custom/thing"},"id":2})",
          R"({"jsonrpc":"2.0","result":null,"id":4})",
      }));
  const std::string log = captured_log().text();
  // Unimplemented standard requests are logged as errors and standard notifications as warnings.
  EXPECT_THAT(log, HasSubstr("ERROR strumwright_lsp::connection: Got a textDocument/definition "
                             "request, but it is not implemented\n"));
  EXPECT_THAT(log, HasSubstr(" WARN strumwright_lsp::connection: Got a textDocument/didSave "
                             "notification, but it is not implemented\n"));
  // Custom notifications without a handler are dropped silently.
  EXPECT_THAT(log, Not(HasSubstr("Got a custom/notice")));
}

TEST(Connection, DecodeFailuresAnswerWithNullIdAndReadingGoesOn) {
  captured_log().clear();
  const std::string out =
      serve_raw(frame("{oops") + frame("[1]") + "Content-Length: x\r\n\r\n{}" + frame("\xc3") +
                    frame(json::serialize(request(5, "textDocument/hover", json::object{}))),
                test_handlers());
  const std::string parse_error =
      frame(R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"},"id":null})");
  const std::string invalid =
      frame(R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"},"id":null})");
  const std::string not_initialized = frame(
      R"({"jsonrpc":"2.0","error":{"code":-32002,"message":"Server not initialized"},"id":5})");
  // Each failure is answered with a null id, and reading goes on to the hover. A bad header counts
  // as a parse error, while the array counts as an invalid request.
  EXPECT_EQ(out, parse_error + invalid + parse_error + parse_error + not_initialized);
  const std::string log = captured_log().text();
  EXPECT_THAT(log, HasSubstr("ERROR strumwright_lsp::connection: failed to decode message: unable "
                             "to parse JSON body: syntax error\n"));
  EXPECT_THAT(log, HasSubstr("ERROR strumwright_lsp::connection: failed to decode message: unable "
                             "to parse content length: invalid digit found in string\n"));
  EXPECT_THAT(log,
              HasSubstr("ERROR strumwright_lsp::connection: failed to decode message: request "
                        "contains invalid UTF8: incomplete utf-8 byte sequence from index 0\n"));
}

TEST(Connection, ResponsesFromTheEditorAreLoggedAndDropped) {
  captured_log().clear();
  // Two responses with unknown ids and one with a null id. None is a reply to anything this
  // connection sent.
  const std::string out =
      serve_raw(frame(R"({"jsonrpc":"2.0","id":7,"result":1})") +
                frame(R"({"jsonrpc":"2.0","id":"x","error":{"code":1,"message":"m"}})") +
                frame(R"({"jsonrpc":"2.0","id":null,"result":1})"));
  // Responses are never answered.
  EXPECT_EQ(out, "");
  const std::string log = captured_log().text();
  EXPECT_THAT(
      log,
      HasSubstr(
          " WARN strumwright_lsp::connection: received response with unknown request ID: 7\n"));
  EXPECT_THAT(
      log,
      HasSubstr(
          " WARN strumwright_lsp::connection: received response with unknown request ID: \"x\"\n"));
  EXPECT_THAT(log, HasSubstr(" WARN strumwright_lsp::connection: received response with request ID "
                             "of `null`, ignoring\n"));
}

TEST(Connection, CancelAnswersAtOnceAndDropsTheResult) {
  captured_log().clear();
  Gate gate;
  Recorder recorder;
  testing::LiveConnection live(test_handlers(&gate, &recorder));
  live.send(initialize());
  ASSERT_TRUE(live.next());
  // A string id, so the cancellation log below shows it quoted.
  live.send(request("running", "test/block"));
  // Waits until the blocking handler has entered, so the hover that follows is certain to queue
  // behind it.
  ASSERT_TRUE(gate.wait_started(1));
  live.send(request(2, "textDocument/hover", json::object{}));  // waits behind the running one
  // Cancelling a queued request answers -32800 at once, and the request is taken off the queue
  // unrun.
  live.send(notification("$/cancelRequest", json::object{{"id", 2}}));
  EXPECT_EQ(json::serialize(*live.next()),
            R"({"jsonrpc":"2.0","error":{"code":-32800,"message":"Canceled"},"id":2})");
  // A running request is answered -32800 right away too, even though its handler is still held at
  // the gate.
  live.send(notification("$/cancelRequest", json::object{{"id", "running"}}));
  EXPECT_EQ(json::serialize(*live.next()),
            R"({"jsonrpc":"2.0","error":{"code":-32800,"message":"Canceled"},"id":"running"})");
  // The handler now returns "unblocked", but that result is dropped because the request was
  // already answered.
  gate.release();
  // Neither result arrives; the cancelled waiting request never ran.
  live.send(request(3, "textDocument/hover", json::object{{"n", 3}}));
  // The next message written is the answer to request 3, so neither dropped result was written in
  // between.
  EXPECT_EQ(json::serialize(*live.next()), R"({"jsonrpc":"2.0","result":null,"id":3})");
  // Only request 3 reached the hover handler; request 2 never ran.
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{R"(hover {"n":3})"}));
  // Cancelling what has been answered only writes a debug line.
  live.send(notification("$/cancelRequest", json::object{{"id", 3}}));
  live.join();
  // The late cancel of request 3 writes nothing.
  EXPECT_FALSE(live.next(50ms));
  const std::string log = captured_log().text();
  EXPECT_THAT(
      log,
      HasSubstr(" INFO strumwright_lsp::connection: successfully cancelled request with ID: 2\n"));
  EXPECT_THAT(log, HasSubstr(" INFO strumwright_lsp::connection: successfully cancelled request "
                             "with ID: \"running\"\n"));
  EXPECT_THAT(log, HasSubstr("DEBUG strumwright_lsp::connection: client asked to cancel request 3, "
                             "but no such pending request exists, ignoring\n"));
}

TEST(Connection, DuplicateInFlightIdIsRefused) {
  Gate gate;
  testing::LiveConnection live(test_handlers(&gate));
  live.send(initialize());
  ASSERT_TRUE(live.next());
  live.send(request(1, "test/block"));
  ASSERT_TRUE(gate.wait_started(1));
  // The same id as the still-running request is refused at once with -32600, while the first
  // request keeps running.
  live.send(request(1, "textDocument/hover", json::object{}));
  EXPECT_EQ(json::serialize(*live.next()),
            R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid request"},"id":1})");
  gate.release();
  // The refusal does not disturb the running request; its real result still arrives under id 1.
  EXPECT_EQ(json::serialize(*live.next()), R"({"jsonrpc":"2.0","result":"unblocked","id":1})");
  // Once answered, the id may be used again.
  live.send(request(1, "textDocument/hover", json::object{}));
  EXPECT_EQ(json::serialize(*live.next()), R"({"jsonrpc":"2.0","result":null,"id":1})");
}

TEST(Connection, ShutdownAndExitCancelPendingRequests) {
  // The same scenario is run once stopped by shutdown and once by exit.
  for (const char* stop : {"shutdown", "exit"}) {
    captured_log().clear();
    Gate gate;
    testing::LiveConnection live(test_handlers(&gate));
    live.send(initialize());
    ASSERT_TRUE(live.next());
    live.send(request(1, "test/block"));
    ASSERT_TRUE(gate.wait_started(1));
    // This hover is queued behind the blocked request.
    live.send(request(2, "textDocument/hover", json::object{}));
    if (std::string_view(stop) == "shutdown") {
      live.send(request(3, "shutdown"));
    } else {
      live.send(notification("exit"));
    }
    std::vector<std::string> answers;
    // Both pending requests get -32800, in no fixed order, so the answers are sorted before
    // comparing.
    for (int i = 0; i < 2; ++i) answers.push_back(json::serialize(*live.next()));
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers,
              (std::vector<std::string>{
                  R"({"jsonrpc":"2.0","error":{"code":-32800,"message":"Canceled"},"id":1})",
                  R"({"jsonrpc":"2.0","error":{"code":-32800,"message":"Canceled"},"id":2})",
              }))
        << stop;
    gate.release();
    if (std::string_view(stop) == "shutdown") {
      // The shutdown is answered only once the gate opens, because it waits behind the blocked
      // handler.
      EXPECT_EQ(json::serialize(*live.next()), R"({"jsonrpc":"2.0","result":null,"id":3})");
    }
    live.join();
    // The cancelled results of requests 1 and 2 are never written.
    EXPECT_FALSE(live.next(50ms)) << stop;
    if (std::string_view(stop) == "exit") {
      // The request that still waited when "exit" came is dropped unrun.
      EXPECT_THAT(captured_log().text(),
                  HasSubstr("ERROR strumwright_lsp::connection: language server has exited\n"));
    }
  }
}

// Verify shutdown and initialize, which skip the dispatch table, are stopped by an exit that
// overtakes them like any other request: answered -32800 once, and their results dropped.
TEST(Connection, ExitAnswersAQueuedShutdownOrARunningInitialize) {
  {
    Gate gate;
    testing::LiveConnection live(test_handlers(&gate));
    live.send(initialize());
    ASSERT_TRUE(live.next());
    live.send(request(1, "test/block"));
    ASSERT_TRUE(gate.wait_started(1));
    live.send(request(2, "shutdown"));  // stops request 1, then waits behind it
    live.send(notification("exit"));
    // exit cancels the running request and the queued shutdown alike. Only those two answers come.
    std::vector<std::string> answers;
    for (int i = 0; i < 2; ++i) answers.push_back(json::serialize(*live.next()));
    std::sort(answers.begin(), answers.end());
    EXPECT_EQ(answers,
              (std::vector<std::string>{
                  R"({"jsonrpc":"2.0","error":{"code":-32800,"message":"Canceled"},"id":1})",
                  R"({"jsonrpc":"2.0","error":{"code":-32800,"message":"Canceled"},"id":2})",
              }));
    // Releasing the handler writes nothing more; its result is dropped.
    gate.release();
    live.join();
    EXPECT_FALSE(live.next(50ms));
  }
  {
    Gate gate;
    // initialize itself blocks at the gate, so the exit arrives while initialization is still
    // running.
    testing::LiveConnection live([&gate](HandlerTable& table, Client) {
      table.requests["initialize"] = [&gate](RawParams) -> Reply {
        gate.pass();
        return json::value(json::object{{"capabilities", json::object{}}});
      };
    });
    live.send(initialize(1));
    ASSERT_TRUE(gate.wait_started(1));
    live.send(notification("exit"));
    // The running initialize is answered -32800, and its capabilities are never written.
    EXPECT_EQ(json::serialize(*live.next()),
              R"({"jsonrpc":"2.0","error":{"code":-32800,"message":"Canceled"},"id":1})");
    gate.release();
    live.join();
    EXPECT_FALSE(live.next(50ms));
    // The connection ends as Exited even though initialization never finished.
    EXPECT_EQ(live.connection().state(), ConnectionState::Exited);
  }
}

// Verify the reader stops taking messages while a hundred wait, so a flood cannot grow memory:
// a cancellation behind the full queue is not seen until the worker makes room.
TEST(Connection, ReadingPausesWhileTheQueueIsFull) {
  // One run leaves room in the queue for the cancellation and one overfills it. In the second, the
  // reader stops before it reaches the cancellation.
  for (const std::size_t waiting : {Connection::MAX_QUEUED - 1, Connection::MAX_QUEUED + 1}) {
    Gate gate;
    testing::LiveConnection live(test_handlers(&gate));
    live.send(initialize());
    ASSERT_TRUE(live.next());
    // Request 0 holds the worker, so every hover after it stays queued.
    live.send(request(0, "test/block"));
    ASSERT_TRUE(gate.wait_started(1));
    for (std::size_t i = 1; i <= waiting; ++i) {
      live.send(request(static_cast<std::int64_t>(i), "textDocument/hover", json::object{}));
    }
    live.send(notification("$/cancelRequest", json::object{{"id", 1}}));
    // 300 ms is the limit for the cancellation to be answered. With a full queue, nothing may come
    // in that time.
    const auto first = live.next(300ms);
    if (waiting < Connection::MAX_QUEUED) {
      ASSERT_TRUE(first);
      EXPECT_EQ(json::serialize(*first),
                R"({"jsonrpc":"2.0","error":{"code":-32800,"message":"Canceled"},"id":1})");
    } else {
      EXPECT_FALSE(first) << "the cancellation was read past a full queue";
    }
    // Opening the gate drains the queue. join() then closes the input and waits for everything
    // queued to finish.
    gate.release();
    live.join();
  }
}

TEST(Connection, HandlersStartInArrivalOrderAndEndOfInputFinishesThem) {
  Recorder recorder;
  std::vector<json::value> messages;
  for (int i = 1; i <= 20; ++i) {
    // Odd numbers are didOpen notifications and even numbers are hover requests, so both kinds
    // share one queue.
    messages.push_back(i % 2 == 0 ? request(i, "textDocument/hover", json::object{{"n", i}})
                                  : notification("textDocument/didOpen", json::object{{"n", i}}));
  }
  // The input ends right after the last message: everything queued still runs and is answered.
  const auto out =
      testing::serve_initialized(initialize(), messages, test_handlers(nullptr, &recorder));
  // All 20 handlers ran, in arrival order, even though the input closed right after the last
  // message.
  ASSERT_EQ(recorder.calls.size(), 20u);
  for (int i = 1; i <= 20; ++i) {
    EXPECT_EQ(recorder.calls[static_cast<std::size_t>(i - 1)],
              std::string(i % 2 == 0 ? "hover" : "didOpen") + " {\"n\":" + std::to_string(i) + "}");
  }
  // Only the 10 requests are answered; the notifications add nothing to the output.
  EXPECT_EQ(out.size(), 10u);
}

TEST(Connection, PublishDiagnosticsOnlyOnceInitialized) {
  captured_log().clear();
  // Empty input and run() is never called, so the connection is still uninitialized when the
  // client sends.
  std::istringstream in;
  std::ostringstream out;
  Connection connection(in, out);
  const json::value params = json::object{{"uri", "file:///a"}, {"diagnostics", json::array{}}};
  // publishDiagnostics is held back until initialize; window/logMessage is written at once.
  connection.client().send_notification("textDocument/publishDiagnostics", params);
  connection.client().send_notification("window/logMessage",
                                        json::object{{"type", 3}, {"message", "m"}});
  EXPECT_EQ(
      out.str(),
      frame(R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":3,"message":"m"}})"));
  EXPECT_THAT(
      captured_log().text(),
      HasSubstr(
          "TRACE strumwright_lsp::connection: server not initialized, supressing message: "
          R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///a","diagnostics":[]}})"
          "\n"));
}

TEST(Connection, NotificationsAfterExitAreRefused) {
  captured_log().clear();
  // run() reads only the exit notification and returns with the connection exited.
  std::istringstream in(frame(json::serialize(notification("exit"))));
  std::ostringstream out;
  Connection connection(in, out);
  connection.run();
  // A notification sent after exit is not written; only an error is logged.
  connection.client().send_notification("window/logMessage",
                                        json::object{{"type", 3}, {"message", "late"}});
  EXPECT_EQ(out.str(), "");
  EXPECT_THAT(captured_log().text(),
              HasSubstr("ERROR strumwright_lsp::connection: failed to send notification\n"));
}

TEST(Connection, TraceLogsEveryBodyInAndOut) {
  captured_log().clear();
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover"})";
  // An unknown header is warned about, but the body after it is still read and answered. Here the
  // answer is -32002, because no initialize came first.
  serve_raw("Content-Length: " + std::to_string(body.size()) + "\r\nX-Foo: 1\r\n\r\n" + body);
  const std::string log = captured_log().text();
  EXPECT_THAT(
      log,
      HasSubstr(" WARN strumwright_lsp::connection: encountered unsupported header: \"X-Foo\"\n"));
  // Each body read is traced with "<-" and each body written with "->".
  EXPECT_THAT(
      log,
      HasSubstr(
          R"(TRACE strumwright_lsp::connection: <- {"jsonrpc":"2.0","id":1,"method":"textDocument/hover"})"));
  EXPECT_THAT(
      log,
      HasSubstr(
          R"(TRACE strumwright_lsp::connection: -> {"jsonrpc":"2.0","error":{"code":-32002,"message":"Server not initialized"},"id":1})"));
}

TEST(Connection, FailedOutputEndsTheConnection) {
  captured_log().clear();
  std::vector<json::value> messages;
  for (int i = 0; i < 50; ++i) messages.push_back(request(i, "textDocument/hover", json::object{}));
  std::istringstream in(testing::frames(messages));
  std::ostringstream out;
  // With badbit set, every write to out fails.
  out.setstate(std::ios::badbit);
  std::atomic<int> interrupts{0};
  // The third argument is called when output fails. The count shows it is called once, not once
  // per request.
  Connection connection(in, out, [&] { ++interrupts; });
  connection.run();
  EXPECT_EQ(interrupts.load(), 1);
  const std::string log = captured_log().text();
  EXPECT_THAT(
      log,
      HasSubstr(
          "ERROR strumwright_lsp::connection: failed to encode message: output stream failed\n"));
  // The first failed write stops the connection: the other requests are never read.
  EXPECT_THAT(log, Not(HasSubstr("\"id\":1,")));
}

}  // namespace
}  // namespace lsp
