// Definition, references and document highlights of the chord at a position, through the server's
// handlers, on random documents and positions in both encodings: no crash, every range within
// the document, every highlight on the same name as written and one of them under the position,
// references with the declaration the very highlights, references without it those less the
// definitions' names, and a definition exactly when the song defines the chord, holding one of
// those names.
//
// Positions follow the protocol's line rule. Documents are valid UTF-8, as the connection refuses
// any other message.
//
// Layout: a byte of line, two bytes of character (little-endian), a byte whose low bit picks
// UTF-16, then the document.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <spdlog/sinks/null_sink.h>

#include "chordpro/src/text.h"
#include "fuzz/check.h"
#include "lsp/src/connection.h"
#include "lsp/src/encoding.h"
#include "lsp/src/log.h"
#include "lsp/src/server.h"
#include "lsp/src/uri.h"

namespace {

using fuzz::check;

// Lines as the editor counts them: a line feed, a carriage return with a line feed, or a lone
// carriage return ends one. Each is kept with the byte it starts at.
struct Line {
  std::size_t start = 0;
  std::string_view text;
};

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back({start, text.substr(start, i - start)});
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back({start, text.substr(start)});
  return lines;
}

// The byte at a position, checked to lie within the document.
std::size_t byte_at(const lsp::Position& at, const std::vector<Line>& lines, bool utf16) {
  check(at.line < lines.size());
  const std::string_view line = lines[at.line].text;
  check(at.character <= lsp::encoding::byte_to_lsp_char(line, line.size(), utf16));
  return lines[at.line].start + lsp::encoding::lsp_char_to_byte(line, at.character, utf16);
}

// The text a range covers; a chord's range may hold the spaces around its name inside the
// brackets, which are left out here. A name may hold a lone carriage return, and its range then
// runs over two lines.
std::string_view covered(const lsp::Range& range, std::string_view text,
                         const std::vector<Line>& lines, bool utf16) {
  const std::size_t from = byte_at(range.start, lines, utf16);
  const std::size_t to = byte_at(range.end, lines, utf16);
  check(from <= to);
  return chordpro::text::trim(text.substr(from, to - from));
}

bool before(const lsp::Position& a, const lsp::Position& b) {
  return std::tie(a.line, a.character) < std::tie(b.line, b.character);
}
bool inside(const lsp::Range& inner, const lsp::Range& outer) {
  return !before(inner.start, outer.start) && !before(outer.end, inner.end);
}
bool same(const lsp::Range& a, const lsp::Range& b) {
  return std::tie(a.start.line, a.start.character, a.end.line, a.end.character) ==
         std::tie(b.start.line, b.start.character, b.end.line, b.end.character);
}

struct Server {
  std::istringstream in;
  std::ostringstream out;
  lsp::Connection connection{in, out};
  lsp::Backend backend{connection.client()};
  lsp::Uri uri = std::get<lsp::Uri>(lsp::Uri::parse("file:///fuzz/song.cho"));
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)lsp::log::install_with_sink(std::make_shared<spdlog::sinks::null_sink_mt>(),
                                    spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static Server server;
  const bool utf16 = (data[3] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
  if (lsp::check_utf8(text)) return 0;  // the connection lets no other text in
  const std::vector<Line> lines = split_lines(text);
  const lsp::Position position{static_cast<std::uint32_t>(data[0] % (lines.size() + 1)),
                               static_cast<std::uint32_t>(data[1] | (data[2] << 8))};
  server.backend.utf8_positions.store(!utf16);
  server.backend.store_document(server.uri, std::string(text));
  const lsp::TextDocumentPositionParams at{{server.uri}, position};
  // A character past the end of its line stands for the line's end.
  lsp::Position clamped = position;
  if (position.line < lines.size()) {
    const std::string_view line = lines[position.line].text;
    clamped.character =
        std::min(position.character, lsp::encoding::byte_to_lsp_char(line, line.size(), utf16));
  }

  const std::optional<lsp::DocumentHighlights> highlights = server.backend.document_highlight(at);
  const std::optional<lsp::Locations> with =
      server.backend.references({{server.uri}, position, true});
  const std::optional<lsp::Locations> without =
      server.backend.references({{server.uri}, position, false});
  const std::optional<lsp::Location> definition = server.backend.definition(at);
  check(highlights.has_value() == with.has_value() && with.has_value() == without.has_value());
  if (!highlights) {
    check(!definition);
    return 0;
  }
  check(position.line < lines.size());  // a line past the last one names no chord

  // Every highlight names the same chord as written, and one is under the position (from its
  // first character to just after its last).
  check(!highlights->ranges.empty());
  const std::string_view name = covered(highlights->ranges.front(), text, lines, utf16);
  check(!name.empty() && name.find('\n') == std::string_view::npos);
  bool under = false;
  for (std::size_t i = 0; i < highlights->ranges.size(); ++i) {
    const lsp::Range& range = highlights->ranges[i];
    check(covered(range, text, lines, utf16) == name);
    if (i > 0) check(!before(range.start, highlights->ranges[i - 1].end));
    under = under || (!before(clamped, range.start) && !before(range.end, clamped));
  }
  check(under);

  // References with the declaration are the highlights; without it, a subsequence of them that
  // leaves out exactly the names inside definitions.
  check(with->locations.size() == highlights->ranges.size());
  for (std::size_t i = 0; i < with->locations.size(); ++i) {
    check(with->locations[i].uri == "file:///fuzz/song.cho");
    check(same(with->locations[i].range, highlights->ranges[i]));
  }
  std::size_t next = 0;
  std::size_t left_out = 0;
  for (const lsp::Location& location : without->locations) {
    while (next < highlights->ranges.size() && !same(highlights->ranges[next], location.range)) {
      ++left_out;
      check(definition.has_value());
      ++next;
    }
    check(next < highlights->ranges.size());
    ++next;
  }
  left_out += highlights->ranges.size() - next;
  check(definition.has_value() == (left_out > 0));

  if (definition) {
    check(definition->uri == "file:///fuzz/song.cho");
    check(before(definition->range.start, definition->range.end));
    check(byte_at(definition->range.start, lines, utf16) <
          byte_at(definition->range.end, lines, utf16));
    // The definition holds one of the names left out above.
    bool holds = false;
    for (const lsp::Range& range : highlights->ranges)
      holds = holds || inside(range, definition->range);
    check(holds);
  }
  return 0;
}
