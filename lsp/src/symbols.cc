#include "lsp/src/symbols.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include "chordpro/src/highlight_tokens.h"
#include "chordpro/src/outline.h"
#include "lsp/src/convert.h"
#include "lsp/src/encoding.h"

namespace lsp {
namespace {

namespace json = boost::json;
using chordpro::ByteRange;

constexpr std::uint32_t saturate(std::uint64_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

// Protocol offsets of the characters in text[from, to), a piece of one line.
std::uint32_t units(std::string_view text, std::size_t from, std::size_t to, bool utf16) {
  if (!utf16) return saturate(to - from);
  return encoding::byte_to_lsp_char(text.substr(from, to - from), to - from, true);
}

// Appends JSON to a string exactly as Boost.JSON's serializer writes it: no spaces, members in
// the order written, the short escapes where JSON has them and lower-case "\u00xx" for the other
// control characters, every other byte as it is.
class JsonText {
 public:
  explicit JsonText(std::size_t reserve) { out_.reserve(reserve); }

  JsonText& raw(std::string_view piece) {
    out_.append(piece);
    return *this;
  }

  JsonText& number(std::uint64_t n) {
    char digits[20];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
    return *this;
  }

  JsonText& string(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out_.push_back('"');
    std::size_t run = 0;  // the start of the bytes not yet appended
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out_.append(text.substr(run, i - run));
      run = i + 1;
      switch (c) {
        case '"': out_.append("\\\""); break;
        case '\\': out_.append("\\\\"); break;
        case '\b': out_.append("\\b"); break;
        case '\t': out_.append("\\t"); break;
        case '\n': out_.append("\\n"); break;
        case '\f': out_.append("\\f"); break;
        case '\r': out_.append("\\r"); break;
        default:
          out_.append("\\u00");
          out_.push_back(HEX[c >> 4]);
          out_.push_back(HEX[c & 15]);
      }
    }
    out_.append(text.substr(run));
    out_.push_back('"');
    return *this;
  }

  JsonText& position(const Position& at) {
    return raw(R"({"line":)").number(at.line).raw(R"(,"character":)").number(at.character).raw("}");
  }

  JsonText& range(const std::pair<Position, Position>& range) {
    raw(R"({"start":)").position(range.first);
    return raw(R"(,"end":)").position(range.second).raw("}");
  }

  [[nodiscard]] std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

json::object position_json(const Position& position) {
  return json::object{{"line", position.line}, {"character", position.character}};
}

json::object range_json(const convert::BytePositions& lines, ByteRange range) {
  return json::object{{"start", position_json(lines.position_of(range.begin))},
                      {"end", position_json(lines.position_of(range.end))}};
}

// The protocol's SymbolKind numbers.
constexpr int SYMBOL_MODULE = 2;
constexpr int SYMBOL_NAMESPACE = 3;

json::object symbol(std::string name, int kind, json::object range, json::object selection) {
  json::object symbol;
  symbol["name"] = std::move(name);
  symbol["kind"] = kind;
  symbol["range"] = std::move(range);
  symbol["selectionRange"] = std::move(selection);
  return symbol;
}

std::uint32_t token_type(chordpro::HighlightKind kind) {
  using K = chordpro::HighlightKind;
  switch (kind) {
    case K::DirectiveName: return 0;
    case K::DirectiveValue: return 1;
    case K::MetaKey: return 2;
    case K::Chord:
    case K::ChordDeclaration: return 3;
    case K::Comment: return 4;
    case K::SectionLabel: return 5;
    case K::MarkupTag: return 6;
  }
  return 1;
}

constexpr std::uint32_t DECLARATION = 1;  // bit 0: SEMANTIC_TOKEN_MODIFIERS[0]

// The lines of the first and last token encode_tokens emitted, if any.
struct TokenLines {
  bool any = false;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// Encodes tokens (in order, on one line each) that start at or after byte `from`, which lies at
// `at`, into the relative five-integer form: emit(delta line, delta start, length, type,
// modifiers) for each. Walks the text forward once.
template <typename Emit>
TokenLines encode_tokens(std::string_view text, const std::vector<chordpro::HighlightToken>& tokens,
                         std::size_t first, std::size_t last, std::size_t from, Position at,
                         bool utf16, Emit&& emit) {
  std::size_t byte = from;              // the cursor
  std::uint64_t line = at.line;         // its line
  std::uint64_t column = at.character;  // its offset in the line
  std::uint64_t previous_line = at.line;
  std::uint64_t previous_start = 0;
  std::size_t previous_end = 0;
  bool any = false;
  std::uint64_t first_line = 0;
  const char* chars = text.data();
  // The first line break and the first non-ASCII byte at or after the cursor: both only move
  // forward, so the text is searched once, sixteen bytes at a time, however many tokens it has.
  std::size_t next_break = chordpro::text::find_line_break(text, byte);
  std::size_t next_high = utf16 ? chordpro::utf8::ascii_end(text, byte) : text.size();
  for (std::size_t index = first; index < last; ++index) {
    const chordpro::HighlightToken& token = tokens[index];
    if (token.range.begin < std::max(byte, previous_end) || token.range.end <= token.range.begin ||
        token.range.end > text.size()) {
      continue;  // never out of order, overlapping or empty
    }
    // Walk to the token's start, line by line.
    std::size_t segment = byte;
    while (next_break < token.range.begin) {
      std::size_t i = next_break;
      if (chars[i] == '\r' && i + 1 < text.size() && chars[i + 1] == '\n') ++i;
      ++line;
      column = 0;
      segment = i + 1;
      next_break = chordpro::text::find_line_break(text, i + 1);
    }
    const std::size_t start = std::min(segment, token.range.begin);
    if (next_high < start) next_high = chordpro::utf8::ascii_end(text, start);
    std::uint32_t length;
    if (next_high >= token.range.end) {  // ASCII: a unit a byte
      column += token.range.begin - start;
      length = saturate(token.range.end - token.range.begin);
    } else {
      column += units(text, start, token.range.begin, utf16);
      length = units(text, token.range.begin, token.range.end, utf16);
    }
    const std::uint64_t delta_line = any ? line - previous_line : line;
    const std::uint64_t delta_start = delta_line == 0 && any ? column - previous_start : column;
    emit(saturate(delta_line), saturate(delta_start), length, token_type(token.kind),
         token.kind == chordpro::HighlightKind::ChordDeclaration ? DECLARATION : 0);
    if (!any) first_line = line;
    any = true;
    previous_line = line;
    previous_start = column;
    previous_end = token.range.end;
    // The cursor moves to the token's end, on the same line.
    column += length;
    byte = token.range.end;
    if (next_break < byte) next_break = chordpro::text::find_line_break(text, byte);
  }
  return TokenLines{any, first_line, previous_line};
}

json::value tokens_value(std::string_view text, const std::vector<chordpro::HighlightToken>& tokens,
                         std::size_t first, std::size_t last, std::size_t from, Position at,
                         bool utf16) {
  json::array data;
  data.reserve((last - first) * 5);
  encode_tokens(
      text, tokens, first, last, from, at, utf16,
      [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e) {
        for (const std::uint32_t n : {a, b, c, d, e}) data.emplace_back(n);
      });
  return json::object{{"data", std::move(data)}};
}

constexpr std::string_view TOKENS_OPEN = R"({"data":[)";
constexpr std::string_view TOKENS_CLOSE = "]}";
// From this size on, the full semantic tokens are read in two parts at once (see
// semantic_tokens_full_text); below it, a second thread costs more than it saves.
constexpr std::size_t TWO_PARTS_FROM_BYTES = 1 << 20;

// The numbers of some tokens, comma-separated, as encode_tokens gives them. They are written
// into a buffer left uninitialised (a string would zero it first: several times the answer, as
// most numbers are short).
struct TokenNumbers {
  std::unique_ptr<char[]> buffer;
  std::size_t size = 0;
  TokenLines lines;

  [[nodiscard]] std::string_view text() const { return {buffer.get(), size}; }
};

TokenNumbers token_numbers(std::string_view text,
                           const std::vector<chordpro::HighlightToken>& tokens, std::size_t first,
                           std::size_t last, std::size_t from, Position at, bool utf16) {
  constexpr std::size_t MAX_TOKEN_BYTES = 5 * 11;  // five numbers of ten digits and their commas
  TokenNumbers numbers;
  numbers.buffer.reset(new char[(last - first) * MAX_TOKEN_BYTES]);
  char* const begin = numbers.buffer.get();
  char* end = begin;
  numbers.lines = encode_tokens(
      text, tokens, first, last, from, at, utf16,
      [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e) {
        // Most of the numbers are single digits: a delta of lines, a type, modifiers.
        const auto put = [&end](std::uint32_t n) {
          if (n < 10) {
            *end++ = static_cast<char>('0' + n);
          } else {
            end = std::to_chars(end, end + 10, n).ptr;
          }
        };
        if (end != begin) *end++ = ',';
        put(a);
        *end++ = ',';
        put(b);
        *end++ = ',';
        put(c);
        *end++ = ',';
        put(d);
        *end++ = ',';
        put(e);
      });
  numbers.size = static_cast<std::size_t>(end - begin);
  return numbers;
}

std::string tokens_text(std::string_view text, const std::vector<chordpro::HighlightToken>& tokens,
                        std::size_t first, std::size_t last, std::size_t from, Position at,
                        bool utf16) {
  const TokenNumbers numbers = token_numbers(text, tokens, first, last, from, at, utf16);
  std::string out;
  out.reserve(TOKENS_OPEN.size() + numbers.size + TOKENS_CLOSE.size());
  out.append(TOKENS_OPEN).append(numbers.text()).append(TOKENS_CLOSE);
  return out;
}

// The tokens of [from, to), a part of `text` cut at line starts, read on their own (see
// chordpro::highlight_part), and their numbers.
struct PartNumbers {
  TokenNumbers numbers;
  bool open_at_end = false;
};

PartNumbers part_numbers(std::string_view text, std::size_t from, std::size_t to, bool utf16) {
  const chordpro::HighlightPart part = chordpro::highlight_part(text, from, to);
  const Position at{from == 0 ? 0 : convert::ForwardPositions(text, utf16).position_of(from).line,
                    0};
  return PartNumbers{token_numbers(text, part.tokens, 0, part.tokens.size(), from, at, utf16),
                     part.open_at_end};
}

// The full answer from the two parts of `text` on each side of `cut`, a line start, the second
// read on a thread of its own; nothing when the first part ends inside a verbatim environment
// or a directive, where the second cannot be read on its own.
std::optional<std::string> tokens_text_in_two_parts(std::string_view text, std::size_t cut,
                                                    bool utf16) {
  std::future<PartNumbers> second_part =
      std::async(std::launch::async, [&] { return part_numbers(text, cut, text.size(), utf16); });
  const PartNumbers first_part = part_numbers(text, 0, cut, utf16);
  const PartNumbers second_part_read = second_part.get();
  if (first_part.open_at_end) return std::nullopt;
  const TokenNumbers& first = first_part.numbers;
  const TokenNumbers& second = second_part_read.numbers;
  std::string out;
  out.reserve(TOKENS_OPEN.size() + first.size + 1 + second.size + TOKENS_CLOSE.size());
  out.append(TOKENS_OPEN).append(first.text());
  std::string_view rest = second.text();
  if (first.lines.any && second.lines.any) {
    // The second part's first token moves down from the first part's last one, not from the
    // start of the text: its first number is written again.
    rest.remove_prefix(rest.find(','));
    char digits[20];
    out.push_back(',');
    out.append(digits, std::to_chars(digits, digits + sizeof digits,
                                     saturate(second.lines.first - first.lines.last))
                           .ptr);
  }
  out.append(rest).append(TOKENS_CLOSE);
  return out;
}

// The tokens of `range`: the indices [first, last) of those that overlap it, and the line the
// first one starts on with that line's first byte; nothing when none does.
struct TokenSpan {
  std::size_t first;
  std::size_t last;
  std::size_t from;
  std::uint32_t line;
};

std::optional<TokenSpan> tokens_in(const convert::BytePositions& lines,
                                   const std::vector<chordpro::HighlightToken>& tokens,
                                   const Range& range) {
  const std::size_t begin = lines.byte_of(range.start);
  const std::size_t end = std::max(begin, lines.byte_of(range.end));
  // The tokens that overlap [begin, end); an empty range takes the tokens around its place.
  const auto first =
      std::partition_point(tokens.begin(), tokens.end(),
                           [&](const chordpro::HighlightToken& t) { return t.range.end <= begin; });
  auto last = first;
  while (last != tokens.end() &&
         (last->range.begin < end || (begin == end && last->range.begin <= begin)))
    ++last;
  if (first == last) return std::nullopt;
  const std::size_t line = lines.line_of(first->range.begin);
  return TokenSpan{static_cast<std::size_t>(first - tokens.begin()),
                   static_cast<std::size_t>(last - tokens.begin()), lines.start_of(line),
                   saturate(line)};
}

struct Fold {
  std::uint64_t start;
  std::uint64_t end;
  bool comment;
};

// Every fold, ordered by start line: see folding_ranges.
std::vector<Fold> folds_of(std::string_view text) {
  const chordpro::Outline outline = chordpro::outline_of(text);
  std::vector<Fold> folds;
  const auto add = [&](std::uint64_t first_line, std::uint64_t last_line, bool comment) {
    if (last_line > first_line) folds.push_back(Fold{first_line - 1, last_line - 1, comment});
  };
  const bool several = outline.songs.size() > 1;
  for (const chordpro::OutlineSong& song : outline.songs) {
    if (several) add(song.first_line, song.last_line, false);
    for (const chordpro::OutlineSection& section : song.sections)
      add(section.first_line, section.last_line, false);
  }
  for (const chordpro::CommentRun& run : outline.comment_runs)
    add(run.first_line, run.last_line, true);
  std::stable_sort(folds.begin(), folds.end(),
                   [](const Fold& a, const Fold& b) { return a.start < b.start; });
  return folds;
}

// The textDocument member alone, read as every other request reads it.
bool read_document(const json::value& json, TextDocumentIdentifier& out, std::string& error) {
  DocumentFormattingParams read;
  const json::object* params = json.if_object();
  if (params == nullptr) return from_json(json, read, error);  // refused, with the usual message
  json::object only;
  if (const json::value* document = params->if_contains("textDocument"))
    only["textDocument"] = *document;
  if (!from_json(only, read, error)) return false;
  out = std::move(read.text_document);
  return true;
}

bool read_u32(const json::object& object, std::string_view key, const std::string& path,
              std::uint32_t& out, std::string& error) {
  const json::value* member = object.if_contains(key);
  const std::string where = path + "." + std::string(key);
  if (member == nullptr) {
    error = "missing field `" + std::string(key) + "` at `" + path + "`";
    return false;
  }
  if (const std::int64_t* number = member->if_int64();
      number != nullptr && *number >= 0 && *number <= std::numeric_limits<std::uint32_t>::max()) {
    out = static_cast<std::uint32_t>(*number);
    return true;
  }
  if (member->is_int64() || member->is_uint64()) {
    error = "invalid value: integer `" + json::serialize(*member) +
            "`, expected an unsigned 32-bit integer at `" + where + "`";
  } else {
    error = "invalid type: " + std::string(member->is_string() ? "a string" : "a non-integer") +
            ", expected an unsigned 32-bit integer at `" + where + "`";
  }
  return false;
}

bool read_position(const json::object& object, std::string_view key, const std::string& path,
                   Position& out, std::string& error) {
  const std::string where = path + "." + std::string(key);
  const json::value* member = object.if_contains(key);
  if (member == nullptr) {
    error = "missing field `" + std::string(key) + "` at `" + path + "`";
    return false;
  }
  const json::object* position = member->if_object();
  if (position == nullptr) {
    error = "invalid type, expected an object at `" + where + "`";
    return false;
  }
  return read_u32(*position, "line", where, out.line, error) &&
         read_u32(*position, "character", where, out.character, error);
}

}  // namespace

bool from_json(const json::value& json, DocumentSymbolParams& out, std::string& error) {
  return read_document(json, out.text_document, error);
}
bool from_json(const json::value& json, FoldingRangeParams& out, std::string& error) {
  return read_document(json, out.text_document, error);
}
bool from_json(const json::value& json, SemanticTokensParams& out, std::string& error) {
  return read_document(json, out.text_document, error);
}

bool from_json(const json::value& json, SemanticTokensRangeParams& out, std::string& error) {
  if (!read_document(json, out.text_document, error)) return false;
  const json::object& params = json.as_object();  // read_document refused anything else
  const json::value* range_value = params.if_contains("range");
  if (range_value == nullptr) {
    error = "missing field `range`";
    return false;
  }
  const json::object* range = range_value->if_object();
  if (range == nullptr) {
    error = "invalid type, expected an object at `range`";
    return false;
  }
  if (!read_position(*range, "start", "range", out.range.start, error) ||
      !read_position(*range, "end", "range", out.range.end, error)) {
    return false;
  }
  const Position& start = out.range.start;
  const Position& end = out.range.end;
  if (start.line > end.line || (start.line == end.line && start.character > end.character)) {
    error = "invalid value: `range.start` is after `range.end`";
    return false;
  }
  return true;
}

json::object semantic_tokens_legend() {
  json::array types;
  for (const std::string_view type : SEMANTIC_TOKEN_TYPES) types.emplace_back(type);
  json::array modifiers;
  for (const std::string_view modifier : SEMANTIC_TOKEN_MODIFIERS) modifiers.emplace_back(modifier);
  return json::object{{"tokenTypes", std::move(types)}, {"tokenModifiers", std::move(modifiers)}};
}

void add_symbol_capabilities(json::object& capabilities) {
  capabilities["documentSymbolProvider"] = true;
  capabilities["foldingRangeProvider"] = true;
  capabilities["semanticTokensProvider"] =
      json::object{{"legend", semantic_tokens_legend()}, {"range", true}, {"full", true}};
}

json::value document_symbols(std::string_view text, bool utf16) {
  const chordpro::Outline outline = chordpro::outline_of(text);
  json::array symbols;
  if (outline.songs.empty()) return symbols;
  const convert::BytePositions lines(text, utf16);
  for (const chordpro::OutlineSong& song : outline.songs) {
    json::object range = range_json(lines, song.range);
    json::object selection = song.title
                                 ? range_json(lines, *song.title)
                                 : range_json(lines, ByteRange{song.range.begin, song.range.begin});
    json::object entry = symbol(song.name, SYMBOL_MODULE, std::move(range), std::move(selection));
    json::array children;
    for (const chordpro::OutlineSection& section : song.sections) {
      children.push_back(symbol(section.name, SYMBOL_NAMESPACE, range_json(lines, section.range),
                                range_json(lines, section.opening)));
    }
    entry["children"] = std::move(children);
    symbols.push_back(std::move(entry));
  }
  return symbols;
}

json::value folding_ranges(std::string_view text) {
  const std::vector<Fold> folds = folds_of(text);
  json::array answer;
  answer.reserve(folds.size());
  for (const Fold& fold : folds) {
    json::object range{{"startLine", saturate(fold.start)}, {"endLine", saturate(fold.end)}};
    if (fold.comment) range["kind"] = "comment";
    answer.push_back(std::move(range));
  }
  return answer;
}

json::value semantic_tokens_full(std::string_view text, bool utf16) {
  const std::vector<chordpro::HighlightToken> tokens = chordpro::highlight_tokens(text);
  return tokens_value(text, tokens, 0, tokens.size(), 0, Position{0, 0}, utf16);
}

json::value semantic_tokens_range(std::string_view text, const Range& range, bool utf16) {
  const std::vector<chordpro::HighlightToken> tokens = chordpro::highlight_tokens(text);
  const std::optional<TokenSpan> span =
      tokens_in(convert::BytePositions(text, utf16), tokens, range);
  if (!span) return json::object{{"data", json::array{}}};
  return tokens_value(text, tokens, span->first, span->last, span->from, Position{span->line, 0},
                      utf16);
}

// The positions of one song's symbols. They are converted in the order of their bytes, which
// is not the order the answer lists them in (a song's end comes before its title), so that one
// forward walk over the text serves the whole outline.
class SongPositions {
 public:
  void find(convert::ForwardPositions& lines, const chordpro::OutlineSong& song) {
    bytes_.clear();
    const ByteRange selection =
        song.title ? *song.title : ByteRange{song.range.begin, song.range.begin};
    add(song.range);
    add(selection);
    for (const chordpro::OutlineSection& section : song.sections) {
      add(section.range);
      add(section.opening);
    }
    positions_ = lines.positions_of(bytes_);
  }

  [[nodiscard]] std::pair<Position, Position> song_range() const { return pair(0); }
  [[nodiscard]] std::pair<Position, Position> song_selection() const { return pair(2); }
  [[nodiscard]] std::pair<Position, Position> section_range(std::size_t i) const {
    return pair(4 + 4 * i);
  }
  [[nodiscard]] std::pair<Position, Position> section_selection(std::size_t i) const {
    return pair(6 + 4 * i);
  }

 private:
  void add(ByteRange range) {
    bytes_.push_back(range.begin);
    bytes_.push_back(range.end);
  }
  [[nodiscard]] std::pair<Position, Position> pair(std::size_t first) const {
    return {positions_[first], positions_[first + 1]};
  }

  std::vector<std::size_t> bytes_;
  std::vector<Position> positions_;
};

std::string document_symbols_text(std::string_view text, bool utf16) {
  const chordpro::Outline outline = chordpro::outline_of(text);
  // Room for the whole answer up front: growing a large answer copies it, and a page is only
  // mapped once written to, so room to spare costs nothing.
  std::size_t room = 2;
  for (const chordpro::OutlineSong& song : outline.songs) {
    room += 256 + song.name.size() * 6;
    for (const chordpro::OutlineSection& section : song.sections)
      room += 256 + section.name.size() * 6;
  }
  JsonText out(room);
  out.raw("[");
  convert::ForwardPositions lines(text, utf16);
  SongPositions at;
  const char* song_separator = "";
  for (const chordpro::OutlineSong& song : outline.songs) {
    at.find(lines, song);
    out.raw(song_separator)
        .raw(R"({"name":)")
        .string(song.name)
        .raw(R"(,"kind":)")
        .number(SYMBOL_MODULE);
    out.raw(R"(,"range":)").range(at.song_range());
    out.raw(R"(,"selectionRange":)").range(at.song_selection());
    out.raw(R"(,"children":[)");
    const char* section_separator = "";
    for (std::size_t i = 0; i < song.sections.size(); ++i) {
      const chordpro::OutlineSection& section = song.sections[i];
      out.raw(section_separator)
          .raw(R"({"name":)")
          .string(section.name)
          .raw(R"(,"kind":)")
          .number(SYMBOL_NAMESPACE);
      out.raw(R"(,"range":)").range(at.section_range(i));
      out.raw(R"(,"selectionRange":)").range(at.section_selection(i)).raw("}");
      section_separator = ",";
    }
    out.raw("]}");
    song_separator = ",";
  }
  out.raw("]");
  return out.take();
}

std::string folding_ranges_text(std::string_view text) {
  const std::vector<Fold> folds = folds_of(text);
  JsonText out(2 + folds.size() * 64);
  out.raw("[");
  const char* separator = "";
  for (const Fold& fold : folds) {
    out.raw(separator).raw(R"({"startLine":)").number(saturate(fold.start));
    out.raw(R"(,"endLine":)").number(saturate(fold.end));
    out.raw(fold.comment ? R"(,"kind":"comment"})" : "}");
    separator = ",";
  }
  out.raw("]");
  return out.take();
}

std::string semantic_tokens_full_text(std::string_view text, bool utf16) {
  // A large document is read in two parts at once, cut at the first line start after its middle.
  if (text.size() >= TWO_PARTS_FROM_BYTES && std::thread::hardware_concurrency() > 1) {
    const std::size_t line_feed = text.find('\n', text.size() / 2);
    if (line_feed + 1 < text.size()) {
      try {
        if (std::optional<std::string> answer =
                tokens_text_in_two_parts(text, line_feed + 1, utf16))
          return std::move(*answer);
      } catch (const std::system_error&) {
        // No second thread to be had: one part, below.
      }
    }
  }
  const std::vector<chordpro::HighlightToken> tokens = chordpro::highlight_tokens(text);
  return tokens_text(text, tokens, 0, tokens.size(), 0, Position{0, 0}, utf16);
}

std::string semantic_tokens_range_text(std::string_view text, const Range& range, bool utf16) {
  // The text is read up to the end of the range's last line only: what follows cannot change
  // the tokens before it, and a range near the top of a large document costs next to nothing.
  const std::uint64_t last_line = std::max(range.start.line, range.end.line);
  const convert::BytePositions lines(
      text.substr(0, convert::protocol_line_start(text, last_line + 1)), utf16);
  const std::size_t end = std::max(lines.byte_of(range.start), lines.byte_of(range.end));
  const std::size_t line_feed = text.find('\n', end);
  const std::size_t read_to = line_feed == std::string_view::npos ? text.size() : line_feed + 1;
  const std::vector<chordpro::HighlightToken> tokens =
      chordpro::highlight_part(text, 0, read_to).tokens;
  const std::optional<TokenSpan> span = tokens_in(lines, tokens, range);
  if (!span) return R"({"data":[]})";
  return tokens_text(text, tokens, span->first, span->last, span->from, Position{span->line, 0},
                     utf16);
}

std::optional<RawResult> answer_document_symbol(const std::string* text, bool utf16) {
  if (text == nullptr) return std::nullopt;
  return RawResult{document_symbols_text(*text, utf16)};
}

std::optional<RawResult> answer_folding_range(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  return RawResult{folding_ranges_text(*text)};
}

std::optional<RawResult> answer_semantic_tokens_full(const std::string* text, bool utf16) {
  if (text == nullptr) return std::nullopt;
  return RawResult{semantic_tokens_full_text(*text, utf16)};
}

std::optional<RawResult> answer_semantic_tokens_range(const std::string* text, const Range& range,
                                                      bool utf16) {
  if (text == nullptr) return std::nullopt;
  return RawResult{semantic_tokens_range_text(*text, range, utf16)};
}

}  // namespace lsp
