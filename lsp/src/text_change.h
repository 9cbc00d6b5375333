#pragma once
// Incremental document updates: one ranged content change of "textDocument/didChange" applied to
// a stored text in place. Positions are the protocol's: 0-based line, and 0-based offset within
// the line in UTF-16 code units or UTF-8 bytes as negotiated. No JSON, no document store, no log:
// the caller logs what the result reports.
//
// Lines end at "\n"; a "\r" right before it belongs to the line break, so no position falls
// between the two. A "\r" anywhere else is an ordinary character of its line.
//
// Positions outside the document are clamped to it, as editors do:
// - a line past the last one means the end of the text, whatever the character;
// - a character past the end of its line means the end of the line (before its "\r\n");
// - a range whose start comes after its end (once both are clamped) is taken the other way round.
// A character offset that falls inside a character (between the halves of a surrogate pair, or
// between the bytes of a UTF-8 sequence) moves forward to the end of that character, as the
// server's other position conversions do.
//
// Cost: one scan for line breaks from the start of the text to the range's last line, scans of
// the range's first and last lines up to their offsets, and the one replace of the range; the text
// is never copied.

#include <cstddef>
#include <string>
#include <string_view>

#include "lsp/src/protocol.h"

namespace lsp {

/// What applying one change did, so that the caller can log a clamped range.
struct AppliedChange {
  std::size_t start = 0;  ///< byte offset in the old text where the replaced bytes began
  std::size_t end = 0;    ///< byte offset in the old text where they ended
  bool clamped = false;   ///< a position lay outside the document, or the range was reversed
  bool snapped = false;   ///< a position fell inside a character and moved to its end
};

/// Replaces the bytes of `text` that `range` covers with `new_text`. Never fails: every range is
/// first clamped to the document as described above.
AppliedChange apply_text_change(std::string& text, const Range& range, std::string_view new_text,
                                bool utf16);

}  // namespace lsp
