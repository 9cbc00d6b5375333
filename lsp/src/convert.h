#pragma once
// Protocol positions on numbered lines of a whole document, and cutting one line out of a
// document for the editor-help handlers. Two line rules live here and must not be mixed up:
//  - lsp_character_at, CharacterConverter, BytePositions and end_position split at a line feed, at
//  a carriage
//    return with line feed, and at a lone carriage return (the rule diagnostics and formatting
//    use, and the core's line numbers follow);
//  - line_at splits only at a line feed and drops a carriage return right before it (the rule
//    completion, hover and formatting use). A lone carriage return is text there.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lsp/src/protocol.h"

namespace lsp::convert {

/// Blocks of this many bytes are scanned for line feeds at once.
inline constexpr std::size_t LINE_FEED_BLOCK_BYTES = 64;

/// Bit i is set when data[i] is a line feed, for the LINE_FEED_BLOCK_BYTES bytes at `data`.
[[nodiscard]] std::uint64_t line_feed_mask(const char* data);

/// The protocol offset of character `char_idx` on line `line_number` (0-based) of `text`: an
/// index past the line's end gives the line's end, a line beyond the text gives 0. Scans the
/// text from its start on every call; use CharacterConverter for many positions in one text.
[[nodiscard]] std::uint32_t lsp_character_at(std::string_view text, std::size_t line_number,
                                             std::size_t char_idx, bool utf16);

/// Many lsp_character_at answers over one text, in linear time overall when the positions come
/// roughly in document order (as parse errors do). Keeps a cursor that only walks forward (over
/// the rest of a short line in one jump, sixteen bytes at a time) and a checkpoint every
/// CHECKPOINT_BYTES bytes of the walked text, so a position behind the cursor costs a binary
/// search and at most about CHECKPOINT_BYTES bytes of walking. Borrows `text`,
/// which must outlive the converter. Answers are exactly those of lsp_character_at.
class CharacterConverter {
 public:
  static constexpr std::size_t CHECKPOINT_BYTES = 1024;

  /// `checkpoint_bytes` (at least 1) trades memory for the cost of a position behind the cursor.
  CharacterConverter(std::string_view text, bool utf16,
                     std::size_t checkpoint_bytes = CHECKPOINT_BYTES);

  [[nodiscard]] std::uint32_t character_at(std::size_t line_number, std::size_t char_idx);

  /// The protocol position of the core's 1-based line and column (a column counts characters);
  /// 0 reads as 1, and a line number beyond 32 bits saturates.
  [[nodiscard]] Position from_one_based(std::uint64_t line, std::uint64_t column);

 private:
  struct Cursor {
    std::size_t byte = 0;        // where the next character or line break starts
    std::size_t line = 0;        // 0-based line number
    std::size_t line_start = 0;  // byte at which the line starts
    std::size_t char_idx = 0;    // characters of the line before `byte`
    std::uint64_t utf16 = 0;     // UTF-16 code units of the line before `byte`
  };

  /// True when the cursor position lies after character `char_idx` of line `line_number`.
  static bool is_after(const Cursor& cursor, std::size_t line_number, std::size_t char_idx);
  void walk_line(std::size_t char_idx);
  void step_break();
  void note_checkpoint();

  std::string_view text_;
  bool utf16_;
  std::size_t checkpoint_bytes_;
  Cursor cursor_;
  std::vector<Cursor> checkpoints_;  // sorted by byte; the first is the start of the text
};

/// Byte offsets of one text and protocol positions, both ways, with the protocol's line rule (a
/// line feed, a carriage return with line feed, or a lone carriage return ends a line). Keeps the
/// start of every line: for a request that converts many offsets of one text. Borrows `text`.
class BytePositions {
 public:
  BytePositions(std::string_view text, bool utf16);

  /// The position at `byte` (a byte inside a character or a line break counts as its start's
  /// line end or character start; past the end, the end of the text).
  [[nodiscard]] Position position_of(std::size_t byte) const;
  /// The byte at `position`: a character offset past the line's end gives the line's end, a
  /// line past the last one the end of the text.
  [[nodiscard]] std::size_t byte_of(const Position& position) const;
  /// Line breaks plus one.
  [[nodiscard]] std::size_t line_count() const { return line_starts_.size(); }
  /// The line (0-based) that holds `byte`; past the end, the last line.
  [[nodiscard]] std::size_t line_of(std::size_t byte) const;
  /// The first byte of line `index`, which must be < line_count().
  [[nodiscard]] std::size_t start_of(std::size_t index) const { return line_starts_[index]; }

 private:
  [[nodiscard]] std::string_view line(std::size_t index) const;

  std::string_view text_;
  bool utf16_;
  std::vector<std::size_t> line_starts_;
};

/// The positions of byte offsets of one text, given in increasing order, with the same answers
/// as BytePositions::position_of: each call walks on from the previous one, so the offsets of a
/// whole text cost one reading of it and no table. An offset below the previous one starts the
/// walk again from the top. Borrows `text`.
class ForwardPositions {
 public:
  ForwardPositions(std::string_view text, bool utf16);

  [[nodiscard]] Position position_of(std::size_t byte);
  /// The positions of `bytes`, given in any order: they are looked up in byte order, so that
  /// the offsets of one part of the text cost one walk over it.
  [[nodiscard]] std::vector<Position> positions_of(const std::vector<std::size_t>& bytes);

 private:
  void start_over();

  std::string_view text_;
  bool utf16_;
  std::uint64_t line_ = 0;      // the line the walk is on (0-based)
  std::size_t line_start_ = 0;  // its first byte
  std::size_t line_end_ = 0;    // its line break, or the end of the text
};

/// The first byte of line `line_number` (0-based) of `text` with the protocol's line rule, or
/// text.size() when the text has fewer lines. Walks the lines before it.
[[nodiscard]] std::size_t protocol_line_start(std::string_view text, std::uint64_t line_number);

/// The byte at `position` with the protocol's line rule (a character offset past the line's end
/// gives the line's end), or nothing when the text has fewer lines. Walks the lines before it.
[[nodiscard]] std::optional<std::size_t> protocol_byte_of(std::string_view text,
                                                          const Position& position, bool utf16);

/// The position just after the last character of `text`: its line count minus one (saturating
/// beyond 32 bits) and the protocol offset of the last line's end.
[[nodiscard]] Position end_position(std::string_view text, bool utf16);

/// Line `line_number` (0-based) of `text` as the editor-help handlers see it: only a line feed
/// ends a line, and a carriage return right before it is not part of the line. A line beyond the
/// text gives the empty view. Views into `text`; nothing is copied.
[[nodiscard]] std::string_view line_at(std::string_view text, std::size_t line_number);

/// Line `line_number` as line_at gives it, or nothing when the text has fewer lines.
[[nodiscard]] std::optional<std::string_view> find_line(std::string_view text,
                                                        std::size_t line_number);

}  // namespace lsp::convert
