/*
 * Tests the ChordPro parser: error messages and spans, the lines built from each kind of input
 * line, directive kinds, song metadata, verbatim environments, chord definitions and the split of
 * a document into songs. The describe helpers render results as short strings, so each case reads
 * as input beside expected lines. Several tests set two routes to one answer side by side: a token
 * list against tokens pulled from the lexer, and the errors-only calls against the errors of a
 * full parse.
 */
#include "chordpro/src/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chordpro/src/lexer.h"

namespace chordpro {
namespace {

using DirectiveTag = DirectiveKind::Tag;

// A lenient parse records errors and goes on. A max_errors of 0 sets no cap: the five-error input
// of MaxErrorsCapsTheListButNotTheSkipping gives all five with 0 as with 5.
ParseResult parse(std::string_view text, std::size_t max_errors = 0) {
  return Parser(Lexer(text)).parse_lenient_limited(max_errors);
}

// Renders start line:column, a dash, then end line:column; one character at the start of the text
// reads "1:1-1:2", the end being one past it.
std::string describe(const Span& span) {
  return std::to_string(span.start.line) + ":" + std::to_string(span.start.column) + "-" +
         std::to_string(span.end.line) + ":" + std::to_string(span.end.column);
}

std::vector<std::string> describe(const std::vector<ParseError>& errors) {
  std::vector<std::string> out;
  for (const ParseError& e : errors) out.push_back(e.message + " @" + describe(e.span));
  return out;
}

// "E" blank; "C<N|I|B|H>:text" comment; "D name[=value][ -selector]" directive;
// "L " + segments joined by "|", a chord written "(name)" in front of its text.
std::string describe(const Line& line) {
  if (std::holds_alternative<Line::Empty>(line.value)) return "E";
  if (const auto* comment = std::get_if<Line::Comment>(&line.value)) {
    // The letter is picked by the style's integer value, so this relies on the style order
    // matching "NIBH": {c} gives N, {ci} I, {cb} B and {highlight} H.
    return std::string("C") + "NIBH"[static_cast<int>(comment->style)] + ":" + comment->text;
  }
  if (const auto* directive = std::get_if<Directive>(&line.value)) {
    std::string out = "D " + directive->name;
    // An absent value and an empty one render apart: {title} gives "D title", {title:} gives "D
    // title=".
    if (directive->value) out += "=" + *directive->value;
    if (directive->selector) out += " -" + *directive->selector;
    return out;
  }
  // Any other line is lyrics; "[C]Hello [G]world" renders "L (C)Hello |(G)world".
  std::string out = "L ";
  const auto& segments = std::get<Line::Lyrics>(line.value).segments;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += "|";
    if (segments[i].chord) out += "(" + segments[i].chord->name + ")";
    out += segments[i].text;
  }
  return out;
}

std::vector<std::string> describe(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const Line& line : lines) out.push_back(describe(line));
  return out;
}

// at and std::get throw on a bad index or a line that is no directive, so a wrong expectation
// fails the test.
const Directive& directive_at(const Song& song, std::size_t index) {
  return std::get<Directive>(song.lines.at(index).value);
}

const Chord& chord_at(const Song& song, std::size_t line, std::size_t segment) {
  return *std::get<Line::Lyrics>(song.lines.at(line).value).segments.at(segment).chord;
}

struct ErrorCase {
  std::string_view input;
  std::vector<std::string> errors;
};

