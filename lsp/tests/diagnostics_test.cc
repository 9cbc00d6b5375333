// Diagnostics as the editor receives them from the built server: ranges in both position
// encodings, line numbers that continue across songs, the size limit and lone carriage returns.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "lsp/tests/lsp_process.h"

namespace lsp {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using testing::LspProcess;
using testing::notification;
using testing::request;

/// Starts a server that negotiated `encoding` ("utf-8" or "utf-16").
void start(LspProcess& server, std::string_view encoding) {
  ASSERT_TRUE(server.send(request(
      1, "initialize",
      json::object{{"capabilities",
                    json::object{{"general",
                                  json::object{{"positionEncodings", json::array{encoding}}}}}}})));
  const auto answer = server.read_response(1);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->at("result").at("capabilities").at("positionEncoding"), json::value(encoding));
  ASSERT_TRUE(server.send(notification("initialized", json::object{})));
}

/// Opens `text` and returns the diagnostics array published for it.
json::value diagnostics_of(LspProcess& server, std::string_view text) {
  server.send(notification("textDocument/didOpen",
                           json::object{{"textDocument", json::object{{"uri", "file:///d.cho"},
                                                                      {"languageId", "chordpro"},
                                                                      {"version", 1},
                                                                      {"text", text}}}}));
  while (auto message = server.read_message(30s)) {
    const auto* method = message->as_object().if_contains("method");
    if (method != nullptr && *method == "textDocument/publishDiagnostics") {
      EXPECT_EQ(message->at("params").at("uri"), "file:///d.cho");
      EXPECT_EQ(message->at("params").as_object().if_contains("version"), nullptr);
      return message->at("params").at("diagnostics");
    }
  }
  ADD_FAILURE() << "no diagnostics for " << text.substr(0, 40);
  return nullptr;
}

json::value diagnostic(int start_line, int start_char, int end_line, int end_char,
                       std::string_view message) {
  return json::object{
      {"range",
       json::object{{"start", json::object{{"line", start_line}, {"character", start_char}}},
                    {"end", json::object{{"line", end_line}, {"character", end_char}}}}},
      {"severity", 1},
      {"source", "strumwright"},
      {"message", message}};
}

constexpr std::string_view UNCLOSED_DIRECTIVE = "unclosed directive: expected `}`";
constexpr std::string_view UNCLOSED_CHORD = "unclosed chord: expected `]`";

TEST(Diagnostics, RangesFollowTheNegotiatedEncoding) {
  struct Case {
    std::string_view text;
    json::value utf16;
    json::value utf8;
  };
  const Case cases[] = {
      {"{title", json::array{diagnostic(0, 0, 0, 1, UNCLOSED_DIRECTIVE)},
       json::array{diagnostic(0, 0, 0, 1, UNCLOSED_DIRECTIVE)}},
      // Two-byte characters before the error count one UTF-16 unit but two UTF-8 bytes.
      {"\xC3\xA9\xC3\xA9[C", json::array{diagnostic(0, 2, 0, 3, UNCLOSED_CHORD)},
       json::array{diagnostic(0, 4, 0, 5, UNCLOSED_CHORD)}},
      // A character outside the Basic Multilingual Plane counts two units, or four bytes.
      {"ok\n\xF0\x9F\x98\x80[C", json::array{diagnostic(1, 2, 1, 3, UNCLOSED_CHORD)},
       json::array{diagnostic(1, 4, 1, 5, UNCLOSED_CHORD)}},
      // The line end that leaves a value unclosed spans to the start of the next line.
      {"a\nb\n{title: \xC3\xA9\n", json::array{diagnostic(2, 9, 3, 0, UNCLOSED_DIRECTIVE)},
       json::array{diagnostic(2, 10, 3, 0, UNCLOSED_DIRECTIVE)}},
      {"[C]fine\n", json::array{}, json::array{}},
  };
  for (const std::string_view encoding : {"utf-16", "utf-8"}) {
    LspProcess server;
    start(server, encoding);
    for (const Case& c : cases) {
      EXPECT_EQ(diagnostics_of(server, c.text), encoding == "utf-8" ? c.utf8 : c.utf16)
          << encoding << ": " << c.text;
    }
  }
}

TEST(Diagnostics, SecondSongErrorsKeepTheirDocumentLine) {
  LspProcess server;
  start(server, "utf-16");
  EXPECT_EQ(diagnostics_of(server, "{title: A}\n[C]la\n{new_song}\n{title: B}\n{bad\n[G\n{ns}\n[x"),
            (json::array{diagnostic(4, 0, 4, 1, UNCLOSED_DIRECTIVE),
                         diagnostic(5, 0, 5, 1, UNCLOSED_CHORD),
                         diagnostic(7, 0, 7, 1, UNCLOSED_CHORD)}));
}

TEST(Diagnostics, LoneCarriageReturnsAreTextToTheParserButLineEndsForPositions) {
  LspProcess server;
  start(server, "utf-16");
  // The parser sees one line and puts the end of input at column 12; positions split
  // "{title: x", "y", "z" at the lone carriage returns, so the error lands at the end of the first.
  EXPECT_EQ(diagnostics_of(server, "{title: x\ry\rz"),
            (json::array{diagnostic(0, 9, 0, 9, UNCLOSED_DIRECTIVE)}));
}

TEST(Diagnostics, OversizedDocumentGetsOneDiagnosticAtTheStart) {
  LspProcess server;
  start(server, "utf-16");
  const std::string text(10485761, 'a');
  EXPECT_EQ(diagnostics_of(server, text),
            (json::array{diagnostic(
                0, 0, 0, 0, "input size (10485761 bytes) exceeds maximum (10485760 bytes)")}));
  // One byte less is parsed: plain lyrics, no errors.
  EXPECT_EQ(diagnostics_of(server, std::string_view(text).substr(1)), json::array{});
}

}  // namespace
}  // namespace lsp
