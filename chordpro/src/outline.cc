/*
 * Builds the document outline by running the grammar once per song with an OutlineSink that only
 * records positions: songs, section environments and runs of "#" comment lines. The constructor
 * fixes a song's range from its trimmed text, the callbacks widen the last content line and end as
 * items arrive, and on_end appends the song if it has content. An opened section stays in open_
 * until its matching end directive, the next opening, or the song's end closes it. Comment runs
 * live in run_ and reach the outline only when something else breaks them and they span two or
 * more lines.
 */
#include "chordpro/src/outline.h"

#include <algorithm>
#include <utility>

#include "chordpro/src/parse_result.h"
#include "chordpro/src/parser.h"
#include "chordpro/src/text.h"

namespace chordpro {

namespace {

using Tag = DirectiveKind::Tag;

std::optional<SectionKind> opened_section(Tag tag) {
  switch (tag) {
    case Tag::StartOfChorus: return SectionKind::Chorus;
    case Tag::StartOfVerse: return SectionKind::Verse;
    case Tag::StartOfBridge: return SectionKind::Bridge;
    case Tag::StartOfTab: return SectionKind::Tab;
    case Tag::StartOfGrid: return SectionKind::Grid;
    case Tag::StartOfAbc: return SectionKind::Abc;
    case Tag::StartOfLy: return SectionKind::Ly;
    case Tag::StartOfSvg: return SectionKind::Svg;
    case Tag::StartOfTextblock: return SectionKind::Textblock;
    case Tag::StartOfMusicxml: return SectionKind::Musicxml;
    case Tag::StartOfCustom: return SectionKind::Custom;
    default: return std::nullopt;
  }
}

std::optional<SectionKind> closed_section(Tag tag) {
  switch (tag) {
    case Tag::EndOfChorus: return SectionKind::Chorus;
    case Tag::EndOfVerse: return SectionKind::Verse;
    case Tag::EndOfBridge: return SectionKind::Bridge;
    case Tag::EndOfTab: return SectionKind::Tab;
    case Tag::EndOfGrid: return SectionKind::Grid;
    case Tag::EndOfAbc: return SectionKind::Abc;
    case Tag::EndOfLy: return SectionKind::Ly;
    case Tag::EndOfSvg: return SectionKind::Svg;
    case Tag::EndOfTextblock: return SectionKind::Textblock;
    case Tag::EndOfMusicxml: return SectionKind::Musicxml;
    case Tag::EndOfCustom: return SectionKind::Custom;
    default: return std::nullopt;
  }
}

// `part` must point into `whole`; the difference of their data pointers is the offset.
std::size_t offset_in(std::string_view whole, std::string_view part) {
  return static_cast<std::size_t>(part.data() - whole.data());
}

// `range` of `document` without the white space around it.
ByteRange trimmed(std::string_view document, ByteRange range) {
  // A range past the document or reversed gives an empty range at its end instead of reading out
  // of bounds.
  if (range.end > document.size() || range.begin > range.end)
    return ByteRange{range.end, range.end};
  const std::string_view piece = text::trim(document.substr(range.begin, range.end - range.begin));
  // A piece of blanks only gives an empty range at `range.end`, so a value "{title:   }" has no
  // width.
  if (piece.empty()) return ByteRange{range.end, range.end};
  const std::size_t begin = offset_in(document, piece);
  return ByteRange{begin, begin + piece.size()};
}

// Line breaks in `s`: a line feed, a carriage return with a line feed, a lone carriage return.
std::uint64_t line_breaks(std::string_view s) {
  std::uint64_t breaks = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n') {
      ++breaks;
    } else if (s[i] == '\r') {
      ++breaks;
      // "\r\n" counts once: "a\r\nb\rc\n" gives 3.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    }
  }
  return breaks;
}

}  // namespace

