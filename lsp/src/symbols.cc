#include "lsp/src/symbols.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>

#include "chordpro/src/highlight_tokens.h"
#include "chordpro/src/outline.h"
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

// Where every line starts. Lines end at a line feed, a carriage return with a line feed, or a
// lone carriage return, as the core counts them.
class LineTable {
 public:
  LineTable(std::string_view text, bool utf16) : text_(text), utf16_(utf16) {
    starts_.push_back(0);
    const char* data = text.data();
    for (std::size_t i = 0, n = text.size(); i < n; ++i) {
      const char c = data[i];
      if (c == '\n') {
        starts_.push_back(i + 1);
      } else if (c == '\r') {
        if (i + 1 < n && data[i + 1] == '\n') ++i;
        starts_.push_back(i + 1);
      }
    }
  }

  [[nodiscard]] Position at(std::size_t byte) const {
    byte = std::min(byte, text_.size());
    const std::size_t line =
        static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), byte) - starts_.begin()) - 1;
    return Position{saturate(line), units(text_, starts_[line], byte, utf16_)};
  }

  [[nodiscard]] std::size_t byte_of(const Position& position) const {
    if (position.line >= starts_.size()) return text_.size();
    const std::size_t start = starts_[position.line];
    std::size_t end = position.line + 1 < starts_.size() ? starts_[position.line + 1] : text_.size();
    while (end > start && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) --end;
    return start + encoding::lsp_char_to_byte(text_.substr(start, end - start), position.character, utf16_);
  }

  [[nodiscard]] std::size_t line_of(std::size_t byte) const {
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), byte) - starts_.begin()) - 1;
  }
  [[nodiscard]] std::size_t start_of(std::size_t line) const { return starts_[line]; }

 private:
  std::string_view text_;
  bool utf16_;
  std::vector<std::size_t> starts_;
};

json::object position_json(const Position& position) {
  return json::object{{"line", position.line}, {"character", position.character}};
}

