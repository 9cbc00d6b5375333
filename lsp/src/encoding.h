#pragma once
// Conversions between protocol character offsets (UTF-16 code units or UTF-8 bytes from the start
// of a line) and the core's measures of the same place: character indices (Unicode scalar values
// counted from the start of a line) and byte offsets. Every handler that deals in positions goes
// through here, passing `utf16` = not utf8_positions. The functions are given one line without
// its line break; they never fail and never allocate. Bytes that are not valid UTF-8 are counted
// as chordpro/src/utf8.h counts them: an ill-formed run is one character of one UTF-16 unit.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lsp::encoding {

/// The offset of the position just before character `char_idx` of `line`. An index at or past
/// the end of the line gives the offset of the line's end; sums beyond 32 bits saturate at
/// 4294967295.
[[nodiscard]] std::uint32_t char_idx_to_lsp_char(std::string_view line, std::size_t char_idx,
                                                 bool utf16);

/// The index of the first character of `line` that starts at or after `offset`: an offset inside
/// a character gives the next character, an offset at or past the end gives the character count.
[[nodiscard]] std::size_t lsp_char_to_char_idx(std::string_view line, std::uint32_t offset,
                                               bool utf16);

/// The offset of the position at byte `byte` of `line`: the characters that end at or before it
/// are counted, so a byte inside a character gives that character's start. A byte at or past the
/// end gives the line's end; sums beyond 32 bits saturate at 4294967295.
[[nodiscard]] std::uint32_t byte_to_lsp_char(std::string_view line, std::size_t byte, bool utf16);

/// The byte at which the first character of `line` that starts at or after `offset` starts, or
/// `line.size()` when there is none: lsp_char_to_char_idx, as a byte offset.
[[nodiscard]] std::size_t lsp_char_to_byte(std::string_view line, std::uint32_t offset, bool utf16);

}  // namespace lsp::encoding
