#include "lsp/src/encoding.h"

#include <gtest/gtest.h>

#include <string_view>

#include "chordpro/src/utf8.h"

namespace lsp::encoding {
namespace {

// "a", U+1F600 (two UTF-16 units, four bytes), "b".
constexpr std::string_view EMOJI_LINE =
    "a\xF0\x9F\x98\x80"
    "b";
// U+00E9 (one UTF-16 unit, two bytes), "a".
constexpr std::string_view ACCENT_LINE =
    "\xC3\xA9"
    "a";

struct IndexCase {
  std::string_view line;
  std::size_t char_idx;
  bool utf16;
  std::uint32_t offset;
};

TEST(Encoding, CharIdxToLspChar) {
  const IndexCase cases[] = {
      {EMOJI_LINE, 0, true, 0},   {EMOJI_LINE, 1, true, 1},  {EMOJI_LINE, 2, true, 3},
      {EMOJI_LINE, 3, true, 4},   {EMOJI_LINE, 2, false, 5}, {EMOJI_LINE, 3, false, 6},
      {ACCENT_LINE, 1, false, 2}, {ACCENT_LINE, 1, true, 1}, {ACCENT_LINE, 2, false, 3},
      {"abc", 10, true, 3},       {"abc", 10, false, 3},     {"", 0, true, 0},
      {"", 7, false, 0},          {"", SIZE_MAX, true, 0},   {EMOJI_LINE, SIZE_MAX, true, 4},
  };
  for (const IndexCase& c : cases) {
    EXPECT_EQ(char_idx_to_lsp_char(c.line, c.char_idx, c.utf16), c.offset)
        << "line of " << c.line.size() << " bytes, index " << c.char_idx << ", utf16 " << c.utf16;
  }
}

struct OffsetCase {
  std::string_view line;
  std::uint32_t offset;
  bool utf16;
  std::size_t char_idx;
};

TEST(Encoding, LspCharToCharIdx) {
  const OffsetCase cases[] = {
      {EMOJI_LINE, 0, true, 0},   {EMOJI_LINE, 1, true, 1},
      {EMOJI_LINE, 2, true, 2},  // between the two halves of the surrogate pair: the next character
      {EMOJI_LINE, 3, true, 2},   {EMOJI_LINE, 4, true, 3},
      {EMOJI_LINE, 3, false, 2},  // inside the four-byte sequence
      {EMOJI_LINE, 5, false, 2},  {ACCENT_LINE, 1, false, 1},
      {ACCENT_LINE, 2, false, 1}, {ACCENT_LINE, 3, false, 2},
      {ACCENT_LINE, 1, true, 1},  {"abc", 10, true, 3},
      {"abc", 10, false, 3},      {"abc", UINT32_MAX, false, 3},
      {"", 0, true, 0},           {"", 5, false, 0},
  };
  for (const OffsetCase& c : cases) {
    EXPECT_EQ(lsp_char_to_char_idx(c.line, c.offset, c.utf16), c.char_idx)
        << "line of " << c.line.size() << " bytes, offset " << c.offset << ", utf16 " << c.utf16;
  }
}

// Ill-formed bytes never reach these from the server, but they must not be read past, and they
// count as the lexer counts them: each maximal ill-formed run is one character of one unit.
TEST(Encoding, IllFormedRunsCountAsOneCharacter) {
  constexpr std::string_view stray =
      "\x80\xFF"
      "a";                                                 // stray continuation, invalid byte
  constexpr std::string_view truncated = "a\xF0\x9F\x98";  // four-byte lead cut short at the end
  constexpr std::string_view interrupted =
      "\xE2\x82"
      "b";  // three-byte lead cut short by "b"
  EXPECT_EQ(char_idx_to_lsp_char(stray, 1, true), 1u);
  EXPECT_EQ(char_idx_to_lsp_char(stray, 1, false), 2u);  // both bytes are the first character
  EXPECT_EQ(char_idx_to_lsp_char(stray, 2, true), 2u);
  EXPECT_EQ(char_idx_to_lsp_char(stray, 3, false), 3u);
  EXPECT_EQ(lsp_char_to_char_idx(stray, 1, false), 1u);
  EXPECT_EQ(char_idx_to_lsp_char(truncated, 2, true), 2u);  // not a complete pair: one unit
  EXPECT_EQ(char_idx_to_lsp_char(truncated, 2, false), 4u);
  EXPECT_EQ(lsp_char_to_char_idx(truncated, 9, false), 2u);
  EXPECT_EQ(char_idx_to_lsp_char(interrupted, 1, false), 2u);
  EXPECT_EQ(lsp_char_to_char_idx(interrupted, 2, false), 1u);
  EXPECT_EQ(byte_to_lsp_char(stray, 1, true), 0u);  // inside the run: its start
  EXPECT_EQ(lsp_char_to_byte(stray, 1, true), 2u);
}

// Byte offsets and protocol offsets name the same places as character indices do.
TEST(Encoding, BytesAgreeWithCharacterIndices) {
  for (const std::string_view line :
       {EMOJI_LINE, ACCENT_LINE, std::string_view("ab"), std::string_view()}) {
    for (const bool utf16 : {true, false}) {
      std::size_t byte = 0;
      for (std::size_t idx = 0;; ++idx) {
        const std::uint32_t offset = char_idx_to_lsp_char(line, idx, utf16);
        EXPECT_EQ(byte_to_lsp_char(line, byte, utf16), offset) << idx;
        EXPECT_EQ(lsp_char_to_byte(line, offset, utf16), byte) << idx;
        if (byte == line.size()) break;
        byte += chordpro::utf8::char_length(line, byte);
      }
    }
  }
  // A byte inside a character counts up to that character's start; an offset inside one moves
  // to the next character.
  EXPECT_EQ(byte_to_lsp_char(EMOJI_LINE, 3, true), 1u);
  EXPECT_EQ(byte_to_lsp_char(EMOJI_LINE, 3, false), 1u);
  EXPECT_EQ(byte_to_lsp_char(EMOJI_LINE, 99, true), 4u);
  EXPECT_EQ(lsp_char_to_byte(EMOJI_LINE, 2, true), 5u);
  EXPECT_EQ(lsp_char_to_byte(EMOJI_LINE, 3, false), 5u);
  EXPECT_EQ(lsp_char_to_byte(EMOJI_LINE, UINT32_MAX, false), EMOJI_LINE.size());
}

}  // namespace
}  // namespace lsp::encoding
