// Position conversions on arbitrary bytes: the round trips index -> offset -> index and
// byte -> offset -> byte, the clamping at the line's end, the converter for many positions
// against the one-at-a-time function, and line_at against a plain split. Bytes that are not
// UTF-8 never come from the server, but must neither be read past nor break these properties
// (each ill-formed run is one character).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "chordpro/src/utf8.h"
#include "fuzz/check.h"
#include "lsp/src/convert.h"
#include "lsp/src/encoding.h"

namespace {

using fuzz::check;

void check_round_trips(std::string_view line, bool utf16) {
  using lsp::encoding::char_idx_to_lsp_char;
  using lsp::encoding::lsp_char_to_char_idx;
  const std::size_t count = chordpro::utf8::char_count(line);
  const std::uint32_t line_end = char_idx_to_lsp_char(line, count, utf16);
  check(char_idx_to_lsp_char(line, count + 1, utf16) == line_end);
  check(char_idx_to_lsp_char(line, SIZE_MAX, utf16) == line_end);
  check(lsp_char_to_char_idx(line, line_end, utf16) == count);
  check(lsp_char_to_char_idx(line, UINT32_MAX, utf16) == count);
  if (!utf16) check(line_end == line.size());

  // Every character boundary on short lines, an even spread of them on long ones.
  const std::size_t stride = count <= 256 ? 1 : count / 128;
  std::uint32_t previous = 0;
  for (std::size_t idx = 0; idx <= count; idx += stride) {
    const std::uint32_t offset = char_idx_to_lsp_char(line, idx, utf16);
    check(lsp_char_to_char_idx(line, offset, utf16) == idx);
    // The byte of the same boundary converts to and from the same offset.
    const std::size_t byte = chordpro::utf8::byte_of_char(line, idx);
    check(lsp::encoding::byte_to_lsp_char(line, byte, utf16) == offset);
    check(lsp::encoding::lsp_char_to_byte(line, offset, utf16) == byte);
    check(offset >= previous && offset <= line_end);
    // An offset inside the character before this boundary gives this boundary's index.
    if (idx > 0) {
      const std::uint32_t before = char_idx_to_lsp_char(line, idx - 1, utf16);
      check(before < offset);
      if (offset - before > 1) check(lsp_char_to_char_idx(line, offset - 1, utf16) == idx);
    }
    previous = offset;
  }
}

void check_converter(std::string_view text, bool utf16, const std::uint8_t* query,
                     std::size_t query_size) {
  using lsp::convert::CharacterConverter;
  using lsp::convert::lsp_character_at;
  std::size_t lines = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n')))
      ++lines;
  }
  const std::size_t checkpoint_bytes = query_size > 0 ? query[0] % 64 + 1 : 1024;
  CharacterConverter ordered(text, utf16, checkpoint_bytes);
  CharacterConverter scattered(text, utf16, checkpoint_bytes);
  // In document order, as parse errors come: a few indices on every line.
  for (std::size_t line = 0; line <= lines && line < 300; ++line) {
    for (std::size_t idx : {0, 1, 3, 17, 80, 1000}) {
      check(ordered.character_at(line, idx) == lsp_character_at(text, line, idx, utf16));
    }
  }
  // In the order the input chooses, back and forth.
  for (std::size_t i = 1; i + 1 < query_size; i += 2) {
    const std::size_t line = query[i] % (lines + 2);
    const std::size_t idx = query[i + 1];
    check(scattered.character_at(line, idx) == lsp_character_at(text, line, idx, utf16));
  }
}

void check_line_at(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t line = 0;; ++line) {
    const std::size_t lf = text.find('\n', start);
    std::string_view want =
        text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (lf != std::string_view::npos && !want.empty() && want.back() == '\r') want.remove_suffix(1);
    const std::string_view got = lsp::convert::line_at(text, line);
    check(got == want);
    check(got.empty() ||
          (got.data() >= text.data() && got.data() + got.size() <= text.data() + text.size()));
    if (lf == std::string_view::npos) {
      check(lsp::convert::line_at(text, line + 1).empty());
      check(lsp::convert::line_at(text, SIZE_MAX).empty());
      break;
    }
    start = lf + 1;
  }
}

}  // namespace

// Layout: one byte that sizes the query block, the query block, then the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t query_size = std::min<std::size_t>(data[0] % 32, size - 1);
  const std::uint8_t* query = data + 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1 + query_size),
                              size - 1 - query_size);

  for (bool utf16 : {true, false}) {
    check_round_trips(text, utf16);
    check_converter(text, utf16, query, query_size);
  }
  check_line_at(text);
  return 0;
}
