#pragma once
// UTF-8 at the byte level, for every layer above: how long the well-formed sequence at a byte is,
// what it holds, and counting, finding and cutting characters. Standard library only; nothing
// here reads past the end it is given, allocates or throws.
//
// One rule for ill-formed input, everywhere: a maximal run of bytes at which no well-formed
// sequence starts (stray continuation bytes, overlong forms, surrogates, values above U+10FFFF,
// sequences cut short) is one character, U+FFFD, whatever its length. That is the character the
// lexer writes in its place, so columns, character counts and UTF-16 offsets agree on any bytes.
// A UTF-16 editor counts such a character as one code unit.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chordpro::utf8 {

/// U+FFFD REPLACEMENT CHARACTER, written in place of ill-formed input.
inline constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

/// Length (1 to 4) of the well-formed UTF-8 sequence that starts at `s[i]`, or 0 when no
/// well-formed sequence starts there (a stray continuation byte, an overlong form, a surrogate,
/// a value above U+10FFFF, or a sequence cut short by the end of `s`). `i` must be < s.size().
[[nodiscard]] inline std::size_t sequence_length(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = at(i);
  if (b0 < 0x80) return 1;
  const std::size_t avail = s.size() - i;
  const auto cont = [&](std::size_t k) { return (at(i + k) & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) return avail >= 2 && cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (avail < 3) return 0;
    const unsigned char b1 = at(i + 1);
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;  // no surrogates
    return b1 >= lo && b1 <= hi && cont(2) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (avail < 4) return 0;
    const unsigned char b1 = at(i + 1);
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;  // no overlong forms
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    return b1 >= lo && b1 <= hi && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

/// Number of bytes from `s[i]` up to the next byte where a well-formed sequence starts (or the
/// end): the maximal ill-formed run that one U+FFFD stands for. At least 1 when `s[i]` itself
/// starts no well-formed sequence.
[[nodiscard]] inline std::size_t invalid_run_length(std::string_view s, std::size_t i) {
  std::size_t k = i;
  while (k < s.size() && sequence_length(s, k) == 0) ++k;
  return k - i;
}

/// The first index at or after `i` whose byte is not ASCII, or `s.size()`. ASCII, most of any
/// song, is passed sixteen bytes at a time (eight without SSE2).
[[nodiscard]] inline std::size_t ascii_end(std::string_view s, std::size_t i) {
  const char* const data = s.data();
  const std::size_t n = s.size();
#if defined(__SSE2__)
  while (i + 16 <= n) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(block));
    if (high != 0) return i + static_cast<std::size_t>(std::countr_zero(high));
    i += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    while (i + 8 <= n) {
      std::uint64_t block;
      std::memcpy(&block, data + i, 8);
      const std::uint64_t high = block & 0x8080808080808080ull;
      if (high != 0) return i + static_cast<std::size_t>(std::countr_zero(high)) / 8;
      i += 8;
    }
  }
  while (i < n && static_cast<unsigned char>(data[i]) < 0x80) ++i;
  return i;
}

/// The length of the longest well-formed prefix of `s`: `s.size()` when all of it is.
[[nodiscard]] inline std::size_t valid_prefix(std::string_view s) {
  std::size_t i = 0;
  while ((i = ascii_end(s, i)) < s.size()) {
    const std::size_t length = sequence_length(s, i);
    if (length == 0) return i;
    i += length;
  }
  return s.size();
}

/// One decoded character: its scalar value and its length in bytes. Ill-formed input decodes as
/// U+FFFD over its whole ill-formed run, so a decoding loop always advances.
struct Decoded {
  char32_t value = 0;
  std::size_t length = 0;
};

/// Decodes the character at `s[i]`; `i` must be < s.size().
[[nodiscard]] inline Decoded decode(std::string_view s, std::size_t i) {
  const std::size_t len = sequence_length(s, i);
  const auto at = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[k]));
  };
  switch (len) {
    case 1: return {at(i), 1};
    case 2: return {((at(i) & 0x1F) << 6) | (at(i + 1) & 0x3F), 2};
    case 3: return {((at(i) & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) | (at(i + 2) & 0x3F), 3};
    case 4:
      return {((at(i) & 0x07) << 18) | ((at(i + 1) & 0x3F) << 12) | ((at(i + 2) & 0x3F) << 6) |
                  (at(i + 3) & 0x3F),
              4};
    default: return {U'\uFFFD', invalid_run_length(s, i)};
  }
}

/// The byte length of the character at `s[pos]` under the rule above; `pos` must be < s.size().
[[nodiscard]] inline std::size_t char_length(std::string_view s, std::size_t pos) {
  const std::size_t len = sequence_length(s, pos);
  return len != 0 ? len : invalid_run_length(s, pos);
}

/// One character's size: its bytes and the UTF-16 code units it takes (two for a well-formed
/// four-byte sequence, the only ones above U+FFFF; one for everything else, U+FFFD included).
struct CharSize {
  std::size_t bytes = 0;
  std::uint32_t utf16_units = 0;
};

/// The size of the character at `s[pos]`; `pos` must be < s.size().
[[nodiscard]] inline CharSize char_size(std::string_view s, std::size_t pos) {
  const std::size_t len = sequence_length(s, pos);
  if (len == 0) return {invalid_run_length(s, pos), 1};
  return {len, len == 4 ? 2u : 1u};
}

/// The number of characters in `s`.
[[nodiscard]] inline std::size_t char_count(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < s.size(); pos += char_length(s, pos)) ++count;
  return count;
}

/// The byte offset at which character `char_idx` starts, or `s.size()` when `s` has no more
/// characters than that.
[[nodiscard]] inline std::size_t byte_of_char(std::string_view s, std::size_t char_idx) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < char_idx && pos < s.size(); ++i) pos += char_length(s, pos);
  return pos;
}

/// The largest byte count <= `max_bytes` that ends on a character boundary of `s` (or `s.size()`
/// when that is smaller). A character straddling the cut, an ill-formed run included, is dropped
/// whole. Looks back from the cut: at most three bytes into a well-formed character, through the
/// run for an ill-formed one.
[[nodiscard]] inline std::size_t floor_char_boundary(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s.size();
  // A byte where a well-formed sequence starts is never inside another character: continuation
  // bytes start nothing, and ill-formed runs end where a well-formed sequence starts. So the
  // nearest such start at or before the cut decides, and the bytes after its sequence, if the cut
  // lies beyond them, are one ill-formed run that the cut splits.
  for (std::size_t start = max_bytes + 1; start-- > 0;) {
    const std::size_t len = sequence_length(s, start);
    if (len == 0) continue;
    return start + len > max_bytes ? start : start + len;
  }
  return 0;  // the text up to the cut is one ill-formed run
}

}  // namespace chordpro::utf8
