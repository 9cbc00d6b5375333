#include "lsp/src/text_change.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "chordpro/src/utf8.h"
#include "lsp/src/encoding.h"

namespace lsp {

namespace {

constexpr std::size_t NO_LINE = std::string_view::npos;

/// Where a protocol character offset lands in one line (without its break).
struct LineOffset {
  std::size_t byte = 0;   ///< byte offset within the line
  bool past_end = false;  ///< the offset lay beyond the line's end: `byte` is the line's length
  bool inside = false;    ///< the offset fell inside a character: `byte` is that character's end
};

// The one conversion from a protocol offset to a byte offset within a line: the start of the
// first character that starts at or after the offset, found in one walk of the line. In UTF-8 the
// offset is a byte offset, so how it landed needs no more walking. In UTF-16 it landed exactly
// unless the character before the found byte is a surrogate pair (the offset may name its middle)
// or the found byte is the line's end (the offset may lie beyond it); only then is the line's
// prefix counted again.
LineOffset protocol_offset_to_byte(std::string_view line, std::uint32_t character, bool utf16) {
  const std::size_t byte = encoding::lsp_char_to_byte(line, character, utf16);
  if (!utf16) return {byte, character > line.size(), byte > character};
  const bool after_pair = byte >= 4 && static_cast<unsigned char>(line[byte - 4]) >= 0xF0 &&
                          chordpro::utf8::char_size(line, byte - 4).bytes == 4;
  if (!after_pair && byte < line.size()) return {byte, false, false};
  const std::uint32_t landed = encoding::byte_to_lsp_char(line, byte, utf16);
  return {byte, landed<character, landed> character};
}

// The byte at which line `line` begins, scanning on from byte `from`, where line `from_line`
// (at most `line`) begins; NO_LINE when the text has no such line. Whole blocks of bytes whose
// line feeds all lie before the target are counted and skipped: the counting loop vectorises, and
// its one-byte counter cannot overflow in a block of 128. Only the block holding the target's line
// feed is searched feed by feed. On a 10 MiB text of short lines this is three times faster than
// searching for every line feed in turn.
std::size_t line_begin(std::string_view text, std::size_t from, std::uint32_t from_line,
                       std::uint32_t line) {
  constexpr std::size_t BLOCK = 128;
  std::uint64_t remaining = line - from_line;  // line feeds still to pass
  while (remaining > 0 && text.size() - from >= BLOCK) {
    const unsigned char* block = reinterpret_cast<const unsigned char*>(text.data() + from);
    unsigned char feeds = 0;
    for (std::size_t i = 0; i < BLOCK; ++i)
      feeds = static_cast<unsigned char>(feeds + (block[i] == '\n'));
    if (feeds >= remaining) break;
    remaining -= feeds;
    from += BLOCK;
  }
  for (; remaining > 0; --remaining) {
    const std::size_t feed = text.find('\n', from);
    if (feed == std::string_view::npos) return NO_LINE;
    from = feed + 1;
  }
  return from;
}

struct Located {
  std::size_t byte = 0;
  bool clamped = false;
  bool snapped = false;
};

// The byte offset of `character` on the line that begins at `begin` (NO_LINE: past the end).
Located locate(std::string_view text, std::size_t begin, std::uint32_t character, bool utf16) {
  if (begin == NO_LINE) return {text.size(), true, false};
  std::size_t end = text.find('\n', begin);
  if (end == std::string_view::npos) {
    end = text.size();
  } else if (end > begin && text[end - 1] == '\r') {
    --end;
  }
  const LineOffset offset =
      protocol_offset_to_byte(text.substr(begin, end - begin), character, utf16);
  return {begin + offset.byte, offset.past_end, offset.inside};
}

}  // namespace

AppliedChange apply_text_change(std::string& text, const Range& range, std::string_view new_text,
                                bool utf16) {
  const std::string_view view = text;
  // Find the earlier line first and go on from there to the later one: one scan for both.
  const std::uint32_t low = std::min(range.start.line, range.end.line);
  const std::uint32_t high = std::max(range.start.line, range.end.line);
  const std::size_t low_begin = line_begin(view, 0, 0, low);
  const std::size_t high_begin =
      low_begin == NO_LINE ? NO_LINE : line_begin(view, low_begin, low, high);
  const auto begin_of = [&](std::uint32_t line) { return line == low ? low_begin : high_begin; };

  Located start = locate(view, begin_of(range.start.line), range.start.character, utf16);
  Located end = locate(view, begin_of(range.end.line), range.end.character, utf16);
  AppliedChange applied;
  applied.clamped = start.clamped || end.clamped;
  applied.snapped = start.snapped || end.snapped;
  if (end.byte < start.byte) {
    std::swap(start, end);
    applied.clamped = true;
  }
  applied.start = start.byte;
  applied.end = end.byte;
  text.replace(start.byte, end.byte - start.byte, new_text);
  return applied;
}

}  // namespace lsp
