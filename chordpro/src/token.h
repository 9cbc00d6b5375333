#pragma once
// Tokens of one ChordPro song: the lexer's output and the positions that parse errors carry.
// Knows nothing of songs or of the protocol.

#include <cstdint>
#include <string>
#include <string_view>

namespace chordpro {

/// A point in the text: 1-based line, 1-based column counted in characters (Unicode scalar
/// values). Only a line feed starts a new line; a tab or a lone carriage return is one column.
struct Position {
  std::uint64_t line = 1;
  std::uint64_t column = 1;
  bool operator==(const Position&) const = default;
};

/// `start` is the first character, `end` the position just after the last one (exclusive).
struct Span {
  Position start;
  Position end;
  bool operator==(const Span&) const = default;
};

/// A token kind. `text` is used by `Text` only and is empty for every other kind, so two kinds
/// compare equal when they are the same variant and, for `Text`, hold equal text.
struct TokenKind {
  enum class Tag : std::uint8_t {
    DirectiveOpen,
    DirectiveClose,
    ChordOpen,
    ChordClose,
    Colon,
    Text,
    Newline,
    Eof,
  };
  Tag tag = Tag::Eof;
  std::string text;

  static TokenKind text_of(std::string s) { return TokenKind{Tag::Text, std::move(s)}; }
  bool operator==(const TokenKind&) const = default;
};

/// The variant name as parse error messages print it ("ChordOpen", "DirectiveOpen", ...).
[[nodiscard]] std::string_view token_kind_name(TokenKind::Tag tag);

struct Token {
  TokenKind kind;
  Span span;
  bool operator==(const Token&) const = default;
};

}  // namespace chordpro
