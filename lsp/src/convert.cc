#include "lsp/src/convert.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chordpro/src/text.h"
#include "chordpro/src/utf8.h"
#include "lsp/src/encoding.h"

namespace lsp::convert {

using chordpro::text::saturate;

namespace {

// The end of the line that starts at `start` (where its break or the text's end is), and where
// the next line starts (npos when this is the last line). A line feed, a carriage return with
// line feed and a lone carriage return each end a line.
struct LineEnd {
  std::size_t end = 0;
  std::size_t next = std::string_view::npos;
};

LineEnd line_end(std::string_view text, std::size_t start) {
  const std::size_t brk = chordpro::text::find_line_break(text, start);
  if (brk == text.size()) return {text.size(), std::string_view::npos};
  return {brk, brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1)};
}

// The first byte of line `line_number` with the protocol's line rule, or nothing when the text
// has fewer lines.
std::optional<std::size_t> find_protocol_line(std::string_view text, std::uint64_t line_number) {
  std::size_t start = 0;
  for (std::uint64_t n = 0; n < line_number; ++n) {
    start = line_end(text, start).next;
    if (start == std::string_view::npos) return std::nullopt;
  }
  return start;
}

}  // namespace

std::size_t protocol_line_start(std::string_view text, std::uint64_t line_number) {
  return find_protocol_line(text, line_number).value_or(text.size());
}

std::optional<std::size_t> protocol_byte_of(std::string_view text, const Position& position,
                                            bool utf16) {
  const std::optional<std::size_t> start = find_protocol_line(text, position.line);
  if (!start) return std::nullopt;
  const std::size_t end = line_end(text, *start).end;
  return *start +
         encoding::lsp_char_to_byte(text.substr(*start, end - *start), position.character, utf16);
}

std::uint32_t lsp_character_at(std::string_view text, std::size_t line_number, std::size_t char_idx,
                               bool utf16) {
  // No such line reads as the empty line at the text's end.
  const std::size_t start = protocol_line_start(text, line_number);
  return encoding::char_idx_to_lsp_char(text.substr(start, line_end(text, start).end - start),
                                        char_idx, utf16);
}

BytePositions::BytePositions(std::string_view text, bool utf16) : text_(text), utf16_(utf16) {
  line_starts_.push_back(0);
  for (std::size_t i = chordpro::text::find_line_break(text, 0); i < text.size();
       i = chordpro::text::find_line_break(text, i + 1)) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    line_starts_.push_back(i + 1);
  }
}

std::string_view BytePositions::line(std::size_t index) const {
  const std::size_t start = line_starts_[index];
  return text_.substr(start, chordpro::text::find_line_break(text_, start) - start);
}

std::size_t BytePositions::line_of(std::size_t byte) const {
  return static_cast<std::size_t>(std::upper_bound(line_starts_.begin(), line_starts_.end(), byte) -
                                  line_starts_.begin()) -
         1;
}

Position BytePositions::position_of(std::size_t byte) const {
  byte = std::min(byte, text_.size());
  const std::size_t index = line_of(byte);
  constexpr std::size_t MAX = std::numeric_limits<std::uint32_t>::max();
  return Position{static_cast<std::uint32_t>(std::min(index, MAX)),
                  encoding::byte_to_lsp_char(line(index), byte - line_starts_[index], utf16_)};
}

std::size_t BytePositions::byte_of(const Position& position) const {
  if (position.line >= line_starts_.size()) return text_.size();
  const std::string_view text = line(position.line);
  return line_starts_[position.line] + encoding::lsp_char_to_byte(text, position.character, utf16_);
}

ForwardPositions::ForwardPositions(std::string_view text, bool utf16) : text_(text), utf16_(utf16) {
  start_over();
}

void ForwardPositions::start_over() {
  line_ = 0;
  line_start_ = 0;
  line_end_ = chordpro::text::find_line_break(text_, 0);
}

