// Raw bytes as the editor side could send them: framing, JSON-RPC decoding and every parameter
// reader, then the same bytes through a whole connection with the real server state.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include <boost/json.hpp>
#include <spdlog/sinks/null_sink.h>

#include "lsp/src/connection.h"
#include "lsp/src/log.h"
#include "lsp/src/protocol.h"
#include "lsp/src/server.h"
#include "lsp/src/transport.h"
#include "lsp/src/uri.h"

namespace {

template <typename Params>
void read_as(const boost::json::value& json) {
  Params params{};
  std::string error;
  if (!lsp::from_json(json, params, error) && error.empty()) __builtin_trap();  // a refusal always says why
}

void decode_all(std::string_view bytes) {
  std::istringstream in{std::string(bytes)};
  lsp::MessageReader reader(in);
  for (int guard = 0; guard < 10000; ++guard) {
    lsp::Frame frame = reader.read();
    if (frame.kind == lsp::Frame::Kind::End) return;
    if (frame.kind == lsp::Frame::Kind::Error) {
      if (frame.error.empty()) __builtin_trap();
      continue;
    }
    auto decoded = lsp::decode_message(frame.body.view());
    auto* message = std::get_if<lsp::Message>(&decoded);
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
  __builtin_trap();  // every read consumes input, so the reader must reach the end
}

void serve(std::string_view bytes) {
  // Initialized first, so the fuzzed messages reach the handlers.
  const std::string initialize =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":{"general":{"positionEncodings":["utf-8"]}}}})";
  std::string input = "Content-Length: " + std::to_string(initialize.size()) + "\r\n\r\n" + initialize;
  input.append(bytes);
  std::istringstream in(input);
  std::ostringstream out;
  lsp::Connection connection(in, out);
  lsp::Backend backend(connection.client());
  backend.bind(connection.handlers());
  connection.run();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Log everything into nowhere, so the formatting of every log line runs too.
  (void)lsp::log::install_with_sink(std::make_shared<spdlog::sinks::null_sink_mt>(), spdlog::level::trace);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  decode_all(bytes);
  serve(bytes);
  return 0;
}
