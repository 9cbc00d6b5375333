#include "chordpro/src/parser.h"

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "chordpro/src/errors_only.h"
#include "chordpro/src/grammar.h"
#include "chordpro/src/song_builder.h"
#include "chordpro/src/text.h"

namespace chordpro {

namespace {

constexpr std::string_view EMPTY_TOKEN_LIST = "empty token list — expected at least an Eof token";

}  // namespace

std::string truncate_string(std::string text, std::size_t max_bytes) {
  text.resize(text::floor_char_boundary(text, max_bytes));
  return text;
}

// ---------------------------------------------------------------------------------------------
// One song

// Tokens are pulled from the first parse on, so a parser can be moved until then.
Parser::Parser(std::vector<Token> tokens) : source_(std::move(tokens)) {}

Parser::Parser(Lexer lexer) : source_(std::move(lexer)) {}

std::variant<Parser, ParseError> Parser::create(std::vector<Token> tokens) {
  if (tokens.empty()) {
    return ParseError{std::string(EMPTY_TOKEN_LIST), Span{Position{1, 1}, Position{1, 1}}};
  }
  return Parser(std::move(tokens));
}

ParseResult Parser::parse_lenient_limited(std::size_t max_errors) && {
  ChordCache chords;
  SongBuilder builder(chords, max_errors);
  Grammar<SongBuilder>(source_, builder).run();
  return std::move(builder).take();
}

std::vector<ParseError> Parser::collect_errors_limited(std::size_t max_errors) && {
  DocumentErrors errors;
  ErrorsOnly sink(errors, max_errors);
  Grammar<ErrorsOnly>(source_, sink).run();
  return errors.to_parse_errors();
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

// Whether the directive name that would follow a "{" at `from` can be "new_song" or "ns": its
// first byte after ASCII blanks (space, tab, vertical tab, form feed) is an "n", or from 0x80 up,
// where Unicode white space may start. Most directives are ruled out here, before their line is
// looked at.
bool may_name_a_new_song(std::string_view text, std::size_t from) {
  while (from < text.size() &&
         (text[from] == ' ' || text[from] == '\t' || text[from] == '\v' || text[from] == '\f')) {
    ++from;
  }
  if (from == text.size()) return false;
  const char first = text[from];
  return first == 'n' || first == 'N' || static_cast<unsigned char>(first) >= 0x80;
}

// Where `part`, a view into `text`, starts in it.
std::size_t offset_in(std::string_view text, std::string_view part) {
  return static_cast<std::size_t>(part.data() - text.data());
}

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// A separator line: its first byte, and the first byte after its line end.
struct SeparatorLine {
  std::size_t start;
  std::size_t next;
};

// The first separator line at or after `from`, the start of a line. Lines end at a line feed, a
// carriage return and line feed, or a lone carriage return. A separator line starts with "{"
// after whitespace, so only the lines around each "{" are looked at: each byte is passed once.
std::optional<SeparatorLine> next_separator(std::string_view text, std::size_t from) {
  const std::size_t n = text.size();
  const char* data = text.data();
  std::size_t lines_done = from;  // the lines before this are looked at, or are no separators
  while (const void* found = from < n ? std::memchr(data + from, '{', n - from) : nullptr) {
    const std::size_t brace = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    if (!may_name_a_new_song(text, brace + 1)) {
      from = brace + 1;
      continue;
    }
    // The whole line, from its start: a "{" passed over above may sit earlier on it.
    std::size_t start = brace;
    while (start > lines_done && !is_line_end(data[start - 1])) --start;
    std::size_t end = brace;
    while (end < n && !is_line_end(data[end])) ++end;
    from = end;
    lines_done = end;
    if (!is_song_separator(text.substr(start, end - start))) continue;
    const bool crlf = end + 1 < n && data[end] == '\r' && data[end + 1] == '\n';
    return SeparatorLine{start, end == n ? n : end + (crlf ? 2 : 1)};
  }
  return std::nullopt;
}

}  // namespace

// Only line feeds count towards line numbers, as in the lexer.
void for_each_song(std::string_view text, const std::function<void(const SongText&)>& song) {
  const auto report = [&](std::string_view part, std::uint64_t first_line, std::uint64_t lines) {
    song(SongText{part, offset_in(text, part), first_line, lines});
  };
  std::size_t song_start = 0;
  std::uint64_t song_first_line = 1;
  std::uint64_t line_feeds = 0;  // before `counted`
  std::size_t counted = 0;
  const auto line_feeds_before = [&](std::size_t pos) {
    line_feeds += text::count_byte(text.substr(counted, pos - counted), '\n');
    counted = pos;
    return line_feeds;
  };
  while (const std::optional<SeparatorLine> separator = next_separator(text, song_start)) {
    const std::uint64_t before = line_feeds_before(separator->start);
    report(text.substr(song_start, separator->start - song_start), song_first_line,
           before + 2 - song_first_line);
    song_start = separator->next;
    song_first_line = 1 + line_feeds_before(song_start);
  }
  report(text.substr(song_start), song_first_line,
         line_feeds_before(text.size()) + 2 - song_first_line);
}

namespace {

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
  ChordCache chords;  // one for the document: its songs share most of their chords
  for_each_song(text, [&](const SongText& song) {
    TokenSource source(Lexer(song.text, song.first_line), song.offset);
    SongBuilder builder(chords, MAX_ERRORS_PER_SONG, song.lines);
    Grammar<SongBuilder>(source, builder).run();
    result.results.push_back(std::move(builder).take());
  });
  return result;
}

DocumentErrors collect_document_errors(std::string_view text) {
  DocumentErrors errors;
  if (text.size() > MAX_INPUT_BYTES) {
    const ParseError oversize = oversize_error(text.size());
    errors.add(oversize.span, oversize.message);
    return errors;
  }
  for_each_song(text, [&](const SongText& song) {
    TokenSource source(Lexer(song.text, song.first_line), song.offset);
    ErrorsOnly sink(errors, MAX_ERRORS_PER_SONG);
    Grammar<ErrorsOnly>(source, sink).run();
  });
  return errors;
}

std::vector<ParseError> collect_parse_errors(std::string_view text) {
  return collect_document_errors(text).to_parse_errors();
}

}  // namespace chordpro
