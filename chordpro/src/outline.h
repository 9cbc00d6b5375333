#pragma once
// The outline of a document: its songs, the section environments inside them, and the runs of
// "#" comment lines, with their byte ranges and lines. A grammar sink (see grammar.h) that asks
// for no texts: titles and labels are cut from the document itself. Standard library only, so
// that the language server (outline, folding) and the command-line tool share it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chordpro/src/grammar.h"

namespace chordpro {

enum class SectionKind : std::uint8_t {
  Chorus,
  Verse,
  Bridge,
  Tab,
  Grid,
  Abc,
  Ly,
  Svg,
  Textblock,
  Musicxml,
  Custom,
};

/// A section environment, from its opening directive to its closing one, or (never closed) to
/// the last thing before the next section or the song's end.
struct OutlineSection {
  SectionKind kind = SectionKind::Verse;
  /// Its label ("{start_of_verse: Verse 2}" gives "Verse 2"), else the name of its kind
  /// ("Chorus", or the custom environment's name with a capital: "{start_of_intro}" gives "Intro").
  std::string name;
  ByteRange range;
  ByteRange opening;  ///< the opening directive, "{" to "}"
  std::uint64_t first_line = 1;
  std::uint64_t last_line = 1;
  bool closed = false;
  bool operator==(const OutlineSection&) const = default;
};

/// A song with content: from its first to its last non-blank byte.
struct OutlineSong {
  /// The value of its first "{title}", else "Song N" (N counts the songs with content, from 1).
  std::string name;
  ByteRange range;
  std::optional<ByteRange> title;  ///< the value of that "{title}", trimmed
  std::uint64_t first_line = 1;
  std::uint64_t last_line = 1;
  std::vector<OutlineSection> sections;
  bool operator==(const OutlineSong&) const = default;
};

/// Two or more "#" comment lines in a row.
struct CommentRun {
  ByteRange range;
  std::uint64_t first_line = 1;
  std::uint64_t last_line = 1;
  bool operator==(const CommentRun&) const = default;
};

struct Outline {
  std::vector<OutlineSong> songs;
  std::vector<CommentRun> comment_runs;
};

/// A directive's name and value as they sit in the document, trimmed. "{title My Song}" (read as
/// "{title: My Song}") gives "title" and "My Song"; a value that is only blanks gives an empty
/// range at its end.
struct DirectiveParts {
  ByteRange name;
  std::optional<ByteRange> value;
};
[[nodiscard]] DirectiveParts directive_parts(std::string_view document, const DirectiveRead& read);

/// The name a section of `kind` goes by when it has no label; `custom` is the environment's
/// name for SectionKind::Custom.
[[nodiscard]] std::string section_kind_name(SectionKind kind, std::string_view custom = {});

/// The grammar sink that collects one song's outline into `out`. `document` is the whole text
/// the byte ranges refer to.
class OutlineSink {
 public:
  static constexpr bool wants_texts = false;
  static constexpr bool wants_segments = false;

  /// `song` is the song's text within `document`, `number` what "Song N" says when it has no title.
  OutlineSink(std::string_view document, std::string_view song, std::uint64_t first_line,
              std::size_t number, Outline& out);

  [[nodiscard]] bool stopped() const { return false; }
  void on_empty_line(std::uint64_t) { flush_run(); }
  void on_comment_line(const LineRead& read);
  void on_verbatim_line(const LineRead& read);
  void on_directive(DirectiveRead& read);
  void on_lyrics_begin(std::uint64_t line, std::size_t);
  void on_segment(const SegmentRead& segment);
  void on_lyrics_end(bool) {}
  void on_error(const Span& span, std::string_view, std::string_view, std::string_view);
  void on_end();

  /// True once the song turned out to have content (and so an entry in the outline).
  [[nodiscard]] bool has_content() const { return has_content_; }

 private:
  void content(std::uint64_t line, std::size_t end);
  void flush_run();
  void close_open(std::size_t end, std::uint64_t last_line, bool closed);

  std::string_view document_;
  std::string_view song_;
  std::uint64_t first_line_;
  std::size_t number_;
  Outline& out_;
  OutlineSong current_;
  std::optional<OutlineSection> open_;
  std::string open_custom_;  // the open custom environment's name, lowercased
  bool has_content_ = false;
  std::uint64_t last_line_ = 0;
  std::size_t last_end_ = 0;  // end of the last content seen
  std::uint64_t lyrics_line_ = 0;
  // The comment run being read.
  std::size_t run_length_ = 0;
  CommentRun run_;
};

/// The outline of a whole document (every song through for_each_song). A text over
/// MAX_INPUT_BYTES has an empty outline, as it has no parse.
[[nodiscard]] Outline outline_of(std::string_view document);

}  // namespace chordpro