DirectiveParts directive_parts(std::string_view document, const DirectiveRead& read) {
  DirectiveParts parts{trimmed(document, read.name_range), std::nullopt};
  // A directive with its own value range needs only trimming; the split below is for a value the
  // reader found without one.
  if (read.value_range) {
    parts.value = trimmed(document, *read.value_range);
  } else if (read.value) {
    // "{title My Song}": the name is the first word of what lies between the braces, found in
    // the text as written (the read name may hold replacement characters of another length).
    const std::string_view written =
        document.substr(parts.name.begin, parts.name.end - parts.name.begin);
    // With "{title My Song}" the name range covers "title My Song", the first blank is at 5, so
    // the name ends after "title" and the rest trims to "My Song".
    if (const text::WhiteSpaceMatch space = text::find_white_space(written);
        space.pos != std::string_view::npos) {
      const ByteRange rest{parts.name.begin + space.pos, parts.name.end};
      parts.name.end = rest.begin;
      parts.value = trimmed(document, rest);
    }
  }
  return parts;
}

std::string section_kind_name(SectionKind kind, std::string_view custom) {
  switch (kind) {
    case SectionKind::Chorus: return "Chorus";
    case SectionKind::Verse: return "Verse";
    case SectionKind::Bridge: return "Bridge";
    case SectionKind::Tab: return "Tab";
    case SectionKind::Grid: return "Grid";
    case SectionKind::Abc: return "ABC";
    case SectionKind::Ly: return "LilyPond";
    case SectionKind::Svg: return "SVG";
    case SectionKind::Textblock: return "Textblock";
    case SectionKind::Musicxml: return "MusicXML";
    case SectionKind::Custom: break;
  }
  // A custom environment with a blank name falls back to "Section".
  if (text::trim(custom).empty()) return "Section";
  std::string name(text::trim(custom));
  // Only an ASCII first letter is raised: " intro " gives "Intro".
  if (name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

OutlineSink::OutlineSink(std::string_view document, std::string_view song, std::uint64_t first_line,
                         std::size_t number, Outline& out)
    : document_(document), song_(song), first_line_(first_line), number_(number), out_(out) {
  const std::string_view content = text::trim(song);
  has_content_ = !content.empty();
  if (has_content_) {
    const std::size_t begin = offset_in(document, content);
    current_.range = ByteRange{begin, begin + content.size()};
    // The song's first line moves past the blank lines before its first non-blank byte.
    current_.first_line = first_line + line_breaks(song.substr(0, offset_in(song, content)));
    last_line_ = current_.first_line;
    last_end_ = begin;
  }
}

void OutlineSink::content(std::uint64_t line, std::size_t end) {
  // Maxima, not assignments, so content that arrives out of order never shrinks the extent.
  last_line_ = std::max(last_line_, line);
  last_end_ = std::max(last_end_, end);
}

void OutlineSink::flush_run() {
  // A single comment line is no run; only two or more reach the outline.
  if (run_length_ >= 2) out_.comment_runs.push_back(run_);
  run_length_ = 0;
}

void OutlineSink::on_comment_line(const LineRead& read) {
  if (run_length_ > 0 && read.line == run_.last_line + 1) {
    ++run_length_;
    run_.last_line = read.line;
    run_.range.end = read.range.end;
  } else {
    flush_run();
    run_length_ = 1;
    run_ = CommentRun{read.range, read.line, read.line};
  }
  content(read.line, read.range.end);
}

void OutlineSink::on_verbatim_line(const LineRead& read) {
  flush_run();
  content(read.line, read.range.end);
}

void OutlineSink::on_directive(DirectiveRead& read) {
  flush_run();
  const Tag tag = read.kind.tag();
  // Only the first title with a non-blank value names the song; later titles are ignored.
  if (tag == Tag::Title && !current_.title) {
    const DirectiveParts parts = directive_parts(document_, read);
    if (parts.value && parts.value->end > parts.value->begin) {
      current_.title = parts.value;
      current_.name =
          std::string(document_.substr(parts.value->begin, parts.value->end - parts.value->begin));
    }
  }
  if (const std::optional<SectionKind> kind = opened_section(tag)) {
    // The previous open section is closed before this directive counts as content, so it ends at
    // the last thing before the new opening.
    if (open_) close_open(last_end_, last_line_, false);
    OutlineSection section;
    section.kind = *kind;
    section.range = read.range;
    section.opening = read.range;
    section.first_line = read.line;
    section.last_line = read.line;
    const DirectiveParts parts = directive_parts(document_, read);
    if (parts.value && parts.value->end > parts.value->begin) {
      std::string label(
          document_.substr(parts.value->begin, parts.value->end - parts.value->begin));
      // A "label" attribute in the value replaces the whole value as the name.
      if (std::optional<std::string> attribute = extract_attribute(label, "label"))
        label = std::move(*attribute);
      section.name = std::string(text::trim(label));
    }
    // Kept lowercased so a later end directive matches the custom environment regardless of case.
    open_custom_ =
        *kind == SectionKind::Custom ? text::ascii_lowercase(read.kind.text()) : std::string();
    if (section.name.empty()) section.name = section_kind_name(*kind, read.kind.text());
    open_ = std::move(section);
    content(read.line, read.range.end);
    return;
  }
  content(read.line, read.range.end);
  if (const std::optional<SectionKind> kind = closed_section(tag);
      kind && open_ && open_->kind == *kind) {
    if (*kind != SectionKind::Custom || text::ascii_lowercase(read.kind.text()) == open_custom_) {
      close_open(read.range.end, read.line, true);
    }
  }
}

void OutlineSink::on_lyrics_begin(std::uint64_t line, std::size_t) {
  flush_run();
  lyrics_line_ = line;
}

void OutlineSink::on_segment(const SegmentRead& segment) {
  // The chord's end is one byte further, past its closing bracket, so a chord after the last lyric
  // still counts.
  const std::size_t chord_end = segment.chord ? segment.chord_range.end + 1 : 0;  // past the "]"
  content(lyrics_line_, std::max(segment.text_range.end, chord_end));
}

void OutlineSink::on_error(const Span& span, std::string_view, std::string_view, std::string_view) {
  flush_run();
  // An error extends the song's last line but not its last content byte.
  last_line_ = std::max(last_line_, span.end.line);
}

void OutlineSink::close_open(std::size_t end, std::uint64_t last_line, bool closed) {
  // The maxima keep a section covering at least its opening directive and its own first line.
  open_->range.end = std::max(end, open_->opening.end);
  open_->last_line = std::max(last_line, open_->first_line);
  open_->closed = closed;
  current_.sections.push_back(std::move(*open_));
  open_.reset();
}

void OutlineSink::on_end() {
  flush_run();
  if (!has_content_) return;
  // A section still open at the end runs to the song's last non-blank byte and is marked not
  // closed.
  if (open_) close_open(current_.range.end, last_line_, false);
  // With no title, the number given at construction names the song.
  if (current_.name.empty()) current_.name = "Song " + std::to_string(number_);
  current_.last_line = std::max(last_line_, current_.first_line);
  out_.songs.push_back(std::move(current_));
}

Outline outline_of(std::string_view document) {
  Outline outline;
  // An oversize document gives an outline with no songs and no runs, matching a parse that refuses
  // it.
  if (document.size() > MAX_INPUT_BYTES) return outline;
  for_each_song(document, [&](const SongText& song) {
    TokenSource source(Lexer(song.text, song.first_line), song.offset);
    // The number is the count of songs already kept plus one, so blank songs, which on_end drops,
    // take no number.
    OutlineSink sink(document, song.text, song.first_line, outline.songs.size() + 1, outline);
    Grammar<OutlineSink>(source, sink).run();
  });
  return outline;
}

}  // namespace chordpro
