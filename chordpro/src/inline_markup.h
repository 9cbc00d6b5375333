#pragma once
// Inline markup in lyrics text ("<b>", "<i>", "<span color='red'>", ...): styled spans and the
// plain text without the tags. Whatever is not a recognisable tag stays literal text.

#include <cstdint>
#include <optional>
#include <string>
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

}  // namespace chordpro
