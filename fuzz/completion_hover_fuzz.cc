// Completion and hover on arbitrary lines and pointer offsets: no crash, no read past the line,
// and well-formed answers (no empty list, known kinds, ranges within the line, text after the
// cursor without influence on completion).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/check.h"
#include "lsp/src/completion.h"
#include "lsp/src/encoding.h"
#include "lsp/src/hover.h"

using fuzz::check;

// Layout: four bytes of protocol offset, one byte whose low bit picks UTF-16, then the line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  std::uint32_t character = 0;
  std::memcpy(&character, data, sizeof character);
  if ((data[4] & 2) != 0) character %= 64;  // keep most pointers on the line
  const bool utf16 = (data[4] & 1) != 0;
  const std::string_view line(reinterpret_cast<const char*>(data + 5), size - 5);

  const std::size_t cursor = lsp::encoding::lsp_char_to_char_idx(line, character, utf16);
  const std::uint32_t line_end = lsp::encoding::char_idx_to_lsp_char(line, SIZE_MAX, utf16);

  const auto proposals = lsp::complete(line, character, utf16);
  if (proposals) {
    check(!proposals->empty() && proposals->size() <= 629);
    for (const lsp::CompletionProposal& p : *proposals) {
      check(!p.label.empty());
      check(p.kind == lsp::COMPLETION_KIND_KEYWORD || p.kind == lsp::COMPLETION_KIND_FIELD ||
            p.kind == lsp::COMPLETION_KIND_VALUE);
    }
  }
  // Only the text before the cursor counts.
  const std::string_view prefix =
      line.substr(0, lsp::encoding::lsp_char_to_byte(line, character, utf16));
  check(lsp::complete(prefix, UINT32_MAX, utf16) == proposals);

  const auto hover = lsp::hover_at(line, character, utf16);
  if (hover) {
    check(hover->markdown.starts_with("**"));
    check(hover->start_character <= hover->end_character && hover->end_character <= line_end);
    const std::size_t start_idx =
        lsp::encoding::lsp_char_to_char_idx(line, hover->start_character, utf16);
    const std::size_t end_idx =
        lsp::encoding::lsp_char_to_char_idx(line, hover->end_character, utf16);
    if (hover->markdown.starts_with("**`")) {
      check(cursor <= end_idx);  // a directive name may start after the pointer, past spaces
    } else {
      check(start_idx <= cursor && cursor < end_idx);  // the pointer is on the chord text
    }
  }
  return 0;
}
