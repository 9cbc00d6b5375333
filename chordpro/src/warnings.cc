/*
 * Implements the WarningSink callbacks that the grammar calls while reading one song, plus
 * check_document, which runs a fresh sink over each song of a document. Directives update the
 * title and definition state and open or close at most one section at a time. Lyrics segments
 * gather unrecognised chords in pending_ for the current line; they move to chords_ only when the
 * line ends normally, and on_error drops them. on_end then reports, in order, any section still
 * open, chords neither recognised nor defined, and a missing title. Every range is a byte offset
 * into the whole document, so helpers clamp to document_.size() before indexing.
 */
#include "chordpro/src/warnings.h"

#include <algorithm>
#include <utility>

#include "chordpro/src/chord_symbol.h"
#include "chordpro/src/parser.h"
#include "chordpro/src/suggest.h"
#include "chordpro/src/text.h"

namespace chordpro {
namespace {

using Tag = DirectiveKind::Tag;

// Section start names are cut at these prefixes: "start_of_chorus" gives the label "chorus" and
// the closing name "end_of_chorus".
constexpr std::string_view START_PREFIX = "start_of_";
constexpr std::string_view END_PREFIX = "end_of_";

// Only space and tab count as blanks, so line breaks are never skipped by trimmed or first_word's
// scan.
bool is_space(char c) { return c == ' ' || c == '\t'; }

// Returns the leading run of non-blank bytes of the trimmed value, or empty for an empty value:
// "Am7 base-fret 1" gives "Am7".
std::string_view first_word(std::string_view value) {
  value = text::trim(value);
  std::size_t end = 0;
  while (end < value.size() && !is_space(value[end])) ++end;
  return value.substr(0, end);
}

}  // namespace

// Clamps first, so an end past the document or a begin past the end cannot index out of bounds. An
// all-blank range collapses to an empty range at its end.
ByteRange WarningSink::trimmed(ByteRange range) const {
  range.end = std::min(range.end, document_.size());
  range.begin = std::min(range.begin, range.end);
  while (range.begin < range.end && is_space(document_[range.begin])) ++range.begin;
  while (range.end > range.begin && is_space(document_[range.end - 1])) --range.end;
  return range;
}

// first_content_ is set once, by the first content of the song. content_end only grows, because of
// the max.
void WarningSink::saw_content(ByteRange range) {
  if (!first_content_) first_content_ = range;
  if (open_) open_->content_end = std::max(open_->content_end, range.end);
}

// Skips to the next line break and past it, taking "\r\n" as one break. For "a\r\nb" and at=0 it
// returns 3. On the last line with no break it returns the document size.
std::size_t WarningSink::after_line(std::size_t at) const {
  std::size_t i = std::min(at, document_.size());
  const std::size_t n = document_.size();
  while (i < n && document_[i] != '\n' && document_[i] != '\r') ++i;
  if (i < n && document_[i] == '\r') {
    ++i;
    if (i < n && document_[i] == '\n') ++i;
  } else if (i < n) {
    ++i;
  }
  return i;
}

// Uses the break style of the document's first line break: "\r\n" only when the first break is CR
// followed by LF. A lone CR, or no break at all, gives "\n".
std::string_view WarningSink::line_end() const {
  const std::size_t i = document_.find_first_of("\r\n");
  if (i != std::string_view::npos && document_[i] == '\r' && i + 1 < document_.size() &&
      document_[i + 1] == '\n') {
    return "\r\n";
  }
  return "\n";
}

// "unknown-directive", with the closest known name as its fix when there is one.
void WarningSink::unknown_directive(const DirectiveRead& directive) {
  // "{tilte My Song}" is about its first word, as "{title My Song}" would be.
  const std::string_view name = first_word(directive.name);
  // The range is cut to the first word's length, so only the name itself is underlined, not the
  // text after it.
  ByteRange range = trimmed(directive.name_range);
  range.end = std::min(range.end, range.begin + name.size());
  Warning warning{warning_code::UNKNOWN_DIRECTIVE,
                  "unknown directive `" + std::string(name) + "`",
                  range,
                  std::nullopt,
                  {}};
  // A name with a selector ("tilte-guitar") is about the part before it; the fix keeps the
  // selector as written.
  std::size_t base = name.size();
  // The hyphen fallback runs only when the whole name has no suggestion. The hyphen must be
  // neither first nor last. For "tilte-guitar" base becomes 5, the fix replaces those 5 bytes, and
  // the message reads "title-guitar".
  std::optional<std::string_view> suggestion = suggest_directive(name);
  if (!suggestion) {
    const std::size_t hyphen = name.rfind('-');
    if (hyphen != std::string_view::npos && hyphen > 0 && hyphen + 1 < name.size()) {
      suggestion = suggest_directive(name.substr(0, hyphen));
      base = hyphen;
    }
  }
  if (suggestion) {
    const std::string meant = std::string(*suggestion) + std::string(name.substr(base));
    warning.message += "; did you mean `" + meant + "`?";
    // Only the first base bytes are replaced, so the selector written after them stays untouched.
    warning.fix =
        TextReplacement{warning.range.begin, warning.range.begin + base, std::string(*suggestion)};
    warning.fix_title = "Change to `" + meant + "`";
  }
  warnings_.push_back(std::move(warning));
}

void WarningSink::on_directive(DirectiveRead& directive) {
  const Tag tag = directive.kind.tag();
  if (tag == Tag::Unknown) {
    // Names starting with "x_" or "X_" are custom directives and never warn.
    if (!directive.name.starts_with("x_") && !directive.name.starts_with("X_")) {
      unknown_directive(directive);
    }
  } else if (tag == Tag::Title) {
    // A title counts only with a non-blank value. Once has_title_ is true it stays true for the
    // song.
    has_title_ = has_title_ || (directive.value && !text::trim(*directive.value).empty());
  } else if (tag == Tag::Meta) {
    if (directive.value) {
      const std::string_view value = text::trim(*directive.value);
      const std::string_view key = first_word(value);
      // The meta key is matched without regard to ASCII case, and something must follow it: "meta:
      // Title My Song" counts, "meta: title" does not.
      has_title_ = has_title_ || (text::equals_ignore_ascii_case(key, "title") &&
                                  !text::trim(value.substr(key.size())).empty());
    }
  } else if (tag == Tag::Define || tag == Tag::Chord) {
    if (directive.value) {
      const std::string_view name = first_word(*directive.value);
      // Only the defined name is kept, compared exactly (case-sensitive) in on_end.
      if (!name.empty()) defined_.emplace_back(name);
    }
  }

  // Opening a section first reports any section still open, so sections never nest. The early
  // return keeps the start directive from being counted as content twice.
  if (is_section_start(directive.kind)) {
    close_unclosed();
    const std::string start = directive.kind.full_canonical_name();
    const std::string label =
        start.starts_with(START_PREFIX) ? start.substr(START_PREFIX.size()) : start;
    saw_content(directive.range);
    open_ =
        OpenSection{std::string(END_PREFIX) + label, label, directive.range, directive.range.end};
    return;
  }
  if (is_section_end(directive.kind)) {
    const std::string end = directive.kind.full_canonical_name();
    // Only the matching closing name clears the section. A mismatched end (eov while a chorus is
    // open) warns and leaves the chorus open.
    if (open_ && open_->end_name == end) {
      open_.reset();
    } else {
      warnings_.push_back(Warning{warning_code::UNOPENED_SECTION,
                                  "`" + end + "` closes no open section",
                                  directive.range,
                                  std::nullopt,
                                  {}});
    }
  }
  saw_content(directive.range);
}

void WarningSink::on_segment(const SegmentRead& segment) {
  // A segment with only blanks and no chord does not move the line's extent. The extent runs from
  // the first non-blank segment to the farthest end of a chord or text range.
  if (segment.chord || !text::trim(segment.text).empty()) {
    if (!line_extent_) line_extent_ = segment.chord ? segment.chord_range : segment.text_range;
    line_extent_->end =
        std::max({line_extent_->end, segment.chord_range.end, segment.text_range.end});
  }
  if (!segment.chord) return;
  const std::string_view name = text::trim(*segment.chord);
  // The trimmed name is tested, but the untrimmed name is stored, so the message shows the chord
  // as written.
  if (known_.is_chord(name)) return;
  pending_.push_back(ChordUse{std::string(*segment.chord), segment.chord_range});
}

bool KnownChords::is_chord(std::string_view name) {
  // names_.get is given a lambda that decides the name on first request: an annotation, a no-chord
  // mark, or a chord the strict recogniser reads.
  return names_.get(name, [](std::string_view n) {
    return is_chord_annotation(n) || is_no_chord_mark(n) || recognize_chord(n);
  });
}

void WarningSink::on_lyrics_end(bool) {
  // The line's content and chords are committed only here, once the line has ended without error.
  if (line_extent_) saw_content(*line_extent_);
  for (ChordUse& use : pending_) chords_.push_back(std::move(use));
  forget_line();
}

void WarningSink::close_unclosed() {
  if (!open_) return;
  // Inserts after the line holding the section's last content, not after the next section's start.
  const std::size_t at = after_line(open_->content_end);
  const std::string closing = "{" + open_->end_name + "}";
  TextReplacement fix{at, at, {}};
  // After a line break, the closing directive goes first and a break follows it. At the end of a
  // document with no final break, the break goes first: for "{soc}\nla" it inserts
  // "\n{end_of_chorus}" at byte 8.
  const bool ends_line = at > 0 && (document_[at - 1] == '\n' || document_[at - 1] == '\r');
  if (ends_line) {
    fix.text = closing + std::string(line_end());
  } else {
    fix.text = std::string(line_end()) + closing;
  }
  warnings_.push_back(Warning{warning_code::UNCLOSED_SECTION,
                              "section `" + open_->label + "` is not closed", open_->range,
                              std::move(fix), "Insert `" + closing + "`"});
  open_.reset();
}

void WarningSink::on_end() {
  close_unclosed();
  for (ChordUse& use : chords_) {
    // Defined names are compared with the chord's trimmed name, so "[ Hm7 ]" matches a defined
    // "Hm7".
    const bool defined =
        std::any_of(defined_.begin(), defined_.end(),
                    [&](const std::string& name) { return name == text::trim(use.name); });
    if (defined) continue;
    warnings_.push_back(Warning{warning_code::UNRECOGNIZED_CHORD,
                                "unrecognized chord `" + use.name + "`",
                                use.range,
                                std::nullopt,
                                {}});
  }
  // Only a song with some content can lack a title. The range spans the whole line holding that
  // content, without its line break.
  if (!has_title_ && first_content_) {
    const ByteRange first = *first_content_;
    std::size_t line_begin = std::min(first.begin, document_.size());
    while (line_begin > 0 && document_[line_begin - 1] != '\n' && document_[line_begin - 1] != '\r')
      --line_begin;
    std::size_t line_end = line_begin;
    while (line_end < document_.size() && document_[line_end] != '\n' &&
           document_[line_end] != '\r')
      ++line_end;
    warnings_.push_back(Warning{warning_code::MISSING_TITLE,
                                "song has no title",
                                ByteRange{line_begin, line_end},
                                std::nullopt,
                                {}});
  }
}

CheckedDocument check_document(std::string_view text) {
  CheckedDocument result;
  // Over the limit, no song is read: only collect_parse_errors' result is returned.
  if (text.size() > MAX_INPUT_BYTES) {
    result.errors = collect_parse_errors(text);
    return result;
  }
  KnownChords known;  // one for the document: its songs share most of their chords
  for_each_song(text, [&](const SongText& song) {
    TokenSource source(Lexer(song.text, song.first_line), song.offset);
    // Each song gets its own sink, but each sink sees the whole text, so ranges count from the
    // document's start.
    WarningSink sink(text, MAX_ERRORS_PER_SONG, known);
    Grammar<WarningSink>(source, sink).run();
    std::vector<ParseError> errors = std::move(sink).take_errors();
    std::vector<Warning> warnings = std::move(sink).take_warnings();
    // Errors and warnings are appended song by song, so each list stays in song order.
    result.errors.insert(result.errors.end(), std::make_move_iterator(errors.begin()),
                         std::make_move_iterator(errors.end()));
    result.warnings.insert(result.warnings.end(), std::make_move_iterator(warnings.begin()),
                           std::make_move_iterator(warnings.end()));
  });
  return result;
}

std::vector<Warning> collect_warnings(std::string_view text) {
  return check_document(text).warnings;
}

}  // namespace chordpro
