#include "chordpro/src/highlight_tokens.h"

#include <array>

#include "chordpro/src/outline.h"
#include "chordpro/src/parse_result.h"
#include "chordpro/src/parser.h"
#include "chordpro/src/text.h"

namespace chordpro {

namespace {

using Tag = DirectiveKind::Tag;

// The first word of `range` and the rest after the white space that follows it (possibly empty).
std::pair<ByteRange, ByteRange> first_word(std::string_view document, ByteRange range) {
  std::size_t end = range.begin;
  while (end < range.end && !text::is_ascii_space(document[end])) ++end;
  std::size_t rest = end;
  while (rest < range.end && text::is_ascii_space(document[rest])) ++rest;
  return {ByteRange{range.begin, end}, ByteRange{rest, range.end}};
}

// The names of the simple tags, with their ">", as the markup reader knows them.
constexpr std::array<std::string_view, 6> SIMPLE_TAGS = {"highlight>", "comment>", "italic>",
                                                         "bold>",      "b>",       "i>"};

// The length of the tag at the start of `s` (which starts with "<"), or 0.
std::size_t tag_length(std::string_view s) {
  const bool closing = s.size() > 1 && s[1] == '/';
  const std::string_view name = s.substr(closing ? 2 : 1);
  const std::size_t before = closing ? 2 : 1;
  for (const std::string_view simple : SIMPLE_TAGS) {
    if (text::starts_with_ignore_ascii_case(name, simple)) return before + simple.size();
  }
  if (!text::starts_with_ignore_ascii_case(name, "span")) return 0;
  if (name.size() > 4 && name[4] == '>') return before + 5;
  if (closing || name.size() <= 4 || !text::is_ascii_space(name[4])) return 0;
  const std::size_t gt = name.find('>');
  return gt == std::string_view::npos ? 0 : before + gt + 1;
}

}  // namespace

std::vector<ByteRange> markup_tag_ranges(std::string_view text) {
  std::vector<ByteRange> tags;
  for (std::size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i)) {
    std::size_t length = 0;
    if (i == 0 || text[i - 1] != '\\') length = tag_length(text.substr(i));
    if (length == 0) {
      ++i;
      continue;
    }
    tags.push_back(ByteRange{i, i + length});
    i += length;
  }
  return tags;
}

// A lone carriage return ends a line for an editor but not a directive or a chord for the
// grammar: a piece is cut at every line break in it, so that no token spans two lines.
void HighlightSink::add(HighlightKind kind, ByteRange range) {
  while (range.end > range.begin) {
    std::size_t end = text::find_line_break(document_, range.begin, range.end);
    if (end > range.begin) out_.push_back(HighlightToken{kind, ByteRange{range.begin, end}});
    while (end < range.end && (document_[end] == '\r' || document_[end] == '\n')) ++end;
    range.begin = end;
  }
}

void HighlightSink::on_comment_line(const LineRead& read) {
  ByteRange range = read.range;
  while (range.end > range.begin &&
         (document_[range.end - 1] == '\r' || document_[range.end - 1] == '\n')) {
    --range.end;
  }
  add(HighlightKind::Comment, range);
}

void HighlightSink::on_directive(DirectiveRead& read) {
  const DirectiveParts parts = directive_parts(document_, read);
  add(HighlightKind::DirectiveName, parts.name);
  if (!parts.value) return;
  const Tag tag = read.kind.tag();
  if (tag == Tag::Meta) {
    const auto [key, rest] = first_word(document_, *parts.value);
    add(HighlightKind::MetaKey, key);
    add(HighlightKind::DirectiveValue, rest);
  } else if (tag == Tag::Define || tag == Tag::Chord) {
    const auto [chord, rest] = first_word(document_, *parts.value);
    add(HighlightKind::ChordDeclaration, chord);
    add(HighlightKind::DirectiveValue, rest);
  } else if (is_section_start(read.kind)) {
    add(HighlightKind::SectionLabel, *parts.value);
  } else {
    add(HighlightKind::DirectiveValue, *parts.value);
  }
}

void HighlightSink::on_segment(const SegmentRead& segment) {
  if (segment.chord && segment.chord_range.end > segment.chord_range.begin) {
    line_.push_back(HighlightToken{HighlightKind::Chord, segment.chord_range});
  }
  if (segment.text_range.end > segment.text_range.begin) {
    // Kept as a placeholder: its tags are looked for once the line is known to stand.
    line_.push_back(HighlightToken{HighlightKind::MarkupTag, segment.text_range});
  }
}

void HighlightSink::on_lyrics_end(bool markup) {
  for (const HighlightToken& token : line_) {
    if (token.kind == HighlightKind::Chord) {
      add(token.kind, token.range);
    } else if (markup) {
      markup_tags(token.range);
    }
  }
  line_.clear();
}

void HighlightSink::markup_tags(ByteRange text) {
  if (text.end > document_.size()) return;
  const std::string_view piece = document_.substr(text.begin, text.end - text.begin);
  if (piece.find('<') == std::string_view::npos) return;
  for (const ByteRange& tag : markup_tag_ranges(piece)) {
    add(HighlightKind::MarkupTag, ByteRange{text.begin + tag.begin, text.begin + tag.end});
  }
}

std::vector<HighlightToken> highlight_tokens(std::string_view document) {
  return highlight_part(document, 0, document.size()).tokens;
}

HighlightPart highlight_part(std::string_view document, std::size_t from, std::size_t to) {
  HighlightPart part;
  if (document.size() > MAX_INPUT_BYTES || from >= to || to > document.size()) return part;
  // About one token in eight bytes in real songs: growing the list copies it and touches its
  // memory twice, which costs more than the reading itself on large documents.
  part.tokens.reserve((to - from) / 8);
  for_each_song(document.substr(from, to - from), [&](const SongText& song) {
    TokenSource source(Lexer(song.text, song.first_line), from + song.offset);
    HighlightSink sink(document, part.tokens);
    Grammar<HighlightSink> grammar(source, sink);
    grammar.run();
    part.open_at_end = grammar.in_verbatim() || source.in_directive();
  });
  return part;
}

}  // namespace chordpro
