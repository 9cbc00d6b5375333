#include "chordpro/src/grammar.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "chordpro/src/lexer.h"

namespace chordpro {
namespace {

// A sink that writes down every call, with the text of each byte range when `document` is set.
struct Recorder {
  static constexpr bool wants_texts = true;

  explicit Recorder(std::string_view text, bool ranges = true)
      : document(text), with_ranges(ranges) {}

  std::string_view document;
  bool with_ranges = true;
  std::vector<std::string> calls;
  bool open_line = false;

  std::string show(ByteRange range) const {
    if (!with_ranges) return "";
    return "'" + std::string(document.substr(range.begin, range.end - range.begin)) + "'";
  }
  static std::string at(std::uint64_t line) { return "@" + std::to_string(line); }

  [[nodiscard]] bool stopped() const { return false; }
  void on_empty_line(std::uint64_t line) { calls.push_back("E" + at(line)); }
  void on_comment_line(const LineRead& comment) {
    calls.push_back("C" + at(comment.line) + " " + std::string(comment.text) + " " +
                    show(comment.range));
  }
  void on_verbatim_line(const LineRead& verbatim) {
    calls.push_back("V" + at(verbatim.line) + " " + std::string(verbatim.text) + " " +
                    show(verbatim.range));
  }
  void on_directive(DirectiveRead& d) {
    std::string call = "D" + at(d.line) + " " + d.kind.full_canonical_name();
    if (d.selector) call += "-" + *d.selector;
    call += " name=" + std::string(d.name);
    if (d.value) call += " value=" + std::string(*d.value);
    call += " " + show(d.range) + " " + show(d.name_range);
    if (d.value_range) call += " " + show(*d.value_range);
    calls.push_back(call);
  }
  void on_lyrics_begin(std::uint64_t line, std::size_t) {
    EXPECT_FALSE(open_line) << "a lyrics line began inside another";
    open_line = true;
    calls.push_back("L" + at(line));
  }
  void on_segment(const SegmentRead& s) {
    EXPECT_TRUE(open_line) << "a segment came outside a lyrics line";
    std::string call = "S";
    if (s.chord) call += " [" + std::string(*s.chord) + "] " + show(s.chord_range);
    call += " " + std::string(s.text) + " " + show(s.text_range);
    calls.push_back(call);
  }
  void on_lyrics_end(bool) {
    EXPECT_TRUE(open_line);
    open_line = false;
    calls.push_back("/L");
  }
  void on_error(const Span& span, std::string_view message, std::string_view detail,
                std::string_view suffix) {
    open_line = false;
    calls.push_back("X" + at(span.start.line) + " " + std::string(message) + std::string(detail) +
                    std::string(suffix));
  }
  void on_end() {
    EXPECT_FALSE(open_line) << "the song ended inside a lyrics line";
    calls.push_back("END");
  }
};

std::vector<std::string> record(std::string_view text) {
  TokenSource source{Lexer(text)};
  Recorder recorder(text);
  Grammar<Recorder>(source, recorder).run();
  return recorder.calls;
}

struct ContractCase {
  std::string_view text;
  std::vector<std::string> calls;
};

// Pins the sink contract: which calls, in which order, with which texts and ranges, on the
// one-pass paths and on the token-by-token path alike. A range that slips by a byte, a segment
// reported twice or a dropped line left open shows here first.
TEST(Grammar, ReportsEachLineToTheSink) {
  const ContractCase cases[] = {
      {"{title: My Song}\n[C]Hello [G]world\n",
       {"D@1 title name=title value=My Song '{title: My Song}' 'title' ' My Song'", "L@2",
        "S [C] 'C' Hello  'Hello '", "S [G] 'G' world 'world'", "/L", "END"}},
      // The same lines read token by token: the last line has no line end.
      {"{title: My Song}x\n[C]Hello [G]world",
       {"D@1 title name=title value=My Song '{title: My Song}' 'title' ' My Song'", "L@1",
        "S x 'x'", "/L", "L@2", "S [C] 'C' Hello  'Hello '", "S [G] 'G' world 'world'", "/L",
        "END"}},
      {"lead [Am]x\n\n{title My Song}\n",
       {"L@1", "S lead  'lead '", "S [Am] 'Am' x 'x'", "/L", "E@2",
        "D@3 title name=title value=My Song '{title My Song}' 'title My Song'", "END"}},
      {"{c-guitar: hi}\n{sot}\n# x\n{eot}\n",
       {"D@1 comment-guitar name=c-guitar value=hi '{c-guitar: hi}' 'c-guitar' ' hi'",
        "D@2 start_of_tab name=sot '{sot}' 'sot'", "V@3 # x '# x'",
        "D@4 end_of_tab name=eot '{eot}' 'eot'", "END"}},
      // Escapes and stray punctuation go token by token: texts lose the backslash, ranges
      // keep it.
      {"a\\[b [C]x]y {z\n# note [C]\n",
       {"L@1", "S a[b  'a\\[b '", "S [C] 'C' x]y {z 'x]y {z'", "/L", "C@2 # note [C] '# note [C]'",
        "END"}},
      // A malformed line is dropped at its error, whichever way it was being read.
      {"[C]ok [D\n{ti[tle}\n{}\n[E]",
       {"L@1", "S [C] 'C' ok  'ok '", "X@1 unclosed chord: expected `]`",
        "X@2 unexpected ChordOpen in directive name", "X@3 empty directive name", "L@4",
        "S [E] 'E'  ''", "/L", "END"}},
      {"", {"END"}},
  };
  for (const ContractCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(record(c.text), c.calls);
  }
}

// Ranges count from the start of the document, not of the song.
TEST(Grammar, RangesCountFromTheDocument) {
  const std::string_view document = "{ns}\n{title: B}\n";
  const std::string_view song = document.substr(5);
  TokenSource source(Lexer(song, 2), 5);
  Recorder recorder(document);
  Grammar<Recorder>(source, recorder).run();
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{
                                "D@2 title name=title value=B '{title: B}' 'title' ' B'", "END"}));
}

// A token list has no text: it must give the same calls as the lexer, ranges aside, on lines
// at the edges of what the one-pass readers take.
TEST(Grammar, TokenListsGiveTheSameCalls) {
  const std::string_view texts[] = {
      "[C]Hello [G]world\n[D]x\r\ny [E\n",
      "{title: a [b] {c: d}\n{x-guitar: 1}\n{meta: k v}\n{:x}\n",
      "{sot}\n[C]tab\n{eot}\n[D]x\n# c\n\n\\#[G]w",
      "Stra\xc3\x9f"
      "e [F#m7]caf\xc3\xa9 <b>x</b>\n\xff[C]x\n",
  };
  for (const std::string_view text : texts) {
    SCOPED_TRACE(text);
    TokenSource pulled{Lexer(text)};
    Recorder from_lexer(text, false);
    Grammar<Recorder>(pulled, from_lexer).run();
    TokenSource listed{Lexer(text).tokenize()};
    Recorder from_list(text, false);
    Grammar<Recorder>(listed, from_list).run();
    EXPECT_EQ(from_lexer.calls, from_list.calls);
  }
}

}  // namespace
}  // namespace chordpro
