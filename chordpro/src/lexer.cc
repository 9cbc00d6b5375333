#include "chordpro/src/lexer.h"

#include <array>
#include <string>
#include <utility>

#include "chordpro/src/utf8.h"

namespace chordpro {
namespace {

// Bytes that a text run cannot simply copy: the punctuation that may end it, the backslash that
// may escape, carriage returns (text unless a line feed follows), line feeds and every non-ASCII
// byte (decoded, to count columns by character and to catch ill-formed input). Everything else
// is one ASCII character, one column.
constexpr std::array<bool, 256> make_stop_table() {
  std::array<bool, 256> stop{};
  for (unsigned char c : std::string_view("[]{}\\\r\n:")) stop[c] = true;
  for (std::size_t b = 0x80; b < 256; ++b) stop[b] = true;
  return stop;
}
constexpr std::array<bool, 256> STOP = make_stop_table();

constexpr bool is_bracket_or_brace(char c) { return c == '[' || c == ']' || c == '{' || c == '}'; }

}  // namespace

Lexer::Lexer(std::string_view text, std::uint64_t first_line) : text_(text), line_(first_line) {}

Token Lexer::lex_single(TokenKind::Tag tag, std::size_t bytes) {
  const Position start = here();
  pos_ += bytes;
  ++column_;
  if (tag == TokenKind::Tag::DirectiveOpen) in_directive_ = true;
  if (tag == TokenKind::Tag::DirectiveClose) in_directive_ = false;
  return Token{TokenKind{tag, {}}, Span{start, here()}};
}

Token Lexer::lex_newline(std::size_t bytes) {
  const Position start = here();
  pos_ += bytes;
  ++line_;
  column_ = 1;
  return Token{TokenKind{TokenKind::Tag::Newline, {}}, Span{start, here()}};
}

// A run of text up to the next token character, line end, or (inside a directive) colon. The
// first byte is always consumed: the caller sends only bytes here that cannot start another token.
Token Lexer::lex_text() {
  const Position start = here();
  const std::string_view s = text_;
  const std::size_t n = s.size();
  std::size_t i = pos_;
  // Bytes [segment, i) are still to be copied. `buffer` is used only once an escape or an
  // ill-formed sequence makes the token text differ from the source bytes.
  std::size_t segment = i;
  std::string buffer;
  bool buffered = false;
  const auto flush = [&](std::size_t upto) {
    buffer.append(s.data() + segment, upto - segment);
    buffered = true;
  };

  while (i < n) {
    const std::size_t ascii_start = i;
    while (i < n && !STOP[static_cast<unsigned char>(s[i])]) ++i;
    column_ += i - ascii_start;
    if (i == n) break;

    const char c = s[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t len = utf8::sequence_length(s, i);
      if (len != 0) {
        i += len;
      } else {
        flush(i);
        buffer.append(utf8::REPLACEMENT);
        i += utf8::invalid_run_length(s, i);
        segment = i;
      }
      ++column_;
      continue;
    }
    if (c == '\\') {
      if (i + 1 < n && (is_bracket_or_brace(s[i + 1]) || (s[i + 1] == ':' && in_directive_))) {
        flush(i);  // drop the backslash, keep the escaped character
        segment = i + 1;
        i += 2;
        column_ += 2;
      } else {
        ++i;
        ++column_;
      }
      continue;
    }
    if (c == '\r') {
      if (i + 1 < n && s[i + 1] == '\n') break;
      ++i;  // a lone carriage return is text, not a line end
      ++column_;
      continue;
    }
    if (c == ':' && !in_directive_) {
      ++i;
      ++column_;
      continue;
    }
    break;  // "[", "]", "{", "}", a line feed, or a colon inside a directive
  }

  pos_ = i;
  std::string text;
  if (buffered) {
    flush(i);
    text = std::move(buffer);
  } else {
    text.assign(s.data() + segment, i - segment);
  }
  return Token{TokenKind{TokenKind::Tag::Text, std::move(text)}, Span{start, here()}};
}

std::optional<Token> Lexer::next() {
  if (done_) return std::nullopt;
  if (pos_ >= text_.size()) {
    done_ = true;
    return Token{TokenKind{TokenKind::Tag::Eof, {}}, Span{here(), here()}};
  }
  using Tag = TokenKind::Tag;
  switch (text_[pos_]) {
    case '\n': return lex_newline(1);
    case '\r':
      if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') return lex_newline(2);
      return lex_text();
    case ':':
      if (in_directive_) return lex_single(Tag::Colon, 1);
      return lex_text();
    case '[': return lex_single(Tag::ChordOpen, 1);
    case ']': return lex_single(Tag::ChordClose, 1);
    case '{': return lex_single(Tag::DirectiveOpen, 1);
    case '}': return lex_single(Tag::DirectiveClose, 1);
    default: return lex_text();
  }
}

std::vector<Token> Lexer::tokenize() {
  std::vector<Token> tokens;
  while (std::optional<Token> token = next()) tokens.push_back(std::move(*token));
  return tokens;
}

}  // namespace chordpro
