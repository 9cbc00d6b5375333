#include "lsp/src/convert.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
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
    auto want = [&](std::size_t line, std::size_t i) { return expected[line * std::size(indices) + i]; };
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

}  // namespace
}  // namespace lsp::convert
