/*
 * Finds Unicode White_Space in UTF-8 text at byte offsets, forward and backward, and trims with it
 * or with ASCII spaces only. Also holds ASCII case folding and comparison, and a byte counter
 * vectorised with SSE2 where available. Every check compares whole encoded sequences byte by byte,
 * so nothing is decoded to code points.
 */
#include "chordpro/src/text.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace chordpro::text {

namespace {

// Unsigned, so bytes compare against 0x80 and above without sign extension.
constexpr unsigned char byte_at(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

// White_Space outside ASCII, as UTF-8: U+0085, U+00A0 (two bytes); U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000 (three bytes).
constexpr bool is_two_byte_space(unsigned char b0, unsigned char b1) {
  return b0 == 0xC2 && (b1 == 0x85 || b1 == 0xA0);
}

// Checks the lead byte, then the rest. U+3000 is E3 80 80, and U+2000..U+200A are E2 80 80..8A.
constexpr bool is_three_byte_space(unsigned char b0, unsigned char b1, unsigned char b2) {
  switch (b0) {
    case 0xE1: return b1 == 0x9A && b2 == 0x80;
    case 0xE2:
      if (b1 == 0x80) return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF;
      return b1 == 0x81 && b2 == 0x9F;
    case 0xE3: return b1 == 0x80 && b2 == 0x80;
    default: return false;
  }
}

}  // namespace

// The same set as the byte tests, as code points, including the ASCII controls 0x09..0x0D.
bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

// The byte length (1 to 3) of the white space at `pos`, or 0 when there is none, when `pos` is at
// or past the end, or when a sequence is cut off by the end.
std::size_t white_space_length_at(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return 0;
  const unsigned char b0 = byte_at(s, pos);
  if (b0 < 0x80) return (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) ? 1 : 0;
  const std::size_t left = s.size() - pos;
  if (left >= 2 && is_two_byte_space(b0, byte_at(s, pos + 1))) return 2;
  if (left >= 3 && is_three_byte_space(b0, byte_at(s, pos + 1), byte_at(s, pos + 2))) return 3;
  return 0;
}

// Tests the two-byte form before the three-byte one. No three-byte space has 0xC2 as its middle
// byte, so a match ending at `end` is never mistaken for the other form.
std::size_t white_space_length_before(std::string_view s, std::size_t end) {
  if (end == 0 || end > s.size()) return 0;
  const unsigned char last = byte_at(s, end - 1);
  if (last < 0x80) return (last == 0x20 || (last >= 0x09 && last <= 0x0D)) ? 1 : 0;
  if (end >= 2 && is_two_byte_space(byte_at(s, end - 2), last)) return 2;
  if (end >= 3 && is_three_byte_space(byte_at(s, end - 3), byte_at(s, end - 2), last)) return 3;
  return 0;
}

std::string_view trim_start(std::string_view s) {
  std::size_t pos = 0;
  while (std::size_t n = white_space_length_at(s, pos)) pos += n;
  return s.substr(pos);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (std::size_t n = white_space_length_before(s, end)) end -= n;
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// ASCII spaces only, so a leading U+00A0 stays.
std::string_view trim_ascii_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_ascii_space(s[i])) ++i;
  return s.substr(i);
}

std::string_view trim_ascii(std::string_view s) {
  s = trim_ascii_start(s);
  std::size_t n = s.size();
  while (n > 0 && is_ascii_space(s[n - 1])) --n;
  return s.substr(0, n);
}

WhiteSpaceMatch find_white_space(std::string_view s) {
  // Every White_Space sequence starts with a byte that never continues a character, so testing
  // each byte offset finds only whole characters.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::size_t n = white_space_length_at(s, i)) return {i, n};
  }
  // No white space gives the default match, whose pos callers compare with npos.
  return {};
}

std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  ascii_lowercase_in_place(out);
  return out;
}

void ascii_lowercase_in_place(std::string& s) {
  for (char& c : s) c = ascii_lower(c);
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  // Strings of different byte lengths never match, whatever their case.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool starts_with_ignore_ascii_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equals_ignore_ascii_case(s.substr(0, prefix.size()), prefix);
}

std::size_t count_byte(std::string_view s, char c) {
  std::size_t count = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Matches are summed per byte lane, at most 255 blocks at a time so that no lane overflows,
  // then the lanes are added up.
  const __m128i needle = _mm_set1_epi8(c);
  // Runs while at least one whole 16-byte block is left; the rest is counted by std::count.
  while (s.size() - i >= 16) {
    // A lane gains at most 1 per block, so 255 blocks keep it within a byte. For example, 4096
    // bytes run as 255 blocks, then 1.
    const std::size_t blocks = std::min<std::size_t>((s.size() - i) / 16, 255);
    __m128i lanes = _mm_setzero_si128();
    for (std::size_t b = 0; b < blocks; ++b, i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
      // cmpeq gives 0xFF, that is -1, for each match, so subtracting it adds one to that lane.
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, needle));
    }
    // Sums the eight lanes of each half into its 64-bit half. The low 32 bits of both halves are
    // then added.
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  const std::string_view rest = s.substr(i);
  return count + static_cast<std::size_t>(std::count(rest.begin(), rest.end(), c));
}

}  // namespace chordpro::text
