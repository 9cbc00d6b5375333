#pragma once
// The lexer: one song's text in, tokens out. It knows only ChordPro's punctuation (braces,
// brackets, the colon inside a directive, line ends); everything else, spaces included, is text.
// It never fails and has no size limit; it knows nothing of songs, directives or the protocol.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chordpro/src/token.h"

namespace chordpro {

/// A token whose text is borrowed rather than owned: a slice of the lexed text when the token's
/// text is exactly that slice (nearly always), otherwise a buffer of the lexer holding the text
/// with escapes removed. The text stays valid until the second token after this one is pulled,
/// so a reader can hold a token and peek at the next; moving the lexer ends it.
struct TokenView {
  TokenKind::Tag tag = TokenKind::Tag::Eof;
  std::string_view text;  // used by Text only
  Span span;
  // Bytes [begin, end) of the lexed text that the token was read from.
  std::size_t begin = 0;
  std::size_t end = 0;
};

/// A name written between "[" and "]" on a plain line, and the text after it up to the next "["
/// or the line end.
struct ChordAndText {
  std::string_view chord;
  std::string_view text;
};

/// A line of plain text and bracketed names, borrowed from the lexed text: `lead` is the text
/// before the first "[", then each chord in turn with the text that follows it.
struct PlainLine {
  std::string_view lead;
  std::vector<ChordAndText> chords;
  bool markup = false;  // the line holds a "<": some of its texts may hold markup
};

/// How a plain line's pieces are wanted: each chord with the text after it, or the whole line as
/// one lead text (the chords checked, not separated; "<" not looked for).
enum class LinePieces : std::uint8_t { Each, Whole };

/// A directive written plainly on a line of its own, borrowed from the lexed text: the text
/// between "{" and the first colon or "}", and, after a colon, the text up to "}".
struct PlainDirective {
  std::string_view name;
  std::optional<std::string_view> value;
};

/// Lexes a borrowed text. Tokens can be pulled one at a time with `next()` or `next_view()`, so a
/// caller never needs the whole token list of a large document at once, or all at once with
/// `tokenize()`; all give the same tokens.
///
/// Positions: lines start at `first_line`, columns at 1; every character (Unicode scalar value)
/// is one column, a tab and a lone carriage return included, and only a line feed starts a new
/// line. A carriage return directly followed by a line feed is one `Newline`.
///
/// Ill-formed UTF-8 never reaches the lexer from the server, but any byte string is accepted:
/// each maximal run of bytes at which no well-formed UTF-8 sequence starts is written as one
/// U+FFFD in the token text and counts as one column. Nothing is read out of bounds.
class Lexer {
 public:
  explicit Lexer(std::string_view text, std::uint64_t first_line = 1);

  /// The next token, or nothing once `Eof` has been returned. `Eof` comes exactly once, last.
  [[nodiscard]] std::optional<Token> next();

  /// The same token as `next()`, written over `out` so that a caller pulling many tokens reuses
  /// one text buffer; false (and `out` untouched) once `Eof` has been returned.
  [[nodiscard]] bool next(Token& out);

  /// The next token, as `next()` gives it, with its text borrowed (see TokenView) instead of
  /// copied.
  [[nodiscard]] bool next_view(TokenView& out);

  /// Re-reads, from the start of the token pulled last, the rest of its line when that is plain:
  /// outside a directive, with no brace, backslash, lone carriage return, ill-formed UTF-8 or
  /// stray bracket, every "[" closed on the line, and a line end after it. Then the line's
  /// pieces go to `out`, lexing goes on after the line end, and the answer is true; for any
  /// other line the lexer stays where it was, `out` holds nothing of use, and the answer is
  /// false. The tokens of a plain line give exactly these pieces, so a reader may take either;
  /// this way reads the line in one pass. With LinePieces::Whole, `out.lead` is the whole line
  /// before its line end, there are no chords, and `markup` is true (not looked at).
  [[nodiscard]] bool reread_plain_line(PlainLine& out, LinePieces pieces = LinePieces::Each);

  /// Reads the next line as reread_plain_line does, before any of its tokens is pulled: for use
  /// right after a line end. A line that starts with "#" (a comment to the parser) or a line end
  /// is never read this way.
  [[nodiscard]] bool read_plain_line(PlainLine& out, LinePieces pieces = LinePieces::Each);

  /// Re-reads, from the token pulled last (a "{"), a directive that is plain: its name holds no
  /// bracket, brace, backslash, carriage return or ill-formed UTF-8; its value (after the first
  /// colon) no brace but the closing one, backslash, carriage return or ill-formed UTF-8; and a
  /// line end follows the closing brace. Then its name and value go to `out`, lexing goes on
  /// after the line end, and the answer is true; otherwise the lexer stays where it was and the
  /// answer is false. Its tokens hold exactly this name and value: the value's colons, brackets
  /// and "{" are tokens of their own that a reader takes as those characters.
  [[nodiscard]] bool reread_plain_directive(PlainDirective& out);

  /// All remaining tokens, ending with `Eof`; never empty on a fresh lexer.
  [[nodiscard]] std::vector<Token> tokenize();

  /// The text being lexed, and the line the lexer stands on (that of the next unread byte).
  [[nodiscard]] std::string_view text() const { return text_; }
  [[nodiscard]] std::uint64_t line() const { return line_; }
  /// Whether a "{" has been read and no "}" since: a line end does not close it.
  [[nodiscard]] bool in_directive() const { return in_directive_; }

 private:
  Position here() const { return Position{line_, column_}; }
  // Bytes of the line end at `i`: 1 for a line feed, 2 for a carriage return and line feed, 0
  // for anything else (a lone carriage return is text) and past the end of the text.
  std::size_t line_end_length(std::size_t i) const;
  // Lexing goes on at `next`, the start of the next line.
  void start_line_at(std::size_t next);
  // Each fills a Token (text owned, handed in empty) or a TokenView (text borrowed) in place.
  // GCC 12 keeps lex_into and read_text_run out of line in one of their callers each; forced
  // inline, pulling every token of the realistic 10 MiB text takes about 4% less CPU time
  // (read_text_run alone, paired runs).
  template <typename Out>
  [[gnu::always_inline]] bool lex_into(Out& out);
  template <typename Out>
  void lex_single(Out& out, TokenKind::Tag tag);
  template <typename Out>
  void lex_newline(Out& out, std::size_t bytes);
  template <typename Out>
  void lex_text(Out& out);
  [[gnu::always_inline]] std::size_t read_text_run(std::string& text);
  template <bool each_piece>
  bool read_plain_rest(PlainLine& out);
  std::size_t next_stop(std::size_t i);
  void mark_stops(std::size_t from);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t token_start_ = 0;  // where the token pulled last starts
  std::uint64_t line_;
  std::uint64_t column_ = 1;
  bool in_directive_ = false;
  bool done_ = false;
  // Stop bytes of the 64 bytes from stops_from_, one bit each (bit k for byte stops_from_ + k);
  // bytes past the end of the text are marked too. Empty until first needed.
  std::uint64_t stops_ = 0;
  std::size_t stops_from_ = 0;
  std::size_t stops_to_ = 0;
  // Texts that differ from their source slice, taken in turn so that the last two stay valid.
  std::string scratch_[2];
  unsigned scratch_turn_ = 0;
};

}  // namespace chordpro
