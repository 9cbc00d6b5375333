#pragma once
// Byte-level UTF-8 helpers for the scanners: how long the well-formed sequence at a byte is, and
// what scalar value it holds. They never read past the end they are given and never throw.

#include <cstddef>
#include <cstdint>
#include <string_view>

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

/// One decoded character: its scalar value and its length in bytes. Ill-formed input decodes as
/// U+FFFD over its whole ill-formed run, so a decoding loop always advances.
struct Decoded {
  char32_t value = 0;
  std::size_t length = 0;
};

/// Decodes the character at `s[i]`; `i` must be < s.size().
[[nodiscard]] inline Decoded decode(std::string_view s, std::size_t i) {
  const std::size_t len = sequence_length(s, i);
  const auto at = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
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

/// Appends the UTF-8 form of `c` (a scalar value) to `out`.
template <typename String>
void append(String& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace chordpro::utf8
