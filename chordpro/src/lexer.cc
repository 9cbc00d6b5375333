#include "chordpro/src/lexer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "chordpro/src/huge_pages.h"
#include "chordpro/src/utf8.h"

namespace chordpro {
namespace {

// Bytes that a text run cannot simply copy: the punctuation that may end it, the backslash that
// may escape, carriage returns (text unless a line feed follows), line feeds and every non-ASCII
// byte (decoded, to count columns by character and to catch ill-formed input). Every other byte
// is one ASCII character, one column.
constexpr std::string_view STOP_BYTES = "[]{}\\\r\n:";

// A table of `bytes` and every non-ASCII byte.
constexpr std::array<bool, 256> make_stop_table(std::string_view bytes) {
  std::array<bool, 256> stop{};
  for (unsigned char c : bytes) stop[c] = true;
  for (std::size_t b = 0x80; b < 256; ++b) stop[b] = true;
  return stop;
}
constexpr std::array<bool, 256> STOP = make_stop_table(STOP_BYTES);

constexpr bool is_bracket_or_brace(char c) { return c == '[' || c == ']' || c == '{' || c == '}'; }

// The two ways out of the lexer: a Token owns its text, a TokenView borrows it.
void set_tag(Token& out, TokenKind::Tag tag) { out.kind.tag = tag; }
void set_tag(TokenView& out, TokenKind::Tag tag) { out.tag = tag; }
void clear_text(Token&) {}  // the callers hand in tokens whose text is already empty
void clear_text(TokenView& out) { out.text = {}; }

}  // namespace

Lexer::Lexer(std::string_view text, std::uint64_t first_line) : text_(text), line_(first_line) {}

// Marks the stop bytes (STOP) of the 64 bytes from `from`; a byte's top bit marks non-ASCII.
void Lexer::mark_stops(std::size_t from) {
  const std::string_view s = text_;
  const std::size_t left = s.size() - from;
  std::array<char, 64> padded;
  const char* p = s.data() + from;
  if (left < 64) {
    padded.fill('\n');  // past the end: stops
    s.copy(padded.data(), left, from);
    p = padded.data();
  }
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i lower = _mm_set1_epi8(0x20);
  const __m128i open_brace = _mm_set1_epi8('{');   // "[" or "{" with the 0x20 bit set
  const __m128i close_brace = _mm_set1_epi8('}');  // "]" or "}"
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i colon = _mm_set1_epi8(':');
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i folded = _mm_or_si128(v, lower);
    __m128i hit =
        _mm_or_si128(_mm_cmpeq_epi8(folded, open_brace), _mm_cmpeq_epi8(folded, close_brace));
    hit = _mm_or_si128(
        hit, _mm_or_si128(_mm_cmpeq_epi8(v, backslash), _mm_cmpeq_epi8(v, carriage_return)));
    hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, line_feed), _mm_cmpeq_epi8(v, colon)));
    mask |=
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(hit, v))))
        << (16 * k);
  }
#else
  for (unsigned k = 0; k < 64; ++k) {
    if (STOP[static_cast<unsigned char>(p[k])]) mask |= std::uint64_t{1} << k;
  }
#endif
  stops_ = mask;
  stops_from_ = from;
  stops_to_ = from + 64;
}

// Index of the first stop byte at or after `i`, or the text's size, read off the marks of a
// 64-byte window, so that the few bytes of most runs cost a shift and a count.
inline std::size_t Lexer::next_stop(std::size_t i) {
  const std::size_t n = text_.size();
  for (;;) {
    if (i - stops_from_ < stops_to_ - stops_from_) {
      const std::uint64_t rest = stops_ >> (i - stops_from_);
      if (rest != 0) return std::min(i + static_cast<std::size_t>(std::countr_zero(rest)), n);
      i = stops_to_;
    }
    if (i >= n) return n;
    mark_stops(i);
  }
}

std::size_t Lexer::line_end_length(std::size_t i) const {
  if (i >= text_.size()) return 0;
  if (text_[i] == '\n') return 1;
  return text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n' ? 2 : 0;
}

void Lexer::start_line_at(std::size_t next) {
  pos_ = next;
  ++line_;
  column_ = 1;
}

