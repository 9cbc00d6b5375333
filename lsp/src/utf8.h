#pragma once
// Character-level helpers for the editor-help code: stepping through UTF-8 one character at a
// time. No protocol, no documents. (Trimming and lowercasing come from the core's text helpers.)
//
// The server only ever sees valid UTF-8 (the JSON reader refuses anything else), but these
// helpers must stay in bounds on any bytes. They read leniently: a lead byte takes the
// continuation bytes it announces, as far as they are present; any byte that can neither start
// nor continue a sequence (a stray continuation byte, C0, C1, F5..FF) is one character by itself.
// ASCII bytes are therefore always characters of their own, so scanning for "{", "[", ":" byte
// by byte finds exactly the characters a character-by-character scan finds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lsp::utf8 {

/// The number of bytes (1 to 4) of the character that starts at byte `pos`; `pos` < `s.size()`.
[[nodiscard]] inline std::size_t char_length(std::string_view s, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  std::size_t want = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    want = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    want = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    want = 4;
  }
  std::size_t len = 1;
  while (len < want && pos + len < s.size() &&
         (static_cast<unsigned char>(s[pos + len]) & 0xC0) == 0x80) {
    ++len;
  }
  return len;
}

/// UTF-16 code units of a character of `len` bytes: only four-byte characters lie above U+FFFF.
[[nodiscard]] constexpr std::uint32_t utf16_units(std::size_t len) { return len == 4 ? 2 : 1; }

/// The number of characters in `s`.
[[nodiscard]] inline std::size_t char_count(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < s.size(); pos += char_length(s, pos)) ++count;
  return count;
}

/// The byte offset at which character `char_idx` starts, or `s.size()` when `s` is shorter.
[[nodiscard]] inline std::size_t byte_of_char(std::string_view s, std::size_t char_idx) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < char_idx && pos < s.size(); ++i) pos += char_length(s, pos);
  return pos;
}

}  // namespace lsp::utf8
