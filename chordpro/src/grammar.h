#pragma once
// The grammar of one song: reads its tokens line by line, from a token list or pulled from a
// lexer, and reports what each line holds to a sink chosen at compile time. The grammar owns
// positions, verbatim environments and recovery (an error skips the rest of its line); a sink
// owns storage and policy. SongBuilder builds the Song, ErrorsOnly keeps the errors; another
// consumer of a song's structure (an outline, highlighting, warnings) is another sink, with no
// change here. Knows nothing of the song model beyond directive kinds, nor of the protocol.
//
// The sink contract. A sink is a class with these members; the grammar calls them in text order.
//
//   static constexpr bool wants_texts;
//       When false, the texts a sink is handed (segment texts, chord names, directive values,
//       comment and verbatim lines) may be empty: the grammar does not join a text that spans
//       several tokens. Kinds, names of directives, byte ranges and lines are always given.
//   static constexpr bool wants_segments;   (optional; true when absent)
//       When false, a lyrics line may come as one segment without a chord that spans the whole
//       line as written, chords included, with `markup` true: a sink that needs only where
//       lyrics lie (not their chords) lets the lexer skip separating them.
//   bool stopped() const;
//       Asked before each line; true ends the reading there (on_end still comes).
//   void on_empty_line(std::uint64_t line);
//   void on_comment_line(const LineRead&);      "#..." as written, line end excluded
//   void on_verbatim_line(const LineRead&);     a line inside tab, grid, abc, ly, ... as written
//   void on_directive(DirectiveRead&);          the sink may move from `kind` and `selector`
//   void on_lyrics_begin(std::uint64_t line, std::size_t segments);
//   void on_segment(const SegmentRead&);
//   void on_lyrics_end(bool markup);
//   void on_error(const Span& span, std::string_view message, std::string_view detail,
//                 std::string_view suffix);
//   void on_end();
//
// Guarantees:
// - A lyrics line comes as on_lyrics_begin, then one or more on_segment (only the first one may
//   lack a chord) and on_lyrics_end; or, when the line turns out malformed, any number of
//   on_segment and on_error: the line is dropped, and its segments must be forgotten. No other
//   call comes in between.
//   `segments` is how many segments follow when known beforehand, 0 otherwise; `markup` is
//   false only when no segment's text can hold inline markup.
// - The error message is message + detail + suffix; it is left to the sink to build (most sinks
//   past their error cap never do). After an error the grammar goes on at the next line.
// - Lines never go backwards; a source line may give several calls ("{soc} [C]la" gives a
//   directive, then a lyrics line; "{title: x}[C" a directive, then a dropped lyrics line).
// - on_end comes exactly once, last.
// - Views handed to a sink are valid during the call only.
// - Byte ranges count from the start of the document (TokenSource's `base`); with a token list
//   there is no text, and every range is empty at 0. A sink that needs character columns or
//   protocol positions computes them from the document; the others pay nothing for them. A
//   range covers the source as written, so it may be longer than its text (escapes, U+FFFD).
//
// A new sink implements the members above (ErrorsOnly is the smallest example) and runs on each
// song of a document through for_each_song (parser.h), as parse_multi_lenient does.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chordpro/src/ast.h"
#include "chordpro/src/lexer.h"
#include "chordpro/src/text.h"
#include "chordpro/src/token.h"

namespace chordpro {

/// Bytes [begin, end) of the document.
struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

/// A comment or verbatim line: its text as written (tokens joined, escapes removed).
struct LineRead {
  std::string_view text;
  std::uint64_t line = 0;
  ByteRange range;
};

/// A directive that was read whole. `name` and `value` are trimmed; "{title My Song}" reads as
/// "{title: My Song}" when its first word is a known directive, and then `name` is that word.
/// The ranges are those of the text as written, before trimming: `name_range` lies between the
/// "{" and the first colon or "}", `value_range` between that colon and the "}".
struct DirectiveRead {
  DirectiveKind kind;
  std::optional<std::string> selector;
  std::string_view name;
  std::optional<std::string_view> value;
  std::uint64_t line = 0;
  ByteRange range;  // from "{" to "}", both included
  ByteRange name_range;
  std::optional<ByteRange> value_range;
};

/// A chord and the text after it up to the next chord or the line end, or (without `chord`) the
/// text before the first chord of a line. `chord_range` excludes the brackets.
struct SegmentRead {
  std::optional<std::string_view> chord;
  std::string_view text;
  ByteRange chord_range;
  ByteRange text_range;
};

/// Where the grammar reads its tokens: a list, or a lexer pulled one token at a time. Holds the
/// current token and at most one token of look-ahead. Movable until the first pull.
class TokenSource {
 public:
  explicit TokenSource(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}
  /// `base`: where the lexer's text starts in the document, added to every byte range.
  explicit TokenSource(Lexer lexer, std::size_t base = 0) : lexer_(std::move(lexer)), base_(base) {}
  // Out of line: inlined into a move of a source built from a list, GCC 12 warns that the
  // absent lexer may be read uninitialised.
  TokenSource(TokenSource&& other) noexcept;
  TokenSource& operator=(TokenSource&& other) noexcept;

