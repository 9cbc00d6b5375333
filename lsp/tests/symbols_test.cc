/*
 * These tests cover the symbol answers: semantic tokens for the whole text and for a range,
 * document symbols, folding ranges, and the capabilities and legend behind them. `decode` rebuilds
 * each token's text from the delta-encoded data, using the test's own line split and the encoding
 * conversions, so token positions are checked apart from the code that produced them. Every
 * position-bearing answer is tried in both UTF-16 and UTF-8. The text writers (`*_text`) and the
 * `answer_*` helpers are checked byte for byte against serialising the JSON values, including
 * documents of over a MiB that the writer reads in two parts.
 */
#include "lsp/src/symbols.h"

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "lsp/src/encoding.h"
#include "lsp/tests/protocol_lines.h"

namespace lsp {
namespace {

namespace json = boost::json;

// One decoded token: its text, its legend type name, and whether it carries the declaration
// modifier. The defaulted `==` lets whole vectors be compared with `EXPECT_EQ`.
struct Decoded {
  std::string text;
  std::string type;
  bool declaration;
  bool operator==(const Decoded&) const = default;
};

// Decodes semantic tokens with the legend and checks they are in order, non-overlapping and on
// one line each; gives each token's text.
std::vector<Decoded> decode(std::string_view text, const json::value& answer, bool utf16) {
  // Lines are split as the protocol splits them, so a lone "\r" also starts a new line here,
  // unlike the server's `copy_line`.
  const std::vector<std::string_view> lines = lsp::testing::split_protocol_lines(text);
  const json::array& data = answer.at("data").as_array();
  // Each token is five integers: line delta, start delta, length, type and modifiers.
  EXPECT_EQ(data.size() % 5, 0u);
  std::vector<Decoded> tokens;
  // The running absolute line and start of the current token, plus the end of the previous token
  // on the same line, which is used to detect overlaps.
  std::uint64_t line = 0;
  std::uint64_t start = 0;
  std::uint64_t previous_end = 0;
  // The loop condition stops before any trailing group of fewer than five numbers; the size check
  // above already reports such a group.
  for (std::size_t i = 0; i + 4 < data.size(); i += 5) {
    const std::uint64_t delta_line = data[i].to_number<std::uint64_t>();
    const std::uint64_t delta_start = data[i + 1].to_number<std::uint64_t>();
    const std::uint64_t length = data[i + 2].to_number<std::uint64_t>();
    const std::uint64_t type = data[i + 3].to_number<std::uint64_t>();
    const std::uint64_t modifiers = data[i + 4].to_number<std::uint64_t>();
    // When the line changes, the start is counted from the line's beginning; otherwise it is
    // relative to the previous token's start. For example, "[C]a [D]b" gives C at 0,1 and then D
    // at 0,4, so D's absolute start is 5.
    if (delta_line > 0) {
      line += delta_line;
      start = delta_start;
      // A token on a new line cannot overlap one on an earlier line, so the overlap bound restarts
      // at 0.
      previous_end = 0;
    } else {
      start += delta_start;
    }
    EXPECT_GE(start, previous_end) << "overlapping tokens";
    EXPECT_GT(length, 0u);
    previous_end = start + length;
    EXPECT_LT(line, lines.size());
    // Stops decoding rather than index past the lines; the failure has already been recorded by
    // the check above.
    if (line >= lines.size()) break;
    const std::string_view row = lines[line];
    // Converts the token's start and end from protocol units to byte offsets within its own line,
    // so the token's text can be cut out of the line.
    const std::size_t from =
        encoding::lsp_char_to_byte(row, static_cast<std::uint32_t>(start), utf16);
    const std::size_t to =
        encoding::lsp_char_to_byte(row, static_cast<std::uint32_t>(start + length), utf16);
    // The line's length in protocol units is its byte length converted, and every token must end
    // within it.
    EXPECT_LE(start + length, encoding::byte_to_lsp_char(row, row.size(), utf16))
        << "token past its line";
    EXPECT_LT(type, SEMANTIC_TOKEN_TYPES.size());
    // Only bit 0, the declaration modifier, may be set, so the value is 0 or 1.
    EXPECT_LE(modifiers, 1u);
    tokens.push_back(Decoded{std::string(row.substr(from, to - from)),
                             std::string(SEMANTIC_TOKEN_TYPES.at(type)), modifiers == 1});
  }
  return tokens;
}

TEST(SemanticTokens, DecodeBackToTheirPiecesInBothEncodings) {
  const std::string text =
      "{title: \xF0\x9F\x8E\xB8 Caf\xC3\xA9}\r\n# n\xC3\xB6te\r\n{meta: arranger Jo}\r\n"
      "{define: G base-fret 1 frets 3 2 0 0 0 3}\r\n{soc: Refr\xC3\xA4in}\r\n"
      "\xF0\x9F\x8E\xB5[C]l\xC3\xA4 <b>x</b>[G]y\r\n{eoc}\n{ns}\n[Am]z";
  const std::vector<Decoded> expected = {
      {"title", "keyword", false},
      {"\xF0\x9F\x8E\xB8 Caf\xC3\xA9", "string", false},
      {"# n\xC3\xB6te", "comment", false},
      {"meta", "keyword", false},
      {"arranger", "property", false},
      {"Jo", "string", false},
      {"define", "keyword", false},
      {"G", "function", true},
      {"base-fret 1 frets 3 2 0 0 0 3", "string", false},
      {"soc", "keyword", false},
      {"Refr\xC3\xA4in", "namespace", false},
      {"C", "function", false},
      {"<b>", "macro", false},
      {"</b>", "macro", false},
      {"G", "function", false},
      {"eoc", "keyword", false},
      {"Am", "function", false},
  };
  // Both encodings must decode to the same pieces, even though their offsets and lengths differ
  // wherever non-ASCII text appears.
  for (const bool utf16 : {true, false}) {
    SCOPED_TRACE(utf16 ? "utf-16" : "utf-8");
    EXPECT_EQ(decode(text, semantic_tokens_full(text, utf16), utf16), expected);
  }
  // Astral characters take two UTF-16 units and four bytes: the value after "{title: " starts
  // at 8 either way and is 7 units or 10 bytes long.
  const json::value utf16_answer = semantic_tokens_full(text, true);
  const json::value utf8_answer = semantic_tokens_full(text, false);
  const json::array& utf16 = utf16_answer.at("data").as_array();
  const json::array& utf8 = utf8_answer.at("data").as_array();
  // Index 7 is the length field of the second token, the title's value.
  EXPECT_EQ(utf16[7].to_number<int>(), 2 + 1 + 4);
  EXPECT_EQ(utf8[7].to_number<int>(), 4 + 1 + 5);
  // "[C]" on the line that starts with an astral character: column 3 in UTF-16, 5 in bytes.
  EXPECT_EQ(utf16[11 * 5 + 1].to_number<int>(), 3);
  EXPECT_EQ(utf8[11 * 5 + 1].to_number<int>(), 5);
}

TEST(SemanticTokens, RangeGivesTheTokensItOverlapsWithAbsoluteFirstLine) {
  const std::string text = "{title: T}\n[C]a [D]b [E]c\n[F]d\n# x\n";
  const auto range = [&](Position start, Position end) {
    return decode(text, semantic_tokens_range(text, Range{start, end}, true), true);
  };
  std::vector<Decoded> got = range({1, 4}, {2, 0});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, "D");
  EXPECT_EQ(got[1].text, "E");
  // The first token's line is absolute.
  const json::value answer = semantic_tokens_range(text, Range{{2, 0}, {2, 4}}, true);
  const json::array& data = answer.at("data").as_array();
  ASSERT_EQ(data.size(), 5u);
  EXPECT_EQ(data[0].to_number<int>(), 2);
  EXPECT_EQ(data[1].to_number<int>(), 1);
  // Past the end, and past a line's end, clamp.
  EXPECT_EQ(range({0, 0}, {100, 100}), decode(text, semantic_tokens_full(text, true), true));
  EXPECT_TRUE(range({50, 0}, {60, 0}).empty());
  EXPECT_EQ(range({1, 99}, {2, 99}).size(), 1u);
}

// The helper returns "ok" or the error message. A range whose start equals its end is accepted, a
// start after its end is refused, and errors give the path of the offending field.
TEST(SemanticTokens, ParamsRefuseAMalformedRange) {
  const auto read = [](std::string_view params) {
    SemanticTokensRangeParams out;
    std::string error;
    const bool ok = from_json(json::parse(params), out, error);
    return ok ? std::string("ok") : error;
  };
  const std::string doc = R"("textDocument": {"uri": "file:///a.cho"})";
  EXPECT_EQ(
      read(
          "{" + doc +
          R"(, "range": {"start": {"line": 1, "character": 2}, "end": {"line": 1, "character": 2}}})"),
      "ok");
  EXPECT_EQ(
      read(
          "{" + doc +
          R"(, "range": {"start": {"line": 2, "character": 0}, "end": {"line": 1, "character": 5}}})"),
      "invalid value: `range.start` is after `range.end`");
  EXPECT_EQ(read("{" + doc + "}"), "missing field `range`");
  EXPECT_EQ(
      read(
          "{" + doc +
          R"(, "range": {"start": {"line": -1, "character": 0}, "end": {"line": 1, "character": 0}}})"),
      "invalid value: integer `-1`, expected an unsigned 32-bit integer at `range.start.line`");
  EXPECT_EQ(
      read("{" + doc + R"(, "range": {"start": {"line": 0}, "end": {"line": 1, "character": 0}}})"),
      "missing field `character` at `range.start`");
  EXPECT_EQ(read(R"({"range": {}})"), "missing field `textDocument`");
  DocumentSymbolParams symbols;
  std::string error;
  // Document symbol params accept an unknown extra member such as `workDoneToken`.
  EXPECT_TRUE(from_json(json::parse("{" + doc + R"(, "workDoneToken": "x"})"), symbols, error))
      << error;
  EXPECT_EQ(symbols.text_document.uri.text, "file:///a.cho");
}

// Songs have kind 2 and sections kind 3. The first song's range ends with "{eov}" at 3:5, before
// "{ns}". The second song has no title, so it is named "Song 2" with an empty selection. Its
// chorus is never closed and runs to the end of the text, 6:4.
TEST(DocumentSymbols, SongsWithSectionsInBothEncodings) {
  const std::string text =
      "{title: \xF0\x9F\x8E\xB8}\r\n{sov: V1}\r\nla\r\n{eov}\r\n{ns}\r\n{soc}\r\n[C]x";
  const json::value expected_utf16 = json::parse(R"([
    {"name": "\ud83c\udfb8", "kind": 2,
     "range": {"start": {"line": 0, "character": 0}, "end": {"line": 3, "character": 5}},
     "selectionRange": {"start": {"line": 0, "character": 8}, "end": {"line": 0, "character": 10}},
     "children": [{"name": "V1", "kind": 3,
       "range": {"start": {"line": 1, "character": 0}, "end": {"line": 3, "character": 5}},
       "selectionRange": {"start": {"line": 1, "character": 0}, "end": {"line": 1, "character": 9}}}]},
    {"name": "Song 2", "kind": 2,
     "range": {"start": {"line": 5, "character": 0}, "end": {"line": 6, "character": 4}},
     "selectionRange": {"start": {"line": 5, "character": 0}, "end": {"line": 5, "character": 0}},
     "children": [{"name": "Chorus", "kind": 3,
       "range": {"start": {"line": 5, "character": 0}, "end": {"line": 6, "character": 4}},
       "selectionRange": {"start": {"line": 5, "character": 0}, "end": {"line": 5, "character": 5}}}]}])");
  EXPECT_EQ(document_symbols(text, true), expected_utf16)
      << json::serialize(document_symbols(text, true));
  const json::value utf8 = document_symbols(text, false);
  // The guitar emoji ends the title's selection at 8+2 in UTF-16 and at 8+4 = 12 in UTF-8; the
  // ranges match because those lines are ASCII at their ends.
  EXPECT_EQ(utf8.at(0).at("selectionRange").at("end").at("character").to_number<int>(), 12);
  EXPECT_EQ(utf8.at(0).at("range"), expected_utf16.at(0).at("range"));
  // An empty text gives an empty array.
  EXPECT_EQ(document_symbols("", true), json::array{});
}