template <typename Out>
void Lexer::lex_single(Out& out, TokenKind::Tag tag) {
  set_tag(out, tag);
  clear_text(out);
  out.span.start = here();
  ++pos_;
  ++column_;
  if (tag == TokenKind::Tag::DirectiveOpen) in_directive_ = true;
  if (tag == TokenKind::Tag::DirectiveClose) in_directive_ = false;
  out.span.end = here();
}

template <typename Out>
void Lexer::lex_newline(Out& out, std::size_t bytes) {
  set_tag(out, TokenKind::Tag::Newline);
  clear_text(out);
  out.span.start = here();
  start_line_at(pos_ + bytes);
  out.span.end = here();
}

// Reads a run of text from pos_ up to the next token character, line end, or (inside a
// directive) colon, and moves pos_ and column_ past it. The first byte is always consumed: the
// caller sends only bytes here that cannot start another token. Until an escape or an
// ill-formed sequence makes the text differ from the source, nothing is copied: the answer is
// npos and the run's text is its source bytes. Otherwise `text` holds the run's text up to the
// source byte returned, and the source bytes from there to pos_ follow it unchanged.
inline std::size_t Lexer::read_text_run(std::string& text) {
  const std::string_view s = text_;
  const std::size_t n = s.size();
  std::size_t i = pos_;
  std::size_t segment = i;  // bytes [segment, i) are still to be copied once copying has begun
  bool copied = false;
  const auto flush = [&](std::size_t upto) {
    if (!copied) text.clear();
    text.append(s.data() + segment, upto - segment);
    copied = true;
  };

  while (i < n) {
    const std::size_t plain_start = i;
    i = next_stop(i);
    column_ += i - plain_start;
    if (i == n) break;

    const char c = s[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t len = utf8::sequence_length(s, i);
      if (len != 0) {
        i += len;
      } else {
        flush(i);
        text.append(utf8::REPLACEMENT);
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
  return copied ? segment : std::string_view::npos;
}

// A text token: an owned text is assigned once, a borrowed one views the source unless the run
// was rewritten, and then views one of the two scratch buffers.
template <typename Out>
void Lexer::lex_text(Out& out) {
  set_tag(out, TokenKind::Tag::Text);
  out.span.start = here();
  const std::size_t start = pos_;
  constexpr bool owned = std::is_same_v<Out, Token>;
  std::string& text = [&]() -> std::string& {
    if constexpr (owned) {
      return out.kind.text;
    } else {
      return scratch_[scratch_turn_];
    }
  }();
  const std::size_t rewritten_up_to = read_text_run(text);
  if (rewritten_up_to == std::string_view::npos) {
    const std::string_view source = text_.substr(start, pos_ - start);
    if constexpr (owned) {
      text.assign(source);
    } else {
      out.text = source;
    }
  } else {
    text.append(text_.substr(rewritten_up_to, pos_ - rewritten_up_to));
    if constexpr (!owned) {
      out.text = text;
      scratch_turn_ ^= 1;
    }
  }
  out.span.end = here();
}

template <typename Out>
inline bool Lexer::lex_into(Out& out) {
  if (done_) return false;
  token_start_ = pos_;
  if (pos_ >= text_.size()) {
    done_ = true;
    set_tag(out, TokenKind::Tag::Eof);
    clear_text(out);
    out.span = Span{here(), here()};
    return true;
  }
  using Tag = TokenKind::Tag;
  const char first = text_[pos_];
  if (!STOP[static_cast<unsigned char>(first)] || static_cast<unsigned char>(first) >= 0x80) {
    lex_text(out);  // the common case: a letter, a space, a digit
    return true;
  }
  // Compared in order of frequency; a jump table here mispredicts on every token.
  if (first == '[') {
    lex_single(out, Tag::ChordOpen);
  } else if (first == ']') {
    lex_single(out, Tag::ChordClose);
  } else if (first == '\n') {
    lex_newline(out, 1);
  } else if (first == '{') {
    lex_single(out, Tag::DirectiveOpen);
  } else if (first == '}') {
    lex_single(out, Tag::DirectiveClose);
  } else if (first == ':' && in_directive_) {
    lex_single(out, Tag::Colon);
  } else if (first == '\r' && line_end_length(pos_) == 2) {
    lex_newline(out, 2);
  } else {
    lex_text(out);  // a backslash, a lone carriage return, a colon outside a directive
  }
  return true;
}

bool Lexer::next_view(TokenView& out) {
  if (!lex_into(out)) return false;
  out.begin = token_start_;
  out.end = pos_;
  return true;
}

namespace {

// What a plain line has to look at in sixteen bytes, one bit per byte: brackets, line breaks,
// bytes that make a line not plain (a brace or a backslash), non-ASCII bytes (checked to be
// well-formed UTF-8) and "<" (texts that may hold markup). Colons are plain text outside a
// directive.
struct LineBytes {
  unsigned open = 0;
  unsigned close = 0;
  unsigned breaks = 0;
  unsigned not_plain = 0;
  unsigned high = 0;
  unsigned markup = 0;
};

LineBytes line_bytes(const char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto is = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const auto bits = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
  return LineBytes{bits(is('[')),
                   bits(is(']')),
                   bits(_mm_or_si128(is('\n'), is('\r'))),
                   bits(_mm_or_si128(_mm_or_si128(is('{'), is('}')), is('\\'))),
                   bits(v),
                   bits(is('<'))};
#else
  LineBytes out;
  for (unsigned k = 0; k < 16; ++k) {
    const char c = p[k];
    const unsigned bit = 1u << k;
    if (c == '[') out.open |= bit;
    if (c == ']') out.close |= bit;
    if (c == '\n' || c == '\r') out.breaks |= bit;
    if (c == '{' || c == '}' || c == '\\') out.not_plain |= bit;
    if (static_cast<unsigned char>(c) >= 0x80) out.high |= bit;
    if (c == '<') out.markup |= bit;
  }
  return out;
#endif
}

// The same for the sixteen bytes of `s` from `block` on; bytes past the end of `s` are none of
// these. The last few bytes are copied into a padded block, so nothing is read past the text.
LineBytes line_bytes(std::string_view s, std::size_t block) {
  const std::size_t left = s.size() - block;
  if (left >= 16) return line_bytes(s.data() + block);
  std::array<char, 16> padded{};
  s.copy(padded.data(), left, block);
  return line_bytes(padded.data());
}

// Checks the non-ASCII characters that start at the bits of `high` in the sixteen bytes of `s`
// from `block` on. The answer is where reading goes on: the next block, or past a character that
// runs out of this one; npos for an ill-formed sequence.
std::size_t past_characters(std::string_view s, std::size_t block, unsigned high) {
  while (high != 0) {
    const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(high));
    const std::size_t length = utf8::sequence_length(s, at);
    if (length == 0) return std::string_view::npos;
    if (at + length >= block + 16) return at + length;
    high &= ~0u << (at + length - block);
  }
  return block + 16;
}

}  // namespace

bool Lexer::reread_plain_line(PlainLine& out, LinePieces pieces) {
  return pieces == LinePieces::Each ? read_plain_rest<true>(out) : read_plain_rest<false>(out);
}

// The line is read sixteen bytes at a time. In each block, only the bytes before the line end
// count: a byte that makes the line not plain ends the reading at once, non-ASCII characters are
// checked, and the brackets are taken in order, each closing the one before.
template <bool each_piece>
bool Lexer::read_plain_rest(PlainLine& out) {
  if (in_directive_ || done_) return false;
  const std::string_view s = text_;
  const std::size_t n = s.size();
  out.lead = {};
  out.chords.clear();
  out.markup = false;
  std::size_t text_start = token_start_;  // of the text piece being read, when not in brackets
  std::size_t name_start = 0;             // of the name being read, when inside brackets
  bool in_brackets = false;
  const auto end_text = [&](std::size_t end) {
    (out.chords.empty() ? out.lead : out.chords.back().text) =
        s.substr(text_start, end - text_start);
  };

  std::size_t i = token_start_;  // the first byte not yet read
  while (i < n) {
    const std::size_t block = i;
    const LineBytes bytes = line_bytes(s, block);
    const unsigned before_end =
        bytes.breaks == 0 ? ~0u : (1u << std::countr_zero(bytes.breaks)) - 1;
    if ((bytes.not_plain & before_end) != 0) return false;
    i = past_characters(s, block, bytes.high & before_end);
    if (i == std::string_view::npos) return false;
    for (unsigned brackets = (bytes.open | bytes.close) & before_end; brackets != 0;
         brackets &= brackets - 1) {
      const unsigned k = static_cast<unsigned>(std::countr_zero(brackets));
      const std::size_t at = block + k;
      const bool opens = (bytes.open >> k & 1u) != 0;
      if (opens == in_brackets) return false;  // a "[" inside brackets, a "]" outside them
      in_brackets = opens;
      if constexpr (each_piece) {
        if (opens) {
          end_text(at);
          name_start = at + 1;
        } else {
          out.chords.push_back(ChordAndText{s.substr(name_start, at - name_start), {}});
          text_start = at + 1;
        }
      }
    }
    if constexpr (each_piece) {
      if ((bytes.markup & before_end) != 0) out.markup = true;
    }
    if (bytes.breaks != 0) {
      const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(bytes.breaks));
      const std::size_t line_end = line_end_length(at);
      if (line_end == 0 || in_brackets) return false;  // a lone carriage return, an open "["
      if constexpr (each_piece) {
        end_text(at);
      } else {
        out.lead = s.substr(token_start_, at - token_start_);
        out.markup = true;
      }
      start_line_at(at + line_end);
      return true;
    }
  }
  return false;  // the last line, without a line end
}

bool Lexer::read_plain_line(PlainLine& out, LinePieces pieces) {
  if (pos_ >= text_.size()) return false;
  const char first = text_[pos_];
  if (first == '#' || first == '\n' || first == '\r') return false;
  token_start_ = pos_;
  return reread_plain_line(out, pieces);
}

bool Lexer::next(Token& out) {
  if (done_) return false;
  out.kind.text.clear();  // keeps the capacity for the next text token
  return lex_into(out);
}

bool Lexer::reread_plain_directive(PlainDirective& out) {
  const std::string_view s = text_;
  const std::size_t n = s.size();
  std::size_t i = token_start_;
  if (done_ || i >= n || s[i] != '{') return false;
  const std::size_t name_start = ++i;
  std::size_t value_start = 0;  // set once a colon has been read
  for (;;) {
    i = next_stop(i);
    if (i == n) return false;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t len = utf8::sequence_length(s, i);
      if (len == 0) return false;
      i += len;
    } else if (c == ':') {
      if (value_start == 0) value_start = i + 1;
      ++i;
    } else if (value_start != 0 && (c == '[' || c == ']' || c == '{')) {
      ++i;  // punctuation inside a value reads as itself
    } else if (c == '}') {
      break;
    } else {
      return false;  // a bracket or brace in the name, a backslash, a line end
    }
  }
  const std::size_t close = i;
  const std::size_t line_end = line_end_length(close + 1);
  if (line_end == 0) return false;  // more on the line, or the end of the text
  if (value_start == 0) {
    out.name = s.substr(name_start, close - name_start);
    out.value.reset();
  } else {
    out.name = s.substr(name_start, value_start - 1 - name_start);
    out.value = s.substr(value_start, close - value_start);
  }
  start_line_at(close + 1 + line_end);
  in_directive_ = false;
  return true;
}

std::optional<Token> Lexer::next() {
  std::optional<Token> token(std::in_place);
  if (!lex_into(*token)) token.reset();
  return token;
}

std::vector<Token> Lexer::tokenize() {
  std::vector<Token> tokens;
  // Song text averages a token every four bytes; reserving a little more spares the regrowth
  // copies. Reserved pages beyond the real count are never touched.
  tokens.reserve((text_.size() - pos_) / 3 + 1);
  advise_huge_pages(tokens.data(), tokens.capacity() * sizeof(Token));
  for (;;) {
    Token& token = tokens.emplace_back();
    if (!lex_into(token)) {
      tokens.pop_back();
      return tokens;
    }
  }
}

}  // namespace chordpro
