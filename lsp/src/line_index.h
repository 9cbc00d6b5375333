#pragma once
// Where the lines of a stored text start, so that completion and hover cut their line out of a
// large document without counting line feeds from its start. Lines follow the editor-help rule of
// convert::line_at: only a line feed ends a line, and a carriage return right before it is not
// part of the line.
//
// Built once per stored text in two passes over it (line feeds counted sixteen bytes at a time,
// then the starts filled into an array of exactly the right size). Offsets are 32-bit: a stored
// text never comes near 4 GiB (a message body is at most 256 MiB), and half the width of a
// machine word keeps the index small. A text of 4 GiB or more gets no index and is scanned.
//
// Memory stays under 0.3 times the text's size for any text of more than 64 lines (and a few
// hundred bytes below that):
//  - lines of 16 bytes or more on average (every real song file): the start of every line,
//    4 bytes a line, so at most a quarter of the text;
//  - shorter lines (a document of nothing but line feeds, "{}" floods): the start of every
//    GROUP_LINES-th line, and the start of every line only in the groups that cover more than
//    DENSE_GROUP_BYTES bytes. That is at most 8 bytes per 32 lines (a quarter of the text) plus
//    128 bytes per 4096 bytes, and a lookup passes at most 31 line feeds within 4096 bytes.
// Either way finding a line costs the same on the first line and on the last.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lsp {

class LineIndex {
 public:
  static constexpr std::size_t GROUP_LINES = 32;
  static constexpr std::size_t DENSE_GROUP_BYTES = 4096;

  /// An index of the empty text.
  LineIndex() : LineIndex(std::string_view{}) {}
  explicit LineIndex(std::string_view text);

  /// Line `line_number` (0-based) of `text`, exactly as convert::line_at(text, line_number) gives
  /// it: a view into `text` without its line break, or the empty view for a line beyond the
  /// text. `text` must be the text the index was built from.
  [[nodiscard]] std::string_view line(std::string_view text, std::size_t line_number) const;

  /// The number of lines: line feeds plus one.
  [[nodiscard]] std::size_t line_count() const { return line_count_; }

  /// Bytes the index holds on the heap.
  [[nodiscard]] std::size_t memory_bytes() const;

 private:
  static constexpr std::uint32_t SPARSE = 0xFFFFFFFF;

  [[nodiscard]] std::size_t start_of(std::string_view text, std::size_t line_number) const;

  std::size_t line_count_ = 1;
  bool scan_ = false;                  // the text is too large for 32-bit offsets
  bool grouped_ = false;               // starts_ holds one start per group, see above
  std::vector<std::uint32_t> starts_;  // every line's start, or every group's first line's start
  std::vector<std::uint32_t>
      dense_;  // grouped: per group, SPARSE or where its lines start in lines_
  std::vector<std::uint32_t> lines_;  // grouped: the starts of the lines of the dense groups
};

}  // namespace lsp
