#include "chordpro/src/render_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "chordpro/src/chord_sheet.h"
#include "chordpro/src/display_width.h"
#include "chordpro/src/parser.h"
#include "chordpro/src/text.h"
#include "chordpro/testing/song_corpus.h"

namespace chordpro {
namespace {

std::string sheet(std::string_view song, RenderOptions options = {}) {
  const RenderSource source{song, {}};
  return render_text(std::span(&source, 1), options).output;
}

TEST(DisplayWidth, CountsColumnsAsATerminalShowsThem) {
  struct Case {
    std::string_view text;
    std::size_t width;
  };
  const Case cases[] = {
      {"", 0},
      {"hello", 5},
      {"caf\xC3\xA9", 4},               // precomposed é
      {"cafe\xCC\x81", 4},              // e + combining acute
      {"\xE6\x97\xA5\xE6\x9C\xAC", 4},  // 日本: wide
      {"\xEF\xBC\xA1", 2},              // fullwidth A
      {"\xF0\x9F\x8E\xB8", 2},          // guitar emoji
      {"a\xE2\x80\x8D"
       "b",
       2},                                          // zero-width joiner
      {"\xED\x95\x9C", 2},                          // Hangul syllable
      {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", 2},  // the same syllable as conjoining jamo
      {"E\xE2\x99\xAD", 2},                         // E♭: the flat sign is narrow
      {"a\tb", 9},                                  // a tab runs to the next stop
      {"\xFF\xFE", 1},                              // one ill-formed run: one U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(display_width(c.text), c.width) << c.text;
  EXPECT_EQ(column_after("\tx", 3), 9u);
}

// Each case is one lyrics line and the rows it becomes.
TEST(RenderText, LaysChordsOverTheirSyllables) {
  struct Case {
    std::string_view line;
    std::string_view rows;
  };
  const Case cases[] = {
      {"[C]Hello [G]world", "C     G\nHello world\n"},
      // A chord longer than its syllable pushes the lyrics after it apart.
      {"[Cmaj7]I [G]love", "Cmaj7 G\nI     love\n"},
      {"[Cmaj7]beau[G]tiful", "Cmaj7 G\nbeau  tiful\n"},
      {"Go home[G]", "       G\nGo home\n"},
      {"Oh [Am]yes", "   Am\nOh yes\n"},
      // Chords with no lyrics under them stay one column apart.
      {"[C][G][Am]", "C G Am\n"},
      {"[C] [G]   [D]", "C G  D\n"},
      // Wide characters take two columns, combining marks none.
      {"[C]\xE6\x97\xA5\xE6\x9C\xAC[G]\xE8\xAA\x9E",
       "C   G\n\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\n"},
      {"[C]e\xCC\x81te\xCC\x81[G]x", "C  G\ne\xCC\x81te\xCC\x81x\n"},
      {"[C]\xF0\x9F\x8E\xB8[G]x", "C G\n\xF0\x9F\x8E\xB8x\n"},
      {"[E\xE2\x99\xAD]a [B\xE2\x99\xAD]b", "E\xE2\x99\xAD B\xE2\x99\xAD\na  b\n"},
      // A tab becomes spaces, so the chord stays over its syllable.
      {"a\t[C]b", "        C\na       b\n"},
      // Markup is left out, also across chords; an annotation has no "*".
      {"<b>[C]bold [G]still</b> [D]x", "C    G     D\nbold still x\n"},
      {"[*Coda]end", "Coda\nend\n"},
      {"just words", "just words\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(sheet(c.line), c.rows) << c.line;
}

TEST(RenderText, SeparatesChordsAloneFromTheLyricsLineUnderThem) {
  // Without the blank line, "C G" would read as the chords of "no chords here".
  EXPECT_EQ(sheet("[C] [G]\nno chords here\n[C] [G]\n[Am]with\n"),
            "C G\n\nno chords here\nC G\nAm\nwith\n");
}

TEST(RenderText, ShowsHeadingSectionsCommentsAndVerbatimBlocks) {
  const std::string_view song =
      "{title: Night Train}\n"
      "{subtitle: live}\n"
      "{artist: Lena Fox}\n"
      "{artist: Sam Reed}\n"
      "{composer: J. Doe}\n"
      "{key: G}\n"
      "{capo: 2}\n"
      "{time: 3/4}\n"
      "# a note for the band, not printed\n"
      "\n"
      "{start_of_verse: Verse 1}\n"
      "[G]Rolling [D]on\n"
      "{end_of_verse}\n"
      "\n"
      "{soc}\n"
      "{c: <i>softly</i>}\n"
      "[C]Night [G]train\n"
      "{eoc}\n"
      "{start_of_tab}\n"
      "e|--0--[x]--|\n"
      "\n"
      "B|--1--{y}--|\n"
      "{end_of_tab}\n"
      "{key: A}\n"
      "{chorus}\n"
      "{comment-ukulele: not for guitar}\n"
      "{comment-guitar: guitar only}\n";
  EXPECT_EQ(sheet(song),
            "Night Train\n"
            "live\n"
            "Lena Fox, Sam Reed\n"
            "Composer: J. Doe\n"
            "Key: G   Capo: 2   Time: 3/4\n"
            "\n"
            "[Verse 1]\n"
            "G       D\n"
            "Rolling on\n"
            "\n"
            "[Chorus]\n"
            "softly\n"
            "C     G\n"
            "Night train\n"
            "e|--0--[x]--|\n"
            "\n"
            "B|--1--{y}--|\n"
            "Key: A\n"
            "[Chorus]\n"
            "guitar only\n");
}

TEST(RenderText, ShowsUnreadableLinesAsWrittenAndReportsThem) {
  const std::string_view song = "{title: T}\n[Am unclosed and words\n[C]fine\n";
  const RenderSource sources[] = {{"", "empty.cho"}, {song, "t.cho"}};
  const RenderResult result = render_text(sources);
  EXPECT_EQ(result.output, "T\n\n[Am unclosed and words\nC\nfine\n");
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_EQ(result.problems[0].source, 1u);
  EXPECT_EQ(result.problems[0].position, (Position{2, 1}));
}

TEST(RenderText, SongbookSongsAreSeparatedAndUntitledOnesTakeTheirSourceName) {
  const RenderSource sources[] = {{"{title: A}\n[C]x\n{new_song}\n[D]y\n", "book.cho"},
                                  {"\n\n", "blank.cho"}};
  EXPECT_EQ(render_text(sources).output, "A\n\nC\nx\n\n\nbook.cho\n\nD\ny\n");
}

TEST(RenderText, DefinitionsNameTheChordsTheyDisplay) {
  EXPECT_EQ(sheet("[Am]x\n{define: Am display=A-minor}\n"), "A-minor\nx\n");
  RenderOptions up;
  up.transpose = 2;
  EXPECT_EQ(sheet("{key: G}\n[G]x [D7]y\n", up), "Key: A\n\nA E7\nx y\n");
}

// ---- the round trip through the chord-sheet import

struct SheetLine {
  std::vector<std::pair<std::optional<std::string>, std::string>> segments;  // chord, text
  bool has_chord = false;
};

// The lyrics lines of every song of `document` as the song model reads them.
std::vector<SheetLine> lyrics_lines(std::string_view document) {
  std::vector<SheetLine> lines;
  for (const ParseResult& song : parse_multi_lenient(document).results) {
    for (const Line& line : song.song.lines) {
      const auto* lyrics = std::get_if<Line::Lyrics>(&line.value);
      if (lyrics == nullptr) continue;
      SheetLine out;
      for (const LyricsSegment& segment : lyrics->segments) {
        std::optional<std::string> chord;
        if (segment.chord) chord = segment.chord->name;
        out.has_chord = out.has_chord || chord.has_value();
        out.segments.emplace_back(chord, segment.text);
      }
      lines.push_back(std::move(out));
    }
  }
  return lines;
}

// Whether `back` (read from the converted sheet) holds the chords of `original` on the same
// syllables and the same words: the same chords in the same order, each segment's text that of
// the original plus the spaces that made room for a long chord. Trailing spaces of a line are not
// kept by the sheet.
bool same_line(const SheetLine& original, const SheetLine& back) {
  auto a = original.segments;
  auto b = back.segments;
  // A line of chords alone comes back with the spaces between them as text.
  if (!a.empty() && !a.front().first && text::trim(a.front().second).empty() &&
      (b.empty() || b.front().first)) {
    a.erase(a.begin());
  }
  if (!b.empty() && !b.front().first && text::trim(b.front().second).empty() &&
      (a.empty() || a.front().first)) {
    b.erase(b.begin());
  }
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].first != b[k].first) return false;
    std::string_view mine = a[k].second;
    std::string_view theirs = b[k].second;
    if (k + 1 == a.size()) {
      mine = text::trim_end(mine);
      theirs = text::trim_end(theirs);
    }
    if (!theirs.starts_with(mine)) return false;
    if (theirs.substr(mine.size()).find_first_not_of(' ') != std::string_view::npos) return false;
  }
  return true;
}

TEST(RenderText, ConvertingTheSheetBackKeepsChordsOnTheirSyllablesAndTheWords) {
  // The benchmark songs: chords on word starts and inside lines, non-ASCII words, an emoji at
  // the end of some lines, markup, sections, comments and chorus recalls.
  //
  // What the import cannot give back yet, so this corpus keeps out of it (see chord_sheet.h):
  // columns past a wide character or a combining mark (the import counts characters, not
  // display columns: "[C]日本[G]語" comes back with G after 語), chords in brackets on a line of
  // their own such as "[*Coda]" annotations (read as ChordPro, not as a chord line), and lyrics
  // lines made of chord-like words ("A B C D E F G" is read as chords).
  const std::string document = bench::realistic_songbook(256 * 1024);
  const std::string text = sheet(document);
  const std::vector<SheetLine> original = lyrics_lines(document);
  const std::vector<SheetLine> back = lyrics_lines(chord_sheet_to_chordpro(text));

  std::size_t next = 0;
  std::size_t extra = 0;
  for (const SheetLine& line : back) {
    if (next < original.size() && same_line(original[next], line)) {
      ++next;
      continue;
    }
    // Headings and comments come back as lyrics without chords.
    EXPECT_FALSE(line.has_chord) << "a chord line that is not the song's, after line " << next;
    ++extra;
  }
  EXPECT_EQ(next, original.size()) << "lyrics line " << next << " did not come back";
  EXPECT_GT(original.size(), 1000u);
  EXPECT_LT(extra, original.size() / 2);
}

}  // namespace
}  // namespace chordpro
