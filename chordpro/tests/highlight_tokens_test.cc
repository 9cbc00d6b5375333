/*
 * Tests highlight_tokens, which splits a ChordPro document into byte ranges tagged with a kind
 * (directive name or value, meta key, chord declaration, section label, chord, comment, markup
 * tag), together with highlight_part and markup_tag_ranges. Most checks go through read, which
 * slices each token's range out of the source so that expectations are written as kind and text
 * pairs. Other tests pin down the order of ranges and keep each one on a single line. They also
 * require that two highlight_part calls on a document cut at a line start add up to the whole,
 * unless the first part reports open_at_end.
 */
#include "chordpro/src/highlight_tokens.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "chordpro/testing/song_corpus.h"

namespace chordpro {
namespace {

using K = HighlightKind;
using Expected = std::vector<std::pair<K, std::string>>;

// Each token's half-open range [begin, end) becomes the substring it covers, so a mismatch shows
// readable text rather than offsets; for "{title: My Song}" the name range 1 to 6 reads "title".
Expected read(std::string_view text) {
  Expected got;
  for (const HighlightToken& token : highlight_tokens(text)) {
    got.emplace_back(token.kind, std::string(text.substr(token.range.begin,
                                                         token.range.end - token.range.begin)));
  }
  return got;
}

// Each case lists every expected token in document order. Surrounding spaces are trimmed from
// names and values. An empty value such as "{title:}" yields no value token. Only recognised tag
// names become markup tags, so "<x>" gives nothing, and a backslash before "<" keeps the tag from
// being read.
TEST(HighlightTokens, EachPieceOfASongHasItsKind) {
  const std::vector<std::pair<std::string, Expected>> cases = {
      {"{title: My Song}", {{K::DirectiveName, "title"}, {K::DirectiveValue, "My Song"}}},
      {"{ title :  spaced  }", {{K::DirectiveName, "title"}, {K::DirectiveValue, "spaced"}}},
      {"{t My Song}", {{K::DirectiveName, "t"}, {K::DirectiveValue, "My Song"}}},
      // The name is cut in the text as written, not at the length of its cleaned-up reading.
      {"{+config.\xff\xff x}", {{K::DirectiveName, "+config.\xff\xff"}, {K::DirectiveValue, "x"}}},
      {"{new_page}", {{K::DirectiveName, "new_page"}}},
      {"{title:}", {{K::DirectiveName, "title"}}},
      {"{meta: arranger Jo Smith}",
       {{K::DirectiveName, "meta"}, {K::MetaKey, "arranger"}, {K::DirectiveValue, "Jo Smith"}}},
      {"{meta: key}", {{K::DirectiveName, "meta"}, {K::MetaKey, "key"}}},
      {"{define: G base-fret 1 frets 3 2 0 0 0 3}",
       {{K::DirectiveName, "define"},
        {K::ChordDeclaration, "G"},
        {K::DirectiveValue, "base-fret 1 frets 3 2 0 0 0 3"}}},
      {"{chord: Am7}", {{K::DirectiveName, "chord"}, {K::ChordDeclaration, "Am7"}}},
      {"{start_of_verse: Verse 2}",
       {{K::DirectiveName, "start_of_verse"}, {K::SectionLabel, "Verse 2"}}},
      {"{start_of_intro: Intro A}",
       {{K::DirectiveName, "start_of_intro"}, {K::SectionLabel, "Intro A"}}},
      {"[C]Hello [G/B]world", {{K::Chord, "C"}, {K::Chord, "G/B"}}},
      {"# a comment\r\nla", {{K::Comment, "# a comment"}}},
      {"Some <b>bold</b> and <span color='red'>red</span> <x>not</x>",
       {{K::MarkupTag, "<b>"},
        {K::MarkupTag, "</b>"},
        {K::MarkupTag, "<span color='red'>"},
        {K::MarkupTag, "</span>"}}},
      {"[C]<i>la</i>[D]x",
       {{K::Chord, "C"}, {K::MarkupTag, "<i>"}, {K::MarkupTag, "</i>"}, {K::Chord, "D"}}},
      {"a \\<b> b", {}},
      {"{soc} [C]la", {{K::DirectiveName, "soc"}, {K::Chord, "C"}}},
      // A lone carriage return ends an editor's line, not the directive: the value is cut there.
      {"{c: one\rtwo}",
       {{K::DirectiveName, "c"}, {K::DirectiveValue, "one"}, {K::DirectiveValue, "two"}}},
  };
  // SCOPED_TRACE attaches the case's input to any failure, because every case reports from the
  // same EXPECT line.
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read(text), expected);
  }
}

// Between {sot} and {eot} the line is content, so its chord, its "#" and its braces produce no
// tokens; only the two directives do.
TEST(HighlightTokens, VerbatimLinesAndDroppedLinesGiveNothingButTheirDirectives) {
  EXPECT_EQ(read("{sot}\n[C] # not a comment {x}\n{eot}"),
            (Expected{{K::DirectiveName, "sot"}, {K::DirectiveName, "eot"}}));
  // A lyrics line that turns out malformed is dropped whole, its first chord included.
  EXPECT_EQ(read("[C]la [G\n[D]x"), (Expected{{K::Chord, "D"}}));
  // A directive earlier on a line keeps its tokens even though an unclosed "[" follows it on that
  // line.
  EXPECT_EQ(read("{title: x}[C"),
            (Expected{{K::DirectiveName, "title"}, {K::DirectiveValue, "x"}}));
}