Position ForwardPositions::position_of(std::size_t byte) {
  byte = std::min(byte, text_.size());
  if (byte < line_start_) start_over();
  while (line_end_ < text_.size()) {
    std::size_t next = line_end_ + 1;
    if (text_[line_end_] == '\r' && next < text_.size() && text_[next] == '\n') ++next;
    if (next > byte) break;
    ++line_;
    line_start_ = next;
    line_end_ = chordpro::text::find_line_break(text_, next);
  }
  return Position{saturate(line_),
                  encoding::byte_to_lsp_char(text_.substr(line_start_, line_end_ - line_start_),
                                             byte - line_start_, utf16_)};
}

std::vector<Position> ForwardPositions::positions_of(const std::vector<std::size_t>& bytes) {
  std::vector<std::size_t> order(bytes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return bytes[a] < bytes[b]; });
  std::vector<Position> positions(bytes.size());
  for (const std::size_t i : order) positions[i] = position_of(bytes[i]);
  return positions;
}

Position end_position(std::string_view text, bool utf16) {
  std::uint64_t breaks = 0;
  std::size_t start = 0;
  for (LineEnd line = line_end(text, 0); line.next != std::string_view::npos;
       line = line_end(text, start)) {
    ++breaks;
    start = line.next;
  }
  const std::string_view last = text.substr(start);
  return Position{saturate(breaks), encoding::byte_to_lsp_char(last, last.size(), utf16)};
}

CharacterConverter::CharacterConverter(std::string_view text, bool utf16,
                                       std::size_t checkpoint_bytes)
    : text_(text),
      utf16_(utf16),
      checkpoint_bytes_(std::max<std::size_t>(checkpoint_bytes, 1)),
      checkpoints_{Cursor{}} {}

bool CharacterConverter::is_after(const Cursor& cursor, std::size_t line_number,
                                  std::size_t char_idx) {
  return cursor.line > line_number || (cursor.line == line_number && cursor.char_idx > char_idx);
}

void CharacterConverter::note_checkpoint() {
  if (cursor_.byte >= checkpoints_.back().byte + checkpoint_bytes_) checkpoints_.push_back(cursor_);
}

// Moves the cursor over the line break it stands on.
void CharacterConverter::step_break() {
  const bool pair = text_[cursor_.byte] == '\r' && cursor_.byte + 1 < text_.size() &&
                    text_[cursor_.byte + 1] == '\n';
  cursor_.byte += pair ? 2 : 1;
  ++cursor_.line;
  cursor_.line_start = cursor_.byte;
  cursor_.char_idx = 0;
  cursor_.utf16 = 0;
  note_checkpoint();
}

// Moves the cursor forward on its line until it has passed `char_idx` characters or stands on the
// line's break or the text's end.
void CharacterConverter::walk_line(std::size_t char_idx) {
  const std::size_t size = text_.size();
  while (cursor_.char_idx < char_idx && cursor_.byte < size) {
    const auto c = static_cast<unsigned char>(text_[cursor_.byte]);
    if (c == '\n' || c == '\r') return;
    if (c < 0x80) {
      ++cursor_.byte;
      ++cursor_.utf16;
    } else {
      const chordpro::utf8::CharSize size_here = chordpro::utf8::char_size(text_, cursor_.byte);
      cursor_.byte += size_here.bytes;
      cursor_.utf16 += size_here.utf16_units;
    }
    ++cursor_.char_idx;
    note_checkpoint();
  }
}

