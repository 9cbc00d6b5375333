#include "lsp/src/hover.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "lsp/src/convert.h"
#include "lsp/tests/annotated_line.h"

namespace lsp {
namespace {

using testing::AnnotatedLine;

// The marker stands right before the character under the pointer.
std::optional<HoverResult> hover_on(std::string_view annotated, bool utf16 = true) {
  const AnnotatedLine a(annotated);
  return hover_at(a.line, a.character(utf16), utf16);
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

struct Case {
  std::string_view annotated;
  std::string_view heading;  // first line of the Markdown; empty for no hover
  std::uint32_t start = 0;   // range, in characters of ASCII lines
  std::uint32_t end = 0;
};

/// Checks each case: no hover when `heading` is empty, else the first Markdown line and range.
void expect_hovers(std::span<const Case> cases) {
  for (const Case& c : cases) {
    const std::optional<HoverResult> hover = hover_on(c.annotated);
    if (c.heading.empty()) {
      EXPECT_FALSE(hover) << c.annotated;
      continue;
    }
    ASSERT_TRUE(hover) << c.annotated;
    EXPECT_EQ(first_line(hover->markdown), c.heading) << c.annotated;
    EXPECT_EQ(hover->start_character, c.start) << c.annotated;
    EXPECT_EQ(hover->end_character, c.end) << c.annotated;
  }
}

TEST(Hover, DirectiveNames) {
  const Case cases[] = {
      {"{^soc}", "**`{start_of_chorus}`**", 1, 4},
      {"{s^oc}", "**`{start_of_chorus}`**", 1, 4},
      {"{so^c}", "**`{start_of_chorus}`**", 1, 4},
      {"{soc^}", "**`{start_of_chorus}`**", 1, 4},     // on the closing brace
      {"^{soc}", ""},                                  // on the opening brace
      {"{soc}^", ""},                                  // past the directive
      {"{ ^Title : x}", "**`{title: Text}`**", 2, 8},  // trailing space stays in the range
      {"{^t: Song}", "**`{title: Text}`**", 1, 2},
      {"{t^: Song}", "**`{title: Text}`**", 1, 2},  // on the colon
      {"{title: ^My Song}", ""},                    // on the value
      {"{title:^ My Song}", ""},
      {"{^textcolor: red}", ""},  // accepted by the parser, not documented
      {"{^highlight: x}", ""},
      {"{^x_custom}", ""},
      {"{^textfont-piano: x}", ""},                        // selectors are not stripped
      {"{^TC: red}", "**`{textcolour: Colour}`**", 1, 3},  // lowercased before the short names
      {"{^SOC}", "**`{start_of_chorus}`**", 1, 4},
      {"{\t^soc}", "**`{start_of_chorus}`**", 1, 5},  // only spaces move the range start
      {"{^soc", "**`{start_of_chorus}`**", 1, 4},     // unclosed: the name runs to the line end
      {"{ ^ }", ""},                                  // empty name
      {"{a{b}^c", ""},  // the name ended at the "}" before the pointer
      {"{^define: Am base-fret 1 frets x 0 2 2 1 0}", "**`{define: Name frets \xE2\x80\xA6}`**", 1,
       7},
      {"{define: ^Am base-fret 1 frets x 0 2 2 1 0}", ""},
      {"{chord: ^Am}", ""},
      {"[C] {^c: x}", "**`{comment: Text}`**", 5, 6},
  };
  expect_hovers(cases);
}

TEST(Hover, Chords) {
  const Case cases[] = {
      {"[^Am]", "**Am** (guitar)", 1, 3},
      {"[A^m]", "**Am** (guitar)", 1, 3},
      {"[Am^]", ""},  // on the closing bracket
      {"^[Am]", ""},
      {"[^Am", "**Am** (guitar)", 1, 3},     // unclosed: the range ends at the line end
      {"[ B^b ]", "**Bb** (guitar)", 1, 5},  // trimmed text, untrimmed range
      {"[^ Bb ]", "**Bb** (guitar)", 1, 5},
      {"[^Asus4]", ""},
      {"[^C/G]", ""},
      {"[^am]", ""},
      {"[^ ]", ""},
      {"{c: see [^Am]}", "**Am** (guitar)", 9, 11},  // the nearest unmatched opening wins
      {"{c: ^see [Am]}", ""},
      {"[C] ^text", ""},  // "]" cancels the "["
      {"[G] [^D7] [C]", "**D7** (guitar)", 5, 7},
      {"[C]}{]^x", ""},  // "]" and "}" balance their own kind only
      {"{]^Am", ""},     // walk stops at "{": the name "]Am" has no row
      {"[}^Am]", ""},    // "}Am" is not a chord
      {"[Am]{}[^F#m", "**F#m** (guitar)", 7, 10},
  };
  expect_hovers(cases);
}

TEST(Hover, ExactMarkdown) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{^soc}", "**`{start_of_chorus}`**\n\nOpens a chorus section. Alias: `{soc}`."},
      {"{^t: Song}",
       "**`{title: Text}`**\n\nSets the song title. Shown in the header on the first page."},
      {"[^Bb]", "**Bb** (guitar)\n\n```\nA#\nx 1 3 3 3 1\n```"},
      {"[^F#m]", "**F#m** (guitar)\n\n```\nF#m\n2 4 4 2 2 2   (fr. 2)\n```"},
      {"{^sorttitle: x}",
       "**`{sorttitle: Text}`**\n\nSort key for the title (e.g. omitting \"The\")."},
  };
  for (const auto& [annotated, markdown] : cases) {
    const std::optional<HoverResult> hover = hover_on(annotated);
    ASSERT_TRUE(hover) << annotated;
    EXPECT_EQ(hover->markdown, markdown);
  }
}

TEST(Hover, RangesInBothEncodings) {
  // U+1F600 and U+00E9 before the chord: 2 + 1 UTF-16 units, 4 + 2 bytes.
  const AnnotatedLine line("\xF0\x9F\x98\x80\xC3\xA9 [A^m]");
  const std::optional<HoverResult> utf16 = hover_at(line.line, line.character(true), true);
  ASSERT_TRUE(utf16);
  EXPECT_EQ(utf16->start_character, 5u);
  EXPECT_EQ(utf16->end_character, 7u);
  const std::optional<HoverResult> utf8 = hover_at(line.line, line.character(false), false);
  ASSERT_TRUE(utf8);
  EXPECT_EQ(utf8->start_character, 8u);
  EXPECT_EQ(utf8->end_character, 10u);

  // A directive name with a non-ASCII letter before it in the range's line.
  const AnnotatedLine directive("\xC3\xA9{ ^soc }");
  const std::optional<HoverResult> d8 = hover_at(directive.line, directive.character(false), false);
  ASSERT_TRUE(d8);
  EXPECT_EQ(d8->start_character, 4u);
  EXPECT_EQ(d8->end_character, 8u);
}

TEST(Hover, PointerOffsetsOutsideTheLine) {
  // Past the end is the end: still on an unclosed name, but never on an unclosed chord.
  EXPECT_TRUE(hover_at("{soc", 1000, true));
  EXPECT_TRUE(hover_at("{soc", UINT32_MAX, false));
  EXPECT_FALSE(hover_at("[Am", 1000, true));
  EXPECT_FALSE(hover_at("", 0, true));
  EXPECT_FALSE(hover_at("", 7, false));
  // Inside the surrogate pair of U+1F600 means the next character, the "[".
  EXPECT_FALSE(hover_at("\xF0\x9F\x98\x80[Am]", 1, true));
  EXPECT_TRUE(hover_at("\xF0\x9F\x98\x80[Am]", 3, true));
}

TEST(Hover, LinesTakenFromCarriageReturnDocuments) {
  const std::string text = "{title: x}\r\n[Am]\r\n{soc}\r\n";
  const std::optional<HoverResult> soc = hover_at(convert::line_at(text, 2), 3, true);
  ASSERT_TRUE(soc);
  EXPECT_EQ(soc->end_character, 4u);
  EXPECT_TRUE(hover_at(convert::line_at(text, 1), 2, true));
  EXPECT_FALSE(hover_at(convert::line_at(text, 7), 0, true));
}

}  // namespace
}  // namespace lsp
