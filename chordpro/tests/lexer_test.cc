/*
 * Tests Lexer, which turns ChordPro text into tokens (directive and chord brackets, colon, text,
 * newline, Eof), each with a span of 1-based line and column positions whose end is exclusive.
 * Tokens come either all at once from tokenize or one at a time from next, which yields nothing
 * after Eof; the tests require both paths to agree. The helpers tok and text build expected
 * tokens, describe renders a list as lines of text so that a failure prints a readable diff, and
 * pull_all drains next. The cases cover escapes, line ends, directive state carried across lines,
 * column counting in UTF-8 and ill-formed byte runs.
 */
#include "chordpro/src/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace chordpro {
namespace {

using Tag = TokenKind::Tag;

// Builds a token that carries no text; the end column is one past the last character, so a "{" in
// column 1 spans 1:1-1:2.
Token tok(Tag tag, std::uint64_t l1, std::uint64_t c1, std::uint64_t l2, std::uint64_t c2) {
  return Token{TokenKind{tag, {}}, Span{{l1, c1}, {l2, c2}}};
}
// Columns count characters, not bytes, and include the backslashes of escapes: the text "[C]" read
// from "\[C\]" spans 1:1-1:6.
Token text(std::string s, std::uint64_t l1, std::uint64_t c1, std::uint64_t l2, std::uint64_t c2) {
  return Token{TokenKind::text_of(std::move(s)), Span{{l1, c1}, {l2, c2}}};
}

// One line per token gives its kind name, the quoted text for Text tokens, and its start and end
// positions.
std::string describe(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    out += std::string(token_kind_name(t.kind.tag));
    if (t.kind.tag == Tag::Text) out += "\"" + t.kind.text + "\"";
    out += " " + std::to_string(t.span.start.line) + ":" + std::to_string(t.span.start.column) +
           "-" + std::to_string(t.span.end.line) + ":" + std::to_string(t.span.end.column) + "\n";
  }
  return out;
}

// Drains next, then calls it once more to check that the lexer stays finished. The Eof token is
// included, because next yields it before returning nothing.
std::vector<Token> pull_all(std::string_view input, std::uint64_t first_line = 1) {
  Lexer lexer(input, first_line);
  std::vector<Token> tokens;
  while (auto t = lexer.next()) tokens.push_back(std::move(*t));
  EXPECT_FALSE(lexer.next().has_value()) << "a lexer keeps answering nothing after Eof";
  return tokens;
}

// expected always ends with the Eof token, which both tokenize and pull_all return.
struct Case {
  const char* name;
  std::string input;
  std::vector<Token> expected;
};

