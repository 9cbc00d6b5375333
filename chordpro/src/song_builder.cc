#include "chordpro/src/song_builder.h"

#include <array>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "chordpro/src/huge_pages.h"
#include "chordpro/src/inline_markup.h"
#include "chordpro/src/parser.h"
#include "chordpro/src/text.h"

namespace chordpro {

namespace {

using DirectiveTag = DirectiveKind::Tag;

// ---------------------------------------------------------------------------------------------
// Code generation. Building the model is most of a full parse's time, and GCC 12 on x86-64
// needs help to build it without copies and slow clears. Everything tuned for that compiler is
// here, but for a memset strategy that only a compile flag can set (CMakeLists.txt, for this
// library) and two forced inlines in the lexer, each with its gain beside it (lexer.h). Measured on
// the full parse of the 1 MiB realistic benchmark (CPU time, medians of alternating runs): without
// InPlace and EMPTY_LINE the parse takes about 13% longer, without the memset strategy about 10%
// longer.

// Converts to what `make` returns. An element made by emplace_back(InPlace{...}) is built in
// its place in the list, not built elsewhere and moved in: moving a short text copies it, with
// a library call, and a line or segment holds several.
template <typename F>
struct InPlace {
  F make;
  operator std::invoke_result_t<F&>() { return make(); }
};
template <typename F>
InPlace(F) -> InPlace<F>;

// Appends a line holding `value`, built in its place in the list.
template <typename T>
Line& append_line(std::vector<Line>& lines, T&& value) {
  return lines.emplace_back(InPlace{[&] { return Line{std::forward<T>(value)}; }});
}

// A blank line, copied in: there is nothing in it to build.
const Line EMPTY_LINE{Line::Empty{}};

// ---------------------------------------------------------------------------------------------
// Model rules

std::optional<CommentStyle> comment_style(DirectiveTag tag) {
  switch (tag) {
    case DirectiveTag::Comment: return CommentStyle::Normal;
    case DirectiveTag::CommentItalic: return CommentStyle::Italic;
    case DirectiveTag::CommentBox: return CommentStyle::Boxed;
    case DirectiveTag::Highlight: return CommentStyle::Highlight;
    default: return std::nullopt;
  }
}

// Every `from` in `s` replaced by `to`, left to right; inserted text is not searched again.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (std::size_t at = s.find(from); at != std::string_view::npos; at = s.find(from, pos)) {
    out.append(s.substr(pos, at - pos)).append(to);
    pos = at + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

// The metadata names a "{meta: key value}" directive may use, as the kinds they stand for.
struct MetaKeyRow {
  std::string_view key;
  DirectiveTag tag;
};
constexpr std::array<MetaKeyRow, 19> META_KEYS = {{
    {"title", DirectiveTag::Title},
    {"t", DirectiveTag::Title},
    {"subtitle", DirectiveTag::Subtitle},
    {"st", DirectiveTag::Subtitle},
    {"artist", DirectiveTag::Artist},
    {"composer", DirectiveTag::Composer},
    {"lyricist", DirectiveTag::Lyricist},
    {"album", DirectiveTag::Album},
    {"year", DirectiveTag::Year},
    {"key", DirectiveTag::Key},
    {"tempo", DirectiveTag::Tempo},
    {"time", DirectiveTag::Time},
    {"capo", DirectiveTag::Capo},
    {"sorttitle", DirectiveTag::SortTitle},
    {"sortartist", DirectiveTag::SortArtist},
    {"arranger", DirectiveTag::Arranger},
    {"copyright", DirectiveTag::Copyright},
    {"duration", DirectiveTag::Duration},
    {"tag", DirectiveTag::Tag},
}};

std::optional<DirectiveTag> meta_key_tag(std::string_view key) {
  for (const MetaKeyRow& row : std::span(META_KEYS)) {
    if (text::equals_ignore_ascii_case(key, row.key)) return row.tag;
  }
  return std::nullopt;
}

// Sets the song field of a metadata kind; false for kinds that are not metadata.
bool apply_metadata(Song& song, DirectiveTag tag, const std::string& v) {
  switch (tag) {
    case DirectiveTag::Title: song.title = v; return true;
    case DirectiveTag::Subtitle: Parser::push_if_under_cap(song.subtitles, v); return true;
    case DirectiveTag::Artist: Parser::push_if_under_cap(song.artists, v); return true;
    case DirectiveTag::Composer: Parser::push_if_under_cap(song.composers, v); return true;
    case DirectiveTag::Lyricist: Parser::push_if_under_cap(song.lyricists, v); return true;
    case DirectiveTag::Album: song.album = v; return true;
    case DirectiveTag::Year: song.year = v; return true;
    case DirectiveTag::Key:
      Parser::push_if_under_cap(song.keys, v);
      song.key = v;
      return true;
    case DirectiveTag::Tempo:
      Parser::push_if_under_cap(song.tempos, v);
      song.tempo = v;
      return true;
    case DirectiveTag::Time:
      Parser::push_if_under_cap(song.times, v);
      song.time = v;
      return true;
    case DirectiveTag::Capo: song.capo = v; return true;
    case DirectiveTag::SortTitle: song.sorttitle = v; return true;
    case DirectiveTag::SortArtist: song.sortartist = v; return true;
    case DirectiveTag::Arranger: Parser::push_if_under_cap(song.arrangers, v); return true;
    case DirectiveTag::Copyright: song.copyright = v; return true;
    case DirectiveTag::Duration: song.duration = v; return true;
    case DirectiveTag::Tag: Parser::push_if_under_cap(song.tags, v); return true;
    default: return false;
  }
}

// "src=... width=... title=\"...\"": byte by byte, ASCII whitespace between pairs. A bare word
// without "=" and a pair with an empty key are skipped; unknown keys are ignored.
ImageAttributes parse_image_attributes(std::string_view s) {
  ImageAttributes attributes;
  const std::size_t n = s.size();
  std::size_t pos = 0;
  while (true) {
    while (pos < n && text::is_ascii_space(s[pos])) ++pos;
    if (pos == n) break;
    const std::size_t key_start = pos;
    while (pos < n && !text::is_ascii_space(s[pos]) && s[pos] != '=') ++pos;
    const std::string_view key = s.substr(key_start, pos - key_start);
    if (pos == n || s[pos] != '=') continue;  // a bare word: already skipped to whitespace
    ++pos;
    std::string_view value;
    if (pos < n && s[pos] == '"') {
      const std::size_t close = s.find('"', pos + 1);
      const std::size_t end = close == std::string_view::npos ? n : close;
      value = s.substr(pos + 1, end - pos - 1);
      pos = close == std::string_view::npos ? n : close + 1;
    } else {
      const std::size_t value_start = pos;
      while (pos < n && !text::is_ascii_space(s[pos])) ++pos;
      value = s.substr(value_start, pos - value_start);
    }
    if (key.empty()) continue;
    const std::string lowered = text::ascii_lowercase(key);
    auto store = [&](std::optional<std::string>& field) {
      field = truncate_string(std::string(value), MAX_IMAGE_ATTRIBUTE_BYTES);
    };
    if (lowered == "src") {
      attributes.src = truncate_string(std::string(value), MAX_IMAGE_SRC_BYTES);
    } else if (lowered == "width") {
      store(attributes.width);
    } else if (lowered == "height") {
      store(attributes.height);
    } else if (lowered == "scale") {
      store(attributes.scale);
    } else if (lowered == "title") {
      store(attributes.title);
    } else if (lowered == "anchor") {
      store(attributes.anchor);
    }
  }
  return attributes;
}

struct ChordDefinition {
  std::string name;
  std::optional<std::string> display;
  std::optional<std::string> format;
};

// Replaces "%{bass}" in a stream of text chunks and keeps at most `limit` bytes of the result.
// "%{bass}" has no prefix that is also its suffix, so a partial match is either continued by
// the next byte or written out as text.
class BassReplacer {
 public:
  BassReplacer(std::string_view bass, std::size_t limit) : bass_(bass), limit_(limit) {}

