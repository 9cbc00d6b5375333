// The streamed publishDiagnostics body against the body built the established way (a list of
// Diagnostic structs, a Boost.JSON tree, serialize): byte for byte, on hand-made edge cases, on
// songbooks with and without errors, on an error flood and on every file of the fuzz corpora.

#include "lsp/src/diagnostics_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "chordpro/src/parser.h"
#include "chordpro/testing/song_corpus.h"
#include "lsp/src/convert.h"
#include "lsp/src/protocol.h"

namespace lsp::diagnostics {
namespace {

namespace json = boost::json;

// The body as the server has built it so far: Diagnostic structs, to_json, and the notification
// object that Client::send_notification wraps around the parameters.
std::string reference_body(std::string_view uri, std::string_view text,
                           const std::vector<chordpro::ParseError>& errors, bool utf16) {
  convert::CharacterConverter columns(text, utf16);
  const auto convert = [&](const chordpro::Position& at) {
    const auto line = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        at.line == 0 ? 0 : at.line - 1, std::numeric_limits<std::uint32_t>::max()));
    const std::size_t column = at.column == 0 ? 0 : static_cast<std::size_t>(at.column - 1);
    return Position{line, columns.character_at(line, column)};
  };
  PublishDiagnosticsParams params{std::string(uri), {}};
  for (const chordpro::ParseError& error : errors) {
    params.diagnostics.push_back(
        Diagnostic{Range{convert(error.span.start), convert(error.span.end)}, 1, "strumwright",
                   error.message});
  }
  json::object message;
  message["jsonrpc"] = "2.0";
  message["method"] = "textDocument/publishDiagnostics";
  message["params"] = to_json(params);
  return json::serialize(message);
}

std::string written_body(std::string_view uri, std::string_view text,
                         const std::vector<chordpro::ParseError>& errors, bool utf16) {
  std::string out;
  write_publish_diagnostics(out, uri, text, utf16, errors);
  return out;
}

// The body in pieces, as the server sends it: checks the announced size and the pieces' sizes.
std::string piecewise_body(std::string_view uri, std::string_view text, bool utf16,
                           const chordpro::DocumentErrors& errors) {
  const PublishedErrors published(uri, text, utf16, errors);
  std::string body;
  published.write([&body](std::string_view piece) {
    EXPECT_LT(piece.size(), PublishedErrors::PIECE_BYTES + 1024);
    body += piece;
  });
  EXPECT_EQ(published.bytes(), body.size());
  return body;
}

// Every way from the parse, in both encodings: the writer also through ErrorView, the compact
// form that borrows its messages, and in pieces from the document's compact errors.
void expect_same_body(std::string_view uri, std::string_view text) {
  const std::vector<chordpro::ParseError> errors = chordpro::collect_parse_errors(text);
  std::vector<ErrorView> views;
  for (const chordpro::ParseError& error : errors) views.push_back({error.message, error.span});
  for (const bool utf16 : {true, false}) {
    const std::string expected = reference_body(uri, text, errors, utf16);
    EXPECT_EQ(written_body(uri, text, errors, utf16), expected) << "utf16 " << utf16;
    std::string from_views;
    write_publish_diagnostics(from_views, uri, text, utf16, std::span<const ErrorView>(views));
    EXPECT_EQ(from_views, expected) << "utf16 " << utf16;
    EXPECT_EQ(piecewise_body(uri, text, utf16, chordpro::collect_document_errors(text)), expected)
        << "utf16 " << utf16;
  }
}

TEST(DiagnosticsWriterTest, EmptyListIsTheWholeNotification) {
  std::string out = "kept";
  write_publish_diagnostics(out, "file:///a.cho", "", true, std::vector<ErrorView>{});
  EXPECT_EQ(out,
            "kept{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":"
            "{\"uri\":\"file:///a.cho\",\"diagnostics\":[]}}");
}

