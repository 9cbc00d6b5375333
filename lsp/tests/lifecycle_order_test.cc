// The built server at the ends of a run, where the order of the last messages decides what is still
// answered: every request gets exactly one response whatever follows it, and the process exits with
// status 0. The faults these guard depend on timing (an exit that overtakes a queued shutdown or
// initialize and leaves it without any answer, or answers it twice), so each order runs many times.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "lsp/tests/lsp_process.h"

namespace lsp {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using testing::frame;
using testing::LspProcess;
using testing::notification;
using testing::request;

using Env = std::map<std::string, std::optional<std::string>>;
const Env QUIET_LOG = {{"NO_COLOR", "1"}, {"STRUMWRIGHT_LOG", "error"}};

// Rounds per order: enough to meet both outcomes of each race, few enough to stay within seconds
// under the sanitizers.
constexpr int ROUNDS = 8;
// Random sessions per run; each run draws new ones.
constexpr int RANDOM_ROUNDS = 10;

const std::string URI = "file:///song.cho";

std::string framed(const json::value& message) { return frame(json::serialize(message)); }

json::value initialize_request(json::value id) {
  return request(std::move(id), "initialize", json::object{{"capabilities", json::object{}}});
}

// A document whose parse keeps the worker busy for a while, so that later messages queue up.
json::value open_busy_document() {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "[Am]la la {title\n";
  return notification("textDocument/didOpen",
                      json::object{{"textDocument", json::object{{"uri", URI},
                                                                 {"languageId", "chordpro"},
                                                                 {"version", 1},
                                                                 {"text", text}}}});
}

json::value hover_request(json::value id) {
  return request(std::move(id), "textDocument/hover",
                 json::object{{"textDocument", json::object{{"uri", URI}}},
                              {"position", json::object{{"line", 0}, {"character", 1}}}});
}

json::value cancel(json::value id) {
  return notification("$/cancelRequest", json::object{{"id", std::move(id)}});
}

// Starts a server and initializes it, waiting for the answer as an editor does.
void initialize(LspProcess& server) {
  ASSERT_TRUE(server.send(initialize_request(0)));
  ASSERT_TRUE(server.read_response(0));
  ASSERT_TRUE(server.send(notification("initialized", json::object{})));
}

// Everything a run ended with: the exit status and the responses, keyed by their id as JSON.
struct Ending {
  std::optional<int> status;
  std::map<std::string, std::vector<json::value>> responses;
};

// Ends the input (a no-op after exit), waits for the process and collects its responses.
Ending finish(LspProcess& server) {
  server.close_stdin();
  Ending ending;
  ending.status = server.wait_exit();
  server.stdout_text(true);
  while (const auto body = server.read_body(0ms)) {
    const json::value message = json::parse(*body);
    const json::object& object = message.as_object();
    if (object.contains("method")) continue;  // the server's own notifications
    ending.responses[json::serialize(object.at("id"))].push_back(message);
  }
  return ending;
}

// The responses to `id`: exactly one is expected.
const std::vector<json::value>& responses_to(const Ending& ending, const json::value& id) {
  static const std::vector<json::value> none;
  const auto found = ending.responses.find(json::serialize(id));
  return found == ending.responses.end() ? none : found->second;
}

bool is_null_result(const json::value& response) {
  const auto* result = response.as_object().if_contains("result");
  return result != nullptr && result->is_null();
}

bool is_cancelled(const json::value& response) {
  const auto* error = response.as_object().if_contains("error");
  return error != nullptr && json::serialize(*error) == R"({"code":-32800,"message":"Canceled"})";
}

TEST(LifecycleOrder, ShutdownOvertakenByExitIsAnsweredOnce) {
  int cancelled = 0;
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    LspProcess server({}, QUIET_LOG);
    initialize(server);
    // Every other round the worker is busy with a document, so exit is read before shutdown runs.
    const bool busy = round % 2 == 0;
    ASSERT_TRUE(server.send_raw((busy ? framed(open_busy_document()) : "") +
                                framed(request(2, "shutdown")) + framed(notification("exit"))));
    const Ending ending = finish(server);
    EXPECT_EQ(ending.status, 0);
    const auto& answers = responses_to(ending, 2);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(is_null_result(answers[0]) || is_cancelled(answers[0]))
        << json::serialize(answers[0]);
    cancelled += is_cancelled(answers[0]) ? 1 : 0;
  }
  EXPECT_GT(cancelled, 0) << "exit never overtook shutdown: the test does not reach the race";
}