TEST(DocumentSymbols, LinesEndAtEveryKindOfBreakUpToTheLastByte) {
  // The texts end lines with lone CR, with CRLF, and with LF only, the last without a final break.
  // All three must give the same range, ending at 3:5, the end of "{eov}".
  for (const std::string text : {"{t: a}\r{sov}\rla\r{eov}\r", "{t: a}\r\n{sov}\r\nla\r\n{eov}\r\n",
                                 "{t: a}\n{sov}\nla\n{eov}"}) {
    SCOPED_TRACE(text);
    const json::value symbols = document_symbols(text, true);
    ASSERT_EQ(symbols.as_array().size(), 1u);
    EXPECT_EQ(symbols.at(0).at("range"),
              json::parse(
                  R"({"start": {"line": 0, "character": 0}, "end": {"line": 3, "character": 5}})"));
    // The token is checked where lines end with line feeds; the lone carriage returns are here
    // for the line table.
    const std::vector<Decoded> last =
        decode(text, semantic_tokens_range(text, Range{{3, 0}, {9, 0}}, true), true);
    if (text.find('\n') != std::string::npos) {
      ASSERT_EQ(last.size(), 1u);
      EXPECT_EQ(last[0].text, "eov");
    }
    EXPECT_EQ(semantic_tokens_range_text(text, Range{{4, 0}, {4, 0}}, true), R"({"data":[]})");
  }
}

