#pragma once
// Hover help on one line of a document: the catalogue documentation of the directive name under
// the pointer, or a guitar diagram of the bracketed chord under it. Works on the line alone;
// knows nothing of documents, JSON or the store.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lsp {

/// The Markdown text to show and the hovered directive name or chord text on the line, as
/// protocol offsets in the encoding the request used (the end is exclusive).
struct HoverResult {
  std::string markdown;
  std::uint32_t start_character = 0;
  std::uint32_t end_character = 0;
  bool operator==(const HoverResult&) const = default;
};

/// The Markdown for a bracketed chord, given as written (brackets and surrounding spaces removed);
/// nothing when there is nothing to show.
using ChordMarkdown = std::function<std::optional<std::string>(std::string_view written)>;

/// Hover for the pointer at protocol offset `character` of `line` (one line of the document,
/// without its line break); an offset past the line's end is its end. The nearest unmatched "{"
/// or "[" before the pointer decides: a documented directive name gives its signature and
/// description, a chord with a built-in voicing its diagram. Anything else gives nothing. With
/// `chord_markdown`, a chord shows what that gives instead of the built-in diagram.
[[nodiscard]] std::optional<HoverResult> hover_at(std::string_view line, std::uint32_t character,
                                                  bool utf16,
                                                  const ChordMarkdown& chord_markdown = {});

}  // namespace lsp