TEST(LifecycleOrder, InitializeOvertakenByExitIsAnsweredOnce) {
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    LspProcess server({}, QUIET_LOG);
    ASSERT_TRUE(server.send_raw(framed(initialize_request(1)) + framed(notification("exit"))));
    const Ending ending = finish(server);
    EXPECT_EQ(ending.status, 0);
    const auto& answers = responses_to(ending, 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].as_object().contains("result") || is_cancelled(answers[0]))
        << json::serialize(answers[0]);
  }
}

// Shutdown followed by the end of input, with or without a cancellation of the shutdown's own id
// in between: after shutdown the cancellation is dropped, so shutdown runs and answers null.
TEST(LifecycleOrder, ShutdownBeforeTheEndOfInputAnswersNullOnce) {
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    LspProcess server({}, QUIET_LOG);
    initialize(server);
    const bool cancelling = round % 2 == 1;
    ASSERT_TRUE(server.send_raw(framed(open_busy_document()) + framed(request("stop", "shutdown")) +
                                (cancelling ? framed(cancel("stop")) : "")));
    const Ending ending = finish(server);
    EXPECT_EQ(ending.status, 0);
    const auto& answers = responses_to(ending, "stop");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(json::serialize(answers[0]), R"({"jsonrpc":"2.0","result":null,"id":"stop"})");
  }
}

TEST(LifecycleOrder, CancelOfTheShutdownThenExitAnswersOnce) {
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    LspProcess server({}, QUIET_LOG);
    initialize(server);
    ASSERT_TRUE(server.send_raw(framed(open_busy_document()) + framed(request(7, "shutdown")) +
                                framed(cancel(7)) + framed(notification("exit"))));
    const Ending ending = finish(server);
    EXPECT_EQ(ending.status, 0);
    const auto& answers = responses_to(ending, 7);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(is_null_result(answers[0]) || is_cancelled(answers[0]))
        << json::serialize(answers[0]);
  }
}

// More requests than the queue holds wait behind a busy worker, so reading pauses before the
// shutdown; shutdown stops them all, and exit may overtake the shutdown itself.
TEST(LifecycleOrder, ShutdownWhileTheQueueIsFullAnswersEveryRequestOnce) {
  constexpr int WAITING = 150;
  for (int round = 0; round < ROUNDS / 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    LspProcess server({}, QUIET_LOG);
    initialize(server);
    std::string burst = framed(open_busy_document());
    for (int id = 1; id <= WAITING; ++id) burst += framed(hover_request(id));
    burst += framed(request("stop", "shutdown"));
    const bool exiting = round % 2 == 0;
    if (exiting) burst += framed(notification("exit"));
    ASSERT_TRUE(server.send_raw(burst));
    const Ending ending = finish(server);
    EXPECT_EQ(ending.status, 0);
    for (int id = 1; id <= WAITING; ++id)
      EXPECT_EQ(responses_to(ending, id).size(), 1u) << "id " << id;
    const auto& answers = responses_to(ending, "stop");
    ASSERT_EQ(answers.size(), 1u);
    if (exiting) {
      EXPECT_TRUE(is_null_result(answers[0]) || is_cancelled(answers[0]))
          << json::serialize(answers[0]);
    } else {
      EXPECT_TRUE(is_null_result(answers[0])) << json::serialize(answers[0]);
    }
  }
}

// One random session: requests, cancellations and document changes written in bursts without
// waiting for answers, and at a random place a shutdown, an exit, both, or neither.
struct Session {
  std::string bytes;
  std::vector<json::value> answered;    // request ids sent before any exit
  std::vector<json::value> unanswered;  // request ids sent after an exit
  bool exits = false;
};

