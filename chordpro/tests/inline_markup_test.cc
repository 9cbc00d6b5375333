#include "chordpro/src/inline_markup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace chordpro {
namespace {

// A compact picture of a span list: "a " B("bold") " word"; spans show their set attributes.
std::string render(const std::vector<TextSpan>& spans);

std::string render(const TextSpan& span) {
  switch (span.kind) {
    case TextSpan::Kind::Plain: return "\"" + span.text + "\"";
    case TextSpan::Kind::Bold: return "B(" + render(span.children) + ")";
    case TextSpan::Kind::Italic: return "I(" + render(span.children) + ")";
    case TextSpan::Kind::Highlight: return "H(" + render(span.children) + ")";
    case TextSpan::Kind::Comment: return "C(" + render(span.children) + ")";
    case TextSpan::Kind::Span: {
      std::string out = "S{";
      const auto attr = [&out](const char* name, const std::optional<std::string>& v) {
        if (v) out += std::string(name) + "=" + *v + ";";
      };
      const SpanAttributes& a = span.attributes;
      attr("font_family", a.font_family);
      attr("size", a.size);
      attr("foreground", a.foreground);
      attr("background", a.background);
      attr("weight", a.weight);
      attr("style", a.style);
      return out + "}(" + render(span.children) + ")";
    }
  }
  return "?";
}

std::string render(const std::vector<TextSpan>& spans) {
  std::string out;
  for (const TextSpan& span : spans) {
    if (!out.empty()) out += " ";
    out += render(span);
  }
  return out;
}

std::string plain_text(const std::vector<TextSpan>& spans) {
  std::string out;
  for (const TextSpan& span : spans) out += span.plain_text();
  return out;
}

struct Case {
  std::string input;
  bool has_markup;
  std::string tree;
};

TEST(InlineMarkup, ParsesTable) {
  const std::vector<Case> cases = {
      {"", false, ""},
      {"plain text", false, "\"plain text\""},
      {"a <b>bold</b> word", true, "\"a \" B(\"bold\") \" word\""},
      {"<B>x</b>", true, "B(\"x\")"},
      {"<BOLD>x</Bold>", true, "B(\"x\")"},
      {"<i>a</italic><highlight>b</HIGHLIGHT><comment>c</comment>", true,
       "I(\"a\") H(\"b\") C(\"c\")"},
      // "b >" is not a tag name; the closing tag closes nothing and stays text.
      {"<b >x</b>", true, "\"<b >x</b>\""},
      {"x < y", false, "\"x < y\""},
      {"a<c", false, "\"a<c\""},
      {"</b>", true, "\"</b>\""},
      {"</span>", true, "\"</span>\""},
      {"<b>never closed", true, "B(\"never closed\")"},
      {"<b></b>", true, "B()"},
      // A closing tag that matches an outer tag ends the inner level too, and is consumed there.
      {"<b><i>x</b>y</i>", true, "B(I(\"x\") \"y</i>\")"},
      {"<span color='red' weight=\"bold\">x</span>", true, "S{foreground=red;weight=bold;}(\"x\")"},
      {"<span size='9' size=\"12\">x</span>", true, "S{size=12;}(\"x\")"},
      {"<span font_family='Serif' background=\"#fff\" style='italic' foreground='blue' other='z'>x",
       true, "S{font_family=Serif;foreground=blue;background=#fff;style=italic;}(\"x\")"},
      // Reading stops at an unquoted value; earlier attributes stay and the span still opens.
      {"<span color='red' size=12 weight='bold'>x</span>", true, "S{foreground=red;}(\"x\")"},
      {"<span>x</span>", true, "S{}(\"x\")"},
      {"<SPAN\tCOLOR='a'>x</Span>", true, "S{foreground=a;}(\"x\")"},
      {"<spanx>", false, "\"<spanx>\""},
      {"<span color='a'", false, "\"<span color='a'\""},
      // The opening ends at the first ">", even inside quotes.
      {"<span color='a>b'>c</span>", true, "S{}(\"b'>c\")"},
      {"<span color='unclosed>x", true, "S{}(\"x\")"},
      // Spans close each other whatever their attributes.
      {"<span color='a'><span color='b'>x</span>y</span>z", true,
       "S{foreground=a;}(S{foreground=b;}(\"x\") \"y\") \"z\""},
      {"<b>caf\xC3\xA9 <i>\xE2\x80\x94</i></b>\xF0\x9F\x8E\xB8", true,
       "B(\"caf\xC3\xA9 \" I(\"\xE2\x80\x94\")) \"\xF0\x9F\x8E\xB8\""},
      {"a <<b>x", true, "\"a <\" B(\"x\")"},
      {"</ b>x<b", false, "\"</ b>x<b\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_inline_markup(c.input), c.has_markup) << c.input;
    const std::vector<TextSpan> spans = parse_inline_markup(c.input);
    EXPECT_EQ(render(spans), c.tree) << c.input;
  }
}

TEST(InlineMarkup, PlainTextDropsRecognisedTagsOnly) {
  EXPECT_EQ(plain_text(parse_inline_markup("a <b>bold</b> word")), "a bold word");
  EXPECT_EQ(plain_text(parse_inline_markup("<b><i>x</b>y</i>")), "xy</i>");
  EXPECT_EQ(plain_text(parse_inline_markup("<span color='a'>1 < 2</span>")), "1 < 2");
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(InlineMarkup, ThirtyTwoOpenTagsAreRecognisedTheThirtyThirdIsText) {
  const std::vector<TextSpan> at_limit = parse_inline_markup(repeat("<b>", 32) + "x");
  const TextSpan* node = &at_limit.front();
  for (int depth = 0; depth < 32; ++depth) {
    ASSERT_EQ(node->kind, TextSpan::Kind::Bold) << depth;
    ASSERT_EQ(node->children.size(), 1u) << depth;
    node = &node->children.front();
  }
  EXPECT_EQ(render(*node), "\"x\"");

  const std::vector<TextSpan> past = parse_inline_markup(repeat("<i>", 32) + "<span color='a'>x");
  node = &past.front();
  for (int depth = 0; depth < 32; ++depth) node = &node->children.front();
  EXPECT_EQ(render(*node), "\"<span color='a'>x\"");

  // Closing tags are recognised at any depth.
  const std::vector<TextSpan> closed = parse_inline_markup(repeat("<b>", 33) + "x" + "</b>y");
  node = &closed.front();
  for (int depth = 0; depth < 30; ++depth) node = &node->children.front();
  EXPECT_EQ(render(*node), "B(B(\"<b>x\") \"y\")");
}

// Thousands of opening tags must neither recurse past the limit while parsing nor while
// copying, comparing or destroying the tree.
TEST(InlineMarkup, DeepInputStaysWithinTheNestingLimit) {
  const std::string input = repeat("<b>", 20000) + "x" + repeat("</b>", 20000);
  const std::vector<TextSpan> spans = parse_inline_markup(input);
  const std::vector<TextSpan> copy = spans;
  EXPECT_EQ(copy, spans);
  std::size_t depth = 0;
  const TextSpan* node = &spans.front();
  while (node->kind != TextSpan::Kind::Plain) {
    ++depth;
    ASSERT_FALSE(node->children.empty());
    node = &node->children.front();
  }
  EXPECT_EQ(depth, MAX_OPEN_TAGS);
  EXPECT_EQ(node->text, repeat("<b>", 20000 - 32) + "x");
}

// A long run of "<span " openings with no ">" after them: searching for the ">" afresh at every
// "<" reads to the end of the text each time, which is quadratic and takes minutes on this line.
TEST(InlineMarkup, UnclosedSpanOpeningsStayLinear) {
  const auto started = std::chrono::steady_clock::now();
  const std::string openings = repeat("<span a='b' ", 400000);
  EXPECT_FALSE(has_inline_markup(openings));
  const std::string input = "</b>" + openings;
  EXPECT_TRUE(has_inline_markup(input));
  const std::vector<TextSpan> spans = parse_inline_markup(input);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans.front().kind, TextSpan::Kind::Plain);
  EXPECT_TRUE(spans.front().text == input);
  // Linear work takes well under a second here; the bound catches only the quadratic search.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(InlineMarkup, NormalizeMergesAdjacentPlainsRecursively) {
  const auto plain = [](std::string s) {
    TextSpan span;
    span.text = std::move(s);
    return span;
  };
  TextSpan bold;
  bold.kind = TextSpan::Kind::Bold;
  bold.children = {plain("a"), plain("b"), TextSpan{TextSpan::Kind::Italic, {}, {}, {}},
                   plain("c")};
  const std::vector<TextSpan> out = normalize_spans({plain("x"), plain("y"), bold, plain("z")});
  EXPECT_EQ(render(out), "\"xy\" B(\"ab\" I() \"c\") \"z\"");
}

TEST(InlineMarkup, TagHelpersReportLengths) {
  EXPECT_EQ(tag_name_at_start("HighLight>rest"),
            (std::pair{TagType::Tag::Highlight, std::size_t{10}}));
  EXPECT_EQ(tag_name_at_start("bold>"), (std::pair{TagType::Tag::Bold, std::size_t{5}}));
  EXPECT_EQ(tag_name_at_start("i>"), (std::pair{TagType::Tag::Italic, std::size_t{2}}));
  EXPECT_FALSE(tag_name_at_start("b"));
  EXPECT_FALSE(tag_name_at_start("u>"));
  const auto span = span_tag_at_start("span  color = 'red' >tail");
  ASSERT_TRUE(span);
  EXPECT_EQ(span->first.foreground, "red");
  EXPECT_EQ(span->second, 21u);
  EXPECT_EQ(span_tag_at_start("span>")->second, 5u);
  EXPECT_FALSE(span_tag_at_start("span"));
  EXPECT_FALSE(span_tag_at_start("span x"));
}

// The scanners look only for ASCII bytes, so ill-formed input is cut only at those and read
// only within bounds.
TEST(InlineMarkup, IllFormedBytesAreCarriedThrough) {
  const std::string input = "\xE2<b>\xFF</b>\xC3";
  EXPECT_EQ(render(parse_inline_markup(input)), "\"\xE2\" B(\"\xFF\") \"\xC3\"");
}

}  // namespace
}  // namespace chordpro
