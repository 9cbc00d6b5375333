#include "lsp/src/encoding.h"

#include <algorithm>

#include "chordpro/src/text.h"
#include "chordpro/src/utf8.h"

namespace lsp::encoding {

namespace utf8 = chordpro::utf8;
using chordpro::text::saturate;

std::uint32_t char_idx_to_lsp_char(std::string_view line, std::size_t char_idx, bool utf16) {
  std::uint64_t units = 0;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < char_idx && pos < line.size(); ++i) {
    const utf8::CharSize size = utf8::char_size(line, pos);
    pos += size.bytes;
    units += size.utf16_units;
  }
  return saturate(utf16 ? units : pos);
}

namespace {

// The character that starts at or after `offset`: its index and its byte.
struct Found {
  std::size_t char_idx = 0;
  std::size_t byte = 0;
};

Found find_offset(std::string_view line, std::uint32_t offset, bool utf16) {
  std::uint64_t start = 0;  // offset at which the current character starts
  Found at;
  for (; at.byte < line.size(); ++at.char_idx) {
    if (start >= offset) return at;
    const utf8::CharSize size = utf8::char_size(line, at.byte);
    at.byte += size.bytes;
    start += utf16 ? size.utf16_units : size.bytes;
  }
  return at;
}

}  // namespace

std::size_t lsp_char_to_char_idx(std::string_view line, std::uint32_t offset, bool utf16) {
  return find_offset(line, offset, utf16).char_idx;
}

std::size_t lsp_char_to_byte(std::string_view line, std::uint32_t offset, bool utf16) {
  return find_offset(line, offset, utf16).byte;
}

std::uint32_t byte_to_lsp_char(std::string_view line, std::size_t byte, bool utf16) {
  // Characters that end at or before `byte` count; ASCII runs count a unit a byte.
  const std::string_view before = line.substr(0, std::min(byte, line.size()));
  std::uint64_t units = 0;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t ascii = utf8::ascii_end(before, pos);
    units += ascii - pos;
    pos = ascii;
    if (pos >= before.size()) break;
    const utf8::CharSize size = utf8::char_size(line, pos);
    if (pos + size.bytes > byte) break;
    pos += size.bytes;
    units += size.utf16_units;
  }
  return saturate(utf16 ? units : pos);
}

}  // namespace lsp::encoding
