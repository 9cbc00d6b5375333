/*
 * Turns inline markup in lyrics into a tree of styled spans, keeping unrecognised markup as
 * literal text. parse_inline_markup first runs has_inline_markup as a cheap check, then has
 * InlineMarkupParser::parse_spans walk the text, and finally merges adjacent plain nodes with
 * normalize_spans. parse_spans recurses once per opening tag, using a shared stack of open tags
 * and the parser's position, which advances across all levels. Span openings are read by the
 * span_tag template, which both span_tag_at_start and span_tag_after use. The first searches
 * directly for ">", while the second uses the parser's remembered ">" position from find_gt.
 */
#include "chordpro/src/inline_markup.h"

#include <array>
#include <cstring>

#include "chordpro/src/text.h"

namespace chordpro {
namespace {

// One entry of the simple-tag table, compared with the text ASCII case-insensitively.
struct SimpleTag {
  std::string_view entry;  // name plus ">"
  TagType::Tag tag;
};

// Tried in this order: longer names first where one is a prefix of another ("bold>" before "b>").
constexpr std::array<SimpleTag, 6> SIMPLE_TAGS = {{
    {"highlight>", TagType::Tag::Highlight},
    {"comment>", TagType::Tag::Comment},
    {"italic>", TagType::Tag::Italic},
    {"bold>", TagType::Tag::Bold},
    {"b>", TagType::Tag::Bold},
    {"i>", TagType::Tag::Italic},
}};
static_assert(SIMPLE_TAGS.size() == 6);

using text::is_ascii_space;
using text::starts_with_ignore_ascii_case;
using text::trim_ascii;
using text::trim_ascii_start;

// The key is compared in lower case, so "Color" and "COLOR" both fill foreground. A key not listed
// here is dropped without any error.
void store_attribute(SpanAttributes& attributes, std::string_view key, std::string_view value) {
  const std::string lower = text::ascii_lowercase(key);
  std::optional<std::string>* slot = nullptr;
  if (lower == "font_family") {
    slot = &attributes.font_family;
  } else if (lower == "size") {
    slot = &attributes.size;
  } else if (lower == "foreground" || lower == "color") {
    slot = &attributes.foreground;
  } else if (lower == "background") {
    slot = &attributes.background;
  } else if (lower == "weight") {
    slot = &attributes.weight;
  } else if (lower == "style") {
    slot = &attributes.style;
  }
  if (slot != nullptr) *slot = std::string(value);  // a key given twice keeps its last value
}

// The span opening at the start of `s` (the text after a "<"). `first_gt` gives the index of
// the first ">" in `s`, or npos; it is asked only once "span" and a whitespace have been seen.
template <typename FirstGt>
std::optional<std::pair<SpanAttributes, std::size_t>> span_tag(std::string_view s,
                                                               FirstGt&& first_gt) {
  // Worked case: s = "span size='9'>x" gives gt 13 and a length of 14, which counts every byte
  // after the "<" up to and including the ">". The attribute text is "size='9'", which stores size
  // = "9".
  if (!starts_with_ignore_ascii_case(s, "span")) return std::nullopt;
  if (s.size() > 4 && s[4] == '>') return std::pair{SpanAttributes{}, std::size_t{5}};
  if (s.size() <= 4 || !is_ascii_space(s[4])) return std::nullopt;
  const std::size_t gt = first_gt();
  if (gt == std::string_view::npos)
    return std::nullopt;  // the opening ends at the first ">", even inside quotes

  SpanAttributes attributes;
  // The attributes lie between the four letters of "span" and the first ">".
  std::string_view rest = trim_ascii(s.substr(4, gt - 4));
  while (!rest.empty()) {
    rest = trim_ascii_start(rest);
    if (rest.empty()) break;
    const std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) break;
    const std::string_view key = trim_ascii(rest.substr(0, eq));
    const std::string_view after = trim_ascii_start(rest.substr(eq + 1));
    // An unquoted or empty value ends the reading, and the attributes already read are kept.
    if (after.empty() || (after[0] != '"' && after[0] != '\'')) break;
    const std::size_t close = after.find(after[0], 1);
    if (close == std::string_view::npos) break;
    store_attribute(attributes, key, after.substr(1, close - 1));
    rest = after.substr(close + 1);
  }
  return std::pair{std::move(attributes), gt + 1};
}

// Length of the closing tag whose name starts `s` (the text after "</"), with its kind.
std::optional<std::pair<TagType::Tag, std::size_t>> closing_tag_at_start(std::string_view s) {
  // The length counts the "</" as well as the name: "span>" is 5 bytes plus 2 makes 7. This lets
  // parse_spans, standing on the "<", skip the whole closing tag with one addition.
  if (starts_with_ignore_ascii_case(s, "span>"))
    return std::pair{TagType::Tag::Span, std::size_t{7}};
  if (auto simple = tag_name_at_start(s)) return std::pair{simple->first, simple->second + 2};
  return std::nullopt;
}

TextSpan::Kind span_kind(TagType::Tag tag) {
  switch (tag) {
    case TagType::Tag::Bold: return TextSpan::Kind::Bold;
    case TagType::Tag::Italic: return TextSpan::Kind::Italic;
    case TagType::Tag::Highlight: return TextSpan::Kind::Highlight;
    case TagType::Tag::Comment: return TextSpan::Kind::Comment;
    case TagType::Tag::Span: return TextSpan::Kind::Span;
  }
  // Reached only for a value outside the listed enumerators.
  return TextSpan::Kind::Span;
}

TextSpan plain(std::string_view text) {
  TextSpan span;
  span.text = std::string(text);
  return span;
}

// Only Plain leaves contribute text, so tag bytes never appear in the result. The recursion depth
// is bounded by the tree's nesting.
void append_plain_text(const TextSpan& span, std::string& out) {
  if (span.kind == TextSpan::Kind::Plain) {
    out += span.text;
    return;
  }
  for (const TextSpan& child : span.children) append_plain_text(child, out);
}

}  // namespace