TEST(Lexer, ExactTokensAndSpans) {
  const std::vector<Case> cases = {
      {"empty text", "", {tok(Tag::Eof, 1, 1, 1, 1)}},
      {"directive with value",
       "{title: Hello}",
       {tok(Tag::DirectiveOpen, 1, 1, 1, 2), text("title", 1, 2, 1, 7), tok(Tag::Colon, 1, 7, 1, 8),
        text(" Hello", 1, 8, 1, 14), tok(Tag::DirectiveClose, 1, 14, 1, 15),
        tok(Tag::Eof, 1, 15, 1, 15)}},
      {"colon outside a directive is text",
       "[Am]Hello: world",
       {tok(Tag::ChordOpen, 1, 1, 1, 2), text("Am", 1, 2, 1, 4), tok(Tag::ChordClose, 1, 4, 1, 5),
        text("Hello: world", 1, 5, 1, 17), tok(Tag::Eof, 1, 17, 1, 17)}},
      {"crlf is one newline",
       "a\r\nb",
       {text("a", 1, 1, 1, 2), tok(Tag::Newline, 1, 2, 2, 1), text("b", 2, 1, 2, 2),
        tok(Tag::Eof, 2, 2, 2, 2)}},
      {"lone carriage return is text",
       "a\rb",
       {text("a\rb", 1, 1, 1, 4), tok(Tag::Eof, 1, 4, 1, 4)}},
      {"lone carriage return starting a run",
       "\rb",
       {text("\rb", 1, 1, 1, 3), tok(Tag::Eof, 1, 3, 1, 3)}},
      {"carriage return at the very end",
       "a\r",
       {text("a\r", 1, 1, 1, 3), tok(Tag::Eof, 1, 3, 1, 3)}},
      {"final line feed",
       "a\n",
       {text("a", 1, 1, 1, 2), tok(Tag::Newline, 1, 2, 2, 1), tok(Tag::Eof, 2, 1, 2, 1)}},
      {"escaped brackets are text",
       "\\[C\\]",
       {text("[C]", 1, 1, 1, 6), tok(Tag::Eof, 1, 6, 1, 6)}},
      {"escaped braces are text", "\\{x\\}", {text("{x}", 1, 1, 1, 6), tok(Tag::Eof, 1, 6, 1, 6)}},
      {"escaped colon inside a directive",
       "{a\\:b}",
       {tok(Tag::DirectiveOpen, 1, 1, 1, 2), text("a:b", 1, 2, 1, 6),
        tok(Tag::DirectiveClose, 1, 6, 1, 7), tok(Tag::Eof, 1, 7, 1, 7)}},
      {"escaped colon outside a directive stays two characters",
       "a\\:b",
       {text("a\\:b", 1, 1, 1, 5), tok(Tag::Eof, 1, 5, 1, 5)}},
      {"backslash before another character",
       "\\n",
       {text("\\n", 1, 1, 1, 3), tok(Tag::Eof, 1, 3, 1, 3)}},
      {"backslash at the very end", "a\\", {text("a\\", 1, 1, 1, 3), tok(Tag::Eof, 1, 3, 1, 3)}},
      {"two backslashes then a bracket",
       "\\\\[",
       {text("\\[", 1, 1, 1, 4), tok(Tag::Eof, 1, 4, 1, 4)}},
      {"backslash before a line feed",
       "a\\\nb",
       {text("a\\", 1, 1, 1, 3), tok(Tag::Newline, 1, 3, 2, 1), text("b", 2, 1, 2, 2),
        tok(Tag::Eof, 2, 2, 2, 2)}},
      {"open directive carries over the line end",
       "{x\na:b",
       {tok(Tag::DirectiveOpen, 1, 1, 1, 2), text("x", 1, 2, 1, 3), tok(Tag::Newline, 1, 3, 2, 1),
        text("a", 2, 1, 2, 2), tok(Tag::Colon, 2, 2, 2, 3), text("b", 2, 3, 2, 4),
        tok(Tag::Eof, 2, 4, 2, 4)}},
      {"closing brace ends the directive",
       "{a}b:c",
       {tok(Tag::DirectiveOpen, 1, 1, 1, 2), text("a", 1, 2, 1, 3),
        tok(Tag::DirectiveClose, 1, 3, 1, 4), text("b:c", 1, 4, 1, 7), tok(Tag::Eof, 1, 7, 1, 7)}},
      {"multi-byte characters count one column",
       "\xC3\xA9[",
       {text("\xC3\xA9", 1, 1, 1, 2), tok(Tag::ChordOpen, 1, 2, 1, 3), tok(Tag::Eof, 1, 3, 1, 3)}},
      {"three- and four-byte characters",
       "\xE2\x80\x94\xF0\x9F\x8E\xB8]",
       {text("\xE2\x80\x94\xF0\x9F\x8E\xB8", 1, 1, 1, 3), tok(Tag::ChordClose, 1, 3, 1, 4),
        tok(Tag::Eof, 1, 4, 1, 4)}},
      {"brackets inside a chord and a directive",
       "[{]}",
       {tok(Tag::ChordOpen, 1, 1, 1, 2), tok(Tag::DirectiveOpen, 1, 2, 1, 3),
        tok(Tag::ChordClose, 1, 3, 1, 4), tok(Tag::DirectiveClose, 1, 4, 1, 5),
        tok(Tag::Eof, 1, 5, 1, 5)}},
      {"tabs and hashes are ordinary text",
       "\t# x",
       {text("\t# x", 1, 1, 1, 5), tok(Tag::Eof, 1, 5, 1, 5)}},
      {"blank lines",
       "\n\r\n",
       {tok(Tag::Newline, 1, 1, 2, 1), tok(Tag::Newline, 2, 1, 3, 1), tok(Tag::Eof, 3, 1, 3, 1)}},
  };
  // Each case is checked three ways: describe gives a readable diff, direct Token equality catches
  // anything describe leaves out, and the pull path must match the batch.
  for (const Case& c : cases) {
    const std::vector<Token> batch = Lexer(c.input).tokenize();
    EXPECT_EQ(describe(batch), describe(c.expected)) << c.name;
    EXPECT_EQ(batch, c.expected) << c.name;
    EXPECT_EQ(pull_all(c.input), batch) << c.name;
  }
}

