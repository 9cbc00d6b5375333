#include "lsp/src/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lsp::convert {
namespace {

struct AtCase {
  std::string_view text;
  std::size_t line;
  std::size_t char_idx;
  bool utf16;
  std::uint32_t expected;
};

// Line breaks: LF, CRLF as one break, lone CR; the text after the last break is a line.
const AtCase AT_CASES[] = {
    {"a\r\nb\rc", 0, 1, true, 1},
    {"a\r\nb\rc", 1, 1, true, 1},
    {"a\r\nb\rc", 2, 1, true, 1},
    {"a\r\nb\rc", 3, 0, true, 0},
    {"a\n", 0, 9, true, 1},
    {"a\n", 1, 5, true, 0},  // the empty last line
    {"a\n", 3, 0, true, 0},  // beyond the text
    {"", 0, 4, false, 0},
    {"\r\r\n\n", 1, 3, false, 0},
    {"xyz\r\n\xC3\xA9\xC3\xA9[C\n", 1, 2, true, 2},
    {"xyz\r\n\xC3\xA9\xC3\xA9[C\n", 1, 2, false, 4},
    {"xyz\r\n\xC3\xA9\xC3\xA9[C\n", 1, 99, false, 6},
    {"\xF0\x9F\x98\x80[C", 0, 1, true, 2},
    {"\xF0\x9F\x98\x80[C", 0, 1, false, 4},
    {"ab\rcd\r", 1, 2, false, 2},
    {"ab\rcd\r", 2, 2, false, 0},
};

TEST(Convert, LspCharacterAt) {
  for (const AtCase& c : AT_CASES) {
    EXPECT_EQ(lsp_character_at(c.text, c.line, c.char_idx, c.utf16), c.expected)
        << "line " << c.line << " index " << c.char_idx << " utf16 " << c.utf16;
  }
}

TEST(Convert, ConverterAnswersLikeLspCharacterAtInAnyOrder) {
  for (const AtCase& c : AT_CASES) {
    CharacterConverter converter(c.text, c.utf16);
    EXPECT_EQ(converter.character_at(c.line, c.char_idx), c.expected);
  }

  // A text long enough for several checkpoints, with every kind of line break and long lines,
  // asked forwards, backwards, and with repeated and clamped positions.
  std::string text;
  for (int i = 0; i < 300; ++i) {
    text += std::string(static_cast<std::size_t>(i % 37) * 11, 'x');
    text += "\xC3\xA9\xF0\x9F\x98\x80y";
    text += i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r\n" : "\r";
  }
  const std::size_t lines = 302;
  const std::size_t indices[] = {0, 1, 5, 40, 200, 398, 399, 400, 401, 1000};
  for (bool utf16 : {true, false}) {
    std::vector<std::uint32_t> expected;  // by line, then by index
    for (std::size_t line = 0; line < lines; ++line) {
      for (std::size_t idx : indices) expected.push_back(lsp_character_at(text, line, idx, utf16));
    }
    auto want = [&](std::size_t line, std::size_t i) {
      return expected[line * std::size(indices) + i];
    };
    CharacterConverter forward(text, utf16);
    CharacterConverter backward(text, utf16, 7);  // dense checkpoints, landing mid-line
    CharacterConverter zigzag(text, utf16, 100);  // short lines skipped, long ones walked
    for (std::size_t line = 0; line < lines; ++line) {
      for (std::size_t i = 0; i < std::size(indices); ++i) {
        ASSERT_EQ(forward.character_at(line, indices[i]), want(line, i));
        const std::size_t back_line = lines - 1 - line;
        const std::size_t back_i = std::size(indices) - 1 - i;
        ASSERT_EQ(backward.character_at(back_line, indices[back_i]), want(back_line, back_i));
        const std::size_t zig_line = (line * 131) % lines;
        ASSERT_EQ(zigzag.character_at(zig_line, indices[i]), want(zig_line, i));
      }
    }
  }
}

struct LineCase {
  std::string_view text;
  std::size_t line;
  std::string_view expected;
};

// The end of a document follows the same line rule as every other position: a lone carriage
// return ends a line, a carriage return with line feed is one break.
// The forward walk gives the table's answers at every byte (inside characters and line breaks,
// and past the end), and starts again when an offset goes back.
TEST(Convert, ForwardPositionsAnswerLikeBytePositions) {
  const std::string_view texts[] = {
      "",
      "a\r\nb\rc",
      "\r\r\n\n",
      "xyz\r\n\xC3\xA9\xC3\xA9[C\n",
      "\xF0\x9F\x98\x80[C]\r\n\r\n{title: caf\xC3\xA9}\rla\n",
      "ab\rcd\r",
  };
  for (const std::string_view text : texts) {
    for (const bool utf16 : {true, false}) {
      SCOPED_TRACE(testing::Message() << '"' << text << "\" utf16 " << utf16);
      const BytePositions table(text, utf16);
      ForwardPositions walk(text, utf16);
      for (std::size_t byte = 0; byte <= text.size() + 2; ++byte)
        EXPECT_EQ(walk.position_of(byte), table.position_of(byte)) << "byte " << byte;
      for (const std::size_t byte : {std::size_t{3}, std::size_t{0}, text.size(), std::size_t{1}})
        EXPECT_EQ(walk.position_of(byte), table.position_of(byte)) << "back to byte " << byte;
      // A list in any order, after the walk has gone past some of it.
      const std::vector<std::size_t> bytes = {text.size(), 2, 0, 5, 1, 2, text.size() / 2};
      const std::vector<Position> positions = walk.positions_of(bytes);
      ASSERT_EQ(positions.size(), bytes.size());
      for (std::size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(positions[i], table.position_of(bytes[i])) << "listed byte " << bytes[i];
      // And back: a position names the table's byte, a line past the last one no byte.
      for (std::uint32_t line = 0; line < table.line_count(); ++line) {
        for (std::uint32_t character = 0; character < 6; ++character) {
          const Position at{line, character};
          EXPECT_EQ(protocol_byte_of(text, at, utf16), table.byte_of(at))
              << "line " << line << " character " << character;
        }
      }
      const auto past = static_cast<std::uint32_t>(table.line_count());
      EXPECT_EQ(protocol_byte_of(text, Position{past, 0}, utf16), std::nullopt);
    }
  }
}

TEST(Convert, EndPositionCountsBreaksAndTheLastLine) {
  struct Case {
    std::string_view text;
    std::uint32_t line, utf16_character, utf8_character;
  };
  const Case cases[] = {
      {"", 0, 0, 0},
      {"ab", 0, 2, 2},
      {"a\n", 1, 0, 0},
      {"a\r\nb", 1, 1, 1},
      {"a\rb\r", 2, 0, 0},
      {"a\n\r\n\r", 3, 0, 0},
      {"x\n\xF0\x9F\x98\x80\xC3\xA9", 1, 3, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(end_position(c.text, true).line, c.line) << testing::PrintToString(c.text);
    EXPECT_EQ(end_position(c.text, true).character, c.utf16_character)
        << testing::PrintToString(c.text);
    EXPECT_EQ(end_position(c.text, false).character, c.utf8_character)
        << testing::PrintToString(c.text);
  }
}

// The core counts lines and columns from 1; 0 never comes from it but reads as 1. Lines beyond
// 32 bits saturate instead of wrapping to a small line number.
TEST(Convert, OneBasedPositionsBecomeProtocolPositions) {
  const std::string_view text =
      "ab\n\xF0\x9F\x98\x80"
      "c";
  CharacterConverter utf16(text, true);
  const auto at = [&](std::uint64_t line, std::uint64_t column) {
    const Position p = utf16.from_one_based(line, column);
    return std::pair{p.line, p.character};
  };
  EXPECT_EQ(at(1, 1), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
  EXPECT_EQ(at(0, 0), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
  EXPECT_EQ(at(1, 3), (std::pair<std::uint32_t, std::uint32_t>{0, 2}));
  EXPECT_EQ(at(2, 2), (std::pair<std::uint32_t, std::uint32_t>{1, 2}));
  EXPECT_EQ(at(2, 3), (std::pair<std::uint32_t, std::uint32_t>{1, 3}));
  EXPECT_EQ(at(2, 99), (std::pair<std::uint32_t, std::uint32_t>{1, 3}));
  EXPECT_EQ(at(3, 1), (std::pair<std::uint32_t, std::uint32_t>{2, 0}));
  EXPECT_EQ(at(std::uint64_t{1} << 40, 1).first, 4294967295u);
}

TEST(Convert, LineAtSplitsOnlyAtLineFeeds) {
  const LineCase cases[] = {
      {"", 0, ""},
      {"", 1, ""},
      {"{title: x}", 0, "{title: x}"},
      {"a\r\nb\r\n", 0, "a"},
      {"a\r\nb\r\n", 1, "b"},
      {"a\r\nb\r\n", 2, ""},
      {"a\r\nb\r\n", 3, ""},
      {"a\rb\nc", 0, "a\rb"},  // a lone carriage return is text
      {"a\nb\r", 1, "b\r"},    // only a carriage return before a line feed is dropped
      {"\n\n[C", 2, "[C"},
      {"\r\n", 0, ""},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(line_at(c.text, c.line), c.expected) << "line " << c.line;
  }
}

// An empty line is a line; a line past the last one is none.
TEST(Convert, FindLineTellsAnEmptyLineFromNoLine) {
  EXPECT_EQ(find_line("", 0), std::optional<std::string_view>(""));
  EXPECT_EQ(find_line("", 1), std::nullopt);
  EXPECT_EQ(find_line("a\r\n", 1), std::optional<std::string_view>(""));
  EXPECT_EQ(find_line("a\r\n", 2), std::nullopt);
  EXPECT_EQ(find_line("a\rb", 1), std::nullopt);  // a lone carriage return ends no line
  EXPECT_EQ(find_line("x\ny\r\nz", 1), std::optional<std::string_view>("y"));
}

// Lines are found by counting line feeds a block at a time; a line feed that is the first or the
// last byte of a block, a block full of them, a carriage return and its line feed on either side
// of a block edge, and text ending mid-block must all give what a plain split gives.
TEST(Convert, LineAtMatchesAPlainSplitAroundBlockEdges) {
  const auto plain_split = [](std::string_view text, std::size_t line) -> std::string_view {
    std::size_t start = 0;
    for (std::size_t k = 0; k < line; ++k) {
      const std::size_t lf = text.find('\n', start);
      if (lf == std::string_view::npos) return {};
      start = lf + 1;
    }
    std::size_t end = std::min(text.find('\n', start), text.size());
    if (end < text.size() && end > start && text[end - 1] == '\r') --end;
    return text.substr(start, end - start);
  };
  std::vector<std::string> texts;
  for (const std::size_t length : {1, 14, 15, 16, 17, 31, 32, 33, 62, 63, 64, 65, 127, 128, 129}) {
    for (const bool crlf : {false, true}) {
      std::string text;
      for (std::size_t n = 0; text.size() < 400; ++n) {
        text.append(length + n % 3, static_cast<char>('a' + n % 26));
        text += crlf ? "\r\n" : "\n";
      }
      texts.push_back(text);
      texts.push_back(text + "tail");
      texts.push_back(text.substr(0, text.size() - 1));
    }
  }
  texts.emplace_back(200, '\n');
  texts.push_back(std::string(63, 'x') + "\r\n" + std::string(60, 'y') + "\n\n" +
                  std::string(70, 'z'));
  std::uint64_t state = 7;
  for (int t = 0; t < 20; ++t) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      const unsigned pick = static_cast<unsigned>(state >> 59);
      text += pick < 6 ? '\n' : pick < 8 ? '\r' : static_cast<char>('a' + pick);
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    for (std::size_t line = 0; line <= lines + 2; ++line) {
      const std::string_view got = line_at(text, line);
      ASSERT_EQ(got, plain_split(text, line))
          << "line " << line << " of a " << text.size() << "-byte text";
      // A view into the text, not a copy.
      if (!got.empty()) {
        EXPECT_TRUE(got.data() >= text.data() && got.data() < text.data() + text.size());
      }
    }
  }
}

}  // namespace
}  // namespace lsp::convert
