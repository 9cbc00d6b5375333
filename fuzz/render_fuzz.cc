// Rendering arbitrary bytes: no crash; the page is well-formed UTF-8, and every "<" in it opens
// or closes one of the page's own elements, so nothing from the song became markup.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "chordpro/src/render_html.h"
#include "chordpro/src/render_text.h"
#include "chordpro/src/utf8.h"

namespace {
// Aborts on a failed property, which the fuzzer reports as a crash with this input.
void check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The page gets two songs: the whole input, and its second half (for 5 bytes, from byte 2) under
  // a name that itself holds markup characters.
  const chordpro::RenderSource sources[] = {{text, "song"}, {text.substr(size / 2), "<b>"}};
  const std::string html = chordpro::render_html(sources).output;
  // The page is all UTF-8 only when its longest well-formed prefix is the whole of it.
  check(chordpro::utf8::valid_prefix(html) == html.size());
  static const std::set<std::string, std::less<>> TAGS = {
      "!DOCTYPE", "html", "head", "meta", "title", "style", "body", "nav", "h1", "ol", "li", "a",
      "article", "header", "p", "div", "span", "b", "i", "mark", "section", "pre", "img",
      "figure", "figcaption", "svg", "use", "symbol", "line", "circle", "rect", "text"};
  const std::size_t style_end = html.find("</style>");
  for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    // The style sheet's contents are skipped; with no "<style>" the find gives npos, so no
    // position is greater and nothing is skipped.
    if (at < style_end && at > html.find("<style>")) continue;
    std::size_t start = at + 1;
    // A closing tag's slash is stepped over, so "</div>" checks "div".
    if (start < html.size() && html[start] == '/') ++start;
    std::size_t end = start;
    // The name stops at a space, '>', '/' or newline: "<a href" gives "a", "<br/>" gives "br".
    while (end < html.size() && html[end] != ' ' && html[end] != '>' && html[end] != '/' &&
           html[end] != '\n')
      ++end;
    // The transparent comparator lets a string_view be looked up without building a string.
    check(TAGS.contains(std::string_view(html).substr(start, end - start)));
  }
  // The text sheet is checked only when the input itself is well-formed UTF-8.
  if (chordpro::utf8::valid_prefix(text) == text.size()) {
    const std::string sheet = chordpro::render_text(sources).output;
    check(chordpro::utf8::valid_prefix(sheet) == sheet.size());
  }
  return 0;
}