std::uint32_t CharacterConverter::character_at(std::size_t line_number, std::size_t char_idx) {
  // In document order the cursor is at or past the last checkpoint and not after the target:
  // walk on. Otherwise (behind the cursor, or far behind a checkpoint made before the cursor
  // stepped back) start from the last checkpoint that is not after the target.
  if (is_after(cursor_, line_number, char_idx) || cursor_.byte < checkpoints_.back().byte) {
    const auto next =
        std::upper_bound(checkpoints_.begin(), checkpoints_.end(), std::pair{line_number, char_idx},
                         [](const std::pair<std::size_t, std::size_t>& target, const Cursor& cp) {
                           return is_after(cp, target.first, target.second);
                         });
    const Cursor& best =
        *std::prev(next);  // the first checkpoint, the text's start, is never after
    if (is_after(cursor_, line_number, char_idx) || best.byte > cursor_.byte) cursor_ = best;
  }
  while (cursor_.line < line_number) {
    const std::size_t brk = chordpro::text::find_line_break(text_, cursor_.byte);
    if (brk == text_.size()) {  // the last line: the wanted one does not exist
      walk_line(std::numeric_limits<std::size_t>::max());
      return 0;
    }
    // A short rest of a line is jumped over: the break resets the counts and no checkpoint falls
    // inside it. A long one is walked, leaving checkpoints for later positions inside it.
    if (brk - cursor_.byte < checkpoint_bytes_) {
      cursor_.byte = brk;
    } else {
      walk_line(std::numeric_limits<std::size_t>::max());
    }
    step_break();
  }
  walk_line(char_idx);
  return saturate(utf16_ ? cursor_.utf16 : cursor_.byte - cursor_.line_start);
}

Position CharacterConverter::from_one_based(std::uint64_t line, std::uint64_t column) {
  const std::uint32_t line_number = saturate(line == 0 ? 0 : line - 1);
  const std::uint64_t char_idx = column == 0 ? 0 : column - 1;
  return Position{line_number, character_at(line_number, static_cast<std::size_t>(char_idx))};
}

std::uint64_t line_feed_mask(const char* data) {
#if defined(__SSE2__)
  const __m128i line_feed = _mm_set1_epi8('\n');
  std::uint64_t mask = 0;
  for (std::size_t k = 0; k < LINE_FEED_BLOCK_BYTES / 16; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k));
    const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, line_feed)));
    mask |= std::uint64_t{bits} << (16 * k);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < LINE_FEED_BLOCK_BYTES; ++i)
    mask |= std::uint64_t{data[i] == '\n'} << i;
  return mask;
#endif
}

namespace {

// The start of line `line_number` (0-based; only line feeds end lines), or nullptr when the text
// has fewer lines. Line feeds are counted a block at a time; only the block holding the wanted
// one is looked at bit by bit.
const char* line_start(const char* begin, const char* end, std::size_t line_number) {
  const char* at = begin;
  std::size_t to_skip = line_number;  // line feeds still to pass
  while (to_skip > 0 && static_cast<std::size_t>(end - at) >= LINE_FEED_BLOCK_BYTES) {
    std::uint64_t mask = line_feed_mask(at);
    const auto count = static_cast<std::size_t>(std::popcount(mask));
    if (count < to_skip) {
      to_skip -= count;
      at += LINE_FEED_BLOCK_BYTES;
      continue;
    }
    for (std::size_t k = 1; k < to_skip; ++k) mask &= mask - 1;  // drop the line feeds passed
    return at + std::countr_zero(mask) + 1;
  }
  for (; to_skip > 0; --to_skip) {
    const void* lf =
        at == end ? nullptr : std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (lf == nullptr) return nullptr;
    at = static_cast<const char*>(lf) + 1;
  }
  return at;
}

// The line of `text` that begins at byte `begin` (<= text.size()), split as line_at splits.
std::string_view line_from(std::string_view text, std::size_t begin) {
  std::size_t end = text.find('\n', begin);
  if (end == std::string_view::npos) return text.substr(begin);
  if (end > begin && text[end - 1] == '\r') --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::optional<std::string_view> find_line(std::string_view text, std::size_t line_number) {
  const char* const start = line_start(text.data(), text.data() + text.size(), line_number);
  if (start == nullptr) return std::nullopt;
  return line_from(text, static_cast<std::size_t>(start - text.data()));
}

std::string_view line_at(std::string_view text, std::size_t line_number) {
  return find_line(text, line_number).value_or(std::string_view{});
}

}  // namespace lsp::convert