Session random_session(std::mt19937& random) {
  const auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(random) < percent;
  };
  const auto pick = [&](std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
  };
  Session session;
  bool exited = false;
  int next_id = 1;
  std::vector<json::value> sent;
  const auto add_request = [&](const json::value& message) {
    session.bytes += framed(message);
    const json::value& id = message.at("id");
    sent.push_back(id);
    (exited ? session.unanswered : session.answered).push_back(id);
  };
  const auto new_id = [&]() -> json::value {
    const int n = next_id++;
    return chance(30) ? json::value("r" + std::to_string(n)) : json::value(n);
  };
  const auto document = [&](int version) {
    std::string text;
    const int lines = std::uniform_int_distribution<int>(0, 400)(random);
    for (int i = 0; i < lines; ++i) text += chance(50) ? "[C]la [G]la\n" : "{title: x\n";
    return json::object{
        {"uri", URI}, {"languageId", "chordpro"}, {"version", version}, {"text", text}};
  };

  if (chance(90)) add_request(initialize_request(new_id()));
  if (chance(90)) session.bytes += framed(notification("initialized", json::object{}));
  const int count = std::uniform_int_distribution<int>(5, 80)(random);
  const int stop_at = std::uniform_int_distribution<int>(0, count)(random);
  const int ending =
      std::uniform_int_distribution<int>(0, 3)(random);  // 0 neither, 1 shutdown, 2 exit, 3 both
  for (int i = 0; i <= count; ++i) {
    if (i == stop_at) {
      if (ending == 1 || ending == 3) add_request(request(new_id(), "shutdown"));
      if (ending == 2 || ending == 3) {
        session.bytes += framed(notification("exit"));
        exited = session.exits = true;
      }
    }
    if (i == count) break;
    switch (pick(7)) {
      case 0:
      case 1: add_request(hover_request(new_id())); break;
      case 2:
        add_request(request(
            new_id(), "textDocument/formatting",
            json::object{{"textDocument", json::object{{"uri", URI}}},
                         {"options", json::object{{"tabSize", 2}, {"insertSpaces", true}}}}));
        break;
      case 3:
        add_request(request(new_id(), chance(50) ? "custom/thing" : "textDocument/definition"));
        break;
      case 4:
        // An earlier request, answered or not, or one that never existed.
        session.bytes +=
            framed(cancel(sent.empty() || chance(10) ? json::value(-1) : sent[pick(sent.size())]));
        break;
      case 5:
        session.bytes += framed(
            notification("textDocument/didOpen", json::object{{"textDocument", document(1)}}));
        break;
      case 6:
        session.bytes += framed(notification(
            "textDocument/didChange",
            json::object{
                {"textDocument", json::object{{"uri", URI}, {"version", i}}},
                {"contentChanges", json::array{json::object{{"text", document(i).at("text")}}}}}));
        break;
    }
  }
  return session;
}

TEST(LifecycleOrder, RandomBurstsAnswerEveryRequestExactlyOnce) {
  const char* fixed = std::getenv("STRUMWRIGHT_TEST_SEED");
  const std::uint64_t base =
      fixed != nullptr ? std::strtoull(fixed, nullptr, 10) : std::random_device()();
  for (int round = 0; round < RANDOM_ROUNDS; ++round) {
    const std::uint64_t seed = base + static_cast<std::uint64_t>(round);
    SCOPED_TRACE("seed " + std::to_string(seed) +
                 " (rerun with STRUMWRIGHT_TEST_SEED=" + std::to_string(seed) + ")");
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const Session session = random_session(random);
    LspProcess server({}, QUIET_LOG);
    // The session goes out in a few bursts of random size, none waiting for an answer.
    std::size_t written = 0;
    while (written < session.bytes.size()) {
      const std::size_t size = std::uniform_int_distribution<std::size_t>(1, 64 * 1024)(random);
      if (!server.send_raw(std::string_view(session.bytes).substr(written, size))) {
        ASSERT_TRUE(session.exits) << "the server stopped reading";  // after exit it may be gone
        break;
      }
      written += size;
    }
    const Ending ending = finish(server);
    EXPECT_EQ(ending.status, 0);
    for (const json::value& id : session.answered) {
      EXPECT_EQ(responses_to(ending, id).size(), 1u) << "request " << json::serialize(id);
    }
    for (const json::value& id : session.unanswered) {
      EXPECT_EQ(responses_to(ending, id).size(), 0u)
          << "request " << json::serialize(id) << " after exit";
    }
  }
}

}  // namespace
}  // namespace lsp
