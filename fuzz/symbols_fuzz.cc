// Outline, folding and semantic tokens on random documents, in both encodings: no crash, every
// position within the document (its line count, and the offset of that line's end), symbols'
// selection ranges inside their ranges and children inside their song, folds ordered and
// within the document, semantic tokens in order, non-overlapping and on one line each, and the
// tokens of a range a part of the full answer; the answers written as text are the serialised
// values byte for byte; a document cut at a line start gives the same tokens in two parts as
// whole, unless the first part ends inside a verbatim environment. The first byte chooses the
// encoding, a range and the cut.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "chordpro/src/highlight_tokens.h"
#include "fuzz/check.h"
#include "lsp/src/encoding.h"
#include "lsp/src/symbols.h"
#include "lsp/tests/protocol_lines.h"

namespace {

namespace json = boost::json;

using fuzz::check;

using Pos = std::tuple<std::uint64_t, std::uint64_t>;

Pos position(const json::value& at, const std::vector<std::string_view>& lines, bool utf16) {
  const std::uint64_t line = at.at("line").to_number<std::uint64_t>();
  const std::uint64_t character = at.at("character").to_number<std::uint64_t>();
  check(line < lines.size());
  check(character <= lsp::encoding::byte_to_lsp_char(lines[line], lines[line].size(), utf16));
  return {line, character};
}

std::pair<Pos, Pos> range(const json::value& at, const std::vector<std::string_view>& lines,
                          bool utf16) {
  const Pos start = position(at.at("start"), lines, utf16);
  const Pos end = position(at.at("end"), lines, utf16);
  check(start <= end);
  return {start, end};
}

void check_symbols(const json::value& symbols, const std::vector<std::string_view>& lines,
                   bool utf16) {
  Pos previous_end{0, 0};
  for (const json::value& song : symbols.as_array()) {
    check(!song.at("name").as_string().empty());
    const auto [start, end] = range(song.at("range"), lines, utf16);
    const auto [select_start, select_end] = range(song.at("selectionRange"), lines, utf16);
    check(start <= select_start && select_end <= end);
    check(previous_end <= start);
    previous_end = end;
    for (const json::value& section : song.at("children").as_array()) {
      check(!section.at("name").as_string().empty());
      const auto [section_start, section_end] = range(section.at("range"), lines, utf16);
      const auto [selection_start, selection_end] =
          range(section.at("selectionRange"), lines, utf16);
      check(start <= section_start && section_end <= end);
      check(section_start <= selection_start && selection_end <= section_end);
    }
  }
}

// Absolute (line, start, length, type, modifiers) of each token, checked on the way.
std::vector<std::array<std::uint64_t, 5>> decode(const json::value& answer,
                                                 const std::vector<std::string_view>& lines,
                                                 bool utf16) {
  const json::array& data = answer.at("data").as_array();
  check(data.size() % 5 == 0);
  std::vector<std::array<std::uint64_t, 5>> tokens;
  std::uint64_t line = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < data.size(); i += 5) {
    const std::uint64_t delta_line = data[i].to_number<std::uint64_t>();
    const std::uint64_t delta_start = data[i + 1].to_number<std::uint64_t>();
    const std::uint64_t length = data[i + 2].to_number<std::uint64_t>();
    if (i > 0 && delta_line == 0) {
      start += delta_start;
      check(start >= end);
    } else {
      line += delta_line;
      start = delta_start;
    }
    check(length > 0);
    end = start + length;
    check(line < lines.size());
    check(end <= lsp::encoding::byte_to_lsp_char(lines[line], lines[line].size(), utf16));
    check(data[i + 3].to_number<std::uint64_t>() < lsp::SEMANTIC_TOKEN_TYPES.size());
    check(data[i + 4].to_number<std::uint64_t>() <= 1);
    tokens.push_back({line, start, length, data[i + 3].to_number<std::uint64_t>(),
                      data[i + 4].to_number<std::uint64_t>()});
  }
  return tokens;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool utf16 = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<std::string_view> lines = lsp::testing::split_protocol_lines(text);

  const json::value symbols = lsp::document_symbols(text, utf16);
  check_symbols(symbols, lines, utf16);
  check(lsp::document_symbols_text(text, utf16) == json::serialize(symbols));

  std::uint64_t previous = 0;
  const json::value folds = lsp::folding_ranges(text);
  check(lsp::folding_ranges_text(text) == json::serialize(folds));
  for (const json::value& fold : folds.as_array()) {
    const std::uint64_t start = fold.at("startLine").to_number<std::uint64_t>();
    const std::uint64_t end = fold.at("endLine").to_number<std::uint64_t>();
    check(start < end && end < lines.size() && previous <= start);
    previous = start;
  }

  const json::value full_answer = lsp::semantic_tokens_full(text, utf16);
  check(lsp::semantic_tokens_full_text(text, utf16) == json::serialize(full_answer));
  const auto full = decode(full_answer, lines, utf16);
  const std::uint32_t first = static_cast<std::uint32_t>(data[0] >> 1) % (lines.size() + 1);
  const lsp::Range part{{first, static_cast<std::uint32_t>(data[0] & 6)}, {first + 2, 0}};
  const json::value ranged_answer = lsp::semantic_tokens_range(text, part, utf16);
  check(lsp::semantic_tokens_range_text(text, part, utf16) == json::serialize(ranged_answer));
  const auto ranged = decode(ranged_answer, lines, utf16);
  // The tokens of a range are a run of the full answer.
  std::size_t at = 0;
  while (at < full.size() && !ranged.empty() && full[at] != ranged[0]) ++at;
  check(ranged.empty() || at + ranged.size() <= full.size());
  for (std::size_t i = 0; i < ranged.size(); ++i) check(full[at + i] == ranged[i]);

  const std::size_t feed = text.find('\n', text.size() * (data[0] >> 1) / 128);
  if (feed != std::string_view::npos) {
    const chordpro::HighlightPart before = chordpro::highlight_part(text, 0, feed + 1);
    if (!before.open_at_end) {
      std::vector<chordpro::HighlightToken> both = before.tokens;
      const chordpro::HighlightPart after = chordpro::highlight_part(text, feed + 1, text.size());
      both.insert(both.end(), after.tokens.begin(), after.tokens.end());
      check(both == chordpro::highlight_tokens(text));
    }
  }
  return 0;
}
