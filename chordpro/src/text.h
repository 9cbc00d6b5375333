#pragma once
// Small text helpers shared by the core and the server: Unicode White_Space and ASCII
// whitespace trimming, ASCII case folding, byte counting, hashing and saturating counts. They
// work on bytes and never fail; ill-formed UTF-8 is never whitespace. Stepping through
// characters is chordpro/src/utf8.h's job.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chordpro/src/utf8.h"

namespace chordpro::text {

/// Space, tab, line feed, form feed and carriage return: the whitespace of byte-wise scanners.
[[nodiscard]] constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

/// Removes is_ascii_space bytes from both ends, or from the start only.
[[nodiscard]] std::string_view trim_ascii(std::string_view s);
[[nodiscard]] std::string_view trim_ascii_start(std::string_view s);

/// True for the 25 code points with the Unicode White_Space property.
[[nodiscard]] bool is_white_space(char32_t c);

/// Byte length of the White_Space character that starts at byte `pos` of `s`, or 0 when none
/// starts there (also when `pos` is at or past the end).
[[nodiscard]] std::size_t white_space_length_at(std::string_view s, std::size_t pos);

/// Byte length of the White_Space character that ends just before byte `end` of `s`, or 0.
[[nodiscard]] std::size_t white_space_length_before(std::string_view s, std::size_t end);

/// Removes White_Space characters from both ends, from the start, or from the end.
[[nodiscard]] std::string_view trim(std::string_view s);
[[nodiscard]] std::string_view trim_start(std::string_view s);
[[nodiscard]] std::string_view trim_end(std::string_view s);

/// Where the first White_Space character is: its byte offset and byte length.
/// `pos` is std::string_view::npos and `length` 0 when there is none.
struct WhiteSpaceMatch {
  std::size_t pos = std::string_view::npos;
  std::size_t length = 0;
};
[[nodiscard]] WhiteSpaceMatch find_white_space(std::string_view s);

/// ASCII lowercasing: "A".."Z" become "a".."z", every other byte is kept.
[[nodiscard]] constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
[[nodiscard]] std::string ascii_lowercase(std::string_view s);
void ascii_lowercase_in_place(std::string& s);

/// ASCII-case-insensitive comparisons.
[[nodiscard]] bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
[[nodiscard]] bool starts_with_ignore_ascii_case(std::string_view s, std::string_view prefix);

/// How many times the byte `c` occurs in `s`.
[[nodiscard]] std::size_t count_byte(std::string_view s, char c);

/// The first index in [from, limit) that holds a line feed or a carriage return, or `limit` when
/// none does (`limit` is at most `s.size()`). Sixteen bytes are looked at a time where SSE2 is
/// available; the last block may look past `limit`, never past the end of `s`.
[[nodiscard]] inline std::size_t find_line_break(std::string_view s, std::size_t from,
                                                 std::size_t limit) {
  const char* const data = s.data();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  while (i < limit && i + 16 <= s.size()) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const auto hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr))));
    if (hits != 0) return std::min(i + static_cast<std::size_t>(std::countr_zero(hits)), limit);
    i += 16;
  }
#endif
  while (i < limit && data[i] != '\n' && data[i] != '\r') ++i;
  return std::min(i, limit);
}

/// The first index at or after `from` that holds a line feed or a carriage return, or `s.size()`.
[[nodiscard]] inline std::size_t find_line_break(std::string_view s, std::size_t from) {
  return find_line_break(s, from, s.size());
}

/// The largest byte count <= `max_bytes` that ends on a character boundary of `s`.
using utf8::floor_char_boundary;

/// 64-bit FNV-1a of the bytes of `s`: a fast hash for short keys (chord and directive names).
/// Its low bits mix less well than its high ones; fold (h ^ h >> 32) before masking.
[[nodiscard]] constexpr std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
  return h;
}

/// `n`, or 4294967295 when it does not fit in 32 bits: protocol positions are 32-bit.
[[nodiscard]] constexpr std::uint32_t saturate(std::uint64_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

}  // namespace chordpro::text