TEST(Parser, ErrorMessagesAndSpans) {
  // A span marks the offending token, as the "[" at 1:4-1:5 in "{ti[tle}". When "}" is missing
  // after a value, the span covers what stood in its place: the line end (1:10-2:1) or, at the
  // text's end, an empty span at 1:10; when the name runs on to the end, it marks the opening "{".
  const ErrorCase cases[] = {
      {"{}", {"empty directive name @1:1-1:2"}},
      {"{:x}", {"empty directive name @1:1-1:2"}},
      {"{  \t}", {"empty directive name @1:1-1:2"}},
      {"{ti[tle}", {"unexpected ChordOpen in directive name @1:4-1:5"}},
      {"{a]b}", {"unexpected ChordClose in directive name @1:3-1:4"}},
      {"{a{b}", {"unexpected DirectiveOpen in directive name @1:3-1:4"}},
      {"{title: x\nnext", {"unclosed directive: expected `}` @1:10-2:1"}},
      {"{title: x", {"unclosed directive: expected `}` @1:10-1:10"}},
      {"{title", {"unclosed directive: expected `}` @1:1-1:2"}},
      {"{title\nx", {"unclosed directive: expected `}` @1:1-1:2"}},
      {"Hello [C", {"unclosed chord: expected `]` @1:7-1:8"}},
      {"[C{]", {"unexpected DirectiveOpen inside chord @1:3-1:4"}},
      {"[C}]", {"unexpected DirectiveClose inside chord @1:3-1:4"}},
      {"[C[D]", {"unexpected ChordOpen inside chord @1:3-1:4"}},
      // The unclosed "{" keeps colons as tokens on the next line.
      {"{x\n[C:]",
       {"unclosed directive: expected `}` @1:1-1:2", "unexpected Colon inside chord @2:3-2:4"}},
      // Braces in the middle of lyrics are text; the "[" still opens a chord.
      {"é{ti[", {"unclosed chord: expected `]` @1:5-1:6"}},
      // Columns count characters, not bytes.
      {"éé [C", {"unclosed chord: expected `]` @1:4-1:5"}},
      {"a\r\n{}", {"empty directive name @2:1-2:2"}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(describe(parse(c.input).errors), c.errors);
  }
}

struct LinesCase {
  std::string_view input;
  std::vector<std::string> lines;
};

TEST(Parser, LineStructure) {
  // Names are lowercased and short forms widened (soc to start_of_chorus, textcolor to
  // textcolour), values trimmed, U+3000 too. Without a colon the first space splits name from
  // value, but once a colon appears only what follows it is kept: "{title My Song: Other}" gives
  // "Other". start_of_ and x_ names take the rest into the name. Only "#" at column 1 starts a
  // comment, dropping at most one following space.
  const LinesCase cases[] = {
      {"", {}},
      {"\n\n", {"E", "E"}},
      {"{title: Hello}", {"D title=Hello"}},
      {"{title}", {"D title"}},
      {"{title:}", {"D title="}},
      {"{title:   }", {"D title="}},
      {"{ Title : Hello \u3000}", {"D title=Hello"}},
      {"{title My Song}", {"D title=My Song"}},
      {"{title My Song: Other}", {"D title=Other"}},
      {"{title-guitar My Song}", {"D title=My Song -guitar"}},
      {"{start_of_part two}", {"D start_of_part two"}},
      {"{x_thing a b}", {"D x_thing a b"}},
      {"{title: a [b] c}", {"D title=a [b] c"}},
      {"{title: a {b} c}", {"D title=a {b", "L  c}"}},
      {"{title: a\\}b}", {"D title=a}b"}},
      {"{title: a} b", {"D title=a", "L  b"}},
      {"{soc}{eoc}", {"D start_of_chorus", "D end_of_chorus"}},
      {"{soc}\n\nx", {"D start_of_chorus", "E", "L x"}},
      {"{textcolor: red}", {"D textcolour=red"}},
      {"{X_Label: foo}", {"D x_label=foo"}},
      {"{start_of_Intro}", {"D start_of_intro"}},
      {"{+config.A-b: 1}", {"D +config.a-b=1"}},
      {"[C]Hello [G]world", {"L (C)Hello |(G)world"}},
      {"Hello [C]world", {"L Hello |(C)world"}},
      {"[C][G]", {"L (C)|(G)"}},
      {"[C]", {"L (C)"}},
      {"[ Am ]", {"L ( Am )"}},
      {"}x] a:b {y", {"L }x] a:b {y"}},
      {"# note", {"CN:note"}},
      {"#note", {"CN:note"}},
      {"#  note", {"CN: note"}},
      {"##x", {"CN:#x"}},
      {"#", {"CN:"}},
      {"# [C] {x}", {"CN:[C] {x}"}},
      {"  # x", {"L   # x"}},
      {"{c: hello}", {"CN:hello"}},
      {"{comment}", {"CN:"}},
      {"{ci: a}\n{cb: b}\n{highlight: c}", {"CI:a", "CB:b", "CH:c"}},
      {"{c-guitar: hello}", {"D comment=hello -guitar"}},
      // A malformed line leaves nothing behind, and nothing after the error on its line.
      {"a\n{} {title: x}\nb", {"L a", "L b"}},
      {"[C]a [D\nb", {"L b"}},
      {"x\n{title: y\nz", {"L x", "L z"}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(describe(parse(c.input).song.lines), c.lines);
  }
}

TEST(Parser, DirectiveFieldsAndKinds) {
  // meta takes its first word as key: "artist Jane Doe" gives meta("artist") and value "Jane Doe",
  // a lone key gives no value, and no key at all falls back to unknown("meta"). Selectors come out
  // lowercased.
  const Song song = parse(
                        "{soc-Guitar}\n{meta: artist Jane Doe}\n{meta: mood}\n{meta}\n{meta:}\n"
                        "{x_mine: 1}\n{tc: red}")
                        .song;
  ASSERT_EQ(song.lines.size(), 7u);
  EXPECT_EQ(directive_at(song, 0).kind.tag(), DirectiveTag::StartOfChorus);
  EXPECT_EQ(directive_at(song, 0).selector, "guitar");
  EXPECT_EQ(directive_at(song, 1).kind, DirectiveKind::meta("artist"));
  EXPECT_EQ(directive_at(song, 1).value, "Jane Doe");
  EXPECT_EQ(directive_at(song, 2).kind, DirectiveKind::meta("mood"));
  EXPECT_EQ(directive_at(song, 2).value, std::nullopt);
  EXPECT_EQ(directive_at(song, 3).kind, DirectiveKind::unknown("meta"));
  EXPECT_EQ(directive_at(song, 4).kind, DirectiveKind::unknown("meta"));
  EXPECT_EQ(directive_at(song, 4).name, "meta");
  EXPECT_EQ(directive_at(song, 5).kind, DirectiveKind::unknown("x_mine"));
  EXPECT_EQ(directive_at(song, 6).kind, DirectiveKind(DirectiveTag::TextColour));
}

TEST(Parser, HashLineEqualsCommentDirective) {
  EXPECT_EQ(parse("# note").song.lines, parse("{comment: note}").song.lines);
}

TEST(Parser, ChordsCarryTheirParse) {
  // The padded " Am " and "H7" both get no detail, while the name keeps its text as written.
  const Song song = parse("[Am]x [ Am ]y [H7]z").song;
  EXPECT_EQ(chord_at(song, 0, 0).detail, parse_chord("Am"));
  EXPECT_TRUE(chord_at(song, 0, 0).detail.has_value());
  EXPECT_EQ(chord_at(song, 0, 1).detail, std::nullopt);
  EXPECT_EQ(chord_at(song, 0, 2).detail, std::nullopt);
  EXPECT_EQ(chord_at(song, 0, 2).name, "H7");
}

// Far more names than the parser keeps parsed at once, many of the same length and differing
// in one byte, written forwards and then backwards: each chord still carries its own parse.
TEST(Parser, ManyChordNamesEachCarryTheirOwnParse) {
  std::vector<std::string> names;
  for (const char* root : {"C", "D", "E", "F", "G", "A", "B", "H"}) {
    for (const char* accidental : {"", "#", "b"}) {
      for (const char* rest : {"", "m", "7", "m7", "maj7", "sus4", "dim", "aug", "add9", "m7b5",
                               "13sus4/G#", "maj7#11/Bb", "madd9sus2/F#x"}) {
        names.push_back(std::string(root) + accidental + rest);
      }
    }
  }
  std::string text;
  for (const std::string& name : names) text += "[" + name + "]x\n";
  for (auto it = names.rbegin(); it != names.rend(); ++it) text += "[" + *it + "]y\n";
  const Song song = parse(text).song;
  ASSERT_EQ(song.lines.size(), 2 * names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& forwards = names[i];
    const std::string& backwards = names[names.size() - 1 - i];
    EXPECT_EQ(chord_at(song, i, 0).name, forwards);
    EXPECT_EQ(chord_at(song, i, 0).detail, parse_chord(forwards)) << forwards;
    EXPECT_EQ(chord_at(song, names.size() + i, 0).detail, parse_chord(backwards)) << backwards;
  }
}

TEST(Parser, InlineMarkupOnlyWhereThereIsSome) {
  // Tags are taken out of the text and kept as spans: "a <b>bold</b> word " reads "a bold word ".
  // The lone "<" in "x < y" stays text and adds no span.
  const Song song = parse("[C]a <b>bold</b> word [G]x < y").song;
  const auto& segments = std::get<Line::Lyrics>(song.lines.at(0).value).segments;
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].text, "a bold word ");
  EXPECT_FALSE(segments[0].spans.empty());
  EXPECT_EQ(segments[1].text, "x < y");
  EXPECT_TRUE(segments[1].spans.empty());
}

