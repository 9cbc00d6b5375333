#include "lsp/src/hover.h"

#include <algorithm>
#include <cstddef>

#include "chordpro/src/chord_diagram.h"
#include "chordpro/src/text.h"
#include "lsp/src/completion.h"
#include "lsp/src/encoding.h"

namespace lsp {

namespace {

constexpr std::size_t NONE = std::string_view::npos;

// Byte offsets on the line; both lie on character boundaries.
struct Found {
  std::string markdown;
  std::size_t start = 0;
  std::size_t end = 0;
};

std::optional<Found> directive_hover(std::string_view line, std::size_t open, std::size_t cursor) {
  // The pointer must be on the name, not on the value after a colon.
  if (line.substr(open + 1, cursor - open - 1).find(':') != NONE) return std::nullopt;
  const std::size_t end = std::min(line.find_first_of(":}", open + 1), line.size());
  if (cursor > end) return std::nullopt;  // on the colon or the closing brace still counts
  const std::string_view raw = line.substr(open + 1, end - open - 1);
  const std::string name = chordpro::text::ascii_lowercase(chordpro::text::trim(raw));
  if (name.empty()) return std::nullopt;
  const std::optional<DirectiveDoc> doc = find_directive_doc(resolve_doc_name(name));
  if (!doc) return std::nullopt;

  std::string markdown = "**`";
  markdown.append(doc->signature).append("`**\n\n").append(doc->description);
  const std::size_t spaces = std::min(raw.find_first_not_of(' '), raw.size());
  return Found{std::move(markdown), open + 1 + spaces, end};
}

std::optional<Found> chord_hover(std::string_view line, std::size_t open, std::size_t cursor,
                                 const ChordMarkdown& chord_markdown) {
  const std::size_t end = std::min(line.find(']', open + 1), line.size());
  if (cursor >= end) return std::nullopt;  // on the closing bracket there is no hover
  const std::string_view chord = chordpro::text::trim(line.substr(open + 1, end - open - 1));
  if (chord.empty()) return std::nullopt;
  if (chord_markdown) {
    std::optional<std::string> markdown = chord_markdown(chord);
    if (!markdown) return std::nullopt;
    return Found{std::move(*markdown), open + 1, end};
  }
  const std::optional<chordpro::DiagramData> diagram = chordpro::find_guitar_diagram(chord);
  if (!diagram) return std::nullopt;

  std::string markdown = "**";
  markdown.append(chord)
      .append("** (guitar)\n\n```\n")
      .append(diagram->render_text())
      .append("\n```");
  return Found{std::move(markdown), open + 1, end};
}

}  // namespace

std::optional<HoverResult> hover_at(std::string_view line, std::uint32_t character, bool utf16,
                                    const ChordMarkdown& chord_markdown) {
  const std::size_t cursor = encoding::lsp_char_to_byte(line, character, utf16);

  // Walk back from the character before the pointer to the nearest unmatched opening. Braces and
  // brackets are counted apart: "]" never cancels "{", "}" never cancels "[". The structural
  // characters are ASCII, so walking bytes sees exactly the characters.
  std::size_t closing_braces = 0;
  std::size_t closing_brackets = 0;
  std::optional<Found> found;
  for (std::size_t i = cursor; i-- > 0;) {
    const char c = line[i];
    if (c == '}') {
      ++closing_braces;
    } else if (c == ']') {
      ++closing_brackets;
    } else if (c == '{') {
      if (closing_braces == 0) {
        found = directive_hover(line, i, cursor);
        break;
      }
      --closing_braces;
    } else if (c == '[') {
      if (closing_brackets == 0) {
        found = chord_hover(line, i, cursor, chord_markdown);
        break;
      }
      --closing_brackets;
    }
  }
  if (!found) return std::nullopt;

  return HoverResult{
      std::move(found->markdown),
      encoding::byte_to_lsp_char(line, found->start, utf16),
      encoding::byte_to_lsp_char(line, found->end, utf16),
  };
}

}  // namespace lsp