json::object range_json(const LineTable& lines, ByteRange range) {
  return json::object{{"start", position_json(lines.at(range.begin))}, {"end", position_json(lines.at(range.end))}};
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

// Encodes tokens (in order, on one line each) that start at or after byte `from`, which lies at
// `at`, into the relative five-integer form. Walks the text forward once.
json::value encode_tokens(std::string_view text, const std::vector<chordpro::HighlightToken>& tokens,
                          std::size_t first, std::size_t last, std::size_t from, Position at, bool utf16) {
  json::array data;
  data.reserve((last - first) * 5);
  std::size_t byte = from;         // the cursor
  std::uint64_t line = at.line;    // its line
  std::uint64_t column = at.character;  // its offset in the line
  std::uint64_t previous_line = at.line;
  std::uint64_t previous_start = 0;
  std::size_t previous_end = 0;
  bool any = false;
  const char* chars = text.data();
  for (std::size_t index = first; index < last; ++index) {
    const chordpro::HighlightToken& token = tokens[index];
    if (token.range.begin < std::max(byte, previous_end) || token.range.end <= token.range.begin ||
        token.range.end > text.size()) {
      continue;  // never out of order, overlapping or empty
    }
    // Walk to the token's start, line by line.
    std::size_t segment = byte;
    for (std::size_t i = byte; i < token.range.begin; ++i) {
      const char c = chars[i];
      if (c == '\n' || c == '\r') {
        if (c == '\r' && i + 1 < text.size() && chars[i + 1] == '\n') ++i;
        ++line;
        column = 0;
        segment = i + 1;
      }
    }
    column += units(text, std::min(segment, token.range.begin), token.range.begin, utf16);
    const std::uint32_t length = units(text, token.range.begin, token.range.end, utf16);
    const std::uint64_t delta_line = any ? line - previous_line : line;
    const std::uint64_t delta_start = delta_line == 0 && any ? column - previous_start : column;
    data.emplace_back(saturate(delta_line));
    data.emplace_back(saturate(delta_start));
    data.emplace_back(length);
    data.emplace_back(token_type(token.kind));
    data.emplace_back(token.kind == chordpro::HighlightKind::ChordDeclaration ? DECLARATION : 0);
    any = true;
    previous_line = line;
    previous_start = column;
    previous_end = token.range.end;
    // The cursor moves to the token's end, on the same line.
    column += length;
    byte = token.range.end;
  }
  return json::object{{"data", std::move(data)}};
}

// The textDocument member alone, read as every other request reads it.
bool read_document(const json::value& json, TextDocumentIdentifier& out, std::string& error) {
  DocumentFormattingParams read;
  const json::object* params = json.if_object();
  if (params == nullptr) return from_json(json, read, error);  // refused, with the usual message
  json::object only;
  if (const json::value* document = params->if_contains("textDocument")) only["textDocument"] = *document;
  if (!from_json(only, read, error)) return false;
  out = std::move(read.text_document);
  return true;
}

bool read_u32(const json::object& object, std::string_view key, const std::string& path, std::uint32_t& out,
              std::string& error) {
  const json::value* member = object.if_contains(key);
  const std::string where = path + "." + std::string(key);
  if (member == nullptr) {
    error = "missing field `" + std::string(key) + "` at `" + path + "`";
    return false;
  }
  if (const std::int64_t* number = member->if_int64(); number != nullptr && *number >= 0 &&
                                                       *number <= std::numeric_limits<std::uint32_t>::max()) {
    out = static_cast<std::uint32_t>(*number);
    return true;
  }
  if (member->is_int64() || member->is_uint64()) {
    error = "invalid value: integer `" + json::serialize(*member) + "`, expected an unsigned 32-bit integer at `" +
            where + "`";
  } else {
    error = "invalid type: " + std::string(member->is_string() ? "a string" : "a non-integer") +
            ", expected an unsigned 32-bit integer at `" + where + "`";
  }
  return false;
}

bool read_position(const json::object& object, std::string_view key, const std::string& path, Position& out,
                   std::string& error) {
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
  const LineTable lines(text, utf16);
  for (const chordpro::OutlineSong& song : outline.songs) {
    json::object range = range_json(lines, song.range);
    json::object selection = song.title ? range_json(lines, *song.title)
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
  const chordpro::Outline outline = chordpro::outline_of(text);
  struct Fold {
    std::uint64_t start;
    std::uint64_t end;
    bool comment;
  };
  std::vector<Fold> folds;
  const auto add = [&](std::uint64_t first_line, std::uint64_t last_line, bool comment) {
    if (last_line > first_line) folds.push_back(Fold{first_line - 1, last_line - 1, comment});
  };
  const bool several = outline.songs.size() > 1;
  for (const chordpro::OutlineSong& song : outline.songs) {
    if (several) add(song.first_line, song.last_line, false);
    for (const chordpro::OutlineSection& section : song.sections) add(section.first_line, section.last_line, false);
  }
  for (const chordpro::CommentRun& run : outline.comment_runs) add(run.first_line, run.last_line, true);
  std::stable_sort(folds.begin(), folds.end(), [](const Fold& a, const Fold& b) { return a.start < b.start; });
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
  return encode_tokens(text, tokens, 0, tokens.size(), 0, Position{0, 0}, utf16);
}

json::value semantic_tokens_range(std::string_view text, const Range& range, bool utf16) {
  const std::vector<chordpro::HighlightToken> tokens = chordpro::highlight_tokens(text);
  const LineTable lines(text, utf16);
  const std::size_t begin = lines.byte_of(range.start);
  const std::size_t end = std::max(begin, lines.byte_of(range.end));
  // The tokens that overlap [begin, end); an empty range takes the tokens around its place.
  const auto first = std::partition_point(tokens.begin(), tokens.end(),
                                          [&](const chordpro::HighlightToken& t) { return t.range.end <= begin; });
  auto last = first;
  while (last != tokens.end() && (last->range.begin < end || (begin == end && last->range.begin <= begin))) ++last;
  if (first == last) return json::object{{"data", json::array{}}};
  const std::size_t line = lines.line_of(first->range.begin);
  const std::size_t from = lines.start_of(line);
  return encode_tokens(text, tokens, static_cast<std::size_t>(first - tokens.begin()),
                       static_cast<std::size_t>(last - tokens.begin()), from, Position{saturate(line), 0}, utf16);
}

std::optional<json::value> answer_document_symbol(const std::string* text, bool utf16) {
  if (text == nullptr) return std::nullopt;
  return document_symbols(*text, utf16);
}

std::optional<json::value> answer_folding_range(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  return folding_ranges(*text);
}

std::optional<json::value> answer_semantic_tokens_full(const std::string* text, bool utf16) {
  if (text == nullptr) return std::nullopt;
  return semantic_tokens_full(*text, utf16);
}

std::optional<json::value> answer_semantic_tokens_range(const std::string* text, const Range& range, bool utf16) {
  if (text == nullptr) return std::nullopt;
  return semantic_tokens_range(*text, range, utf16);
}

}  // namespace lsp
