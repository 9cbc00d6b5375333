#pragma once
// Small text helpers shared by the core and the server: Unicode White_Space trimming, ASCII
// case folding and UTF-8 stepping. They work on bytes and never fail; malformed UTF-8 is stepped
// over one byte at a time and is never whitespace.

#include <cstddef>
#include <string>
#include <string_view>

namespace chordpro::text {

/// Space, tab, line feed, form feed and carriage return: the whitespace of byte-wise scanners.
[[nodiscard]] constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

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

/// Byte length of the UTF-8 character whose first byte is `lead`: 1 for ASCII and for bytes that
/// cannot start a character, so stepping by it always moves on.
[[nodiscard]] constexpr std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

/// Byte offset of the character after the one starting at `pos`, never past the end.
[[nodiscard]] std::size_t next_char_boundary(std::string_view s, std::size_t pos);

/// How many times the byte `c` occurs in `s`.
[[nodiscard]] std::size_t count_byte(std::string_view s, char c);

/// Number of characters (Unicode scalar values) in `s`, stepping as next_char_boundary does.
[[nodiscard]] std::size_t char_count(std::string_view s);

/// The largest byte count <= `max_bytes` that ends on a character boundary of `s` (or `s.size()`
/// when that is smaller). A character straddling the cut is dropped whole.
[[nodiscard]] std::size_t floor_char_boundary(std::string_view s, std::size_t max_bytes);

}  // namespace chordpro::text
