#pragma once
// What each piece of a document is, for highlighting: the kind and byte range of every directive
// name and value, metadata key, chord, chord declared by a definition, comment line, section
// label and inline markup tag. A grammar sink (see grammar.h) that asks for no texts: the pieces
// are cut from the document at the ranges the grammar gives. Standard library only.
//
// Tokens come in document order, never overlap, are never empty and never span a line break.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "chordpro/src/grammar.h"

namespace chordpro {

enum class HighlightKind : std::uint8_t {
  DirectiveName,     ///< "title" in "{title: x}"
  DirectiveValue,    ///< "x" in "{title: x}"; the rest of a definition after its chord
  MetaKey,           ///< "key" in "{meta: key value}" ("value" is a DirectiveValue)
  Chord,             ///< "C" in "[C]", brackets excluded
  ChordDeclaration,  ///< "G" in "{define: G base-fret 1 ...}" or "{chord: G ...}"
  Comment,           ///< a "#" line, line end excluded
  SectionLabel,      ///< "Verse 2" in "{start_of_verse: Verse 2}"
  MarkupTag,         ///< "<b>", "</span>", "<span size='9'>" in lyrics
};

struct HighlightToken {
  HighlightKind kind = HighlightKind::DirectiveName;
  ByteRange range;
  bool operator==(const HighlightToken&) const = default;
};

/// The grammar sink that appends one song's tokens to `out`. `document` is the whole text the
/// byte ranges refer to.
class HighlightSink {
 public:
  static constexpr bool wants_texts = false;

  HighlightSink(std::string_view document, std::vector<HighlightToken>& out)
      : document_(document), out_(out) {}

  [[nodiscard]] bool stopped() const { return false; }
  void on_empty_line(std::uint64_t) {}
  void on_comment_line(const LineRead& read);
  void on_verbatim_line(const LineRead&) {}
  void on_directive(DirectiveRead& read);
  void on_lyrics_begin(std::uint64_t, std::size_t) { line_.clear(); }
  void on_segment(const SegmentRead& segment);
  void on_lyrics_end(bool markup);
  // A dropped line's segments are forgotten.
  void on_error(const Span&, std::string_view, std::string_view, std::string_view) {
    line_.clear();
  }
  void on_end() {}

 private:
  void add(HighlightKind kind, ByteRange range);
  void markup_tags(ByteRange text);

  std::string_view document_;
  std::vector<HighlightToken>& out_;
  // The lyrics line being read: its chords, and its segments' text ranges for the markup tags.
  std::vector<HighlightToken> line_;
};

/// The inline markup tags in `text` (a piece of lyrics as written): the byte ranges, relative to
/// `text`, of every tag the markup reader recognises ("<b>", "</i>", "<span ...>", ...). A "<"
/// after a backslash starts no tag.
[[nodiscard]] std::vector<ByteRange> markup_tag_ranges(std::string_view text);

/// Every token of a whole document (every song through for_each_song), in document order. A
/// text over MAX_INPUT_BYTES has none, as it has no parse.
[[nodiscard]] std::vector<HighlightToken> highlight_tokens(std::string_view document);

/// The tokens of a part of a document, read on its own.
struct HighlightPart {
  std::vector<HighlightToken> tokens;
  /// Whether the part ends inside a verbatim environment ("{start_of_tab}" not yet closed) or
  /// inside a directive (a "{" with no "}" yet, which a line end does not close).
  bool open_at_end = false;
};

/// The tokens of `document` from `from` to `to`, two line starts (0, the size of the document, or
/// a byte after a line feed), read as if a song started at `from`. A document cut in two at a
/// line start reads the same in two parts as whole, unless the first part is open at its end:
/// the lines after the cut are then a verbatim environment's content, or read inside a
/// directive (their colons are separators), which only the whole reading knows.
[[nodiscard]] HighlightPart highlight_part(std::string_view document, std::size_t from,
                                           std::size_t to);

}  // namespace chordpro