  [[nodiscard]] const TokenView& current() const { return current_; }
  [[nodiscard]] bool at_end() const { return current_.tag == TokenKind::Tag::Eof; }
  /// Whether the lexer read from is inside a directive ("{" with no "}" yet); false for a list.
  [[nodiscard]] bool in_directive() const { return lexer_ && lexer_->in_directive(); }
  /// Makes the next token of the source the current one (the first one on the first call).
  void advance() {
    if (lookahead_) {
      current_ = *lookahead_;
      lookahead_.reset();
    } else {
      pull_into(current_);
    }
  }
  [[nodiscard]] const TokenView& peek_next() {
    if (!lookahead_) pull_into(lookahead_.emplace());
    return *lookahead_;
  }
  /// Advances past the next line end, or to the end.
  void skip_to_next_line() {
    while (!at_end()) {
      const bool newline = current_.tag == TokenKind::Tag::Newline;
      advance();
      if (newline) break;
    }
  }

  // The one-pass readers of the lexer (see Lexer), for a lexer with nothing peeked. After one
  // of them succeeds the source stands at the start of the next line, with no current token:
  // read_plain_line may read on, then advance() pulls the next token.
  [[nodiscard]] bool reread_plain_line(PlainLine& out, LinePieces pieces) {
    return lexer_ && !lookahead_ && lexer_->reread_plain_line(out, pieces);
  }
  [[nodiscard]] bool read_plain_line(PlainLine& out, LinePieces pieces) {
    return lexer_->read_plain_line(out, pieces);
  }
  [[nodiscard]] bool reread_plain_directive(PlainDirective& out) {
    return lexer_ && !lookahead_ && lexer_->reread_plain_directive(out);
  }
  /// The line of the next unread byte; for use with the one-pass readers only.
  [[nodiscard]] std::uint64_t line() const { return lexer_->line(); }
  /// The range of a piece of the lexer's text.
  [[nodiscard]] ByteRange range_of(std::string_view piece) const {
    const std::size_t begin =
        base_ + static_cast<std::size_t>(piece.data() - lexer_->text().data());
    return ByteRange{begin, begin + piece.size()};
  }

 private:
  // Points `out` at the next token; once the source runs dry, an Eof at the end of the last
  // token. Texts are borrowed from the list or the lexer, never copied.
  void pull_into(TokenView& out) {
    if (lexer_) {
      if (lexer_->next_view(out)) {
        out.begin += base_;
        out.end += base_;
        last_end_ = out.span.end;
        last_end_byte_ = out.end;
        return;
      }
    } else if (next_index_ < tokens_.size()) {
      const Token& token = tokens_[next_index_++];
      out = TokenView{token.kind.tag, token.kind.text, token.span, 0, 0};
      last_end_ = out.span.end;
      return;
    }
    out = TokenView{
        TokenKind::Tag::Eof, {}, Span{last_end_, last_end_}, last_end_byte_, last_end_byte_};
  }