std::string TextSpan::plain_text() const {
  std::string out;
  append_plain_text(*this, out);
  return out;
}

std::optional<std::pair<TagType::Tag, std::size_t>> tag_name_at_start(std::string_view s) {
  for (const SimpleTag& row : SIMPLE_TAGS) {
    if (starts_with_ignore_ascii_case(s, row.entry)) return std::pair{row.tag, row.entry.size()};
  }
  return std::nullopt;
}

std::optional<std::pair<SpanAttributes, std::size_t>> span_tag_at_start(std::string_view s) {
  return span_tag(s, [s] { return s.find('>'); });
}

// Worked case: in "<span a<span b", a search from 1 finds no ">". A later call from 7 sees
// gt_from_ of 1, which is at most 7, with a stored result of npos, so it reuses that result
// instead of searching again.
std::size_t InlineMarkupParser::find_gt(std::size_t from) {
  // A search from an earlier point that found nothing, or found a ">" at or after `from`, is
  // also the answer for `from`.
  if (!gt_known_ || gt_from_ > from || (gt_at_ != std::string_view::npos && gt_at_ < from)) {
    gt_from_ = from;
    gt_at_ = text_.find('>', from);
    gt_known_ = true;
  }
  return gt_at_;
}

std::optional<std::pair<SpanAttributes, std::size_t>> InlineMarkupParser::span_tag_after(
    std::size_t lt) {
  const std::size_t start = lt + 1;
  // find_gt returns an index into the whole text, and span_tag expects an index relative to
  // `start`. npos is passed through unchanged.
  return span_tag(text_.substr(start), [this, start] {
    const std::size_t gt = find_gt(start);
    return gt == std::string_view::npos ? gt : gt - start;
  });
}

bool has_inline_markup(std::string_view text) {
  InlineMarkupParser scanner(text);
  // The search restarts one byte after each "<", so in "<<b>" the second "<" is still tried.
  for (std::size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', lt + 1)) {
    const std::string_view s = text.substr(lt + 1);
    if (tag_name_at_start(s) || scanner.span_tag_after(lt)) return true;
    if (!s.empty() && s[0] == '/' && closing_tag_at_start(s.substr(1))) return true;
  }
  return false;
}

