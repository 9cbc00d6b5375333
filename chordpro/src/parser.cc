#include "chordpro/src/parser.h"

#include <array>
#include <cstring>
#include <span>
#include <unordered_map>
#include <utility>

#include "chordpro/src/inline_markup.h"
#include "chordpro/src/text.h"

namespace chordpro {

namespace {

using TTag = TokenKind::Tag;
using KTag = DirectiveKind::Tag;

constexpr std::string_view EMPTY_TOKEN_LIST = "empty token list — expected at least an Eof token";
constexpr std::string_view UNCLOSED_DIRECTIVE = "unclosed directive: expected `}`";
constexpr std::string_view EMPTY_DIRECTIVE_NAME = "empty directive name";
constexpr std::string_view UNCLOSED_CHORD = "unclosed chord: expected `]`";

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
void append_line(std::vector<Line>& lines, T&& value) {
  lines.emplace_back(InPlace{[&] { return Line{std::forward<T>(value)}; }});
}

// Compares two names of at most 16 bytes with a few overlapping loads, not a library call.
bool same_short_name(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const auto load = [](const char* p, auto word) {
    std::memcpy(&word, p, sizeof word);
    return word;
  };
  if (n >= 8) {
    return load(a.data(), std::uint64_t{}) == load(b.data(), std::uint64_t{}) &&
           load(a.data() + n - 8, std::uint64_t{}) == load(b.data() + n - 8, std::uint64_t{});
  }
  if (n >= 4) {
    return load(a.data(), std::uint32_t{}) == load(b.data(), std::uint32_t{}) &&
           load(a.data() + n - 4, std::uint32_t{}) == load(b.data() + n - 4, std::uint32_t{});
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// A blank line, copied in: there is nothing in it to build.
const Line EMPTY_LINE{Line::Empty{}};

// The source text of a punctuation token; empty for Text, Newline and Eof.
std::string_view punctuation(TTag tag) {
  switch (tag) {
    case TTag::DirectiveOpen: return "{";
    case TTag::DirectiveClose: return "}";
    case TTag::ChordOpen: return "[";
    case TTag::ChordClose: return "]";
    case TTag::Colon: return ":";
    default: return {};
  }
}

// The directive that closes the verbatim environment a kind opens, if it opens one.
std::optional<std::string_view> verbatim_end_for(KTag tag) {
  switch (tag) {
    case KTag::StartOfTab: return "end_of_tab";
    case KTag::StartOfGrid: return "end_of_grid";
    case KTag::StartOfAbc: return "end_of_abc";
    case KTag::StartOfLy: return "end_of_ly";
    case KTag::StartOfSvg: return "end_of_svg";
    case KTag::StartOfTextblock: return "end_of_textblock";
    case KTag::StartOfMusicxml: return "end_of_musicxml";
    default: return std::nullopt;
  }
}

std::optional<CommentStyle> comment_style(KTag tag) {
  switch (tag) {
    case KTag::Comment: return CommentStyle::Normal;
    case KTag::CommentItalic: return CommentStyle::Italic;
    case KTag::CommentBox: return CommentStyle::Boxed;
    case KTag::Highlight: return CommentStyle::Highlight;
    default: return std::nullopt;
  }
}

void trim_in_place(std::string& s) {
  const std::string_view trimmed = text::trim(s);
  if (trimmed.size() == s.size()) return;
  const std::size_t start = static_cast<std::size_t>(trimmed.data() - s.data());
  s.erase(start + trimmed.size());
  s.erase(0, start);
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
  KTag tag;
};
constexpr std::array<MetaKeyRow, 19> META_KEYS = {{
    {"title", KTag::Title},         {"t", KTag::Title},
    {"subtitle", KTag::Subtitle},   {"st", KTag::Subtitle},
    {"artist", KTag::Artist},       {"composer", KTag::Composer},
    {"lyricist", KTag::Lyricist},   {"album", KTag::Album},
    {"year", KTag::Year},           {"key", KTag::Key},
    {"tempo", KTag::Tempo},         {"time", KTag::Time},
    {"capo", KTag::Capo},           {"sorttitle", KTag::SortTitle},
    {"sortartist", KTag::SortArtist}, {"arranger", KTag::Arranger},
    {"copyright", KTag::Copyright}, {"duration", KTag::Duration},
    {"tag", KTag::Tag},
}};

std::optional<KTag> meta_key_tag(std::string_view key) {
  for (const MetaKeyRow& row : std::span(META_KEYS)) {
    if (text::equals_ignore_ascii_case(key, row.key)) return row.tag;
  }
  return std::nullopt;
}

// Sets the song field of a metadata kind; false for kinds that are not metadata.
bool apply_metadata(Song& song, KTag tag, const std::string& v) {
  switch (tag) {
    case KTag::Title: song.title = v; return true;
    case KTag::Subtitle: Parser::push_if_under_cap(song.subtitles, v); return true;
    case KTag::Artist: Parser::push_if_under_cap(song.artists, v); return true;
    case KTag::Composer: Parser::push_if_under_cap(song.composers, v); return true;
    case KTag::Lyricist: Parser::push_if_under_cap(song.lyricists, v); return true;
    case KTag::Album: song.album = v; return true;
    case KTag::Year: song.year = v; return true;
    case KTag::Key:
      Parser::push_if_under_cap(song.keys, v);
      song.key = v;
      return true;
    case KTag::Tempo:
      Parser::push_if_under_cap(song.tempos, v);
      song.tempo = v;
      return true;
    case KTag::Time:
      Parser::push_if_under_cap(song.times, v);
      song.time = v;
      return true;
    case KTag::Capo: song.capo = v; return true;
    case KTag::SortTitle: song.sorttitle = v; return true;
    case KTag::SortArtist: song.sortartist = v; return true;
    case KTag::Arranger: Parser::push_if_under_cap(song.arrangers, v); return true;
    case KTag::Copyright: song.copyright = v; return true;
    case KTag::Duration: song.duration = v; return true;
    case KTag::Tag: Parser::push_if_under_cap(song.tags, v); return true;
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

std::string truncate_string(std::string text, std::size_t max_bytes) {
  text.resize(text::floor_char_boundary(text, max_bytes));
  return text;
}

// ---------------------------------------------------------------------------------------------
// Token source

// Tokens are pulled from the first call to run() on, so a parser can be moved until then.
Parser::Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

Parser::Parser(Lexer lexer) : lexer_(std::move(lexer)) {}

std::variant<Parser, ParseError> Parser::create(std::vector<Token> tokens) {
  if (tokens.empty()) {
    return ParseError{std::string(EMPTY_TOKEN_LIST), Span{Position{1, 1}, Position{1, 1}}};
  }
  return Parser(std::move(tokens));
}

// Points `out` at the next token of the source; once the source runs dry, an Eof at the end of
// the last token. Texts are borrowed from the list or the lexer, never copied.
void Parser::pull_into(TokenView& out) {
  if (lexer_) {
    if (lexer_->next_view(out)) {
      last_end_ = out.span.end;
      return;
    }
  } else if (next_index_ < tokens_.size()) {
    const Token& token = tokens_[next_index_++];
    out = TokenView{token.kind.tag, token.kind.text, token.span};
    last_end_ = out.span.end;
    return;
  }
  out = TokenView{TTag::Eof, {}, Span{last_end_, last_end_}};
}

const TokenView& Parser::peek_next() {
  if (!lookahead_) pull_into(lookahead_.emplace());
  return *lookahead_;
}

void Parser::advance() {
  if (lookahead_) {
    current_ = *lookahead_;
    lookahead_.reset();
  } else {
    pull_into(current_);
  }
}

bool Parser::is_at_end() const { return current_.tag == TTag::Eof; }

void Parser::skip_to_next_line() {
  while (!is_at_end()) {
    const bool newline = current_.tag == TTag::Newline;
    advance();
    if (newline) break;
  }
}

// ---------------------------------------------------------------------------------------------
// Main loop

ParseResult Parser::parse_lenient_limited(std::size_t max_errors) && {
  keep_song_ = true;
  run(max_errors);
  return ParseResult{std::move(song_), std::move(errors_)};
}

std::vector<ParseError> Parser::collect_errors_limited(std::size_t max_errors) && {
  keep_song_ = false;
  run(max_errors);
  return std::move(errors_);
}

void Parser::run(std::size_t max_errors) {
  max_errors_ = max_errors;
  pull_into(current_);
  while (!is_at_end()) {
    // Without a song to build, nothing after the last kept error can be observed.
    if (!keep_song_ && max_errors_ != 0 && errors_.size() >= max_errors_) break;
    switch (current_.tag) {
      case TTag::DirectiveOpen:
        if (!verbatim_end_ || verbatim_end_is_next()) {
          parse_directive();
        } else {
          parse_verbatim_line();
        }
        break;
      case TTag::Newline:
        advance();
        if (keep_song_) song_.lines.push_back(EMPTY_LINE);
        break;
      default:
        if (verbatim_end_) {
          parse_verbatim_line();
        } else if (current_.tag == TTag::Text && current_.text.starts_with('#')) {
          parse_comment_line();
        } else if (!parse_plain_lyrics_line()) {
          parse_lyrics_line();
        }
        break;
    }
  }
  if (keep_song_ && has_definitions_) apply_chord_definitions();
}

// The message is built only when it is kept: past the cap, errors cost no allocation.
void Parser::record_error(Span span, std::string_view message, std::string_view detail,
                          std::string_view suffix) {
  keep_error(span, message, detail, suffix);
  skip_to_next_line();
}

void Parser::keep_error(Span span, std::string_view message, std::string_view detail,
                        std::string_view suffix) {
  if (max_errors_ != 0 && errors_.size() >= max_errors_) return;
  std::string text;
  text.reserve(message.size() + detail.size() + suffix.size());
  text.append(message).append(detail).append(suffix);
  errors_.push_back(ParseError{std::move(text), span});
}

// Inside a verbatim environment only the directive that closes it is read as a directive.
bool Parser::verbatim_end_is_next() {
  const TokenView& next = peek_next();
  if (next.tag != TTag::Text) return false;
  const std::string_view word = text::trim(next.text);
  const std::string_view end = *verbatim_end_;
  return text::equals_ignore_ascii_case(word, end) ||
         (end == "end_of_tab" && text::equals_ignore_ascii_case(word, "eot")) ||
         (end == "end_of_grid" && text::equals_ignore_ascii_case(word, "eog"));
}

// ---------------------------------------------------------------------------------------------
// Directives

void Parser::parse_directive() {
  if (parse_plain_directive()) return;
  const Span open = current_.span;
  advance();

  std::string name;
  for (bool reading = true; reading;) {
    switch (current_.tag) {
      case TTag::Text:
        name += current_.text;
        advance();
        break;
      case TTag::DirectiveClose:
      case TTag::Colon:
        reading = false;
        break;
      case TTag::ChordOpen:
      case TTag::ChordClose:
      case TTag::DirectiveOpen:
        record_error(current_.span, "unexpected ", token_kind_name(current_.tag),
                     " in directive name");
        return;
      case TTag::Newline:
      case TTag::Eof:
        record_error(open, UNCLOSED_DIRECTIVE);
        return;
    }
  }
  if (text::trim(name).empty()) {
    record_error(open, EMPTY_DIRECTIVE_NAME);
    return;
  }

  std::optional<std::string> value;
  if (current_.tag == TTag::Colon) {
    advance();
    value.emplace();
    while (current_.tag != TTag::DirectiveClose && current_.tag != TTag::Newline &&
           !is_at_end()) {
      if (!keep_song_) {
        // errors never depend on a directive's value
      } else if (current_.tag == TTag::Text) {
        *value += current_.text;
      } else {
        *value += punctuation(current_.tag);
      }
      advance();
    }
  }

  if (current_.tag != TTag::DirectiveClose) {
    record_error(current_.span, UNCLOSED_DIRECTIVE);
    return;
  }
  advance();
  if (current_.tag == TTag::Newline) advance();
  finish_directive(std::move(name), std::move(value));
}

// Most directives sit plainly on a line of their own: the lexer reads one in a single pass and
// it is finished from its name and value as written. Every other directive, and all of a token
// list, goes token by token; both ways give the same line and the same errors.
bool Parser::parse_plain_directive() {
  if (!lexer_ || lookahead_ || !lexer_->reread_plain_directive(plain_directive_)) return false;
  const auto& [name, value] = plain_directive_;
  if (text::trim(name).empty()) {
    keep_error(current_.span, EMPTY_DIRECTIVE_NAME);  // the rest of the line is already read
  } else {
    std::optional<std::string> owned_value;
    if (value) owned_value.emplace(keep_song_ ? *value : std::string_view());
    finish_directive(std::string(name), std::move(owned_value));
  }
  start_next_line();  // after the directive: it may open a verbatim environment
  return true;
}

void Parser::finish_directive(std::string raw_name, std::optional<std::string> value) {
  std::string_view name = text::trim(raw_name);
  if (value) trim_in_place(*value);

  // "{title My Song}" reads as "{title: My Song}" when the first word is a known directive.
  std::optional<std::pair<DirectiveKind, std::optional<std::string>>> resolved;
  if (const text::WhiteSpaceMatch space = text::find_white_space(name);
      space.pos != std::string_view::npos) {
    const std::string_view head = name.substr(0, space.pos);
    const std::string_view tail = text::trim(name.substr(space.pos + space.length));
    if (!tail.empty()) {
      auto head_resolved = DirectiveKind::resolve_with_selector(head);
      const KTag tag = head_resolved.first.tag();
      if (tag != KTag::StartOfCustom && tag != KTag::EndOfCustom && tag != KTag::Unknown) {
        if (!value) value = std::string(tail);
        name = head;
        resolved = std::move(head_resolved);
      }
    }
  }
  if (!resolved) resolved = DirectiveKind::resolve_with_selector(name);
  DirectiveKind& kind = resolved->first;
  std::optional<std::string>& selector = resolved->second;

  if (const std::optional<CommentStyle> style = comment_style(kind.tag()); style && !selector) {
    if (keep_song_) {
      append_line(song_.lines,
                  Line::Comment{*style, value ? std::move(*value) : std::string()});
    }
    return;
  }

  if (const std::optional<std::string_view> end = verbatim_end_for(kind.tag())) {
    verbatim_end_ = end;
  } else if (is_section_end(kind)) {
    verbatim_end_.reset();
  }
  if (!keep_song_) return;

  if (kind.tag() == KTag::Define) has_definitions_ = true;
  Directive directive;
  switch (kind.tag()) {
    case KTag::Meta: {
      directive.name = "meta";
      if (!value || value->empty()) {
        kind = DirectiveKind::unknown("meta");
        value.reset();
        break;
      }
      const text::WhiteSpaceMatch space = text::find_white_space(*value);
      if (space.pos == std::string::npos) {
        kind = DirectiveKind::meta(std::move(*value));
        value.reset();
      } else {
        kind = DirectiveKind::meta(value->substr(0, space.pos));
        std::string rest(text::trim(std::string_view(*value).substr(space.pos + space.length)));
        value = non_empty_string(rest);
      }
      break;
    }
    case KTag::Image:
      directive.name = "image";
      kind = DirectiveKind::image(value ? parse_image_attributes(*value) : ImageAttributes{});
      break;
    default:
      directive.name = kind.full_canonical_name();
      break;
  }
  directive.value = std::move(value);
  directive.kind = std::move(kind);
  directive.selector = std::move(selector);
  update_metadata(directive);
  append_line(song_.lines, std::move(directive));
}

void Parser::update_metadata(const Directive& directive) {
  if (directive.selector || !directive.value) return;
  const std::string& v = *directive.value;
  const DirectiveKind& kind = directive.kind;
  switch (kind.tag()) {
    case KTag::Meta:
      if (const std::optional<KTag> tag = meta_key_tag(kind.text())) {
        apply_metadata(song_, *tag, v);
      } else {
        push_if_under_cap(song_.custom, std::pair<std::string, std::string>(kind.text(), v));
      }
      break;
    case KTag::Unknown:
      push_if_under_cap(song_.custom, std::pair<std::string, std::string>(kind.text(), v));
      break;
    default:
      apply_metadata(song_, kind.tag(), v);
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Lyrics, comments, verbatim lines

void Parser::parse_lyrics_line() {
  // Segments are built in place: text goes to the last segment (a chordless one is opened for
  // text before the first chord), and each chord opens a segment of its own.
  std::vector<LyricsSegment>& segments = segments_;
  segments.clear();

  while (current_.tag != TTag::Newline && !is_at_end()) {
    if (current_.tag != TTag::ChordOpen) {
      if (keep_song_) {  // errors never depend on the text of a line
        const bool is_text = current_.tag == TTag::Text;
        const std::string_view piece = is_text ? std::string_view(current_.text)
                                               : punctuation(current_.tag);
        if (!piece.empty()) {
          if (segments.empty()) segments.emplace_back();
          segments.back().text += piece;
        }
      }
      advance();
      continue;
    }

    const Span open = current_.span;
    advance();
    Chord* chord = keep_song_ ? &segments.emplace_back().chord.emplace() : nullptr;
    for (bool reading = true; reading;) {
      switch (current_.tag) {
        case TTag::Text:
          if (chord) chord->name += current_.text;
          advance();
          break;
        case TTag::ChordClose:
          advance();
          reading = false;
          break;
        case TTag::Newline:
        case TTag::Eof:
          record_error(open, UNCLOSED_CHORD);
          return;
        case TTag::DirectiveOpen:
        case TTag::DirectiveClose:
        case TTag::ChordOpen:
        case TTag::Colon:
          record_error(current_.span, "unexpected ", token_kind_name(current_.tag),
                       " inside chord");
          return;
      }
    }
    if (chord) chord->detail = chord_detail(chord->name);
  }
  if (current_.tag == TTag::Newline) advance();
  if (!keep_song_) return;

  if (segments.empty()) segments.emplace_back();  // only from hand-made lists with empty texts
  for (LyricsSegment& segment : segments) apply_inline_markup(segment);
  append_line(song_.lines, Line::Lyrics{std::vector<LyricsSegment>(
      std::make_move_iterator(segments.begin()), std::make_move_iterator(segments.end()))});
}

// Most lyrics lines hold nothing but text and chords: the lexer reads such a line in one pass
// and the segments are built straight from its pieces, each text copied once. Any other line,
// and every line of a token list, goes token by token; both ways give the same line.
bool Parser::parse_plain_lyrics_line() {
  if (!lexer_ || lookahead_ || !lexer_->reread_plain_line(plain_line_)) return false;
  add_plain_lyrics_line();
  start_next_line();
  return true;
}

// After a line read in one pass the lexer stands at the start of the next line. Lines of plain
// lyrics that follow are read straight away, without lexing their first token; then the first
// token of the next line is pulled.
void Parser::start_next_line() {
  while (!verbatim_end_ && lexer_->read_plain_line(plain_line_)) add_plain_lyrics_line();
  pull_into(current_);
}

void Parser::add_plain_lyrics_line() {
  if (!keep_song_) return;
  std::vector<LyricsSegment> segments;
  const bool lead = !plain_line_.lead.empty();
  segments.reserve(plain_line_.bracketed.size() + (lead ? 1 : 0));
  if (lead) {
    segments.emplace_back(InPlace{[&] {
      return LyricsSegment{std::nullopt, std::string(plain_line_.lead), {}};
    }});
  }
  for (const auto& [name, text] : plain_line_.bracketed) add_chord_segment(segments, name, text);
  if (plain_line_.markup) {
    for (LyricsSegment& segment : segments) apply_inline_markup(segment);
  }
  append_line(song_.lines, Line::Lyrics{std::move(segments)});
}

// A chord and the text after it, as a segment built in its place in the list. The chord is made
// by an InPlace of its own: GCC then builds it in the segment, where a Chord{...} would be
// cleared, filled and moved.
void Parser::add_chord_segment(std::vector<LyricsSegment>& segments, std::string_view name,
                               std::string_view text) {
  segments.emplace_back(InPlace{[&] {
    return LyricsSegment{
        std::optional<Chord>(std::in_place, InPlace{[&] {
                               return Chord{std::string(name), chord_detail(name), std::nullopt};
                             }}),
        std::string(text),
        {}};
  }});
}

// Replaces a segment's text by its plain text and keeps its spans, when it holds markup.
void Parser::apply_inline_markup(LyricsSegment& segment) {
  if (!has_inline_markup(segment.text)) return;
  segment.spans = parse_inline_markup(segment.text);
  std::string plain;
  for (const TextSpan& span : segment.spans) plain += span.plain_text();
  segment.text = std::move(plain);
}

std::optional<ChordDetail> Parser::chord_detail(std::string_view name) {
  if (name.size() > CHORD_CACHE_MAX_NAME) return parse_chord(name);
  // FNV-1a, folded and spread by a Fibonacci multiply: the top bits pick the slot.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  hash ^= hash >> 32;
  hash *= 0x9e3779b97f4a7c15ull;
  // Each name may sit in its slot or in the slot's neighbour, so two names that share a slot
  // do not push each other out in turn. A new name takes a free one of the two, else the slot.
  const std::size_t slot = hash >> (64 - CHORD_CACHE_BITS);
  ChordCacheEntry& home = chord_cache_[slot];
  if (home.used && same_short_name(home.name, name)) return home.detail;
  ChordCacheEntry& neighbour = chord_cache_[slot ^ 1];
  if (neighbour.used && same_short_name(neighbour.name, name)) return neighbour.detail;
  ChordCacheEntry& entry = home.used && !neighbour.used ? neighbour : home;
  entry.name.assign(name);
  entry.detail = parse_chord(name);
  entry.used = true;
  return entry.detail;
}

std::string Parser::collect_raw_line() {
  std::string raw;
  while (current_.tag != TTag::Newline && !is_at_end()) {
    if (keep_song_) {
      if (current_.tag == TTag::Text) {
        raw += current_.text;
      } else {
        raw += punctuation(current_.tag);
      }
    }
    advance();
  }
  return raw;
}

void Parser::parse_comment_line() {
  std::string raw = collect_raw_line();
  if (current_.tag == TTag::Newline) advance();
  if (!keep_song_) return;
  std::size_t cut = raw.starts_with('#') ? 1 : 0;
  if (raw.size() > cut && raw[cut] == ' ') ++cut;
  raw.erase(0, cut);
  append_line(song_.lines, Line::Comment{CommentStyle::Normal, std::move(raw)});
}

void Parser::parse_verbatim_line() {
  std::string raw = collect_raw_line();
  if (current_.tag == TTag::Newline) advance();
  if (!keep_song_) return;
  if (raw.empty()) {
    song_.lines.push_back(EMPTY_LINE);
    return;
  }
  std::vector<LyricsSegment> segments;
  segments.push_back(LyricsSegment{std::nullopt, std::move(raw), {}});
  append_line(song_.lines, Line::Lyrics{std::move(segments)});
}

// ---------------------------------------------------------------------------------------------
// Chord definitions

// "{define: Am display=A-minor}" gives every "[Am]" of the song a display text, also chords
// written before the definition. A later definition of the same name replaces both attributes.
void Parser::apply_chord_definitions() {
  std::vector<ChordDefinition> definitions;
  std::unordered_map<std::string, std::size_t> by_name;
  for (const Line& line : song_.lines) {
    const Directive* directive = std::get_if<Directive>(&line.value);
    if (!directive || directive->kind.tag() != KTag::Define || !directive->value) continue;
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

// ---------------------------------------------------------------------------------------------
// Documents

namespace {

// "{new_song}", "{ns}", "{ New_Song }", "{ns: anything}" on a line of their own.
bool is_song_separator(std::string_view line) {
  // Most lines start with a letter: rule them out before trimming. Bytes from 0x80 up may start
  // Unicode whitespace and take the long way.
  std::size_t first = 0;
  while (first < line.size() &&
         (line[first] == ' ' || (line[first] >= '\t' && line[first] <= '\r'))) {
    ++first;
  }
  if (first == line.size()) return false;
  const unsigned char lead = static_cast<unsigned char>(line[first]);
  if (lead != '{' && lead < 0x80) return false;
  const std::string_view trimmed = text::trim(line);
  if (trimmed.size() < 2 || trimmed.front() != '{' || trimmed.back() != '}') return false;
  const std::string_view inner = text::trim(trimmed.substr(1, trimmed.size() - 2));
  const std::string_view name = text::trim_end(inner.substr(0, inner.find(':')));
  return text::equals_ignore_ascii_case(name, "new_song") ||
         text::equals_ignore_ascii_case(name, "ns");
}

// Calls `song(text, first_line, lines)` for each song of the document, in order; at least once.
// `lines` is about the number of source lines the song spans, a capacity hint for its line list.
// Lines end at a line feed, a carriage return and line feed, or a lone carriage return; only
// line feeds count towards line numbers, as in the lexer. A separator line starts with "{" after
// whitespace, so only the lines around each "{" are looked at: each byte is passed once.
template <typename SongFn>
void for_each_song(std::string_view text, SongFn&& song) {
  const std::size_t n = text.size();
  const char* data = text.data();
  const auto is_line_end = [](char c) { return c == '\n' || c == '\r'; };
  std::size_t song_start = 0;
  std::uint64_t song_first_line = 1;
  std::uint64_t line_feeds = 0;  // before `counted`
  std::size_t counted = 0;
  const auto line_feeds_before = [&](std::size_t pos) {
    line_feeds += text::count_byte(text.substr(counted, pos - counted), '\n');
    counted = pos;
    return line_feeds;
  };

  std::size_t from = 0;
  while (const void* found = from < n ? std::memchr(data + from, '{', n - from) : nullptr) {
    const std::size_t brace = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    std::size_t start = brace;
    while (start > from && !is_line_end(data[start - 1])) --start;
    std::size_t end = brace;
    while (end < n && !is_line_end(data[end])) ++end;
    from = end;
    if (!is_song_separator(text.substr(start, end - start))) continue;
    const bool crlf = end + 1 < n && data[end] == '\r' && data[end + 1] == '\n';
    const std::size_t next = end == n ? n : end + (crlf ? 2 : 1);
    const std::uint64_t before = line_feeds_before(start);
    song(text.substr(song_start, start - song_start), song_first_line,
         before + 2 - song_first_line);
    song_start = next;
    song_first_line = 1 + line_feeds_before(next);
    from = next;
  }
  song(text.substr(song_start), song_first_line, line_feeds_before(n) + 2 - song_first_line);
}

ParseError oversize_error(std::size_t size) {
  std::string message = "input size (";
  message += std::to_string(size);
  message += " bytes) exceeds maximum (";
  message += std::to_string(MAX_INPUT_BYTES);
  message += " bytes)";
  return ParseError{std::move(message), Span{Position{1, 1}, Position{1, 1}}};
}

}  // namespace

MultiParseResult parse_multi_lenient(std::string_view text) {
  MultiParseResult result;
  if (text.size() > MAX_INPUT_BYTES) {
    result.results.push_back(ParseResult{Song{}, {oversize_error(text.size())}});
    return result;
  }
  for_each_song(text, [&](std::string_view song, std::uint64_t first_line, std::uint64_t lines) {
    Parser parser{Lexer(song, first_line)};
    parser.song_.lines.reserve(lines);
    result.results.push_back(std::move(parser).parse_lenient_limited(MAX_ERRORS_PER_SONG));
  });
  return result;
}

std::vector<ParseError> collect_parse_errors(std::string_view text) {
  if (text.size() > MAX_INPUT_BYTES) return {oversize_error(text.size())};
  std::vector<ParseError> errors;
  for_each_song(text, [&](std::string_view song, std::uint64_t first_line, std::uint64_t) {
    std::vector<ParseError> song_errors =
        Parser(Lexer(song, first_line)).collect_errors_limited(MAX_ERRORS_PER_SONG);
    errors.insert(errors.end(), std::make_move_iterator(song_errors.begin()),
                  std::make_move_iterator(song_errors.end()));
  });
  return errors;
}

}  // namespace chordpro
