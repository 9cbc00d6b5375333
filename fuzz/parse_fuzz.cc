// Document parsing on arbitrary bytes: no crash; the errors-only entry point gives exactly the
// full parse's errors; every error lies within the document's lines with its start before its
// end; errors of one song come in text order and stay under the cap; lyrics lines keep their
// shape; a token list and pulled tokens parse alike, and give a sink the same calls; the
// grammar keeps its sink contract, with byte ranges inside the text and in text order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chordpro/src/grammar.h"
#include "chordpro/src/lexer.h"
#include "chordpro/src/parser.h"
#include "fuzz/check.h"

namespace {

using fuzz::check;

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

// Writes down the calls a grammar makes (texts, not ranges, so that a token list compares with
// a lexer) and checks the contract on the way.
struct Recorder {
  static constexpr bool wants_texts = true;

  explicit Recorder(std::size_t text_size) : size(text_size) {}

  std::size_t size;
  std::vector<std::string> calls;
  bool open_line = false;
  bool segment_seen = false;
  bool ended = false;
  std::uint64_t last_line = 0;
  std::size_t last_begin = 0;

  void at(std::uint64_t line) {
    check(!ended && line >= last_line);
    last_line = line;
  }
  void range(const chordpro::ByteRange& r) {
    check(r.begin <= r.end && r.end <= size);
    if (size == 0) return;  // a token list: every range is empty at 0
    check(r.begin >= last_begin);
    last_begin = r.begin;
  }

  [[nodiscard]] bool stopped() const { return false; }
  void on_empty_line(std::uint64_t line) {
    check(!open_line);
    at(line);
    calls.push_back("E");
  }
  void on_comment_line(const chordpro::LineRead& comment) {
    check(!open_line);
    at(comment.line);
    range(comment.range);
    calls.push_back("C" + std::string(comment.text));
  }
  void on_verbatim_line(const chordpro::LineRead& verbatim) {
    check(!open_line);
    at(verbatim.line);
    range(verbatim.range);
    calls.push_back("V" + std::string(verbatim.text));
  }
  void on_directive(chordpro::DirectiveRead& d) {
    check(!open_line && !d.name.empty());
    at(d.line);
    range(d.range);
    std::string call = "D" + d.kind.full_canonical_name() + "|" + std::string(d.name);
    if (d.value) call += "=" + std::string(*d.value);
    calls.push_back(call);
  }
  void on_lyrics_begin(std::uint64_t line, std::size_t) {
    check(!open_line);
    at(line);
    open_line = true;
    segment_seen = false;
    calls.push_back("L");
  }
  void on_segment(const chordpro::SegmentRead& s) {
    check(open_line && (s.chord || !segment_seen));
    if (s.chord) range(s.chord_range);
    range(s.text_range);
    segment_seen = true;
    calls.push_back("S" + (s.chord ? "[" + std::string(*s.chord) + "]" : "") + std::string(s.text));
  }
  void on_lyrics_end(bool) {
    check(open_line && segment_seen);
    open_line = false;
    calls.push_back("/L");
  }
  void on_error(const chordpro::Span& span, std::string_view message, std::string_view detail,
                std::string_view suffix) {
    at(span.start.line);
    open_line = false;
    calls.push_back("X" + std::string(message) + std::string(detail) + std::string(suffix));
  }
  void on_end() {
    check(!open_line && !ended);
    ended = true;
  }
};

std::vector<std::string> record(chordpro::TokenSource source, std::size_t text_size) {
  Recorder recorder(text_size);
  chordpro::Grammar<Recorder>(source, recorder).run();
  check(recorder.ended);
  return std::move(recorder.calls);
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

  // The same song through a sink of its own, from both token sources.
  check(record(chordpro::TokenSource(chordpro::Lexer(text)), size) ==
        record(chordpro::TokenSource(chordpro::Lexer(text).tokenize()), 0));
  return 0;
}
