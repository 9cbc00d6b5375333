// The built server over real pipes, as an editor drives it: a whole session, the end of input,
// a broken output pipe, hostile input, and the log on standard error.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "lsp/tests/lsp_process.h"

namespace lsp {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using testing::frame;
using ::testing::HasSubstr;
using testing::LspProcess;
using ::testing::Not;
using testing::notification;
using testing::request;

using Env = std::map<std::string, std::optional<std::string>>;
const Env PLAIN_LOG = {{"NO_COLOR", "1"}, {"STRUMWRIGHT_LOG", std::nullopt}};

// What the server occupies before any message: the sanitizer runtime adds its own shadow memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr long PROCESS_BASE_RSS_KIB = 64 * 1024;
#else
constexpr long PROCESS_BASE_RSS_KIB = 16 * 1024;
#endif

json::value initialize_request(int id = 1) {
  return request(
      id, "initialize",
      json::object{{"processId", nullptr},
                   {"capabilities",
                    json::object{{"general", json::object{{"positionEncodings",
                                                           json::array{"utf-16", "utf-8"}}}}}}});
}

void initialize(LspProcess& server) {
  ASSERT_TRUE(server.send(initialize_request(0)));
  ASSERT_TRUE(server.read_response(0));
  ASSERT_TRUE(server.send(notification("initialized", json::object{})));
}

TEST(Process, EditorSessionRoundTrips) {
  LspProcess server({"--stdio"}, PLAIN_LOG);
  ASSERT_TRUE(server.send(initialize_request()));
  EXPECT_EQ(
      server.read_body(),
      R"({"jsonrpc":"2.0","result":{"capabilities":{"positionEncoding":"utf-8","textDocumentSync":1,)"
      R"("completionProvider":{"triggerCharacters":["{","["]},"hoverProvider":true,)"
      R"("documentFormattingProvider":true}},"id":1})");
  ASSERT_TRUE(server.send(notification("initialized", json::object{})));
  EXPECT_EQ(
      server.read_body(),
      R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":3,"message":"strumwright-lsp initialized"}})");
  const json::value document = json::object{{"uri", "file:///tmp/song.cho"}};
  ASSERT_TRUE(server.send(notification(
      "textDocument/didOpen",
      json::object{{"textDocument", json::object{{"uri", "file:///tmp/song.cho"},
                                                 {"languageId", "chordpro"},
                                                 {"version", 1},
                                                 {"text", "{title: Song}\n[Am]Hello\n"}}}})));
  EXPECT_EQ(
      server.read_body(),
      R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///tmp/song.cho","diagnostics":[]}})");
  const json::value position = json::object{{"line", 1}, {"character", 2}};
  ASSERT_TRUE(server.send(request(
      2, "textDocument/hover", json::object{{"textDocument", document}, {"position", position}})));
  EXPECT_EQ(
      server.read_body(),
      R"({"jsonrpc":"2.0","result":{"contents":{"kind":"markdown","value":"**Am** (guitar)\n\n```\nAm\nx o 2 2 1 o\n```"},)"
      R"("range":{"start":{"line":1,"character":1},"end":{"line":1,"character":3}}},"id":2})");
  const json::value after_bracket = json::object{{"line", 1}, {"character", 1}};
  ASSERT_TRUE(
      server.send(request(3, "textDocument/completion",
                          json::object{{"textDocument", document}, {"position", after_bracket}})));
  const std::optional<json::value> completion = json::parse(server.read_body().value_or("null"));
  ASSERT_TRUE(completion && completion->at("result").is_array());
  EXPECT_EQ(completion->at("result").as_array().size(), 340u);
  EXPECT_EQ(completion->at("result").as_array().front(), json::parse(R"({"label":"A","kind":12})"));
  ASSERT_TRUE(server.send(
      request(4, "textDocument/formatting",
              json::object{{"textDocument", document},
                           {"options", json::object{{"tabSize", 4}, {"insertSpaces", true}}}})));
  EXPECT_EQ(server.read_body(), R"({"jsonrpc":"2.0","result":[],"id":4})");
  ASSERT_TRUE(server.send(request(5, "shutdown")));
  EXPECT_EQ(server.read_body(), R"({"jsonrpc":"2.0","result":null,"id":5})");
  ASSERT_TRUE(server.send(notification("exit")));
  EXPECT_EQ(server.wait_exit(5s), 0);  // stdin is still open: exit alone ends the process
  const std::string log = server.stderr_text(true);
  EXPECT_THAT(
      log,
      HasSubstr(" INFO strumwright_lsp::connection: shutdown request received, shutting down\n"));
  EXPECT_THAT(
      log, HasSubstr(" INFO strumwright_lsp::connection: exit notification received, stopping\n"));
  // Nothing follows the answer to shutdown.
  EXPECT_THAT(server.stdout_text(true), ::testing::EndsWith(R"(,"id":5})"));
  EXPECT_FALSE(server.read_body(1s));
}

TEST(Process, ExitWithoutShutdownEndsWithStatusZero) {
  LspProcess server({}, PLAIN_LOG);
  initialize(server);
  ASSERT_TRUE(server.send(notification("exit")));
  EXPECT_EQ(server.wait_exit(5s), 0);
}

TEST(Process, EndOfInputAnswersWhatIsPendingAndExitsZero) {
  LspProcess server({}, PLAIN_LOG);
  initialize(server);
  std::string burst;
  for (int id = 1; id <= 50; ++id) {
    burst += frame(json::serialize(
        request(id, id % 2 ? "textDocument/hover" : "custom/thing",
                json::object{{"textDocument", json::object{{"uri", "file:///x"}}},
                             {"position", json::object{{"line", 0}, {"character", 0}}}})));
  }
  ASSERT_TRUE(server.send_raw(burst));
  server.close_stdin();
  EXPECT_EQ(server.wait_exit(), 0);
  std::set<std::int64_t> answered;
  while (auto message = server.read_message(100ms)) {
    if (message->as_object().contains("id")) answered.insert(message->at("id").as_int64());
  }
  EXPECT_EQ(answered.size(), 50u);
}

// Verify a server whose editor stopped reading ends cleanly instead of dying of SIGPIPE or
// spinning on failed writes.
TEST(Process, BrokenOutputPipeEndsTheProcessCleanly) {
  LspProcess server({}, PLAIN_LOG);
  initialize(server);
  // The log message that answers "initialized" is read first: written after the close, it
  // would be the message that fails, and the server could be gone before the request is sent.
  const auto logged = server.read_message();
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->at("method"), "window/logMessage");
  server.close_stdout();
  ASSERT_TRUE(server.send(request(1, "custom/thing")));  // its answer cannot be written
  EXPECT_EQ(server.wait_exit(5s), 0);
  EXPECT_THAT(server.stderr_text(true),
              HasSubstr("ERROR strumwright_lsp::connection: failed to encode message: "));
}

// Each hostile input is answered or skipped, and a well-formed request after it still works.
TEST(Process, SurvivesHostileInput) {
  const std::string deep =
      R"({"jsonrpc":"2.0","id":1,"method":"x","params":)" + std::string(1000000, '[') + "}";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Content-Length: -5\r\n\r\n{}",
       "unable to parse content length: invalid digit found in string"},
      {"Content-Length: twelve\r\n\r\n{}",
       "unable to parse content length: invalid digit found in string"},
      {"Content-Length: 999999999999999999999\r\n\r\n{}",
       "unable to parse content length: number too large"},
      {frame("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"x\",\"params\":\"\xc3\x28\"}"),
       "request contains invalid UTF8: "},
      {frame(deep), "unable to parse JSON body: too deep"},
      {frame("{\"jsonrpc\":\"2.0\",\"id\":1.5,\"method\":\"x\"}"),
       "failed to decode message: unable to parse JSON body"},
      {frame("{\"jsonrpc\":\"2.0\",\"id\":[1],\"method\":\"x\"}"),
       "failed to decode message: unable to parse JSON body"},
      {frame("{\"jsonrpc\":\"2.0\",\"id\":{},\"method\":\"x\"}"),
       "failed to decode message: unable to parse JSON body"},
      {frame("{\"jsonrpc\":\"2.0\",\"id\":true,\"method\":\"x\"}"),
       "failed to decode message: unable to parse JSON body"},
      {frame("{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"x\"}"),
       "failed to decode message: unable to parse JSON body"},
      {"X-Junk\r\n\r\n", "failed to parse headers: invalid header name"},
  };
  for (const auto& [input, logged] : cases) {
    LspProcess server({}, PLAIN_LOG);
    initialize(server);
    ASSERT_TRUE(server.send_raw(input));
    const auto refused = server.read_response(nullptr);
    ASSERT_TRUE(refused) << logged;
    EXPECT_TRUE(refused->at("error").at("code") == -32700 ||
                refused->at("error").at("code") == -32600);
    ASSERT_TRUE(server.send(request("after", "custom/thing")));
    const auto answer = server.read_response("after");
    ASSERT_TRUE(answer) << logged;
    EXPECT_EQ(answer->at("error").at("data"), "custom/thing");
    server.close_stdin();
    EXPECT_EQ(server.wait_exit(), 0) << logged;
    EXPECT_THAT(server.stderr_text(true), HasSubstr(logged));
  }
}

// Verify a Content-Length far beyond the data allocates only what arrived, and a body cut off by
// the end of input is reported.
TEST(Process, HugeContentLengthWithLittleDataStaysSmall) {
  LspProcess server({}, PLAIN_LOG);
  ASSERT_TRUE(server.send_raw("Content-Length: 268000000\r\n\r\n{\"jsonrpc\":\"2.0\""));
  server.close_stdin();
  EXPECT_EQ(server.wait_exit(), 0);
  EXPECT_LT(server.max_rss_kib(), PROCESS_BASE_RSS_KIB + 16 * 1024);
  EXPECT_THAT(server.stderr_text(true), HasSubstr("failed to decode message: unexpected end of "
                                                  "input: received 16 of 268000000 body bytes"));
  EXPECT_EQ(server.read_body(1s),
            R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error"},"id":null})");
}

std::string repeated(std::string_view unit, std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += unit;
  return text;
}

constexpr std::size_t MiB = 1024 * 1024;

// Opens `text`, waits for its diagnostics and checks the server's peak memory against the text.
void expect_published_within(const std::string& text, long max_times_text) {
  LspProcess server({}, PLAIN_LOG);
  initialize(server);
  ASSERT_TRUE(server.send(notification(
      "textDocument/didOpen", json::object{{"textDocument", json::object{{"uri", "file:///big.cho"},
                                                                         {"languageId", "chordpro"},
                                                                         {"version", 1},
                                                                         {"text", text}}}})));
  constexpr std::string_view PUBLISHED =
      R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics")";
  std::optional<std::string> published;
  do {
    published = server.read_body(60s);
  } while (published && !published->starts_with(PUBLISHED));  // past the log message
  ASSERT_TRUE(published);
  EXPECT_TRUE(published->ends_with("]}}"));
  ASSERT_TRUE(server.send(request(1, "shutdown")));
  ASSERT_TRUE(server.read_response(1));
  // Measured while the server still runs: its own peak since exec, without the forked copy of
  // this test process that the kernel's figure at exit would include.
  const long peak_kib = server.peak_rss_since_exec_kib();
  ASSERT_TRUE(server.send(notification("exit")));
  EXPECT_EQ(server.wait_exit(), 0);
  const auto text_kib = static_cast<long>(text.size() / 1024);
  EXPECT_GT(peak_kib, text_kib);  // the text itself was held
  EXPECT_LT(peak_kib, max_times_text * text_kib);
}

// Verify copies of a 10 MiB text do not pile up, whatever its lines look like.
TEST(Process, TenMebibyteDocumentsOpenWithinBoundedMemory) {
  expect_published_within(repeated("[Am]Hello [C]world, caf\xc3\xa9 \"quoted\"\n", 10 * MiB), 12);
}

// Its message is twice the text (each line feed goes over the wire as "\n"), and every copy of it
// made on the way in counts double.
TEST(Process, DocumentOfOnlyLineFeedsOpensWithinBoundedMemory) {
  expect_published_within(std::string(10 * MiB, '\n'), 18);
}

TEST(Process, DocumentOfOneLongLineOpensWithinBoundedMemory) {
  expect_published_within(repeated("[C]la ", 10 * MiB), 12);
}

// Verify an error on every other line, a notification twenty times the document, is neither held
// whole nor kept as one string per error.
TEST(Process, ErrorFloodIsPublishedWithinBoundedMemory) {
  expect_published_within(repeated("{}\n{ns}\n", 4 * MiB), 30);
}

std::string run_logged(const Env& env) {
  LspProcess server({}, env);
  initialize(server);
  server.send(notification("$/cancelRequest", json::object{{"id", 42}}));
  server.send(notification("exit"));
  server.wait_exit();
  return server.stderr_text(true);
}

TEST(Process, LogFilterAndColour) {
  const std::string plain = run_logged({{"NO_COLOR", "1"}, {"STRUMWRIGHT_LOG", "debug"}});
  const std::regex line(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z DEBUG strumwright_lsp::connection: client asked to cancel request 42, but no such pending request exists, ignoring\n)");
  EXPECT_TRUE(std::regex_search(plain, line)) << plain;
  EXPECT_THAT(plain, Not(HasSubstr("\x1b[")));

  // Unset or unparsable: info.
  for (const std::optional<std::string>& filter :
       {std::optional<std::string>(), std::optional<std::string>("debug,bogus")}) {
    const std::string info = run_logged({{"NO_COLOR", "1"}, {"STRUMWRIGHT_LOG", filter}});
    EXPECT_THAT(
        info,
        HasSubstr(" INFO strumwright_lsp::connection: exit notification received, stopping\n"));
    EXPECT_THAT(info, Not(HasSubstr("DEBUG")));
  }

  // Colour is on even though standard error is a pipe, unless NO_COLOR is set and not empty.
  for (const std::optional<std::string>& no_color :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    const std::string colored = run_logged({{"NO_COLOR", no_color}, {"STRUMWRIGHT_LOG", "info"}});
    EXPECT_THAT(
        colored,
        HasSubstr(
            "\x1b[2mstrumwright_lsp::connection:\x1b[0m exit notification received, stopping\n"));
  }
}

}  // namespace
}  // namespace lsp
