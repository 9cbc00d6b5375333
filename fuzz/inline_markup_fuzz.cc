// Inline markup on arbitrary bytes: no crash or overflow whatever the nesting; the tree is never
// deeper than the open-tag limit; the result is normalised (no two adjacent plains, no empty
// plain); no markup means one plain holding the text; the plain text is the input with some
// bytes removed, in order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chordpro/src/inline_markup.h"
#include "fuzz/check.h"

namespace {

using fuzz::check;

void check_level(const std::vector<chordpro::TextSpan>& spans, std::size_t depth) {
  check(depth <= chordpro::MAX_OPEN_TAGS);
  bool previous_plain = false;
  for (const chordpro::TextSpan& span : spans) {
    const bool is_plain = span.kind == chordpro::TextSpan::Kind::Plain;
    check(!(is_plain && previous_plain));
    if (is_plain) {
      check(!span.text.empty() && span.children.empty());
    } else {
      check(span.text.empty());
      check_level(span.children, depth + 1);
    }
    if (span.kind != chordpro::TextSpan::Kind::Span)
      check(span.attributes == chordpro::SpanAttributes{});
    previous_plain = is_plain;
  }
}

bool is_subsequence(std::string_view part, std::string_view whole) {
  std::size_t k = 0;
  for (const char c : whole) {
    if (k < part.size() && part[k] == c) ++k;
  }
  return k == part.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool markup = chordpro::has_inline_markup(text);
  const std::vector<chordpro::TextSpan> spans = chordpro::parse_inline_markup(text);
  check(text.empty() == spans.empty());
  check_level(spans, 0);

  std::string plain;
  for (const chordpro::TextSpan& span : spans) plain += span.plain_text();
  if (!markup) {
    check(spans.size() <= 1 && plain == text);
  } else {
    check(plain.size() < text.size() || plain == text);
    check(is_subsequence(plain, text));
  }
  check(chordpro::normalize_spans(spans) == spans);
  return 0;
}