// Two comment lines fold as a comment run from 0 to 1. The closed chorus folds from 2 to 4, while
// the unclosed "{sov}" on the last line gets no fold.
TEST(FoldingRanges, SectionsSongsOfSeveralAndCommentRuns) {
  EXPECT_EQ(
      folding_ranges("# a\r\n# b\r\n{soc}\r\nla\r\n{eoc}\r\n{sov}\r\n"),
      json::parse(
          R"([{"startLine": 0, "endLine": 1, "kind": "comment"}, {"startLine": 2, "endLine": 4}])"));
  // One song: no fold for it; several: one each (a one-line song has none).
  EXPECT_EQ(folding_ranges("{t: a}\nla\n"), json::array{});
  // Here the songs fold from 0 to 1 and from 3 to 6, each ending before its "{ns}", and the tab
  // inside the second song folds from 4 to 6. The last song is one line long, so it gets no fold.
  EXPECT_EQ(
      folding_ranges("{t: a}\nla\n{ns}\n{t: b}\n{sot}\ne|-\n{eot}\n{ns}\nx"),
      json::parse(
          R"([{"startLine": 0, "endLine": 1}, {"startLine": 3, "endLine": 6}, {"startLine": 4, "endLine": 6}])"));
}

// The answers the server sends are written straight as text: byte for byte what serialising the
// values gives, on documents with several songs, CRLF and lone CR line ends, non-ASCII and astral
// characters, characters JSON escapes, sections never closed, and in both encodings.
TEST(SymbolsText, EqualsTheSerialisedAnswers) {
  const std::vector<std::string> documents = {
      "",
      "plain lyrics, no song title\n",
      "{title: Caf\xC3\xA9 \xF0\x9F\x8E\xB8}\r\n# one\r\n# two\r\n{sov: V\xC3\xA9rse "
      "1}\r\n[C]l\xC3\xA4 [G7]x\r\n{eov}\r\n"
      "{define: G base-fret 1 frets 3 2 0 0 0 3}\r\n{soc}\r\n\xF0\x9F\x8E\xB5[Am]y "
      "<b>z</b>\r\n{eoc}\r\n"
      "{new_song}\r\n{t: Second}\r\n{sot}\r\ne|--\r\n{eot}\r\n{ns}\r\n{meta: arranger Jo}\r\n{sob: "
      "open",
      "{title: tab\there \"quoted\" back\\slash \x01\x1f\x7f\x0c}\n{start_of_verse: \"V\" \\ "
      "2}\rla\r{eov}\r# a\r# b\r{ns}\n{sog}\n| C |\n",
      "{soc}\n{soc}\n{eoc}\n{eoc}\n{sov}\n[C\n# x\n",
  };
  // The ranges are: empty; within the first lines; one running past a line's end; one ending past
  // the text; one covering everything; and one starting beyond the text.
  const std::vector<Range> ranges = {
      Range{{0, 0}, {0, 0}}, Range{{0, 3}, {2, 1}},   Range{{1, 0}, {5, 100}},
      Range{{4, 2}, {9, 0}}, Range{{0, 0}, {999, 0}}, Range{{50, 0}, {60, 0}},
  };
  for (const std::string& text : documents) {
    SCOPED_TRACE(text);
    EXPECT_EQ(folding_ranges_text(text), json::serialize(folding_ranges(text)));
    // The `answer_*` helpers, given a stored text, must carry exactly what the text writers
    // produce.
    EXPECT_EQ(answer_folding_range(&text)->json, folding_ranges_text(text));
    for (const bool utf16 : {true, false}) {
      SCOPED_TRACE(utf16 ? "utf-16" : "utf-8");
      EXPECT_EQ(document_symbols_text(text, utf16), json::serialize(document_symbols(text, utf16)));
      EXPECT_EQ(semantic_tokens_full_text(text, utf16),
                json::serialize(semantic_tokens_full(text, utf16)));
      for (const Range& range : ranges) {
        EXPECT_EQ(semantic_tokens_range_text(text, range, utf16),
                  json::serialize(semantic_tokens_range(text, range, utf16)));
      }
      EXPECT_EQ(answer_document_symbol(&text, utf16)->json, document_symbols_text(text, utf16));
      EXPECT_EQ(answer_semantic_tokens_full(&text, utf16)->json,
                semantic_tokens_full_text(text, utf16));
      // Only `ranges[2]` goes through `answer_semantic_tokens_range`; the writer itself was
      // compared on every range above.
      EXPECT_EQ(answer_semantic_tokens_range(&text, ranges[2], utf16)->json,
                semantic_tokens_range_text(text, ranges[2], utf16));
    }
  }
  // The escapes themselves, which the documents above put in a song title and a section label.
  const std::string escaped = "{title: a\tb \"q\" \\ \x01\x7f\xC3\xA9}\n{sov: \x1f}\nla\n{eov}\n";
  const std::string written = document_symbols_text(escaped, true);
  EXPECT_TRUE(written.starts_with("[{\"name\":\"a\\tb \\\"q\\\" \\\\ \\u0001\x7f\xC3\xA9\","))
      << written;
  EXPECT_NE(written.find(R"({"name":"\u001f",)"), std::string::npos) << written;
}