// After {ns} starts a second song, its offsets still count from the start of the whole text. read
// slices the full string, so offsets relative to the song would pick the wrong text for "B" and
// "Am".
TEST(HighlightTokens, MultiSongDocumentsUseDocumentOffsets) {
  const std::string text = "{title: A}\n{ns}\r\n{title: B}\r\n[Am]x";
  EXPECT_EQ(read(text), (Expected{{K::DirectiveName, "title"},
                                  {K::DirectiveValue, "A"},
                                  {K::DirectiveName, "title"},
                                  {K::DirectiveValue, "B"},
                                  {K::Chord, "Am"}}));
}

// Across a mixed document, each token must begin at or after the previous one's end, must be
// non-empty and must contain no CR or LF.
TEST(HighlightTokens, InOrderNonEmptyAndOnOneLine) {
  const std::string text =
      "{title: T}\n# c\n{soc: Refrain}\n[C]la <b>x</b> [G]y\n{eoc}\r\n{meta: a b}\n{define: D "
      "frets 1}\n"
      "{ns}\n\xF0\x9F\x8E\xB8 [Em]z {c: hi}\n";
  const std::vector<HighlightToken> tokens = highlight_tokens(text);
  // Guards against a vacuous pass in which no tokens come back and the loop checks nothing.
  ASSERT_GT(tokens.size(), 10u);
  std::size_t end = 0;
  for (const HighlightToken& token : tokens) {
    EXPECT_LE(end, token.range.begin);
    EXPECT_LT(token.range.begin, token.range.end);
    const std::string_view piece =
        std::string_view(text).substr(token.range.begin, token.range.end - token.range.begin);
    EXPECT_EQ(piece.find_first_of("\r\n"), std::string_view::npos) << piece;
    end = token.range.end;
  }
}

// Cut at any line start, the two parts' tokens are the whole document's, unless the first part
// is open at its end (a verbatim environment, an unclosed "{"), which it says.
TEST(HighlightTokens, PartsCutAtALineStartAddUpToTheWhole) {
  // The first text mixes line ends with a verbatim tab, a grid and several songs; the second is a
  // generated 64 KiB corpus; the third opens a directive that never closes.
  const std::string texts[] = {
      "{title: A}\n[C]la\r\n{ns}\r\n{t: B}\r[G]x\r{ns}\r# c\n{sot}\n[C] {sov}\n{eot}\n"
      "\xC3\xA9 [Em]z <b>w</b>\n{start_of_grid}\n| C |\n{ns}\n{c: hi}\n",
      bench::realistic_songs(64 * 1024),
      // After an unclosed "{", a colon on the next lines is a separator, not text.
      "{title: A\n[C:x]y\n{c: b}\n[D]la:\n",
  };
  for (const std::string& text : texts) {
    const std::vector<HighlightToken> whole = highlight_tokens(text);
    ASSERT_GT(whole.size(), 2u);
    std::size_t open_cuts = 0;
    // Tries 0, the end, and every position just after a '\n'; a position after a lone '\r' is
    // skipped.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      if (cut != 0 && cut != text.size() && text[cut - 1] != '\n') continue;
      SCOPED_TRACE(testing::Message() << "cut at " << cut);
      const HighlightPart first = highlight_part(text, 0, cut);
      const HighlightPart second = highlight_part(text, cut, text.size());
      std::vector<HighlightToken> both = first.tokens;
      both.insert(both.end(), second.tokens.begin(), second.tokens.end());
      // A first part left open at its end is not expected to join into the whole; it is only
      // counted.
      if (first.open_at_end) {
        ++open_cuts;
        continue;
      }
      EXPECT_EQ(both, whole);
    }
    // Only the two handwritten texts are required to produce at least one open cut.
    if (&text != &texts[1]) {
      EXPECT_GT(open_cuts, 0u);
    }
  }
  // Inside the tab, "[C] {sov}" is its content and has no token; read on its own, it has a chord.
  const std::string_view tab = texts[0];
  // The cut falls at the start of the line inside {sot}...{eot}, so the prefix ends inside the
  // tab.
  const std::size_t cut = tab.find("[C] {sov}");
  EXPECT_TRUE(highlight_part(tab, 0, cut).open_at_end);
  // The 10 bytes from the cut are "[C] {sov}\n"; no whole-document token may start there.
  for (const HighlightToken& token : highlight_tokens(tab))
    EXPECT_FALSE(token.range.begin >= cut && token.range.begin < cut + 10);
  // Read alone, that line yields just the chord "C" at cut+1 to cut+2.
  EXPECT_EQ(highlight_part(tab, cut, cut + 10).tokens,
            (std::vector<HighlightToken>{{HighlightKind::Chord, ByteRange{cut + 1, cut + 2}}}));
}

// Tag names match in any letter case and in long forms, and closing tags count even when
// unmatched. A tab may separate span attributes. The trailing "<span" has no ">" and yields no
// range.
TEST(HighlightTokens, MarkupTagRanges) {
  const std::string_view text = "<B>x</BOLD><span>y</span><span\tsize='9'>z<span";
  std::vector<std::string_view> tags;
  for (const ByteRange& r : markup_tag_ranges(text))
    tags.push_back(text.substr(r.begin, r.end - r.begin));
  EXPECT_EQ(tags, (std::vector<std::string_view>{"<B>", "</BOLD>", "<span>", "</span>",
                                                 "<span\tsize='9'>"}));
}

}  // namespace
}  // namespace chordpro
