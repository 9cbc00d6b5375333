#include "lsp/src/encoding.h"

#include <algorithm>
#include <limits>

#include "lsp/src/utf8.h"

namespace lsp::encoding {

namespace {
constexpr std::uint64_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

std::uint32_t saturate(std::uint64_t value) { return static_cast<std::uint32_t>(std::min(value, U32_MAX)); }
}  // namespace

std::uint32_t char_idx_to_lsp_char(std::string_view line, std::size_t char_idx, bool utf16) {
  std::uint64_t units = 0;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < char_idx && pos < line.size(); ++i) {
    const std::size_t len = utf8::char_length(line, pos);
    pos += len;
    units += utf8::utf16_units(len);
  }
  return saturate(utf16 ? units : pos);
}

std::size_t lsp_char_to_char_idx(std::string_view line, std::uint32_t offset, bool utf16) {
  std::uint64_t start = 0;  // offset at which the current character starts
  std::size_t idx = 0;
  for (std::size_t pos = 0; pos < line.size(); ++idx) {
    if (start >= offset) return idx;
    const std::size_t len = utf8::char_length(line, pos);
    pos += len;
    start += utf16 ? utf8::utf16_units(len) : len;
  }
  return idx;
}

}  // namespace lsp::encoding
