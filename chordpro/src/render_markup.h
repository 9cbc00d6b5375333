#pragma once
// Inline markup read as a stream, for the renderers: the same tags and rules as
// parse_inline_markup (inline_markup.h), but reported as events (text, a tag opening, the
// innermost tag closing) with no tree built, and with the open tags carried from one piece of
// a line to the next, so that "<b>[C]Hello [G]world</b>" is bold over both chords. A closing tag
// that matches any open tag closes the innermost one; one that matches none is text; past
// MAX_OPEN_TAGS open tags an opening tag is text. Linear in the text.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "chordpro/src/inline_markup.h"
#include "chordpro/src/text.h"

namespace chordpro::render {

/// Calls out.text(piece) for each run of text, out.open(tag) for an opening tag once it is
/// pushed onto `open`, and out.close() for a closing tag before the innermost tag is popped.
/// `open` holds the tags still open.
template <typename Out>
void scan_markup(std::string_view text, std::vector<TagType>& open, Out& out) {
  std::size_t start = 0;  // the first byte of text not yet given out
  std::size_t pos = 0;
  std::size_t gt = 0;  // the first ">" at or after pos, when pos <= gt
  bool gt_known = false;
  const auto flush = [&](std::size_t end) {
    if (end > start) out.text(text.substr(start, end - start));
  };
  while (true) {
    const std::size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) break;
    // Every tag, opening or closing, ends with a ">": with none left, the rest is text.
    if (!gt_known || gt < lt) {
      gt = text.find('>', lt);
      gt_known = true;
    }
    if (gt == std::string_view::npos) break;
    const std::string_view s = text.substr(lt + 1);
    pos = lt + 1;
    if (s.starts_with('/')) {
      const std::string_view name = s.substr(1);
      std::optional<TagType::Tag> kind;
      std::size_t length = 0;
      if (text::starts_with_ignore_ascii_case(name, "span>")) {
        kind = TagType::Tag::Span;
        length = 7;
      } else if (const auto simple = tag_name_at_start(name)) {
        kind = simple->first;
        length = simple->second + 2;
      }
      if (kind && std::any_of(open.begin(), open.end(),
                              [&](const TagType& t) { return t.closed_by(*kind); })) {
        flush(lt);
        out.close();
        open.pop_back();
        pos = start = lt + length;
      }
      continue;
    }
    if (open.size() >= MAX_OPEN_TAGS) continue;
    if (auto span = span_tag_at_start(s.substr(0, gt - lt))) {
      flush(lt);
      open.push_back(TagType{TagType::Tag::Span, std::move(span->first)});
      out.open(open.back());
      pos = start = lt + 1 + span->second;
    } else if (const auto simple = tag_name_at_start(s)) {
      flush(lt);
      open.push_back(TagType{simple->first, {}});
      out.open(open.back());
      pos = start = lt + 1 + simple->second;
    }
  }
  flush(text.size());
}

/// The text of `text` with its markup removed (the tags open before it stay open in `open`).
struct PlainText {
  std::string& out;
  void text(std::string_view piece) { out += piece; }
  void open(const TagType&) {}
  void close() {}
};

}  // namespace chordpro::render
