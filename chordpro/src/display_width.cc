/*
 * Measures text in fixed-width columns. char_width classifies one code point through two range
 * tables, and column_after walks UTF-8 text, counting ASCII runs byte by byte and decoding
 * everything else.
 */
#include "chordpro/src/display_width.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "chordpro/src/utf8.h"

namespace chordpro {
namespace {

struct CharRange {
  char32_t first;
  char32_t last;
};

#include "chordpro/src/display_width_table.inc"

// Binary search: upper_bound finds the first range starting after c, so only the range just before
// it can hold c. The ranges must be sorted by first and must not overlap.
bool in_table(const CharRange* begin, const CharRange* end, char32_t c) {
  const CharRange* it =
      std::upper_bound(begin, end, c, [](char32_t v, const CharRange& r) { return v < r.first; });
  return it != begin && c <= std::prev(it)->last;
}

}  // namespace

int char_width(char32_t c) {
  if (c < 0x300) return c < 0x20 || (c >= 0x7F && c < 0xA0) ? 0 : 1;
  if (in_table(std::begin(ZERO_WIDTH), std::end(ZERO_WIDTH), c)) return 0;
  if (c >= 0x1100 && in_table(std::begin(DOUBLE_WIDTH), std::end(DOUBLE_WIDTH), c)) return 2;
  return 1;
}

std::size_t column_after(std::string_view text, std::size_t column) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t ascii = utf8::ascii_end(text, i);
    for (; i < ascii; ++i) {
      const char c = text[i];
      if (c == '\t') {
        // From column 5 a tab gives (5/8+1)*8 = 8, and from column 8 it gives 16.
        column = (column / TAB_STOP + 1) * TAB_STOP;
      } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
        ++column;
      }
    }
    if (i == text.size()) break;
    const utf8::Decoded d = utf8::decode(text, i);
    column += static_cast<std::size_t>(char_width(d.value));
    i += d.length;
  }
  return column;
}

}  // namespace chordpro