TEST(Parser, VerbatimEnvironments) {
  // Tab, grid, abc, ly, svg, textblock and musicxml keep their lines as text until their own end
  // directive, which matches in any case, with spaces or a value, but not with a selector; another
  // environment's end stays text. Escapes still apply: "\[x\]" reads "[x]".
  const LinesCase cases[] = {
      {"{start_of_tab}\n[C]\n{title: x}\n\n# c\n{end_of_tab}\n[D]x",
       {"D start_of_tab", "L [C]", "L {title: x}", "E", "L # c", "D end_of_tab", "L (D)x"}},
      {"{sot}\n{eot}\n[C]", {"D start_of_tab", "D end_of_tab", "L (C)"}},
      {"{sot}\n{End_Of_Tab}\n[C]", {"D start_of_tab", "D end_of_tab", "L (C)"}},
      {"{sot}\n{ end_of_tab }\n[C]", {"D start_of_tab", "D end_of_tab", "L (C)"}},
      {"{sot}\n{eot: x}\n[C]", {"D start_of_tab", "D end_of_tab=x", "L (C)"}},
      {"{start_of_tab-guitar}\n[C]\n{eot}", {"D start_of_tab -guitar", "L [C]", "D end_of_tab"}},
      {"{sog}\n{eot}\n{eoc}\n{eog}\n[C]",
       {"D start_of_grid", "L {eot}", "L {eoc}", "D end_of_grid", "L (C)"}},
      {"{start_of_abc}\n{eot}\n{end_of_abc}", {"D start_of_abc", "L {eot}", "D end_of_abc"}},
      {"{start_of_ly}\n[x\n{end_of_ly}", {"D start_of_ly", "L [x", "D end_of_ly"}},
      {"{start_of_svg}\n<b>x</b>\n{end_of_svg}", {"D start_of_svg", "L <b>x</b>", "D end_of_svg"}},
      {"{start_of_textblock}\n\\[x\\]\n{end_of_textblock}",
       {"D start_of_textblock", "L [x]", "D end_of_textblock"}},
      {"{start_of_musicxml}\n{end_of_tab}\n{end_of_musicxml}",
       {"D start_of_musicxml", "L {end_of_tab}", "D end_of_musicxml"}},
      {"{sot}\n{end_of_tab-x}\n{eot}", {"D start_of_tab", "L {end_of_tab-x}", "D end_of_tab"}},
      // Chorus, verse, bridge and custom environments are parsed as usual.
      {"{soc}\n[C]x\n{eoc}", {"D start_of_chorus", "L (C)x", "D end_of_chorus"}},
      {"{start_of_intro}\n[C]x", {"D start_of_intro", "L (C)x"}},
      // Left open at the end: not an error.
      {"{sot}\n[C", {"D start_of_tab", "L [C"}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.input);
    const ParseResult result = parse(c.input);
    EXPECT_EQ(describe(result.song.lines), c.lines);
    EXPECT_TRUE(result.errors.empty());
  }
  const ParseResult tab = parse("{sot}\n{title: x}\n{eot}");
  // The title inside the tab is text, so the song gets none.
  EXPECT_EQ(tab.song.title, std::nullopt);
  // A malformed closing directive is an error; the environment stays open.
  const ParseResult unclosed = parse("{sot}\n{eot\n[C]\n{eot}\n[D]");
  EXPECT_EQ(describe(unclosed.errors),
            std::vector<std::string>{"unclosed directive: expected `}` @2:1-2:2"});
  EXPECT_EQ(describe(unclosed.song.lines),
            (std::vector<std::string>{"D start_of_tab", "L [C]", "D end_of_tab", "L (D)"}));
}

