#pragma once
// Inline markup in lyrics text ("<b>", "<i>", "<span color='red'>", ...): styled spans and the
// plain text without the tags. Whatever is not a recognisable tag stays literal text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace chordpro {

/// Attributes of a "<span ...>" tag, stored exactly as written between the quotes.
struct SpanAttributes {
  std::optional<std::string> font_family;
  std::optional<std::string> size;
  std::optional<std::string> foreground;
  std::optional<std::string> background;
  std::optional<std::string> weight;
  std::optional<std::string> style;
  bool operator==(const SpanAttributes&) const = default;
};

/// At most this many tags are open at once; past it an opening tag is literal text. Closing
/// tags are recognised at any depth. This also bounds the depth of every span tree, and so the
/// recursion that builds, copies and destroys it.
inline constexpr std::size_t MAX_OPEN_TAGS = 32;

/// The kind of an open tag. `attributes` is used by `Span` only.
struct TagType {
  enum class Tag : std::uint8_t { Bold, Italic, Highlight, Comment, Span };
  Tag tag = Tag::Bold;
  SpanAttributes attributes;

  /// A closing tag of kind `closing` ends this open tag: both are spans (attributes are not
  /// compared), or both are the same simple kind.
  [[nodiscard]] bool closed_by(Tag closing) const { return tag == closing; }
  bool operator==(const TagType&) const = default;
};

/// One node of the span tree. `text` is used by `Plain` only, `attributes` by `Span` only,
/// `children` by every variant but `Plain`. Nesting is bounded by the 32-open-tag limit.
struct TextSpan {
  enum class Kind : std::uint8_t { Plain, Bold, Italic, Highlight, Comment, Span };
  Kind kind = Kind::Plain;
  std::string text;
  SpanAttributes attributes;
  std::vector<TextSpan> children;

  /// For `Plain` its text; for every other variant the concatenation of its children's.
  [[nodiscard]] std::string plain_text() const;
  bool operator==(const TextSpan&) const = default;
};

/// True when `text` holds at least one recognisable opening tag (a simple tag or a well-formed
/// span opening) or closing tag (a simple closing tag or "</span>"). Linear in the text.
[[nodiscard]] bool has_inline_markup(std::string_view text);

/// The top-level spans of `text`: an empty list for the empty text, a single `Plain` holding the
/// whole text when it has no recognisable tag, otherwise the parsed and normalised span tree.
/// Unrecognised markup stays literal text; tags left open run to the end of the text. Linear in
/// the text; never fails on any byte string (the input is scanned only for ASCII "<", ">" and
/// tag names, and cut only at those).
[[nodiscard]] std::vector<TextSpan> parse_inline_markup(std::string_view text);

/// Adjacent `Plain` nodes merged into one, recursively. Empty container nodes are kept.
[[nodiscard]] std::vector<TextSpan> normalize_spans(std::vector<TextSpan> spans);

/// `s` is the text right after a "<". A span opening ("span>" or "span", whitespace, attributes,
/// up to the first ">") gives its attributes and the bytes it occupies after the "<", the ">"
/// included; anything else gives nothing. Attributes are read as key='value' or key="value";
/// reading stops, keeping what it has, at the first pair that is not of that form.
[[nodiscard]] std::optional<std::pair<SpanAttributes, std::size_t>> span_tag_at_start(
    std::string_view s);

/// `s` is the text right after a "<" or "</". The first of "highlight>", "comment>", "italic>",
/// "bold>", "b>", "i>" that `s` begins with (ASCII case-insensitively) gives its tag and its
/// length (name plus ">"); anything else gives nothing.
[[nodiscard]] std::optional<std::pair<TagType::Tag, std::size_t>> tag_name_at_start(
    std::string_view s);

/// The recursive-descent state over one borrowed text: the text and the byte position `pos`.
class InlineMarkupParser {
 public:
  explicit InlineMarkupParser(std::string_view text) : text_(text) {}

  /// Parses from `pos` with `open` the tags currently open (outermost first) and returns the
  /// spans of this level. Returns after consuming a closing tag that matches any tag in `open`,
  /// or at the end of the text. `open` is used as a stack and is as it was on return. Opening
  /// tags are recognised only while `open` holds fewer than `MAX_OPEN_TAGS`, so the recursion
  /// is never deeper than that.
  [[nodiscard]] std::vector<TextSpan> parse_spans(std::vector<TagType>& open);

 private:
  friend bool has_inline_markup(std::string_view text);
  // Span opening right after the "<" at `lt`, found with the remembered ">" position.
  std::optional<std::pair<SpanAttributes, std::size_t>> span_tag_after(std::size_t lt);
  // The first ">" at or after `from`, remembered so that a run of "<span " openings without a
  // ">" costs one search in all, not one per "<".
  std::size_t find_gt(std::size_t from);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t gt_from_ = 0;
  std::size_t gt_at_ = std::string_view::npos;
  bool gt_known_ = false;
};

}  // namespace chordpro