  std::vector<Token> tokens_;
  std::size_t next_index_ = 0;
  std::optional<Lexer> lexer_;
  std::size_t base_ = 0;
  TokenView current_;
  std::optional<TokenView> lookahead_;
  Position last_end_;
  std::size_t last_end_byte_ = 0;
};

namespace grammar {

inline constexpr std::string_view UNCLOSED_DIRECTIVE = "unclosed directive: expected `}`";
inline constexpr std::string_view EMPTY_DIRECTIVE_NAME = "empty directive name";
inline constexpr std::string_view UNCLOSED_CHORD = "unclosed chord: expected `]`";

/// The source text of a punctuation token; empty for Text, Newline and Eof.
constexpr std::string_view punctuation(TokenKind::Tag tag) {
  switch (tag) {
    case TokenKind::Tag::DirectiveOpen: return "{";
    case TokenKind::Tag::DirectiveClose: return "}";
    case TokenKind::Tag::ChordOpen: return "[";
    case TokenKind::Tag::ChordClose: return "]";
    case TokenKind::Tag::Colon: return ":";
    default: return {};
  }
}

/// What a token of a line reads as: its text, or the punctuation it stands for.
inline std::string_view piece_of(const TokenView& token) {
  return token.tag == TokenKind::Tag::Text ? token.text : punctuation(token.tag);
}

/// Classifies a directive from its name and value as written; fills kind, selector, name and
/// value of the result.
[[nodiscard]] DirectiveRead resolve_directive(std::string_view raw_name,
                                              std::optional<std::string_view> raw_value);

/// The directive that closes the verbatim environment a kind opens, if it opens one.
[[nodiscard]] std::optional<std::string_view> verbatim_end_for(DirectiveKind::Tag tag);

/// True when `word` (a directive name as written) closes the environment `end` closes.
[[nodiscard]] bool closes_verbatim(std::string_view word, std::string_view end);

}  // namespace grammar

/// Reads one song from `source` and reports it to `sink` (see the contract above).
template <typename Sink>
class Grammar {
 public:
  Grammar(TokenSource& source, Sink& sink) : source_(source), sink_(sink) {}

  void run();

  /// Whether the song read so far leaves a verbatim environment open ("{start_of_tab}" without
  /// its end): then the lines that follow are read as its content.
  [[nodiscard]] bool in_verbatim() const { return verbatim_end_.has_value(); }

 private:
  using TokenTag = TokenKind::Tag;

  // How the lexer hands over a plain lyrics line: see wants_segments above.
  static constexpr LinePieces PIECES = [] {
    if constexpr (requires { Sink::wants_segments; }) {
      return Sink::wants_segments ? LinePieces::Each : LinePieces::Whole;
    } else {
      return LinePieces::Each;
    }
  }();

  const TokenView& current() const { return source_.current(); }
  void error(const Span& span, std::string_view message, std::string_view detail = {},
             std::string_view suffix = {}) {
    sink_.on_error(span, message, detail, suffix);
    source_.skip_to_next_line();
  }
  void append_text(std::string& to, std::string_view piece) {
    if constexpr (Sink::wants_texts) to += piece;
  }
  bool verbatim_end_is_next() {
    const TokenView& next = source_.peek_next();
    return next.tag == TokenTag::Text && grammar::closes_verbatim(next.text, *verbatim_end_);
  }

  void directive();
  bool plain_directive();
  void finish_directive(std::string_view name, std::optional<std::string_view> value,
                        std::uint64_t line, ByteRange range, ByteRange name_range,
                        std::optional<ByteRange> value_range);
  void lyrics_line();
  bool read_chord(SegmentRead& segment);
  bool plain_lyrics_line();
  void report_plain_line(std::uint64_t line);
  void start_next_line();
  ByteRange raw_line(std::string& out);
  void comment_line();
  void verbatim_line();