TEST(Parser, MaxErrorsCapsTheListButNotTheSkipping) {
  // Each of the first five lines holds one error. The cap of 2 keeps the first two messages, yet
  // every bad line is still dropped, leaving only "fine" and the song of an uncapped parse.
  const std::string_view five_bad = "{}\n[C\n{x\n{a[b}\nok [D\nfine";
  const ParseResult capped = parse(five_bad, 2);
  EXPECT_EQ(describe(capped.errors),
            (std::vector<std::string>{"empty directive name @1:1-1:2",
                                      "unclosed chord: expected `]` @2:1-2:2"}));
  EXPECT_EQ(describe(capped.song.lines), std::vector<std::string>{"L fine"});
  EXPECT_EQ(parse(five_bad, 0).errors.size(), 5u);
  EXPECT_EQ(parse(five_bad, 5).errors.size(), 5u);
  EXPECT_EQ(parse(five_bad, 0).song, capped.song);
}

TEST(Parser, CreateRefusesAnEmptyTokenList) {
  // A parser needs at least one token; an empty list is refused with an error at 1:1.
  const auto refused = Parser::create({});
  ASSERT_TRUE(std::holds_alternative<ParseError>(refused));
  EXPECT_EQ(
      std::get<ParseError>(refused),
      (ParseError{"empty token list — expected at least an Eof token", Span{{1, 1}, {1, 1}}}));
}

// A token list gives the same result as pulling from the lexer; one without Eof reads as if it
// had one.
TEST(Parser, TokenListAndPulledTokensAgree) {
  const std::string_view text = "{title: A}\n[C]x {y\n{sot}\n[D]\n{eot}\n[E";
  auto created = Parser::create(Lexer(text).tokenize());
  ASSERT_TRUE(std::holds_alternative<Parser>(created));
  const ParseResult from_list = std::get<Parser>(std::move(created)).parse_lenient_limited(0);
  EXPECT_EQ(from_list, parse(text));

  std::vector<Token> tokens = Lexer("{title: A} [C").tokenize();
  // tokenize ends its list with Eof, which this removes. The "[" still reports at 1:12, after the
  // ten characters of "{title: A}" and a space.
  tokens.pop_back();
  auto no_eof = Parser::create(std::move(tokens));
  const ParseResult result = std::get<Parser>(std::move(no_eof)).parse_lenient_limited(0);
  EXPECT_EQ(describe(result.errors),
            std::vector<std::string>{"unclosed chord: expected `]` @1:12-1:13"});
  EXPECT_EQ(result.song.title, "A");

  // Hand-made lists may hold empty texts; a lyrics line still gets its one segment.
  std::vector<Token> empty_text = {Token{TokenKind::text_of(""), Span{{1, 1}, {1, 1}}}};
  auto odd = Parser::create(std::move(empty_text));
  const ParseResult odd_result = std::get<Parser>(std::move(odd)).parse_lenient_limited(0);
  EXPECT_EQ(describe(odd_result.song.lines), std::vector<std::string>{"L "});
}

// Lyrics lines of plain text and chords, and directives alone on their line, are read in one
// pass when the tokens come from a lexer; every other line goes token by token. Token lists
// always go token by token, so both sources must agree on every kind of line, the ones at the
// edge of "plain" above all.
TEST(Parser, PlainLinesParseAsTheirTokens) {
  const std::vector<std::string_view> texts = {
      "[C]Hello [G]world\n[D]x\r\ny [E\n",  // an error after plain lines
      "lead [Am]text\r\n[]empty chord\n",
      "time: 4/4 [D]a:b\n",  // colons are text outside directives
      "Stra\xc3\x9f"
      "e [F#m7]caf\xc3\xa9 \xf0\x9f\x8e\xb8\n",  // non-ASCII
      "[C]<b>bold</b> and <i>it\n",              // inline markup
      "[C]no line end",                          // the last line
      "[C]a\\[b\n",                              // an escape
      "[C]a\rb\n",                               // a lone carriage return
      "a]b\n[C\n[C[D]\n",                        // stray and unclosed brackets
      "\xff[C]x\n",                              // ill-formed UTF-8
      "{title\n[a:b]x\n[C]y}\n[a:b]z\n",         // colons after a directive left open
      "{soc} [C]after a directive\n{eoc}\n",
      "{sot}\n[C]tab\n{eot}\n[D]x\n",
      "# [C] a comment\n[C]x\n",
      "{define: C display=Do}\n[C]x\n",
      "{title: My Song}\n{title Other}\r\n{Artist : A:B}\n[a:b]c\n",
      "{:x}\n{ }\n{}\n{\xe2\x80\x83}\n[C]x\n",               // empty names, one of them U+2003
      "{c: a [b] {c: d}\n{x-guitar: 1}\n{meta: k v}\n",      // punctuation in a value; selectors
      "{t\\: x}\n{title: a}b\n{ti[tle}\n{ti]tle}\n{a{b}\n",  // escape, text after, brackets
      "{title: Caf\xc3\xa9 \xff}\n{title: a\rb}\n{title: end}",  // ill-formed UTF-8, CR, the end
      "{title\n{soc}\n{sot}\n{title: in tab}\n{eot}\n",
      // lines that follow a plain line, read before their first token is
      "[C]x\n# [C] a comment\n\n\r\n[D]y\n{sot}\n[E]tab\n{eot}\n[F]z\n\\#[G]w\n",
  };
  for (const std::string_view text : texts) {
    auto created = Parser::create(Lexer(text).tokenize());
    ASSERT_TRUE(std::holds_alternative<Parser>(created));
    // A token list, tokens pulled from the lexer, and the errors-only call must agree for each
    // text.
    EXPECT_EQ(std::get<Parser>(std::move(created)).parse_lenient_limited(0), parse(text)) << text;
    EXPECT_EQ(Parser(Lexer(text)).collect_errors_limited(0), parse(text).errors) << text;
  }
  // The comment's value runs to the first "}", keeping "[b] {c: d" as text, and the empty-named
  // "{:x}" line is dropped.
  EXPECT_EQ(describe(parse("{title: A}\n{c: a [b] {c: d}\n{:x}\n").song.lines),
            (std::vector<std::string>{"D title=A", "CN:a [b] {c: d"}));
  EXPECT_EQ(
      describe(parse("{:x}\n{ }\n").errors),
      (std::vector<std::string>{"empty directive name @1:1-1:2", "empty directive name @2:1-2:2"}));
  // An empty "[]" still makes a chord with an empty name, rendered "()".
  EXPECT_EQ(describe(parse("lead [Am]text\r\n[]empty chord\n").song.lines),
            (std::vector<std::string>{"L lead |(Am)text", "L ()empty chord"}));
}

