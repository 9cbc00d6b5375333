#include "lsp/src/convert.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "lsp/src/encoding.h"
#include "lsp/src/utf8.h"

namespace lsp::convert {

namespace {
constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturate(std::uint64_t value) { return static_cast<std::uint32_t>(std::min(value, U32_MAX)); }
}  // namespace

std::uint32_t lsp_character_at(std::string_view text, std::size_t line_number, std::size_t char_idx,
                               bool utf16) {
  std::size_t start = 0;
  for (std::size_t line = 0; line < line_number; ++line) {
    const std::size_t brk = text.find_first_of("\r\n", start);
    if (brk == std::string_view::npos) return 0;  // no such line: the empty line
    start = brk + (text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n' ? 2 : 1);
  }
  const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
  return encoding::char_idx_to_lsp_char(text.substr(start, end - start), char_idx, utf16);
}

CharacterConverter::CharacterConverter(std::string_view text, bool utf16, std::size_t checkpoint_bytes)
    : text_(text), utf16_(utf16), checkpoint_bytes_(std::max<std::size_t>(checkpoint_bytes, 1)), checkpoints_{Cursor{}} {}

bool CharacterConverter::is_after(const Cursor& cursor, std::size_t line_number, std::size_t char_idx) {
  return cursor.line > line_number || (cursor.line == line_number && cursor.char_idx > char_idx);
}

// Moves the cursor over one character or one line break; the cursor is not at the text's end.
void CharacterConverter::step() {
  const char c = text_[cursor_.byte];
  if (c == '\n' || c == '\r') {
    const bool pair = c == '\r' && cursor_.byte + 1 < text_.size() && text_[cursor_.byte + 1] == '\n';
    cursor_.byte += pair ? 2 : 1;
    ++cursor_.line;
    cursor_.line_start = cursor_.byte;
    cursor_.char_idx = 0;
    cursor_.utf16 = 0;
  } else {
    const std::size_t len = utf8::char_length(text_, cursor_.byte);
    cursor_.byte += len;
    ++cursor_.char_idx;
    cursor_.utf16 += utf8::utf16_units(len);
  }
  if (cursor_.byte >= checkpoints_.back().byte + checkpoint_bytes_) checkpoints_.push_back(cursor_);
}

std::uint32_t CharacterConverter::character_at(std::size_t line_number, std::size_t char_idx) {
  // Start from the furthest checkpoint not after the target when the cursor is past the target
  // or lags behind that checkpoint.
  const auto next = std::upper_bound(
      checkpoints_.begin(), checkpoints_.end(), std::pair{line_number, char_idx},
      [](const std::pair<std::size_t, std::size_t>& target, const Cursor& cp) {
        return is_after(cp, target.first, target.second);
      });
  const Cursor& best = *std::prev(next);  // the first checkpoint (0, 0) is never after a target
  if (is_after(cursor_, line_number, char_idx) || best.byte > cursor_.byte) cursor_ = best;

  while (cursor_.line < line_number) {
    std::size_t brk = cursor_.byte;
    while (brk < text_.size() && text_[brk] != '\n' && text_[brk] != '\r') ++brk;
    if (brk == text_.size()) {  // the last line: the wanted one does not exist
      while (cursor_.byte < brk) step();
      return 0;
    }
    // The rest of a short line is skipped in one go: the break resets its counts, and no
    // checkpoint can fall inside it. A long one is walked, leaving checkpoints, so that a later
    // position inside it stays cheap.
    if (brk - cursor_.byte < checkpoint_bytes_) {
      cursor_.byte = brk;
    } else {
      while (cursor_.byte < brk) step();
    }
    step();  // the line break
  }
  while (cursor_.char_idx < char_idx && cursor_.byte < text_.size() && text_[cursor_.byte] != '\n' &&
         text_[cursor_.byte] != '\r') {
    step();
  }
  return saturate(utf16_ ? cursor_.utf16 : cursor_.byte - cursor_.line_start);
}

std::string_view line_at(std::string_view text, std::size_t line_number) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* start = begin;
  for (std::size_t line = 0; line < line_number; ++line) {
    const void* lf = start == end ? nullptr : std::memchr(start, '\n', static_cast<std::size_t>(end - start));
    if (lf == nullptr) return {};
    start = static_cast<const char*>(lf) + 1;
  }
  const void* lf = start == end ? nullptr : std::memchr(start, '\n', static_cast<std::size_t>(end - start));
  std::size_t len = lf == nullptr ? static_cast<std::size_t>(end - start)
                                  : static_cast<std::size_t>(static_cast<const char*>(lf) - start);
  if (lf != nullptr && len > 0 && start[len - 1] == '\r') --len;
  return {start, len};
}

}  // namespace lsp::convert
