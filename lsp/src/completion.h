#pragma once
// The server's own directive vocabulary for editor help (documentation rows, short names, the
// completion list, metadata keys, chord roots and qualities), and completion on one line of a
// document. The tables are constant data, independent of the core's directive classification;
// completion works on the line alone and knows nothing of documents, JSON or the store.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lsp {

/// One documentation row: the full lowercase name, how the directive is written, and a Markdown
/// description (backquotes included).
struct DirectiveDoc {
  std::string_view name;
  std::string_view signature;
  std::string_view description;
};

/// One completion-list entry; `detail` is "alias: " and the short name, when there is one.
struct DirectiveCompletion {
  std::string_view name;
  std::optional<std::string_view> detail;
};

/// A short directive name and the full name it is documented under.
struct ShortName {
  std::string_view short_name;
  std::string_view full_name;
};

inline constexpr std::size_t DIRECTIVE_DOC_COUNT = 85;
inline constexpr std::size_t SHORT_NAME_COUNT = 26;
inline constexpr std::size_t DIRECTIVE_COMPLETION_COUNT = 80;
inline constexpr std::size_t METADATA_KEY_COUNT = 18;
inline constexpr std::size_t CHORD_ROOT_COUNT = 17;
inline constexpr std::size_t CHORD_QUALITY_COUNT = 20;

extern const std::span<const DirectiveDoc, DIRECTIVE_DOC_COUNT> directive_docs;
/// In the order resolve_doc_name tries them.
extern const std::span<const ShortName, SHORT_NAME_COUNT> short_names;
/// In the order completion proposes them.
extern const std::span<const DirectiveCompletion, DIRECTIVE_COMPLETION_COUNT> directive_completions;
extern const std::span<const std::string_view, METADATA_KEY_COUNT> metadata_keys;
extern const std::span<const std::string_view, CHORD_ROOT_COUNT> chord_roots;
/// Starts with the empty suffix (the plain major chord).
extern const std::span<const std::string_view, CHORD_QUALITY_COUNT> chord_qualities;

/// The row named exactly `name` (case-sensitive; callers lowercase first), or nothing.
[[nodiscard]] std::optional<DirectiveDoc> find_directive_doc(std::string_view name);

/// The full name for a short name ("soc" gives "start_of_chorus"), otherwise `name` itself.
/// Whole names only, case-sensitive.
[[nodiscard]] std::string_view resolve_doc_name(std::string_view name);

/// Protocol completion item kinds used by the proposals.
inline constexpr int COMPLETION_KIND_FIELD = 5;
inline constexpr int COMPLETION_KIND_VALUE = 12;
inline constexpr int COMPLETION_KIND_KEYWORD = 14;

/// One proposal; `documentation` is plain text. Every other protocol field stays absent, so the
/// editor inserts the label and works out the replaced range itself.
struct CompletionProposal {
  std::string label;
  int kind = COMPLETION_KIND_KEYWORD;
  std::optional<std::string> detail;
  std::optional<std::string> documentation;
  bool operator==(const CompletionProposal&) const = default;
};

/// Proposals for the cursor at protocol offset `character` of `line` (one line of the document,
/// without its line break): directive names after "{", metadata keys in the value of "{meta:",
/// chord names after "[". Only the text before the cursor counts; an offset past the line's end
/// is its end. Nothing to propose gives nothing (the protocol's null), never an empty list.
[[nodiscard]] std::optional<std::vector<CompletionProposal>> complete(std::string_view line,
                                                                      std::uint32_t character,
                                                                      bool utf16);

}  // namespace lsp
