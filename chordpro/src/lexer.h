#pragma once
// The lexer: one song's text in, tokens out. It knows only ChordPro's punctuation (braces,
// brackets, the colon inside a directive, line ends); everything else, spaces included, is text.
// It never fails and has no size limit; it knows nothing of songs, directives or the protocol.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "chordpro/src/token.h"

namespace chordpro {

/// Lexes a borrowed text. Tokens can be pulled one at a time with `next()`, so a caller never
/// needs the whole token list of a large document at once, or all at once with `tokenize()`;
/// both give the same tokens.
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

  /// All remaining tokens, ending with `Eof`; never empty on a fresh lexer.
  [[nodiscard]] std::vector<Token> tokenize();

 private:
  Position here() const { return Position{line_, column_}; }
  // Each fills a token whose text is empty, in place, so no interface moves tokens around.
  [[gnu::always_inline]] bool lex_into(Token& out);
  void lex_single(Token& out, TokenKind::Tag tag);
  void lex_newline(Token& out, std::size_t bytes);
  void lex_text(Token& out);
  std::size_t scan_plain(std::size_t i) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint64_t line_;
  std::uint64_t column_ = 1;
  bool in_directive_ = false;
  bool done_ = false;
};

}  // namespace chordpro