// A plain line is read in blocks of sixteen bytes: every piece below is tried at each offset
// around a block boundary, and in the last, shorter block of the text.
TEST(Parser, PlainLinesReadTheSameAtEveryBlockOffset) {
  const std::vector<std::string_view> pieces = {"\xc3\xa9",
                                                "\xe2\x82\xac",
                                                "\xf0\x9f\x8e\xb8",  // two, three and four bytes
                                                "\xff",
                                                "\xe2\x82",
                                                "\xc3",  // ill-formed, cut short
                                                "[C]",
                                                "[Am]x<b>y</b>",
                                                "<i>z",
                                                "]",
                                                "[",
                                                "\r\n",
                                                "\r",
                                                "{",
                                                "\\["};
  for (const std::string_view piece : pieces) {
    // Leads of 0 to 33 bytes move each piece across the boundaries at 16 and 32; 15 pieces, 34
    // leads and 3 tails give 1530 texts. The tails give more lines after, no line end, and a bare
    // final line end.
    for (std::size_t lead = 0; lead <= 33; ++lead) {
      for (const std::string_view tail : {"\n[D]ok\n", "", "\n"}) {
        const std::string text =
            std::string(lead, 'a') + std::string(piece) + " [G]b" + std::string(tail);
        auto created = Parser::create(Lexer(text).tokenize());
        ASSERT_TRUE(std::holds_alternative<Parser>(created));
        EXPECT_EQ(std::get<Parser>(std::move(created)).parse_lenient_limited(0), parse(text))
            << text;
        EXPECT_EQ(Parser(Lexer(text)).collect_errors_limited(0), parse(text).errors) << text;
      }
    }
  }
}

