#pragma once
// Warnings: what a song may legally hold but a songwriter almost always got wrong. A directive
// no one knows ("{tilte: ...}" sets no title and says nothing), a section left open or closed
// without being open, a chord that is no chord symbol, a song with no title. Warnings are read
// by a sink of the grammar (grammar.h) that also keeps the song's errors exactly as ErrorsOnly
// does, so that a document's errors are the same, in the same order, with warnings or without.
// Where a warning has an obvious fix, it carries it as a replacement of the text. Knows
// nothing of the protocol.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chordpro/src/errors_only.h"
#include "chordpro/src/grammar.h"
#include "chordpro/src/name_cache.h"
#include "chordpro/src/parse_result.h"
#include "chordpro/src/transpose.h"

namespace chordpro {

/// The warning codes; stable, as editors and users filter on them.
namespace warning_code {
inline constexpr std::string_view UNKNOWN_DIRECTIVE = "unknown-directive";
inline constexpr std::string_view UNCLOSED_SECTION = "unclosed-section";
inline constexpr std::string_view UNOPENED_SECTION = "unopened-section";
inline constexpr std::string_view UNRECOGNIZED_CHORD = "unrecognized-chord";
inline constexpr std::string_view MISSING_TITLE = "missing-title";
}  // namespace warning_code

struct Warning {
  /// One of warning_code.
  std::string_view code;
  std::string message;
  /// What the warning is about, in bytes of the document.
  ByteRange range;
  /// The replacement that fixes it, when there is one obvious fix; `fix_title` names it
  /// ("Change to `title`", "Insert `{end_of_chorus}`").
  std::optional<TextReplacement> fix;
  std::string fix_title;
  bool operator==(const Warning&) const = default;
};

/// Whether each chord name was read as a chord, an annotation or a "no chord" mark, remembered
/// for the songs of one document, which name a handful of chords again and again.
class KnownChords {
 public:
  /// Whether `name` (trimmed) is read as a chord, an annotation or a "no chord" mark.
  [[nodiscard]] bool is_chord(std::string_view name);

 private:
  NameCache<bool> names_;
};

/// A grammar sink (see grammar.h) that reads one song's warnings and keeps its errors as
/// ErrorsOnly(max_errors) would: same errors, same order, same stop. `document` is the whole
/// document the song lies in (ranges count from its start); it must outlive the sink.
///
/// The warnings, all of them in text order except where noted:
/// - "unknown-directive": a directive of no known kind; custom directives ("x_" names),
///   configuration overrides, metadata and custom sections are known on purpose. With the
///   closest known name (suggest_directive) the message is "unknown directive `tilte`; did you
///   mean `title`?" and the fix puts that name in; without one, "unknown directive `tilte`".
///   The range is the name as written, trimmed.
/// - "unclosed-section": a section still open when the next one opens or the song ends, on
///   the directive that opened it: "section `chorus` is not closed". The fix inserts its
///   closing directive ("{end_of_chorus}") on a line of its own after the section's last
///   non-blank line.
/// - "unopened-section": a closing directive for a section that is not open: "`end_of_verse`
///   closes no open section".
/// - "unrecognized-chord": a chord that the strict recogniser does not read ("unrecognized
///   chord `Hm7`"), unless it is an annotation ("*Riff"), a "no chord" mark ("N.C.") or the
///   name of a chord the song defines ("define", "chord"). Reported at the song's end.
/// - "missing-title": a song with some content but no title (neither "title" with a value nor
///   "meta: title ..."), on its first non-blank line: "song has no title". Reported last.
class WarningSink {
 public:
  static constexpr bool wants_texts = true;

  /// `known` is shared by the sinks of one document's songs and must outlive the sink.
  WarningSink(std::string_view document, std::size_t max_errors, KnownChords& known)
      : document_(document), errors_(max_errors), known_(known) {}

  [[nodiscard]] bool stopped() const { return errors_.full(); }
  void on_empty_line(std::uint64_t) {}
  void on_comment_line(const LineRead& line) { saw_content(line.range); }
  void on_verbatim_line(const LineRead& line) { saw_content(line.range); }
  void on_directive(DirectiveRead& directive);
  void on_lyrics_begin(std::uint64_t, std::size_t) { forget_line(); }
  void on_segment(const SegmentRead& segment);
  void on_lyrics_end(bool);
  void on_error(const Span& span, std::string_view message, std::string_view detail,
                std::string_view suffix) {
    errors_.keep(span, message, detail, suffix);
    forget_line();  // the line is dropped, and its chords with it
  }
  void on_end();

  [[nodiscard]] std::vector<ParseError> take_errors() && { return std::move(errors_).take(); }
  [[nodiscard]] std::vector<Warning> take_warnings() && { return std::move(warnings_); }

 private:
  struct OpenSection {
    std::string end_name;  // "end_of_chorus"
    std::string label;     // "chorus"
    ByteRange range;
    std::size_t content_end;  // the end of the section's last non-blank line so far
  };
  struct ChordUse {
    std::string name;
    ByteRange range;
  };

  void unknown_directive(const DirectiveRead& directive);
  void saw_content(ByteRange range);
  void forget_line() {
    pending_.clear();
    line_extent_.reset();
  }
  void close_unclosed();
  /// Where a line inserted after the line holding byte `at` starts, and the line end it needs
  /// before it (when that line is the last one and has none).
  [[nodiscard]] std::size_t after_line(std::size_t at) const;
  [[nodiscard]] std::string_view line_end() const;
  [[nodiscard]] ByteRange trimmed(ByteRange range) const;

  std::string_view document_;
  ErrorList errors_;
  KnownChords& known_;
  std::vector<Warning> warnings_;
  std::optional<OpenSection> open_;
  std::vector<ChordUse> pending_;         // unrecognised chords of the lyrics line being read
  std::optional<ByteRange> line_extent_;  // the non-blank part of that line so far
  std::vector<ChordUse> chords_;          // unrecognised chords of the song so far
  std::vector<std::string> defined_;
  std::optional<ByteRange> first_content_;
  bool has_title_ = false;
};

/// A document's errors (exactly collect_parse_errors) and its warnings, song by song.
struct CheckedDocument {
  std::vector<ParseError> errors;
  std::vector<Warning> warnings;
};

/// Reads every song of `text` (cut at "{new_song}" lines) with a WarningSink. A text over
/// MAX_INPUT_BYTES gives the one oversize error and no warnings.
[[nodiscard]] CheckedDocument check_document(std::string_view text);

/// The warnings of check_document alone.
[[nodiscard]] std::vector<Warning> collect_warnings(std::string_view text);

}  // namespace chordpro
