/*
 * Resolves a directive's name and value into its kind, and names the directive that ends each
 * verbatim environment. resolve_directive trims both parts. If the name holds white space and its
 * first word is a recognised directive, that word becomes the name and the rest becomes the value.
 * verbatim_end_for gives the canonical end name, which closes_verbatim matches ignoring ASCII
 * case.
 */
#include "chordpro/src/grammar.h"

namespace chordpro {

TokenSource::TokenSource(TokenSource&& other) noexcept = default;
TokenSource& TokenSource::operator=(TokenSource&& other) noexcept = default;

}  // namespace chordpro

namespace chordpro::grammar {

using DirectiveTag = DirectiveKind::Tag;

DirectiveRead resolve_directive(std::string_view raw_name,
                                std::optional<std::string_view> raw_value) {
  DirectiveRead read;
  read.name = text::trim(raw_name);
  if (raw_value) read.value = text::trim(*raw_value);
  // "{title My Song}" reads as "{title: My Song}" when the first word is a known directive.
  if (const text::WhiteSpaceMatch space = text::find_white_space(read.name);
      space.pos != std::string_view::npos) {
    const std::string_view head = read.name.substr(0, space.pos);
    const std::string_view tail = text::trim(read.name.substr(space.pos + space.length));
    if (!tail.empty()) {
      auto [kind, selector] = DirectiveKind::resolve_with_selector(head);
      const DirectiveTag tag = kind.tag();
      // Custom section kinds and unknown heads are not split: the whole name, spaces included, is
      // resolved below.
      if (tag != DirectiveTag::StartOfCustom && tag != DirectiveTag::EndOfCustom &&
          tag != DirectiveTag::Unknown) {
        // A value after a colon wins over the tail: "{title My Song: x}" keeps "x" and drops "My
        // Song".
        if (!read.value) read.value = tail;
        read.name = head;
        read.kind = std::move(kind);
        read.selector = std::move(selector);
        return read;
      }
    }
  }
  auto [kind, selector] = DirectiveKind::resolve_with_selector(read.name);
  read.kind = std::move(kind);
  read.selector = std::move(selector);
  return read;
}

std::optional<std::string_view> verbatim_end_for(DirectiveTag tag) {
  switch (tag) {
    case DirectiveTag::StartOfTab: return "end_of_tab";
    case DirectiveTag::StartOfGrid: return "end_of_grid";
    case DirectiveTag::StartOfAbc: return "end_of_abc";
    case DirectiveTag::StartOfLy: return "end_of_ly";
    case DirectiveTag::StartOfSvg: return "end_of_svg";
    case DirectiveTag::StartOfTextblock: return "end_of_textblock";
    case DirectiveTag::StartOfMusicxml: return "end_of_musicxml";
    default: return std::nullopt;
  }
}

// Inside a verbatim environment only the directive that closes it is read as a directive.
bool closes_verbatim(std::string_view word, std::string_view end) {
  word = text::trim(word);
  // "EOT" or "eot" also ends a tab and "eog" a grid; any other end needs its full name.
  return text::equals_ignore_ascii_case(word, end) ||
         (end == "end_of_tab" && text::equals_ignore_ascii_case(word, "eot")) ||
         (end == "end_of_grid" && text::equals_ignore_ascii_case(word, "eog"));
}

}  // namespace chordpro::grammar