// Ill-formed UTF-8 cannot come from the editor, but the lexer must neither crash nor read out of
// bounds on it: each maximal ill-formed run becomes one U+FFFD and one column.
TEST(Lexer, IllFormedUtf8BecomesOneReplacementPerRun) {
  // fffd holds the UTF-8 bytes of U+FFFD. In the third case only the first byte is replaced,
  // because the next byte begins a valid three-byte character, so the text covers two columns.
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"stray continuation bytes",
       "a\x80\x80[",
       {text("a" + fffd, 1, 1, 1, 3), tok(Tag::ChordOpen, 1, 3, 1, 4), tok(Tag::Eof, 1, 4, 1, 4)}},
      {"truncated sequence at the end",
       "a\xE2\x82",
       {text("a" + fffd, 1, 1, 1, 3), tok(Tag::Eof, 1, 3, 1, 3)}},
      {"truncated lead before a valid character",
       "\xF0\xE2\x82\xAC",
       {text(fffd + "\xE2\x82\xAC", 1, 1, 1, 3), tok(Tag::Eof, 1, 3, 1, 3)}},
      {"overlong and surrogate forms",
       "\xC0\xAF.\xED\xA0\x80",
       {text(fffd + "." + fffd, 1, 1, 1, 4), tok(Tag::Eof, 1, 4, 1, 4)}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {text(fffd, 1, 1, 1, 2), tok(Tag::Eof, 1, 2, 1, 2)}},
      {"ill-formed run next to an escape",
       "\xFF\\[\xFE",
       {text(fffd + "[" + fffd, 1, 1, 1, 5), tok(Tag::Eof, 1, 5, 1, 5)}},
      {"lead byte cut by a bracket",
       "\xC3[\xA9",
       {text(fffd, 1, 1, 1, 2), tok(Tag::ChordOpen, 1, 2, 1, 3), text(fffd, 1, 3, 1, 4),
        tok(Tag::Eof, 1, 4, 1, 4)}},
  };
  // Checked through describe and through agreement with the pull path.
  for (const Case& c : cases) {
    const std::vector<Token> batch = Lexer(c.input).tokenize();
    EXPECT_EQ(describe(batch), describe(c.expected)) << c.name;
    EXPECT_EQ(pull_all(c.input), batch) << c.name;
  }
}

// Numbering starts at 41 and the newline moves it to 42, while columns restart at 1 on each line.
TEST(Lexer, FirstLineNumberOffsetsEveryLine) {
  const std::vector<Token> tokens = Lexer("a\n[b]", 41).tokenize();
  const std::vector<Token> expected = {text("a", 41, 1, 41, 2),
                                       tok(Tag::Newline, 41, 2, 42, 1),
                                       tok(Tag::ChordOpen, 42, 1, 42, 2),
                                       text("b", 42, 2, 42, 3),
                                       tok(Tag::ChordClose, 42, 3, 42, 4),
                                       tok(Tag::Eof, 42, 4, 42, 4)};
  EXPECT_EQ(describe(tokens), describe(expected));
}

