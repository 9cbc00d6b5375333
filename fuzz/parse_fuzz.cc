// Document parsing on arbitrary bytes: no crash; the errors-only entry point gives exactly the
// full parse's errors; every error lies within the document's lines with its start before its
// end; errors of one song come in text order and stay under the cap; lyrics lines keep their
// shape; a token list and pulled tokens parse alike.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>
#include <vector>

#include "chordpro/src/lexer.h"
#include "chordpro/src/parser.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool before(const chordpro::Position& a, const chordpro::Position& b) {
  return a.line < b.line || (a.line == b.line && a.column < b.column);
}

void check_song(const chordpro::ParseResult& result, std::uint64_t last_line) {
  check(result.errors.size() <= chordpro::MAX_ERRORS_PER_SONG);
  for (std::size_t i = 0; i < result.errors.size(); ++i) {
    const chordpro::Span& span = result.errors[i].span;
    check(span.start.line >= 1 && span.start.column >= 1);
    check(!before(span.end, span.start));
    check(span.end.line <= last_line);
    if (i > 0) check(before(result.errors[i - 1].span.start, span.start));
  }
  for (const chordpro::Line& line : result.song.lines) {
    const auto* lyrics = std::get_if<chordpro::Line::Lyrics>(&line.value);
    if (!lyrics) continue;
    check(!lyrics->segments.empty());
    for (std::size_t i = 1; i < lyrics->segments.size(); ++i) {
      check(lyrics->segments[i].chord.has_value());
    }
  }
  check(result.song.tags.size() <= chordpro::MAX_LIST_ENTRIES);
  check(result.song.custom.size() <= chordpro::MAX_LIST_ENTRIES);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::uint64_t line_feeds = 0;
  for (const char c : text) line_feeds += c == '\n' ? 1 : 0;

  const chordpro::MultiParseResult full = chordpro::parse_multi_lenient(text);
  check(!full.results.empty());
  std::vector<chordpro::ParseError> flattened;
  for (const chordpro::ParseResult& result : full.results) {
    check_song(result, line_feeds + 1);
    flattened.insert(flattened.end(), result.errors.begin(), result.errors.end());
  }
  check(chordpro::collect_parse_errors(text) == flattened);

  // One song, no splitting: a small cap, both token sources, both entry points.
  const std::size_t cap = size > 0 ? data[0] % 4 : 0;
  const chordpro::ParseResult pulled =
      chordpro::Parser(chordpro::Lexer(text)).parse_lenient_limited(cap);
  check(cap == 0 || pulled.errors.size() <= cap);
  check(chordpro::Parser(chordpro::Lexer(text)).collect_errors_limited(cap) == pulled.errors);
  auto created = chordpro::Parser::create(chordpro::Lexer(text).tokenize());
  check(std::holds_alternative<chordpro::Parser>(created));
  check(std::get<chordpro::Parser>(std::move(created)).parse_lenient_limited(cap) == pulled);
  return 0;
}