TEST(Metadata, ReplaceAndAppend) {
  // Single-valued fields keep the last value (title B, key A, tempo 120, time 4/4), while keys,
  // tempos and times keep all in order, and artists and subtitles, from {st} and {subtitle},
  // append. Neither {t-guitar: X} nor the valueless {title} changes the title. Every directive
  // stays a line: 27.
  const Song song = parse(
                        "{title: A}\n{title: B}\n{artist: A}\n{artist: B}\n{key: G}\n{key: A}\n"
                        "{tempo: 90}\n{tempo: 120}\n{time: 3/4}\n{time: 4/4}\n{st: s1}\n"
                        "{subtitle: s2}\n{composer: c}\n{lyricist: l}\n{album: al}\n{year: 1999}\n"
                        "{capo: 2}\n{sorttitle: so}\n{sortartist: sa}\n{arranger: ar}\n"
                        "{copyright: co}\n{duration: 3:00}\n{tag: t1}\n{transpose: 2}\n"
                        "{t-guitar: X}\n{title}\n{soc: x}")
                        .song;
  EXPECT_EQ(song.title, "B");
  EXPECT_EQ(song.artists, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(song.key, "A");
  EXPECT_EQ(song.keys, (std::vector<std::string>{"G", "A"}));
  EXPECT_EQ(song.tempo, "120");
  EXPECT_EQ(song.tempos, (std::vector<std::string>{"90", "120"}));
  EXPECT_EQ(song.time, "4/4");
  EXPECT_EQ(song.times, (std::vector<std::string>{"3/4", "4/4"}));
  EXPECT_EQ(song.subtitles, (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(song.composers, std::vector<std::string>{"c"});
  EXPECT_EQ(song.lyricists, std::vector<std::string>{"l"});
  EXPECT_EQ(song.album, "al");
  EXPECT_EQ(song.year, "1999");
  EXPECT_EQ(song.capo, "2");
  EXPECT_EQ(song.sorttitle, "so");
  EXPECT_EQ(song.sortartist, "sa");
  EXPECT_EQ(song.arrangers, std::vector<std::string>{"ar"});
  EXPECT_EQ(song.copyright, "co");
  EXPECT_EQ(song.duration, "3:00");
  EXPECT_EQ(song.tags, std::vector<std::string>{"t1"});
  EXPECT_TRUE(song.custom.empty());
  EXPECT_EQ(song.lines.size(), 27u);
}

TEST(Metadata, MetaUnknownAndEmptyValues) {
  using Pair = std::pair<std::string, std::string>;
  // meta keys match known fields in any case, "t" filling the title and "ARTIST" the artists;
  // other keys go to custom as written, "Mood" and "transpose" included. A meta with no value, no
  // key or a selector adds nothing; x_ directives are stored by name even when empty. The final
  // {title:} empties the title.
  const Song song = parse(
                        "{meta: t My Song}\n{meta: Mood happy}\n{meta: mood}\n{meta}\n"
                        "{meta: ARTIST Bob}\n{meta: transpose 2}\n{x_label: foo}\n"
                        "{meta-guitar: key G}\n{x_empty:}\n{title:}")
                        .song;
  EXPECT_EQ(song.title, "");
  EXPECT_EQ(song.artists, std::vector<std::string>{"Bob"});
  EXPECT_TRUE(song.keys.empty());
  EXPECT_EQ(song.custom,
            (std::vector<Pair>{
                {"Mood", "happy"}, {"transpose", "2"}, {"x_label", "foo"}, {"x_empty", ""}}));
}

TEST(Metadata, ListsStopAtOneThousandEntries) {
  // Of 1001 tags the first 1000 stay, t1000 dropped; 600 rounds push 1200 custom entries, also cut
  // to 1000. All 1001 + 1200 = 2201 directives stay lines.
  std::string text;
  for (int i = 0; i < 1001; ++i) text += "{tag: t" + std::to_string(i) + "}\n";
  for (int i = 0; i < 600; ++i) text += "{x_a: 1}\n{meta: Other " + std::to_string(i) + "}\n";
  const Song song = parse(text).song;
  EXPECT_EQ(song.tags.size(), 1000u);
  EXPECT_EQ(song.tags.back(), "t999");
  EXPECT_EQ(song.custom.size(), 1000u);
  EXPECT_EQ(song.lines.size(), 2201u);

  std::vector<std::string> list(999, "x");
  Parser::push_if_under_cap(list, std::string("kept"));
  Parser::push_if_under_cap(list, std::string("dropped"));
  EXPECT_EQ(list.size(), 1000u);
  EXPECT_EQ(list.back(), "kept");
}

TEST(Metadata, ImageAttributes) {
  // Quotes keep spaces, an unclosed quote runs to the end ("open quote"), keys match in any case,
  // a repeated key keeps its last value, and "bogus" and "=c" are skipped. The raw value stays on
  // the directive.
  const Song song = parse(
                        "{image: src=\"a b.png\" width=200 bogus title=x}\n{image: SRC=a.png}\n"
                        "{image: src=a src=b =c height=\"open quote}\n{image}\n"
                        "{image: anchor=top Scale=2 \tfoo=bar}")
                        .song;
  ASSERT_EQ(song.lines.size(), 5u);
  const ImageAttributes* first = directive_at(song, 0).kind.image();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->src, "a b.png");
  EXPECT_EQ(first->width, "200");
  EXPECT_EQ(first->title, "x");
  EXPECT_EQ(first->height, std::nullopt);
  EXPECT_EQ(directive_at(song, 0).name, "image");
  EXPECT_EQ(directive_at(song, 0).value, "src=\"a b.png\" width=200 bogus title=x");
  EXPECT_EQ(directive_at(song, 1).kind.image()->src, "a.png");
  EXPECT_EQ(directive_at(song, 2).kind.image()->src, "b");
  EXPECT_EQ(directive_at(song, 2).kind.image()->height, "open quote");
  EXPECT_EQ(*directive_at(song, 3).kind.image(), ImageAttributes{});
  EXPECT_EQ(directive_at(song, 4).kind.image()->anchor, "top");
  EXPECT_EQ(directive_at(song, 4).kind.image()->scale, "2");
}

// Caps cut on character boundaries: a character straddling the cap is dropped whole.
TEST(Metadata, ImageAttributeByteCaps) {
  const std::string long_src(5000, 'a');
  // src is capped at 4096 bytes, title and width at 1024. 4095 "a" plus the two-byte "é" is 4097
  // bytes; cutting at 4096 would split it, so 4095 remain; 1023 "w" plus the three-byte "€" keeps
  // 1023.
  const std::string straddling_src = std::string(4095, 'a') + "é";
  const std::string long_title(1030, 'b');
  const std::string straddling_width = std::string(1023, 'w') + "€";
  const Song song = parse("{image: src=" + long_src + " title=" + long_title +
                          "}\n{image: src=" + straddling_src + " width=" + straddling_width + "}")
                        .song;
  EXPECT_EQ(directive_at(song, 0).kind.image()->src, std::string(4096, 'a'));
  EXPECT_EQ(directive_at(song, 0).kind.image()->title, std::string(1024, 'b'));
  EXPECT_EQ(directive_at(song, 1).kind.image()->src, std::string(4095, 'a'));
  EXPECT_EQ(directive_at(song, 1).kind.image()->width, std::string(1023, 'w'));

  EXPECT_EQ(truncate_string("abc", 3), "abc");
  EXPECT_EQ(truncate_string("abc", 2), "ab");
  // "a€" is four bytes; a cap of 3 ends inside the euro sign, so only "a" is left.
  EXPECT_EQ(truncate_string("a€", 3), "a");
  EXPECT_EQ(truncate_string("a€", 0), "");
}

TEST(ChordDefinitions, DisplayAndFormat) {
  const Song song = parse(
                        "[Am]x\n{define: Am display=A-minor}\n[Am]y [am]z\n"
                        "{define: [F#m7/C#] frets x x format=%\\{root\\}|%\\{quality\\}|"
                        "%\\{ext\\}|%\\{bass\\}}\n[F#m7/C#]\n"
                        "{define: Hm format=%\\{root\\}}\n[Hm]\n"
                        "{define: D display=Dee format=x}\n[D]")
                        .song;
  EXPECT_EQ(chord_at(song, 0, 0).display, "A-minor");
  EXPECT_EQ(chord_at(song, 2, 0).display, "A-minor");
  EXPECT_EQ(chord_at(song, 2, 1).display, std::nullopt);
  EXPECT_EQ(chord_at(song, 4, 0).display, "F#|m|7|C#");
  EXPECT_EQ(chord_at(song, 6, 0).display, std::nullopt);  // no detail to fill a format from
  EXPECT_EQ(chord_at(song, 8, 0).display, "Dee");
}

TEST(ChordDefinitions, LaterDefinitionsReplaceBothAttributes) {
  // The later attribute is what shows: C's display One gives way to its later format, giving "C!",
  // and E's format to its later display Two. A define with a name only, or none, sets nothing.
  const Song song = parse(
                        "{define: G frets 3 2 0 0 0 3}\n{define: G display=X}\n[G]\n"
                        "{define: C display=One}\n{define: C format=%\\{root\\}!}\n[C]\n"
                        "{define: E format=%\\{root\\}!}\n{define: E display=Two}\n[E]\n"
                        "{define: B}\n{define}\n[B]")
                        .song;
  EXPECT_EQ(chord_at(song, 2, 0).display, "X");
  EXPECT_EQ(chord_at(song, 5, 0).display, "C!");
  EXPECT_EQ(chord_at(song, 8, 0).display, "Two");
  EXPECT_EQ(chord_at(song, 11, 0).display, std::nullopt);
}

// Unescaped, the first "}" of the template ends the directive.
TEST(ChordDefinitions, UnescapedTemplateBraceEndsTheDirective) {
  const Song song = parse("{define: Am format=%{root}}\n[Am]").song;
  // The value is "Am format=%{root", the second "}" becomes a lyrics line, and the template,
  // lacking its brace, is copied to the display as it stands.
  EXPECT_EQ(describe(song.lines),
            (std::vector<std::string>{"D define=Am format=%{root", "L }", "L (Am)"}));
  EXPECT_EQ(chord_at(song, 2, 0).display, "%{root");
}

// The four replacements run one after another, each on the previous one's result.
TEST(ChordDefinitions, FormatStepsApplyInOrder) {
  // Quality is replaced before extension and extension before bass; reversed, C7 would keep an
  // unfilled "%{ext}" and the last display would read "<%{bass}>".
  const Song song = parse(
                        "{define: C7 format=%\\{e%\\{quality\\}xt\\}}\n[C7]\n"
                        "{define: Cm7 format=%\\{e%\\{quality\\}xt\\}}\n[Cm7]\n"
                        "{define: C%\\{bass\\} format=<%\\{ext\\}>}\n[C%\\{bass\\}]")
                        .song;
  EXPECT_EQ(chord_at(song, 1, 0).display, "7");        // the empty quality joins "%{e" "xt}"
  EXPECT_EQ(chord_at(song, 3, 0).display, "%{emxt}");  // "m" keeps them apart
  EXPECT_EQ(chord_at(song, 5, 0).display, "<>");       // the extension "%{bass}" is replaced too
}

// Every chord gets its own copy of a display: a long value must not be multiplied by the
// number of chords.
TEST(ChordDefinitions, DisplaysAreCapped) {
  std::string text = "{define: A display=" + std::string(300, 'x') + "}\n";
  text += "{define: B display=" + std::string(255, 'y') + "\u00e9}\n";
  text += "{define: D" + std::string(500, '9') + " format=";
  for (int i = 0; i < 40; ++i) text += "%\\{ext\\}";
  text += "}\n";
  for (int i = 0; i < 2000; ++i) text += "[A]";
  text += "[B][D" + std::string(500, '9') + "]\n";
  const Song song = parse(text).song;
  const auto& segments = std::get<Line::Lyrics>(song.lines.at(3).value).segments;
  ASSERT_EQ(segments.size(), 2002u);
  EXPECT_EQ(segments[0].chord->display, std::string(256, 'x'));
  EXPECT_EQ(segments[1999].chord->display, std::string(256, 'x'));
  EXPECT_EQ(segments[2000].chord->display, std::string(255, 'y'));  // "é" would straddle the cap
  EXPECT_EQ(segments[2001].chord->display, std::string(256, '9'));
}

std::vector<ParseError> all_errors(const MultiParseResult& result) {
  // Joins each song's errors in song order, the order collect_parse_errors must follow.
  std::vector<ParseError> out;
  for (const ParseResult& r : result.results) {
    out.insert(out.end(), r.errors.begin(), r.errors.end());
  }
  return out;
}

TEST(MultiSong, SplitsAtSeparatorLines) {
  struct Case {
    std::string_view input;
    std::vector<std::vector<std::string>> songs;
  };
  // A separator is a line of only {ns} or {new_song}, in any case, a value allowed after a colon,
  // blanks ASCII or not around it or before the name. It belongs to neither song, so empty text
  // gives one empty song and a lone {ns} two.
  const Case cases[] = {
      {"", {{}}},
      {"{title: A}\n{new_song}\n{title: B}", {{"D title=A"}, {"D title=B"}}},
      {"{ns}", {{}, {}}},
      {"{ns}\nx", {{}, {"L x"}}},
      {"a\n{ns}\n{ns}\nb\n{ns}\n", {{"L a"}, {}, {"L b"}, {}}},
      {"a\n{ New_Song }\nb\n{NS}\nc\n{new_song: anything}\nd",
       {{"L a"}, {"L b"}, {"L c"}, {"L d"}}},
      {"a\n \t{ns}\u3000\nb", {{"L a"}, {"L b"}}},
      {"a\n\v{ns}\nb\n\u2003{ns}\nc", {{"L a"}, {"L b"}, {"L c"}}},
      {"a\r{ns}\rb", {{"L a\r"}, {"L b"}}},
      {"a\r\n{ns}\r\nb", {{"L a"}, {"L b"}}},
      // White space inside the braces, ASCII or not, before the name.
      {"a\n{\tnew_song}\nb\n{\v\fNS}\nc\n{\u00a0ns}\nd\n{\u2003 ns }\ne",
       {{"L a"}, {"L b"}, {"L c"}, {"L d"}, {"L e"}}},
      {"{ns}\r", {{}, {}}},
      {"{c: x}{ns}\n {c: a} {b}\n\t{ns}\nb", {{"CN:x", "D new_song", "L  {c: a} {b}"}, {"L b"}}},
      // Not separators: the parser sees them as ordinary directives.
      {"{new_song-x}\n{ns} x\n{ns}{title: y}\n{ns: a}b",
       {{"D new_song -x", "D new_song", "L  x", "D new_song", "D title=y", "D new_song=a", "L b"}}},
      // A "{" before blanks and a "{ns}" on the same line: the line is not "{ns}".
      {"{ {ns}\nx{\t{ns}", {{"L x{\t{ns}"}}},
      // The split runs before lexing, also inside a verbatim environment.
      {"{sot}\n{ns}\n[C]", {{"D start_of_tab"}, {"L (C)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const MultiParseResult result = parse_multi_lenient(c.input);
    std::vector<std::vector<std::string>> songs;
    for (const ParseResult& r : result.results) songs.push_back(describe(r.song.lines));
    EXPECT_EQ(songs, c.songs);
  }
}

TEST(MultiSong, PositionsCountFromTheDocumentStart) {
  const MultiParseResult result = parse_multi_lenient("a\n{ns}\nb\nc\n{x\n{ns}\r\n\r\n[C");
  ASSERT_EQ(result.results.size(), 3u);
  EXPECT_TRUE(result.results[0].errors.empty());
  EXPECT_EQ(describe(result.results[1].errors),
            std::vector<std::string>{"unclosed directive: expected `}` @5:1-5:2"});
  EXPECT_EQ(describe(result.results[2].errors),
            std::vector<std::string>{"unclosed chord: expected `]` @8:1-8:2"});
  // A lone carriage return ends a song but not a line: the next song starts on the same line.
  const MultiParseResult lone = parse_multi_lenient("a\r{ns}\r[C");
  EXPECT_EQ(describe(lone.results.at(1).errors),
            std::vector<std::string>{"unclosed chord: expected `]` @1:1-1:2"});
}

TEST(MultiSong, SizeLimit) {
  // One byte over MAX_INPUT_BYTES nothing is parsed: a single empty song carries one size error at
  // 1:1.
  std::string text(MAX_INPUT_BYTES + 1, 'a');
  const MultiParseResult over = parse_multi_lenient(text);
  ASSERT_EQ(over.results.size(), 1u);
  EXPECT_EQ(over.results[0].song, Song{});
  EXPECT_EQ(describe(over.results[0].errors),
            std::vector<std::string>{
                "input size (10485761 bytes) exceeds maximum (10485760 bytes) @1:1-1:1"});
  EXPECT_EQ(collect_parse_errors(text), over.results[0].errors);

  // At exactly the limit, 10485759 "a" and a line end, the text parses as one lyrics line without
  // errors.
  text.pop_back();
  text.back() = '\n';
  const MultiParseResult exact = parse_multi_lenient(text);
  ASSERT_EQ(exact.results.size(), 1u);
  EXPECT_TRUE(exact.results[0].errors.empty());
  EXPECT_EQ(exact.results[0].song.lines.size(), 1u);
}

TEST(MultiSong, EachSongKeepsAThousandErrors) {
  std::string song;
  for (int i = 0; i < 1100; ++i) song += "{}\n";
  const std::string text = song + "{ns}\n" + song + "{ns}\n" + song;
  const MultiParseResult result = parse_multi_lenient(text);
  ASSERT_EQ(result.results.size(), 3u);
  for (const ParseResult& r : result.results) EXPECT_EQ(r.errors.size(), 1000u);
  EXPECT_EQ(result.results[1].errors.front().span.start.line, 1102u);
  EXPECT_EQ(collect_parse_errors(text), all_errors(result));
}

// The errors-only entry point must give exactly the full parse's errors, in order.
TEST(MultiSong, ErrorsOnlyEqualsFullParse) {
  const std::string_view inputs[] = {
      "",
      "{}\n[C\n{x\n{a[b}\nok [D\nfine",
      "{sot}\n{eot\n[C\n{eot}\n[D",
      "{title: a {b} c}\n{define: Am format=%{root}}\n[Am",
      "a\r{ns}\r[C\n{ns}\n{:x}\r\n{title My [x}",
      "{x\n[C:]\n{y: [z}\n{start_of_grid}\n{eog}\n}[",
  };
  for (std::string_view input : inputs) {
    SCOPED_TRACE(input);
    EXPECT_EQ(collect_parse_errors(input), all_errors(parse_multi_lenient(input)));
    EXPECT_EQ(Parser(Lexer(input)).collect_errors_limited(2), parse(input, 2).errors);
  }
}

}  // namespace
}  // namespace chordpro
