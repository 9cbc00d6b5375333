// Raw bytes as the editor side could send them: framing, JSON-RPC decoding and every parameter
// reader, then the same bytes through a whole connection with the real server state, which must
// answer each request at most once, and each one read before an exit exactly once.

#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include <spdlog/sinks/null_sink.h>
#include <boost/json.hpp>

#include "fuzz/check.h"
#include "lsp/src/connection.h"
#include "lsp/src/log.h"
#include "lsp/src/protocol.h"
#include "lsp/src/server.h"
#include "lsp/src/transport.h"
#include "lsp/src/uri.h"

namespace {

using fuzz::check;

template <typename Params>
void read_as(const boost::json::value& json) {
  Params params{};
  std::string error;
  check(lsp::from_json(json, params, error) || !error.empty());  // a refusal always says why
}

// Per request id as JSON: how many requests carried it, and how many of them must be answered
// (read before any exit, and not an optional "$/" request, which may get no answer).
struct Expected {
  int sent = 0;
  int answered = 0;
};
using ExpectedAnswers = std::map<std::string, Expected>;

void expect(ExpectedAnswers& expected, bool& exited, const lsp::Message& message) {
  if (exited) return;  // nothing after an exit is read
  if (message.method == "exit") {
    exited = true;
    return;
  }
  if (message.kind != lsp::Message::Kind::Request) return;
  Expected& entry = expected[boost::json::serialize(message.id)];
  ++entry.sent;
  if (message.method.rfind("$/", 0) != 0) ++entry.answered;
}

void decode_all(std::string_view bytes, ExpectedAnswers& expected) {
  bool exited = false;
  std::istringstream in{std::string(bytes)};
  lsp::MessageReader reader(in);
  for (int guard = 0; guard < 10000; ++guard) {
    lsp::Frame frame = reader.read();
    if (frame.kind == lsp::Frame::Kind::End) return;
    if (frame.kind == lsp::Frame::Kind::Error) {
      check(!frame.error.empty());
      continue;
    }
    auto decoded = lsp::decode_message(frame.body.view());
    auto* message = std::get_if<lsp::Message>(&decoded);
    if (message != nullptr) expect(expected, exited, *message);
    if (message == nullptr || !message->params) continue;
    const boost::json::value& params = *message->params;
    read_as<lsp::InitializeParams>(params);
    read_as<lsp::DidOpenTextDocumentParams>(params);
    read_as<lsp::DidChangeTextDocumentParams>(params);
    read_as<lsp::DidCloseTextDocumentParams>(params);
    read_as<lsp::TextDocumentPositionParams>(params);
    read_as<lsp::DocumentFormattingParams>(params);
    read_as<lsp::CancelParams>(params);
    if (const auto* object = params.if_object()) {
      for (const auto& member : *object) {
        if (const auto* text = member.value().if_string()) (void)lsp::Uri::parse(*text);
      }
    }
  }
  check(false);  // every read consumes input, so the reader must reach the end
}

// Counts the answers per id in the connection's output and holds them against what was sent.
void check_answers(std::string_view output, ExpectedAnswers& expected) {
  std::map<std::string, int> answers;
  constexpr std::string_view HEADER = "Content-Length: ";
  while (!output.empty()) {
    check(output.substr(0, HEADER.size()) == HEADER);  // every message framed
    const std::size_t end = output.find("\r\n\r\n");
    const std::size_t length =
        std::stoul(std::string(output.substr(HEADER.size(), end - HEADER.size())));
    const boost::json::value message = boost::json::parse(output.substr(end + 4, length));
    output.remove_prefix(end + 4 + length);
    const auto* id = message.as_object().if_contains("id");
    if (id != nullptr && !id->is_null()) ++answers[boost::json::serialize(*id)];
  }
  for (const auto& [id, count] : answers) {
    check(count <= expected[id].sent);  // an answer twice, or to no request
  }
  for (const auto& [id, entry] : expected) {
    check(answers[id] >= entry.answered);  // a request left unanswered
  }
}

void serve(std::string_view bytes, ExpectedAnswers expected) {
  // Initialized first, so the fuzzed messages reach the handlers.
  const std::string initialize =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":{"general":{"positionEncodings":["utf-8"]}}}})";
  std::string input =
      "Content-Length: " + std::to_string(initialize.size()) + "\r\n\r\n" + initialize;
  input.append(bytes);
  std::istringstream in(input);
  std::ostringstream out;
  lsp::Connection connection(in, out);
  lsp::Backend backend(connection.client());
  backend.bind(connection.handlers());
  connection.run();
  ++expected["0"].sent;  // the initialize above
  ++expected["0"].answered;
  check_answers(out.str(), expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Log everything into nowhere, so the formatting of every log line runs too.
  (void)lsp::log::install_with_sink(std::make_shared<spdlog::sinks::null_sink_mt>(),
                                    spdlog::level::trace);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ExpectedAnswers expected;
  decode_all(bytes, expected);
  serve(bytes, std::move(expected));
  return 0;
}