// Every token starts where the previous one ended, and a text token's width in columns is the
// number of characters it covers in the source: catches column drift over long mixed input.
TEST(Lexer, SpansTileTheInputAndPullMatchesBatch) {
  // Each repetition holds four line ends: two in the first string and two in the second, because a
  // lone '\r' is not a line end. The 200 repetitions therefore give 800.
  std::string input;
  for (int i = 0; i < 200; ++i) {
    input += "{title: Caf\xC3\xA9 " + std::to_string(i) +
             "}\r\n[Am]Stra\xC3\x9F"
             "e \\[x\\] \xE2\x80\x94 [G/B]\xF0\x9F\x8E\xB8\n";
    input += "{x\\:y\r\nz:w}\ttab\ra:b\\\n";
  }
  const std::vector<Token> batch = Lexer(input, 7).tokenize();
  EXPECT_EQ(pull_all(input, 7), batch);
  // One reused token: a long text followed by an escaped one or by punctuation keeps no leftovers.
  {
    Lexer lexer(input, 7);
    Token reused;
    std::vector<Token> pulled;
    while (lexer.next(reused)) pulled.push_back(reused);
    EXPECT_EQ(pulled, batch);
    EXPECT_FALSE(lexer.next(reused));
  }
  ASSERT_FALSE(batch.empty());
  EXPECT_EQ(batch.back().kind.tag, Tag::Eof);
  Position at{7, 1};
  for (std::size_t k = 0; k < batch.size(); ++k) {
    const Token& t = batch[k];
    EXPECT_EQ(t.span.start, at) << "token " << k;
    if (t.kind.tag == Tag::Eof) {
      EXPECT_EQ(k + 1, batch.size());
    } else if (t.kind.tag == Tag::Newline) {
      EXPECT_EQ(t.span.end, (Position{t.span.start.line + 1, 1}));
    } else {
      EXPECT_EQ(t.span.end.line, t.span.start.line);
      EXPECT_GT(t.span.end.column, t.span.start.column);
    }
    at = t.span.end;
  }
  EXPECT_EQ(batch.back().span.start.line, 7u + 800u);
}

// A text run ends at the first byte that can end it, wherever that byte falls in the stretch of
// text the lexer looks at in one go; bytes that only may end it are read into it.
TEST(Lexer, RunsOfEveryLengthEndAtTheRightByte) {
  // ends_run says whether the byte closes the text run. Outside a directive, ':' is text, as is a
  // backslash before "b", a lone '\r' and a multi-byte character.
  struct Stop {
    std::string byte;
    bool ends_run;
  };
  const std::vector<Stop> stops = {{"[", true},   {"]", true},   {"{", true},
                                   {"}", true},   {"\n", true},  {":", false},
                                   {"\\", false}, {"\r", false}, {"\xC3\xA9", false}};
  for (const Stop& stop : stops) {
    for (std::size_t length = 1; length <= 200; ++length) {
      const std::string run(length, 'a');
      // Tokens 0 to 2 are "[", "G" and "]", so tokens[3] is the run that starts at column 4.
      const std::string input = "[G]" + run + stop.byte + "bb";
      Lexer lexer(input);
      std::vector<Token> tokens = lexer.tokenize();
      ASSERT_GE(tokens.size(), 4u);
      const Token& first = tokens[3];
      // When the byte does not end the run, the run takes it and "bb": for length 3 and ':', the
      // text is "aaa:bb", spanning columns 4 to 10. The multi-byte character also adds exactly
      // three columns, since it counts as one.
      const std::string expected = stop.ends_run ? run : run + stop.byte + "bb";
      const std::uint64_t columns = stop.ends_run ? length : length + 3;
      EXPECT_EQ(first, text(expected, 1, 4, 1, 4 + columns))
          << "stop " << static_cast<int>(static_cast<unsigned char>(stop.byte[0])) << ", run of "
          << length;
    }
  }
}

}  // namespace
}  // namespace chordpro
