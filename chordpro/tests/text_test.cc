/*
 * Tests the text helpers the parser and renderer use: Unicode White_Space matching over code
 * points and over UTF-8 bytes in both directions, trimming, ASCII-only case folding and trimming,
 * the FNV-1a hash, 32-bit saturation, and the block-wise byte counting and line-break search.
 * Several tests sweep every code point or every position so that table-driven and vectorised paths
 * are compared against a plain expectation.
 */
#include "chordpro/src/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace chordpro::text {
namespace {

TEST(Text, WhiteSpaceIsExactlyTheTwentyFiveCodePoints) {
  int count = 0;
  // The loop covers surrogates as well, so they must not be counted as white space.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) count += is_white_space(c) ? 1 : 0;
  EXPECT_EQ(count, 25);
  EXPECT_TRUE(is_white_space(0x85));
  EXPECT_TRUE(is_white_space(0x200A));
  EXPECT_FALSE(is_white_space(0x200B));  // zero width space is not White_Space
  EXPECT_FALSE(is_white_space(0xFEFF));
}

// The byte matcher must agree with the code point table for every White_Space character.
TEST(Text, ByteMatcherAgreesWithCodePointTable) {
  // Every Basic Multilingual Plane code point is encoded by hand; surrogates are skipped because
  // they have no well-formed UTF-8 form.
  for (char32_t c = 0; c < 0x10000; ++c) {
    std::string utf8;
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      // For example U+0085 becomes 0xC2 0x85.
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    // A match must cover the whole sequence, so the expected length is the byte count of the
    // encoding, or 0 when it is not white space.
    const std::size_t expected = is_white_space(c) ? utf8.size() : 0;
    ASSERT_EQ(white_space_length_at(utf8, 0), expected) << static_cast<unsigned>(c);
    // The backward matcher, started at the end, must find the same sequence.
    ASSERT_EQ(white_space_length_before(utf8, utf8.size()), expected) << static_cast<unsigned>(c);
  }
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view in, both, start, end;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\t\n\v\f\r x", "x", "x", "\t\n\v\f\r x"},
      {"\xC2\xA0x\xE3\x80\x80", "x", "x\xE3\x80\x80", "\xC2\xA0x"},
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // U+200B stays
      {" \xC2", "\xC2", "\xC2", " \xC2"},  // a truncated sequence is not whitespace
      {"   ", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.in), c.both) << c.in;
    EXPECT_EQ(trim_start(c.in), c.start) << c.in;
    EXPECT_EQ(trim_end(c.in), c.end) << c.in;
  }
}

TEST(Text, FindWhiteSpaceGivesOffsetAndLength) {
  EXPECT_EQ(find_white_space("ab cd").pos, 2u);
  EXPECT_EQ(find_white_space("ab cd").length, 1u);
  // "é" takes two bytes, so the three-byte em space starts at offset 2.
  const WhiteSpaceMatch wide = find_white_space("é\xE2\x80\x83x");
  EXPECT_EQ(wide.pos, 2u);
  EXPECT_EQ(wide.length, 3u);
  EXPECT_EQ(find_white_space("abc").pos, std::string_view::npos);
}

TEST(Text, LowercasingIsAsciiOnly) {
  // Only ASCII letters are lowered; the bytes of "É" pass through unchanged.
  EXPECT_EQ(ascii_lowercase("Start_Of_ÉTÉ"), "start_of_Ét\xC3\x89");
  EXPECT_TRUE(equals_ignore_ascii_case("SPAN>", "span>"));
  EXPECT_FALSE(equals_ignore_ascii_case("É", "é"));
  EXPECT_TRUE(starts_with_ignore_ascii_case("BOLD>x", "bold>"));
  // A text shorter than the prefix never matches.
  EXPECT_FALSE(starts_with_ignore_ascii_case("bol", "bold>"));
}

TEST(Text, AsciiTrimUsesTheScannersWhiteSpace) {
  EXPECT_EQ(trim_ascii(" \t\n\f\ra b\r\f\n\t "), "a b");
  EXPECT_EQ(trim_ascii("\va\v"), "\va\v");  // vertical tab is not among them
  EXPECT_EQ(trim_ascii("\xC2\xA0"
                       "a"),
            "\xC2\xA0"
            "a");  // nor is anything outside ASCII
  EXPECT_EQ(trim_ascii_start("  a  "), "a  ");
  EXPECT_EQ(trim_ascii("   "), "");
}

TEST(Text, Fnv1aMatchesTheReferenceValues) {
  // A static_assert proves fnv1a is usable at compile time; the empty input yields the offset
  // basis itself.
  static_assert(fnv1a("") == 0xCBF29CE484222325ull);
  EXPECT_EQ(fnv1a("a"), 0xAF63DC4C8601EC8Cull);
  EXPECT_EQ(fnv1a("foobar"), 0x85944171F73967E8ull);
}

TEST(Text, SaturateClampsAtThirtyTwoBits) {
  EXPECT_EQ(saturate(0), 0u);
  EXPECT_EQ(saturate(4294967295u), 4294967295u);
  // 4294967296 is 2^32, one past the largest 32-bit value, so it clamps.
  EXPECT_EQ(saturate(4294967296u), 4294967295u);
  EXPECT_EQ(saturate(UINT64_MAX), 4294967295u);
}

TEST(Text, CountByteCountsEveryOccurrence) {
  // Lengths around the vector width and around 255 blocks, where per-lane sums would overflow
  // when every byte matches.
  for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 4079u, 4080u, 4081u, 8161u, 100003u}) {
    const std::string all(size, '\n');
    EXPECT_EQ(count_byte(all, '\n'), size) << size;
    EXPECT_EQ(count_byte(all, '\r'), 0u) << size;
    std::string mixed;
    // The multiplier spreads about four newlines in every thirteen bytes in a pattern that does
    // not line up with 16-byte blocks.
    for (std::size_t i = 0; i < size; ++i) mixed += (i * 7919 % 13 < 4) ? '\n' : 'a';
    const auto expected = static_cast<std::size_t>(std::count(mixed.begin(), mixed.end(), '\n'));
    EXPECT_EQ(count_byte(mixed, '\n'), expected) << size;
  }
  // Bytes at or above 0x80 must be matched, whatever the signedness of char.
  EXPECT_EQ(count_byte("\xFF\x80\xFF", '\xFF'), 2u);
}

// Both line-break bytes are found wherever they sit relative to the sixteen-byte blocks, and
// never at or past a limit.
TEST(Text, FindLineBreakFindsLineFeedsAndCarriageReturns) {
  for (const char line_break : {'\n', '\r'}) {
    for (std::size_t size = 0; size <= 40; ++size) {
      for (std::size_t at = 0; at <= size; ++at) {
        std::string s(size, 'x');
        if (at < size) s[at] = line_break;
        for (std::size_t from = 0; from <= size + 1; ++from) {
          // With no break (at equal to size) or a start past the break, the search reports size.
          const std::size_t expected = from <= at ? at : size;
          ASSERT_EQ(find_line_break(s, from), expected) << size << ' ' << at << ' ' << from;
          for (std::size_t limit = from; limit <= size; ++limit) {
            // The limit caps the result: a break at or past it is reported as the limit itself.
            ASSERT_EQ(find_line_break(s, from, limit), std::min(expected, limit))
                << size << ' ' << at << ' ' << from << ' ' << limit;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace chordpro::text
