#include "chordpro/src/formatter.h"

#include <gtest/gtest.h>

#include "chordpro/testing/song_corpus.h"

#include <string>
#include <vector>

namespace chordpro {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

void expect_formats(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::string once = format_document(c.input);
    EXPECT_EQ(once, c.expected) << "input: " << c.input;
    EXPECT_EQ(format_document(once), once) << "formatting again changed: " << c.input;
  }
}

TEST(Formatter, LineEndsAndBlankLines) {
  expect_formats({
      {"", ""},
      {"\n\n \t\n", ""},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb", "a\nb\n"},
      {"a\r\rb", "a\n\nb\n"},
      {"a\nb", "a\nb\n"},
      {"a\n\n\n\nb\n", "a\n\nb\n"},
      {"a\n\n\n", "a\n"},
      {"\n\n\na\n", "\na\n"},
      // Unicode White_Space counts: no-break space, ideographic space, vertical tab.
      {"a\n\xC2\xA0\xE3\x80\x80\x0B\nb", "a\n\nb\n"},
      {"a \t\xE2\x80\x83\n  b\t\n", "a\n  b\n"},
  });
}

TEST(Formatter, OneBlankLineAfterEverySectionEnd) {
  expect_formats({
      {"{end_of_chorus}\nla", "{end_of_chorus}\n\nla\n"},
      {"{end_of_chorus}\n\n\nla", "{end_of_chorus}\n\nla\n"},
      {"{eov}\nla", "{end_of_verse}\n\nla\n"},
      {"{end_of_musicxml}\nla", "{end_of_musicxml}\n\nla\n"},
      {"{end_of_intro}\nla", "{end_of_intro}\n\nla\n"},
      {"{eoc-guitar}\nla", "{end_of_chorus-guitar}\n\nla\n"},
      {"{eot: x}\n# c", "{end_of_tab: x}\n\n# c\n"},
      {"{eoc}\n{soc}", "{end_of_chorus}\n\n{start_of_chorus}\n"},
      {"{chorus}\nla", "{chorus}\nla\n"},
      {"{eoc}\n\n\n", "{end_of_chorus}\n"},
      // Indented, it is a lyrics line and no section end.
      {"  {eoc}\nla", "  {eoc}\nla\n"},
  });
}

TEST(Formatter, DirectiveNames) {
  expect_formats({
      {"{ T : My Song }", "{title: My Song}\n"},
      {"{soc}", "{start_of_chorus}\n"},
      {"{textcolor-Piano:red}", "{textcolour-piano: red}\n"},
      {"{title My Song}", "{title: My Song}\n"},
      {"{title\xC2\xA0My Song}", "{title: My Song}\n"},
      {"{X_Custom: v}", "{x_custom: v}\n"},
      {"{title:}", "{title: }\n"},
      {"{title:   }", "{title: }\n"},
      {"{Start_Of_Intro}", "{start_of_intro}\n"},
      {"{Comment-X-Y: hi}", "{comment-x-y: hi}\n"},
      {"{}", "{}\n"},
      {"{: x}", "{: x}\n"},
      {"{meta: Artist Someone}", "{meta: Artist Someone}\n"},
      {"{META:Artist  Someone}", "{meta: Artist  Someone}\n"},
      {"{image: src=a.png width=10}", "{image: src=a.png width=10}\n"},
      {"{+config.pdf.fonts: x }", "{+config.pdf.fonts: x }\n"},
      {"{ +config.x:y}", "{+config.x: y}\n"},
      {"{title: a: B}", "{title: a: B}\n"},
      // Only a known first word splits a name without a colon.
      {"{foo Bar}", "{foo bar}\n"},
      {"{start_of_x y}", "{start_of_x y}\n"},
      {"{soc  Refrain }", "{start_of_chorus: Refrain}\n"},
      // Not directive lines: leading whitespace, or text after the closing brace.
      {"  {soc}", "  {soc}\n"},
      {"{title: x} y", "{title: x} y\n"},
      {"{title: x}  \t", "{title: x}\n"},
  });
}

TEST(Formatter, CommentsStayAsWritten) {
  expect_formats({
      {"# [am] {soc}", "# [am] {soc}\n"},
      {"   # [am]  ", "   # [am]\n"},
      {"\x0B# x", "\x0B# x\n"},
  });
}

TEST(Formatter, Chords) {
  expect_formats({
      {"[am]", "[Am]\n"},
      {"[Cmin7]", "[Cm7]\n"},
      {"[c#m7b5/G#]", "[C#m7b5/G#]\n"},
      {"[c#m7/g#]", "[c#m7/g#]\n"},
      {"[C+]", "[Caug]\n"},
      {"[N.C.]", "[N.C.]\n"},
      {"[x]", "[x]\n"},
      {"[]", "[]\n"},
      {"la [am", "la [Am\n"},
      {"Hello [am]world [G/b]", "Hello [Am]world [G/b]\n"},
      {"[C\xC2\xB0"
       "7] [bbmaj7][a[b]",
       "[Cdim7] [Bbmaj7][A[b]\n"},
      // Full upper-casing: a ligature becomes two letters, and the chord then parses.
      {"[\xEF\xAC\x80]", "[FF]\n"},
      {"[\xE1\xBA\x9A]", "[A\xCA\xBE]\n"},
      // Upper-cases to "SS": not a note, so the chord is kept as written.
      {"[\xC3\x9F]", "[\xC3\x9F]\n"},
      {"[\xC3\xA1m]", "[\xC3\xA1m]\n"},
  });
}

// "Cmin" followed by "in" is C minor with extension "in"; its canonical text "Cmin" reads back
// as plain C minor. Writing it would change the chord, and a second pass would change it again.
TEST(Formatter, ChordWhoseCanonicalTextReadsBackDifferentlyIsKept) {
  expect_formats({
      {"[Cminin]", "[Cminin]\n"},
      {"[cminaj7]", "[cminaj7]\n"},
      {"[Cmm7] [cmin9]", "[Cmm7] [Cm9]\n"},
  });
}

TEST(Formatter, ManyDistinctNamesAndChordsBeyondTheMemo) {
  std::string input;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    input += "{Name" + n + ":v}\n[c" + n + "] [C" + n + "]\n";
    expected += "{name" + n + ": v}\n[C" + n + "] [C" + n + "]\n";
  }
  EXPECT_EQ(format_document(input), expected);
}

TEST(Formatter, WholeSong) {
  const std::string input =
      "\r\n{t:Song}\r\n{ST: Sub }\r\n\r\n\r\n# intro  \r\n{soc}\r\n[am]La [g]la   \r\n{eoc}\r\n"
      "[C]After\r\n{sov}\r\n\tverse\r\n{eov}\r\n\r\n\r\n";
  const std::string expected =
      "\n{title: Song}\n{subtitle: Sub}\n\n# intro\n{start_of_chorus}\n[Am]La "
      "[G]la\n{end_of_chorus}\n\n"
      "[C]After\n{start_of_verse}\n\tverse\n{end_of_verse}\n";
  expect_formats({{input, expected}});
}

TEST(Formatter, IdempotentOnSongbooks) {
  for (const std::string& input :
       {bench::realistic_songs(1 << 20), bench::error_heavy_songs(1 << 20)}) {
    const std::string once = format_document(input);
    EXPECT_FALSE(once.empty());
    EXPECT_TRUE(format_document(once) == once);
  }
}

}  // namespace
}  // namespace chordpro
