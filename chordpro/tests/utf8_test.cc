#include "chordpro/src/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace chordpro::utf8 {
namespace {

TEST(Utf8, SequenceLengthAcceptsOnlyWellFormedSequences) {
  struct Case {
    std::string_view bytes;
    std::size_t length;
  };
  const Case cases[] = {
      {"a", 1},
      {"\xC3\xA9", 2},
      {"\xE2\x82\xAC", 3},
      {"\xF0\x9F\x98\x80", 4},
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
      {"\x80", 0},              // stray continuation byte
      {"\xC0\xAF", 0},          // overlong
      {"\xE0\x9F\xBF", 0},      // overlong three-byte form
      {"\xED\xA0\x80", 0},      // surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xE2\x82", 0},  // cut short by the end
      {"\xE2\x82"
       "a",
       0},  // cut short by an ASCII byte
  };
  for (const Case& c : cases)
    EXPECT_EQ(sequence_length(c.bytes, 0), c.length) << testing::PrintToString(c.bytes);
}

TEST(Utf8, AnIllFormedRunIsOneReplacementCharacter) {
  constexpr std::string_view text =
      "\x80\xFF\xE2\x82"
      "a\xF0\x9F\x98";
  EXPECT_EQ(invalid_run_length(text, 0), 4u);
  EXPECT_EQ(invalid_run_length(text, 4), 0u);
  const Decoded first = decode(text, 0);
  EXPECT_EQ(first.value, U'\uFFFD');
  EXPECT_EQ(first.length, 4u);
  EXPECT_EQ(decode("\xF0\x9F\x98\x80", 0).value, U'\U0001F600');

  EXPECT_EQ(char_length(text, 0), 4u);
  EXPECT_EQ(char_length(text, 4), 1u);
  EXPECT_EQ(char_length(text, 5), 3u);  // the truncated sequence at the end
  EXPECT_EQ(char_count(text), 3u);
  EXPECT_EQ(char_size(text, 0).utf16_units, 1u);  // four bytes, but U+FFFD: one unit
  EXPECT_EQ(char_size("\xF0\x9F\x98\x80", 0).utf16_units, 2u);
  EXPECT_EQ(char_size("\xE2\x82\xAC", 0).utf16_units, 1u);
}

TEST(Utf8, CountsAndFindsCharacters) {
  constexpr std::string_view text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, é, €, U+1F600
  EXPECT_EQ(char_count(text), 4u);
  EXPECT_EQ(char_count(""), 0u);
  const std::size_t starts[] = {0, 1, 3, 6, 10, 10};
  for (std::size_t idx = 0; idx < std::size(starts); ++idx)
    EXPECT_EQ(byte_of_char(text, idx), starts[idx]) << idx;
}

TEST(Utf8, FloorDropsACharacterCutInTwo) {
  struct Case {
    std::string_view text;
    std::size_t max_bytes;
    std::size_t floor;
  };
  const Case cases[] = {
      {"a\xC3\xA9", 2, 1},  // inside "é"
      {"a\xC3\xA9", 3, 3},
      {"a\xC3\xA9", 10, 3},
      {"a\xC3\xA9", 0, 0},
      {"\xF0\x9F\x98\x80x", 3, 0},
      {"\xF0\x9F\x98\x80x", 4, 4},
      {"\x80\x80\x80\x80\x80", 4, 0},  // one ill-formed run: dropped whole
      {"ab\x80\x80\x80"
       "c",
       4, 2},  // the run starts after "b"
      {"ab\x80\x80\x80"
       "c",
       5, 5},                      // "c" starts at the cut
      {"\xC3\xA9\x80\x80", 3, 2},  // a run right after a two-byte character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(floor_char_boundary(c.text, c.max_bytes), c.floor)
        << testing::PrintToString(c.text) << " at " << c.max_bytes;
  }
}

// The block-wise scans agree with a byte-by-byte reading wherever the first non-ASCII or
// ill-formed byte sits relative to the blocks, and whatever the starting point.
TEST(Utf8, BlockScansAgreeWithByteByByteReading) {
  for (std::size_t size = 0; size <= 40; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      std::string s(size, 'a');
      if (at < size) s[at] = '\xE9';  // a lone Latin-1 byte: non-ASCII and ill-formed
      for (std::size_t from = 0; from <= size; ++from) {
        const std::size_t expected = from <= at ? at : size;
        ASSERT_EQ(ascii_end(s, from), std::min(expected, size)) << size << ' ' << at << ' ' << from;
      }
      EXPECT_EQ(valid_prefix(s), at) << size << ' ' << at;
    }
  }
  EXPECT_EQ(
      valid_prefix("caf\xC3\xA9 \xF0\x9F\x8E\xB8 and more text past sixteen bytes"),
      std::string_view("caf\xC3\xA9 \xF0\x9F\x8E\xB8 and more text past sixteen bytes").size());
  EXPECT_EQ(valid_prefix("0123456789abcdef\xC3\xA9\xED\xA0\x80"), 18u);  // a surrogate
}

}  // namespace
}  // namespace chordpro::utf8