// text_start marks where the pending run of plain text began. push_pending emits that run before
// each tag and once more at the end.
std::vector<TextSpan> InlineMarkupParser::parse_spans(std::vector<TagType>& open) {
  std::vector<TextSpan> result;
  std::size_t text_start = pos_;
  const auto push_pending = [&] {
    if (pos_ > text_start) result.push_back(plain(text_.substr(text_start, pos_ - text_start)));
  };

  while (pos_ < text_.size()) {
    // Only "<" matters, and it is never part of a multi-byte character, so jumping to the next
    // one is the same as stepping over every character before it.
    const void* lt = std::memchr(text_.data() + pos_, '<', text_.size() - pos_);
    if (lt == nullptr) {
      pos_ = text_.size();
      break;
    }
    pos_ = static_cast<std::size_t>(static_cast<const char*>(lt) - text_.data());
    const std::string_view s = text_.substr(pos_ + 1);

    if (!s.empty() && s[0] == '/') {
      const auto closing = closing_tag_at_start(s.substr(1));
      bool matches = false;
      if (closing) {
        // Any open tag may match, not only the innermost. In "<b><i>x</b>y" the "</b>" ends the
        // italic level, and the bold level then continues, so "y" ends up in the bold node.
        for (const TagType& tag : open) matches = matches || tag.closed_by(closing->first);
      }
      if (!matches) {
        ++pos_;  // the "<" is literal text
        continue;
      }
      push_pending();
      pos_ += closing->second;
      return result;
    }

    // With MAX_OPEN_TAGS tags already open, an opening tag falls through to the literal-text step
    // below, so recursion stops at that depth.
    if (open.size() < MAX_OPEN_TAGS) {
      std::optional<TagType> opened;
      std::size_t length = 0;
      if (auto span = span_tag_after(pos_)) {
        opened = TagType{TagType::Tag::Span, std::move(span->first)};
        length = span->second;
      } else if (auto simple = tag_name_at_start(s)) {
        opened = TagType{simple->first, {}};
        length = simple->second;
      }
      if (opened) {
        push_pending();
        // One byte for the "<" plus the tag's own length, which already includes its ">".
        pos_ += 1 + length;
        open.push_back(std::move(*opened));
        std::vector<TextSpan> children = parse_spans(open);
        TextSpan node;
        // The recursive call leaves `open` as it found it, so back() is still the tag pushed above
        // and its attributes can be moved out.
        node.kind = span_kind(open.back().tag);
        node.attributes = std::move(open.back().attributes);
        node.children = std::move(children);
        open.pop_back();
        result.push_back(std::move(node));
        // The child has consumed everything up to and including its closing tag, so plain text
        // starts afresh here.
        text_start = pos_;
        continue;
      }
    }
    ++pos_;  // the "<" is literal text
  }
  // Reaching the end of the text also ends every enclosing level, since each level's loop sees
  // pos_ at the size. This is how unclosed tags run to the end.
  push_pending();
  return result;
}

std::vector<TextSpan> normalize_spans(std::vector<TextSpan> spans) {
  std::vector<TextSpan> out;
  out.reserve(spans.size());
  for (TextSpan& span : spans) {
    if (span.kind == TextSpan::Kind::Plain) {
      // Only neighbouring Plain nodes at the same level are joined, so text on either side of a
      // container stays split.
      if (!out.empty() && out.back().kind == TextSpan::Kind::Plain) {
        out.back().text += span.text;
      } else {
        out.push_back(std::move(span));
      }
      continue;
    }
    span.children = normalize_spans(std::move(span.children));
    out.push_back(std::move(span));
  }
  return out;
}

std::vector<TextSpan> parse_inline_markup(std::string_view text) {
  // Text without any recognisable tag skips building the tree entirely.
  if (!has_inline_markup(text)) {
    if (text.empty()) return {};
    return {plain(text)};
  }
  InlineMarkupParser parser(text);
  std::vector<TagType> open;
  std::vector<TextSpan> spans = parser.parse_spans(open);
  if (spans.empty()) return {plain(text)};
  return normalize_spans(std::move(spans));
}

}  // namespace chordpro