// A document of a MiB and more is read in two parts at once, cut at a line start near its
// middle; the answer is the one of a single reading, whichever part holds the tokens, and also
// when the cut falls inside a verbatim environment or a directive, or there is no line start
// to cut at.
TEST(SymbolsText, LargeDocumentsGiveTheSameTokensInTwoParts) {
  // Appends whole pieces until the size is reached, so the result can exceed `bytes` by less than
  // one piece.
  const auto repeat = [](std::string_view piece, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += piece;
    return out;
  };
  constexpr std::size_t KIB = 1024;
  const std::string songs = repeat(
      "{title: Caf\xC3\xA9}\r\n{soc: Refrain}\r\n[C]la \xF0\x9F\x8E\xB8 [G]y <b>x</b>\r\n"
      "{eoc}\r\n# c\r{define: D base-fret 1 frets x 0 0 2 3 2}\n{ns}\n",
      1200 * KIB);
  const std::string plain = repeat("la la \xC3\xA9 la\n", 700 * KIB);
  const std::string chords = repeat("[Am]la [F]\xC3\xA9\n", 500 * KIB);
  const std::string documents[] = {
      songs,                                             // tokens on both sides of the cut
      chords + plain,                                    // none after it
      plain + chords,                                    // none before it
      "{sot}\n" + chords + chords + "{eot}\n" + chords,  // the cut inside a tab
      // The cut inside a directive: the chords' colons are separators there.
      chords + "{c: x\n" + repeat("[A:m]la\n", 600 * KIB) + "}\n",
      chords + repeat("[C]x ", 700 * KIB),  // no line start after the middle
  };
  for (const std::string& text : documents) {
    for (const bool utf16 : {true, false}) {
      SCOPED_TRACE(::testing::Message() << text.size() << " bytes, utf16 " << utf16);
      EXPECT_EQ(semantic_tokens_full_text(text, utf16),
                json::serialize(semantic_tokens_full(text, utf16)));
    }
  }
}

// The order of `tokenTypes` fixes the numbers the token data uses; `decode` maps those numbers
// back through `SEMANTIC_TOKEN_TYPES`.
TEST(SymbolCapabilities, LegendAndProviders) {
  json::object capabilities;
  add_symbol_capabilities(capabilities);
  EXPECT_EQ(json::value(capabilities), json::parse(R"({
    "documentSymbolProvider": true, "foldingRangeProvider": true,
    "semanticTokensProvider": {"legend": {
      "tokenTypes": ["keyword", "string", "property", "function", "comment", "namespace", "macro"],
      "tokenModifiers": ["declaration"]}, "range": true, "full": true}})"));
  // With no stored text (`nullptr`) each `answer_*` helper gives an empty result rather than an
  // answer.
  EXPECT_FALSE(answer_document_symbol(nullptr, true));
  EXPECT_FALSE(answer_folding_range(nullptr));
  EXPECT_FALSE(answer_semantic_tokens_full(nullptr, true));
  EXPECT_FALSE(answer_semantic_tokens_range(nullptr, Range{}, true));
}

}  // namespace
}  // namespace lsp