  [[nodiscard]] bool full() const { return out_.size() >= limit_; }

  void feed(std::string_view chunk) {
    for (std::size_t i = 0; i < chunk.size() && !full(); ++i) {
      const char c = chunk[i];
      if (c == PLACEHOLDER[matched_]) {
        if (++matched_ == PLACEHOLDER.size()) {
          out_.append(bass_);
          matched_ = 0;
        }
        continue;
      }
      out_.append(PLACEHOLDER.substr(0, matched_));
      matched_ = 0;
      if (c == PLACEHOLDER.front()) {
        matched_ = 1;
      } else {
        out_.push_back(c);
      }
    }
  }

  [[nodiscard]] std::string finish() && {
    out_.append(PLACEHOLDER.substr(0, matched_));
    return std::move(out_);
  }

 private:
  static constexpr std::string_view PLACEHOLDER = "%{bass}";
  std::string_view bass_;
  std::size_t limit_;
  std::size_t matched_ = 0;
  std::string out_;
};

// The template with every "%{root}", then every "%{quality}", "%{ext}" and "%{bass}" replaced,
// each step working on the previous one's result, cut to MAX_CHORD_DISPLAY_BYTES. The template
// is short, but an extension can be long: the last two steps run as one stream that stops once
// the display is full, so a long extension repeated many times is never built in full.
std::string fill_format(std::string_view format, const ChordDetail& detail) {
  const std::string named = replace_all(replace_all(format, "%{root}", detail.root_text()),
                                        "%{quality}", detail.quality_text());
  const std::string bass = detail.bass_text();
  BassReplacer out(bass, MAX_CHORD_DISPLAY_BYTES + 1);
  constexpr std::string_view EXT = "%{ext}";
  std::size_t pos = 0;
  for (std::size_t at = named.find(EXT); at != std::string::npos && !out.full();
       at = named.find(EXT, pos)) {
    out.feed(std::string_view(named).substr(pos, at - pos));
    out.feed(detail.extension_text());
    pos = at + EXT.size();
  }
  out.feed(std::string_view(named).substr(pos));
  return truncate_string(std::move(out).finish(), MAX_CHORD_DISPLAY_BYTES);
}

}  // namespace

ImageAttributes image_attributes(std::string_view value) { return parse_image_attributes(value); }

// ---------------------------------------------------------------------------------------------
// Chords

std::optional<ChordDetail> ChordCache::parse(std::string_view name) {
  return names_.get(name, [](std::string_view n) { return parse_chord(n); });
}

// ---------------------------------------------------------------------------------------------
// Lines

SongBuilder::SongBuilder(ChordCache& chords, std::size_t max_errors, std::size_t lines)
    : chords_(chords), errors_(max_errors) {
  song_.lines.reserve(lines);
  // A long song's lines take tens of megabytes, all touched as the song is read.
  advise_huge_pages(song_.lines.data(), song_.lines.capacity() * sizeof(Line));
}

void SongBuilder::on_empty_line(std::uint64_t) { song_.lines.push_back(EMPTY_LINE); }

void SongBuilder::on_comment_line(const LineRead& comment) {
  std::string_view text = comment.text;
  if (text.starts_with('#')) text.remove_prefix(1);
  if (text.starts_with(' ')) text.remove_prefix(1);
  append_line(song_.lines, Line::Comment{CommentStyle::Normal, std::string(text)});
}

void SongBuilder::on_verbatim_line(const LineRead& verbatim) {
  if (verbatim.text.empty()) {
    song_.lines.push_back(EMPTY_LINE);
    return;
  }
  std::vector<LyricsSegment> segments;
  segments.push_back(LyricsSegment{std::nullopt, std::string(verbatim.text), {}});
  append_line(song_.lines, Line::Lyrics{std::move(segments)});
}

void SongBuilder::on_lyrics_begin(std::uint64_t, std::size_t segments) {
  Line& line = append_line(song_.lines, Line::Lyrics{});
  segments_ = &std::get_if<Line::Lyrics>(&line.value)->segments;
  segments_->reserve(segments);
}

// Each segment is built in its place in the line. The chord is made by an InPlace of its own:
// GCC then builds it in the segment, where a Chord{...} would be cleared, filled and moved.
void SongBuilder::on_segment(const SegmentRead& segment) {
  if (!segment.chord) {
    segments_->emplace_back(InPlace{[&] {
      return LyricsSegment{std::nullopt, std::string(segment.text), {}};
    }});
    return;
  }
  const std::string_view name = *segment.chord;
  segments_->emplace_back(InPlace{[&] {
    return LyricsSegment{
        std::optional<Chord>(std::in_place, InPlace{[&] {
                               return Chord{std::string(name), chords_.parse(name), std::nullopt};
                             }}),
        std::string(segment.text),
        {}};
  }});
}

// Replaces each segment's text by its plain text and keeps its spans, when it holds markup.
void SongBuilder::on_lyrics_end(bool markup) {
  if (markup) {
    for (LyricsSegment& segment : *segments_) {
      if (!has_inline_markup(segment.text)) continue;
      segment.spans = parse_inline_markup(segment.text);
      std::string plain;
      for (const TextSpan& span : segment.spans) plain += span.plain_text();
      segment.text = std::move(plain);
    }
  }
  segments_ = nullptr;
}

void SongBuilder::on_error(const Span& span, std::string_view message, std::string_view detail,
                           std::string_view suffix) {
  if (segments_) {  // the lyrics line being read is dropped
    song_.lines.pop_back();
    segments_ = nullptr;
  }
  errors_.keep(span, message, detail, suffix);
}

void SongBuilder::on_end() {
  if (has_definitions_) apply_chord_definitions();
}

ParseResult SongBuilder::take() && {
  return ParseResult{std::move(song_), std::move(errors_).take()};
}

// ---------------------------------------------------------------------------------------------
// Directives

namespace {

// "{meta: key value}" as a Meta kind with key and value; without a key, an Unknown "meta".
void split_meta(DirectiveKind& kind, std::optional<std::string>& value) {
  if (!value || value->empty()) {
    kind = DirectiveKind::unknown("meta");
    value.reset();
    return;
  }
  const text::WhiteSpaceMatch space = text::find_white_space(*value);
  if (space.pos == std::string::npos) {
    kind = DirectiveKind::meta(std::move(*value));
    value.reset();
    return;
  }
  kind = DirectiveKind::meta(value->substr(0, space.pos));
  std::string rest(text::trim(std::string_view(*value).substr(space.pos + space.length)));
  value = non_empty_string(rest);
}

// The model of a directive that is not a comment: canonical name, value, kind, selector.
Directive make_directive(DirectiveRead& read) {
  Directive directive;
  std::optional<std::string> value;
  if (read.value) value.emplace(*read.value);
  DirectiveKind& kind = read.kind;
  switch (kind.tag()) {
    case DirectiveTag::Meta:
      directive.name = "meta";
      split_meta(kind, value);
      break;
    case DirectiveTag::Image:
      directive.name = "image";
      kind = DirectiveKind::image(value ? parse_image_attributes(*value) : ImageAttributes{});
      break;
    default: directive.name = kind.full_canonical_name(); break;
  }
  directive.value = std::move(value);
  directive.kind = std::move(kind);
  directive.selector = std::move(read.selector);
  return directive;
}

}  // namespace

void SongBuilder::on_directive(DirectiveRead& read) {
  if (const std::optional<CommentStyle> style = comment_style(read.kind.tag());
      style && !read.selector) {
    append_line(song_.lines,
                Line::Comment{*style, read.value ? std::string(*read.value) : std::string()});
    return;
  }
  if (read.kind.tag() == DirectiveTag::Define) has_definitions_ = true;
  Directive directive = make_directive(read);
  update_metadata(directive);
  append_line(song_.lines, std::move(directive));
}

void SongBuilder::update_metadata(const Directive& directive) {
  if (directive.selector || !directive.value) return;
  const std::string& v = *directive.value;
  const DirectiveKind& kind = directive.kind;
  switch (kind.tag()) {
    case DirectiveTag::Meta:
      if (const std::optional<DirectiveTag> tag = meta_key_tag(kind.text())) {
        apply_metadata(song_, *tag, v);
      } else {
        Parser::push_if_under_cap(song_.custom,
                                  std::pair<std::string, std::string>(kind.text(), v));
      }
      break;
    case DirectiveTag::Unknown:
      Parser::push_if_under_cap(song_.custom, std::pair<std::string, std::string>(kind.text(), v));
      break;
    default: apply_metadata(song_, kind.tag(), v); break;
  }
}

// ---------------------------------------------------------------------------------------------
// Chord definitions

// "{define: Am display=A-minor}" gives every "[Am]" of the song a display text, also chords
// written before the definition. A later definition of the same name replaces both attributes.
void SongBuilder::apply_chord_definitions() {
  std::vector<ChordDefinition> definitions;
  std::unordered_map<std::string, std::size_t> by_name;
  for (const Line& line : song_.lines) {
    const Directive* directive = std::get_if<Directive>(&line.value);
    if (!directive || directive->kind.tag() != DirectiveTag::Define || !directive->value) continue;
    const std::string_view value = text::trim(*directive->value);
    const text::WhiteSpaceMatch space = text::find_white_space(value);
    std::string_view name = value.substr(0, space.pos);
    std::string rest;
    if (space.pos != std::string_view::npos) {
      rest = std::string(text::trim(value.substr(space.pos + space.length)));
    }
    if (name.size() > 1 && name.front() == '[' && name.back() == ']') {
      name = name.substr(1, name.size() - 2);
    }
    if (rest.empty()) continue;
    // Every matching chord gets its own copy of the display: both values are capped so that a
    // long one cannot be multiplied by the number of chords.
    std::optional<std::string> display = extract_attribute(rest, "display");
    std::optional<std::string> format = extract_attribute(rest, "format");
    if (display) *display = truncate_string(std::move(*display), MAX_CHORD_DISPLAY_BYTES);
    if (format) *format = truncate_string(std::move(*format), MAX_CHORD_DISPLAY_BYTES);
    if (!display && !format) continue;
    const auto [it, inserted] = by_name.try_emplace(std::string(name), definitions.size());
    if (inserted) {
      definitions.push_back(
          ChordDefinition{std::string(name), std::move(display), std::move(format)});
    } else {
      definitions[it->second].display = std::move(display);
      definitions[it->second].format = std::move(format);
    }
  }
  if (definitions.empty()) return;

  for (Line& line : song_.lines) {
    Line::Lyrics* lyrics = std::get_if<Line::Lyrics>(&line.value);
    if (!lyrics) continue;
    for (LyricsSegment& segment : lyrics->segments) {
      if (!segment.chord || segment.chord->display) continue;
      Chord& chord = *segment.chord;
      const auto it = by_name.find(chord.name);
      if (it == by_name.end()) continue;
      const ChordDefinition& definition = definitions[it->second];
      if (definition.display) {
        chord.display = definition.display;
      } else if (definition.format && chord.detail) {
        chord.display = fill_format(*definition.format, *chord.detail);
      }
    }
  }
}

template class Grammar<SongBuilder>;

}  // namespace chordpro