  TokenSource& source_;
  Sink& sink_;
  // Set while a verbatim environment is open: the canonical name of the directive closing it.
  std::optional<std::string_view> verbatim_end_;
  // Texts joined from several tokens, reused from line to line.
  std::string name_;
  std::string value_;
  std::string text_;
  std::string chord_;
  PlainLine plain_line_;
  PlainDirective plain_directive_;
};

template <typename Sink>
void Grammar<Sink>::run() {
  source_.advance();
  while (!source_.at_end() && !sink_.stopped()) {
    const TokenTag tag = current().tag;
    if (tag == TokenTag::DirectiveOpen) {
      if (!verbatim_end_ || verbatim_end_is_next()) {
        directive();
      } else {
        verbatim_line();
      }
    } else if (tag == TokenTag::Newline) {
      sink_.on_empty_line(current().span.start.line);
      source_.advance();
    } else if (verbatim_end_) {
      verbatim_line();
    } else if (tag == TokenTag::Text && current().text.starts_with('#')) {
      comment_line();
    } else if (!plain_lyrics_line()) {
      lyrics_line();
    }
  }
  sink_.on_end();
}

// ---------------------------------------------------------------------------------------------
// Directives

template <typename Sink>
void Grammar<Sink>::directive() {
  if (plain_directive()) return;
  const Span open = current().span;
  const std::size_t begin = current().begin;
  source_.advance();

  name_.clear();
  const std::size_t name_begin = current().begin;
  for (bool reading = true; reading;) {
    switch (current().tag) {
      case TokenTag::Text:
        name_ += current().text;
        source_.advance();
        break;
      case TokenTag::DirectiveClose:
      case TokenTag::Colon: reading = false; break;
      case TokenTag::ChordOpen:
      case TokenTag::ChordClose:
      case TokenTag::DirectiveOpen:
        error(current().span, "unexpected ", token_kind_name(current().tag), " in directive name");
        return;
      case TokenTag::Newline:
      case TokenTag::Eof: error(open, grammar::UNCLOSED_DIRECTIVE); return;
    }
  }
  if (text::trim(name_).empty()) {
    error(open, grammar::EMPTY_DIRECTIVE_NAME);
    return;
  }
  const ByteRange name_range{name_begin, current().begin};

  std::optional<ByteRange> value_range;
  value_.clear();
  if (current().tag == TokenTag::Colon) {
    source_.advance();
    value_range.emplace(ByteRange{current().begin, current().begin});
    while (current().tag != TokenTag::DirectiveClose && current().tag != TokenTag::Newline &&
           !source_.at_end()) {
      append_text(value_, grammar::piece_of(current()));
      source_.advance();
    }
    value_range->end = current().begin;
  }
  if (current().tag != TokenTag::DirectiveClose) {
    error(current().span, grammar::UNCLOSED_DIRECTIVE);
    return;
  }
  const std::uint64_t line = open.start.line;
  const ByteRange range{begin, current().end};
  source_.advance();
  if (current().tag == TokenTag::Newline) source_.advance();
  finish_directive(name_, value_range ? std::optional<std::string_view>(value_) : std::nullopt,
                   line, range, name_range, value_range);
}

// Most directives sit plainly on a line of their own: the lexer reads one in a single pass. Every
// other directive, and all of a token list, goes token by token; both give the same calls.
template <typename Sink>
bool Grammar<Sink>::plain_directive() {
  const Span open = current().span;
  const std::size_t begin = current().begin;
  if (!source_.reread_plain_directive(plain_directive_)) return false;
  const auto& [name, value] = plain_directive_;
  if (text::trim(name).empty()) {
    sink_.on_error(open, grammar::EMPTY_DIRECTIVE_NAME, {}, {});  // the line is already read
  } else {
    const ByteRange name_range = source_.range_of(name);
    std::optional<ByteRange> value_range;
    if (value) value_range = source_.range_of(*value);
    const ByteRange range{begin, (value_range ? value_range->end : name_range.end) + 1};
    finish_directive(name, value, open.start.line, range, name_range, value_range);
  }
  start_next_line();  // after the directive: it may open a verbatim environment
  return true;
}

template <typename Sink>
void Grammar<Sink>::finish_directive(std::string_view name, std::optional<std::string_view> value,
                                     std::uint64_t line, ByteRange range, ByteRange name_range,
                                     std::optional<ByteRange> value_range) {
  DirectiveRead read = grammar::resolve_directive(name, value);
  read.line = line;
  read.range = range;
  read.name_range = name_range;
  read.value_range = value_range;
  if (const std::optional<std::string_view> end = grammar::verbatim_end_for(read.kind.tag())) {
    verbatim_end_ = end;
  } else if (is_section_end(read.kind)) {
    verbatim_end_.reset();
  }
  sink_.on_directive(read);
}

// ---------------------------------------------------------------------------------------------
// Lyrics, comments, verbatim lines

// A line of text and chords, token by token. Text goes to the segment being read (a chordless
// one is opened for text before the first chord); each chord opens a segment of its own, and a
// segment is reported once the next one opens or the line ends.
template <typename Sink>
void Grammar<Sink>::lyrics_line() {
  sink_.on_lyrics_begin(current().span.start.line, 0);
  SegmentRead segment;
  bool reading_segment = false;
  while (current().tag != TokenTag::Newline && !source_.at_end()) {
    if (current().tag == TokenTag::ChordOpen) {
      if (reading_segment) sink_.on_segment(segment);
      if (!read_chord(segment)) return;
      reading_segment = true;
      continue;
    }
    const std::string_view piece = grammar::piece_of(current());
    if (!piece.empty()) {
      if (!reading_segment) {
        segment = SegmentRead{std::nullopt, {}, {}, ByteRange{current().begin, current().begin}};
        text_.clear();
        reading_segment = true;
      }
      append_text(text_, piece);
      segment.text = text_;
      segment.text_range.end = current().end;
    }
    source_.advance();
  }
  // A line without segments comes only from hand-made token lists with empty texts.
  if (!reading_segment) segment = SegmentRead{};
  sink_.on_segment(segment);
  if (current().tag == TokenTag::Newline) source_.advance();
  sink_.on_lyrics_end(true);
}

// From a "[" to past its "]": `segment` becomes that chord with no text yet. False after an
// error, the rest of the line skipped.
template <typename Sink>
bool Grammar<Sink>::read_chord(SegmentRead& segment) {
  const Span open = current().span;
  source_.advance();
  chord_.clear();
  const std::size_t name_begin = current().begin;
  for (;;) {
    switch (current().tag) {
      case TokenTag::Text:
        append_text(chord_, current().text);
        source_.advance();
        break;
      case TokenTag::ChordClose: {
        const ByteRange name_range{name_begin, current().begin};
        const std::size_t text_begin = current().end;
        source_.advance();
        text_.clear();
        segment = SegmentRead{
            std::string_view(chord_), {}, name_range, ByteRange{text_begin, text_begin}};
        return true;
      }
      case TokenTag::Newline:
      case TokenTag::Eof: error(open, grammar::UNCLOSED_CHORD); return false;
      case TokenTag::DirectiveOpen:
      case TokenTag::DirectiveClose:
      case TokenTag::ChordOpen:
      case TokenTag::Colon:
        error(current().span, "unexpected ", token_kind_name(current().tag), " inside chord");
        return false;
    }
  }
}

// Most lyrics lines hold nothing but text and chords: the lexer reads such a line in one pass,
// and its pieces go to the sink as they are. Any other line, and every line of a token list,
// goes token by token; both give the same calls.
template <typename Sink>
bool Grammar<Sink>::plain_lyrics_line() {
  const std::uint64_t line = current().span.start.line;
  if (!source_.reread_plain_line(plain_line_, PIECES)) return false;
  report_plain_line(line);
  start_next_line();
  return true;
}

template <typename Sink>
void Grammar<Sink>::report_plain_line(std::uint64_t line) {
  const PlainLine& plain = plain_line_;
  const bool lead = !plain.lead.empty();
  sink_.on_lyrics_begin(line, plain.chords.size() + (lead ? 1 : 0));
  if (lead) {
    sink_.on_segment(SegmentRead{std::nullopt, plain.lead, {}, source_.range_of(plain.lead)});
  }
  for (const ChordAndText& piece : plain.chords) {
    sink_.on_segment(SegmentRead{piece.chord, piece.text, source_.range_of(piece.chord),
                                 source_.range_of(piece.text)});
  }
  sink_.on_lyrics_end(plain.markup);
}

// After a line read in one pass the lexer stands at the start of the next line. Lines of plain
// lyrics that follow are read straight away, without lexing their first token; then the first
// token of the next line is pulled.
template <typename Sink>
void Grammar<Sink>::start_next_line() {
  while (!verbatim_end_) {
    const std::uint64_t line = source_.line();
    if (!source_.read_plain_line(plain_line_, PIECES)) break;
    report_plain_line(line);
  }
  source_.advance();
}

// The rest of the line as written, into `out`; stops at the line end without passing it.
template <typename Sink>
ByteRange Grammar<Sink>::raw_line(std::string& out) {
  out.clear();
  ByteRange range{current().begin, current().begin};
  while (current().tag != TokenTag::Newline && !source_.at_end()) {
    append_text(out, grammar::piece_of(current()));
    range.end = current().end;
    source_.advance();
  }
  return range;
}

template <typename Sink>
void Grammar<Sink>::comment_line() {
  const std::uint64_t line = current().span.start.line;
  const ByteRange range = raw_line(text_);
  if (current().tag == TokenTag::Newline) source_.advance();
  sink_.on_comment_line(LineRead{text_, line, range});
}

template <typename Sink>
void Grammar<Sink>::verbatim_line() {
  const std::uint64_t line = current().span.start.line;
  const ByteRange range = raw_line(text_);
  if (current().tag == TokenTag::Newline) source_.advance();
  sink_.on_verbatim_line(LineRead{text_, line, range});
}

}  // namespace chordpro