TEST(DiagnosticsWriterTest, SameBytesOnEdgeCases) {
  const std::string over_limit(chordpro::MAX_INPUT_BYTES + 1, 'a');
  const std::string_view texts[] = {
      "",
      "{title",
      "{title: x\n",
      "{title: x\n\n\n{soc\n",
      "\xC3\xA9\xC3\xA9[C",
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x80[C\n{x",
      "{title: a\r\n[C\r\n{soc\r\n",              // CRLF
      "{title: a\r[C\r{soc\r\xF0\x9F\x8E\xB8[G",  // lone CR: one lexer line, several protocol lines
      "a\r\r\n\n\r{\r\n[",
      "{title: one}\n[C\n{new_song}\n{title: two\n[G\n{ns}\n{}\n",
      "{}\n{ns}\n{}\n{ns}\n",
      "\xE2\x80\x94 [\xC3\xA9",
      "\xFF\xFE{ \x80[\xC3",  // invalid UTF-8 reaches the parser only through tests, but stays in
                              // bounds
      over_limit,
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(testing::Message()
                 << "text of " << text.size() << " bytes: " << text.substr(0, 40));
    expect_same_body("file:///song.cho", text);
  }
}

TEST(DiagnosticsWriterTest, EscapesUrisAndMessagesAsTheJsonSerializer) {
  const std::string all_controls = [] {
    std::string s;
    for (int c = 0; c < 0x20; ++c) s += static_cast<char>(c);
    return s + "\x7F";
  }();
  const std::string_view uris[] = {
      "file:///a%20b.cho", "file:///with \"quotes\" and \\back\\slashes",
      all_controls,        "file:///caf\xC3\xA9/\xF0\x9F\x8E\xB8/\xE2\x80\x94.cho",
      "untitled:\xFF\xC3", "",
  };
  const std::vector<chordpro::ParseError> errors = {
      {"unclosed directive: expected `}`", {{1, 1}, {1, 2}}},
      {"`quoted` \"words\" \\ and `back`quotes`", {{2, 3}, {2, 9}}},
      {all_controls, {{1, 2}, {3, 1}}},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x80\x94", {{0, 0}, {0, 0}}},
      {"", {{99, 99}, {100, 1}}},
  };
  const std::string_view text = "{title\n\xF0\x9F\x98\x80\xC3\xA9[C\r\nx";
  chordpro::DocumentErrors compact;
  for (const chordpro::ParseError& error : errors) compact.add(error.span, error.message);
  for (std::string_view uri : uris) {
    for (const bool utf16 : {true, false}) {
      const std::string expected = reference_body(uri, text, errors, utf16);
      EXPECT_EQ(written_body(uri, text, errors, utf16), expected);
      EXPECT_EQ(piecewise_body(uri, text, utf16, compact), expected);
    }
  }
  std::string escaped;
  append_json_string(escaped, all_controls);
  EXPECT_EQ(json::parse(escaped).as_string(), all_controls);  // and it reads back
}

TEST(DiagnosticsWriterTest, SameBytesOnSongbooksAndFloods) {
  constexpr std::size_t SIZE = 256 * 1024;
  std::string flood;
  while (flood.size() < SIZE) flood += "{}\n{ns}\n";
  const std::string texts[] = {chordpro::bench::realistic_songs(SIZE),
                               chordpro::bench::error_heavy_songs(SIZE),
                               chordpro::bench::error_heavy_songbook(SIZE), flood};
  for (const std::string& text : texts) expect_same_body("file:///book.cho", text);
}

TEST(DiagnosticsWriterTest, SameBytesOnEveryFuzzCorpusFile) {
  std::size_t files = 0;
  for (const auto& folder : std::filesystem::directory_iterator(STRUMWRIGHT_FUZZ_CORPUS)) {
    if (!folder.is_directory()) continue;
    for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
      std::ifstream in(file.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      SCOPED_TRACE(file.path().string());
      expect_same_body("file:///fuzz.cho", text);
      ++files;
    }
  }
  EXPECT_GE(files, 20u);  // the corpora were found
}

// Errors out of document order (the parser steps back now and then) give the same ranges.
TEST(DiagnosticsWriterTest, ErrorsInAnyOrder) {
  const std::string text =
      chordpro::bench::error_heavy_songs(64 * 1024) + "\r{x\r[\xF0\x9F\x98\x80\r\n{";
  std::vector<chordpro::ParseError> errors = chordpro::collect_parse_errors(text);
  ASSERT_GT(errors.size(), 100u);
  std::vector<std::vector<chordpro::ParseError>> orders{errors};
  std::reverse(orders.back().begin(), orders.back().end());
  orders.push_back(errors);
  std::shuffle(orders.back().begin(), orders.back().end(), std::mt19937(7));
  for (const auto& order : orders) {
    for (const bool utf16 : {true, false}) {
      EXPECT_EQ(written_body("file:///b.cho", text, order, utf16),
                reference_body("file:///b.cho", text, order, utf16));
    }
  }
}

// The position cursor against the one-shot conversion, on random texts full of line breaks and
// multi-byte characters, positions in random order, with checkpoints near and far apart.
TEST(DiagnosticsWriterTest, PositionsMatchLspCharacterAt) {
  const std::string_view pieces[] = {
      "a", "b", "\n", "\r", "\r\n", "\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\x98\x80", "\x80"};
  std::mt19937 random(13);
  for (int round = 0; round < 40; ++round) {
    std::string text;
    const std::size_t length = random() % 300;
    // Some texts have long lines, so that checkpoints fall inside lines.
    const std::size_t breaks_every = round % 2 == 0 ? 3 : 60;
    for (std::size_t i = 0; i < length; ++i) {
      std::size_t pick = random() % std::size(pieces);
      if (pick >= 2 && pick <= 4 && random() % breaks_every != 0) pick = random() % 2;
      text += pieces[pick];
    }
    std::vector<std::pair<std::size_t, std::size_t>> targets;
    for (std::size_t line = 0; line < 40; ++line) {
      for (std::size_t idx = 0; idx < 12; ++idx) targets.emplace_back(line, idx * idx);
    }
    if (round % 4 != 0) std::shuffle(targets.begin(), targets.end(), random);
    for (const std::size_t checkpoint_bytes :
         {std::size_t{1}, std::size_t{5}, convert::CharacterConverter::CHECKPOINT_BYTES}) {
      for (const bool utf16 : {true, false}) {
        convert::CharacterConverter positions(text, utf16, checkpoint_bytes);
        for (const auto& [line, idx] : targets) {
          ASSERT_EQ(positions.character_at(line, idx),
                    convert::lsp_character_at(text, line, idx, utf16))
              << "round " << round << " line " << line << " index " << idx << " checkpoints "
              << checkpoint_bytes;
        }
      }
    }
  }
}

}  // namespace
}  // namespace lsp::diagnostics
