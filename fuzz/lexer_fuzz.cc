// Lexer on arbitrary bytes: exactly one Eof, last; tokens tile the input (each starts where the
// previous ended); token texts are well-formed UTF-8; pulling (also into one reused token) and
// batch lexing agree.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "chordpro/src/lexer.h"
#include "chordpro/src/utf8.h"
#include "fuzz/check.h"

namespace {

using fuzz::check;

std::size_t scalar_count(std::string_view s) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = chordpro::utf8::sequence_length(s, i);
    check(len != 0);  // ill-formed input must have been replaced
    i += len;
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::uint64_t first_line = size > 0 ? 1 + data[0] % 4 : 1;
  const std::vector<chordpro::Token> batch = chordpro::Lexer(text, first_line).tokenize();

  chordpro::Lexer puller(text, first_line);
  std::size_t k = 0;
  while (auto token = puller.next()) {
    check(k < batch.size() && *token == batch[k]);
    ++k;
  }
  check(k == batch.size());
  check(!puller.next().has_value());

  // Pulling into one reused token leaves nothing of an earlier, longer text behind.
  chordpro::Lexer reuser(text, first_line);
  chordpro::Token reused;
  k = 0;
  while (reuser.next(reused)) {
    check(k < batch.size() && reused == batch[k]);
    ++k;
  }
  check(k == batch.size());

  using Tag = chordpro::TokenKind::Tag;
  check(!batch.empty() && batch.back().kind.tag == Tag::Eof);
  check(batch.back().span.start == batch.back().span.end);
  chordpro::Position at{first_line, 1};
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const chordpro::Token& t = batch[i];
    check(t.kind.tag != Tag::Eof || i + 1 == batch.size());
    check(t.span.start == at);
    check(t.kind.tag == Tag::Text ? !t.kind.text.empty() : t.kind.text.empty());
    if (t.kind.tag == Tag::Newline) {
      check(t.span.end == (chordpro::Position{at.line + 1, 1}));
    } else if (t.kind.tag == Tag::Text) {
      check(t.span.end.line == at.line);
      // Escapes drop a backslash, so a text can be narrower than its span, never wider.
      const std::size_t width = scalar_count(t.kind.text);
      check(width >= 1 && width <= t.span.end.column - at.column);
    } else if (t.kind.tag != Tag::Eof) {
      check(t.span.end == (chordpro::Position{at.line, at.column + 1}));
    }
    at = t.span.end;
  }
  return 0;
}
