/*
 * Checks outline_of, which maps a ChordPro text to its songs, the sections in each song and its
 * runs of comment lines, each with 1-based first and last line numbers and a byte range into the
 * input. Each expected range is checked by cutting it out of the same text with slice, so a test
 * states the exact bytes a range must cover.
 */
#include "chordpro/src/outline.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace chordpro {
namespace {

// Reads a range as half-open: begin 0 and end 5 over "{soc}\na" give "{soc}". substr throws if
// begin lies past the text, so a stray range fails the test.
std::string_view slice(std::string_view text, ByteRange range) {
  return text.substr(range.begin, range.end - range.begin);
}

struct SectionCase {
  const char* label;
  std::string text;
  // name, first line, last line, closed, source of the range
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t, bool, std::string>> sections;
};

TEST(Outline, SectionsAreNamedByLabelElseKindAndSpanToTheirEnd) {
  const std::vector<SectionCase> cases = {
      {"labelled verse",
       "{sov: Verse 2}\nla\n{eov}\n",
       {{"Verse 2", 1, 3, true, "{sov: Verse 2}\nla\n{eov}"}}},
      {"chorus without label",
       "{soc}\n[C]la\n{end_of_chorus}",
       {{"Chorus", 1, 3, true, "{soc}\n[C]la\n{end_of_chorus}"}}},
      {"label attribute",
       "{start_of_bridge: label=\"Middle 8\"}\nx\n{eob}",
       {{"Middle 8", 1, 3, true, "{start_of_bridge: label=\"Middle 8\"}\nx\n{eob}"}}},
      {"custom section",
       "{start_of_intro}\n[G]\n{end_of_intro}",
       {{"Intro", 1, 3, true, "{start_of_intro}\n[G]\n{end_of_intro}"}}},
      {"custom closed by another name stays open",
       "{start_of_intro}\nx\n{end_of_outro}\ny\n",
       {{"Intro", 1, 4, false, "{start_of_intro}\nx\n{end_of_outro}\ny"}}},
      {"unclosed runs to the song's end",
       "{sov}\na\nb\n\n",
       {{"Verse", 1, 3, false, "{sov}\na\nb"}}},
      {"next start closes an open section",
       "{soc}\na\n{sov}\nb\n{eov}",
       {{"Chorus", 1, 2, false, "{soc}\na"}, {"Verse", 3, 5, true, "{sov}\nb\n{eov}"}}},
      {"tab is verbatim, its lines are no directives",
       "{sot}\n{soc}\ne|--0--\n{eot}",
       {{"Tab", 1, 4, true, "{sot}\n{soc}\ne|--0--\n{eot}"}}},
      {"delegate environments",
       "{start_of_abc}\nX:1\n{end_of_abc}\n{start_of_grid}\n| C |\n{end_of_grid}",
       {{"ABC", 1, 3, true, "{start_of_abc}\nX:1\n{end_of_abc}"},
        {"Grid", 4, 6, true, "{start_of_grid}\n| C |\n{end_of_grid}"}}},
      {"crlf",
       "{soc: Refrain}\r\nla\r\n{eoc}\r\n",
       {{"Refrain", 1, 3, true, "{soc: Refrain}\r\nla\r\n{eoc}"}}},
      {"mismatched end does not close",
       "{soc}\na\n{eov}\n",
       {{"Chorus", 1, 3, false, "{soc}\na\n{eov}"}}},
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Outline outline = outline_of(c.text);
    ASSERT_EQ(outline.songs.size(), 1u);
    const auto& sections = outline.songs[0].sections;
    ASSERT_EQ(sections.size(), c.sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const auto& [name, first, last, closed, source] = c.sections[i];
      EXPECT_EQ(sections[i].name, name);
      EXPECT_EQ(sections[i].first_line, first);
      EXPECT_EQ(sections[i].last_line, last);
      EXPECT_EQ(sections[i].closed, closed);
      EXPECT_EQ(slice(c.text, sections[i].range), source);
    }
  }
}

TEST(Outline, SongsAreNamedByTitleElseNumberedAndCoverTheirContent) {
  const std::string text =
      "\n{title: First}\n[C]la\n{ns}\n\n{sov}\nx\n{eov}\n\n{new_song}\n{t My Third}\nend\n";
  const Outline outline = outline_of(text);
  ASSERT_EQ(outline.songs.size(), 3u);
  EXPECT_EQ(outline.songs[0].name, "First");
  EXPECT_EQ(slice(text, *outline.songs[0].title), "First");
  EXPECT_EQ(slice(text, outline.songs[0].range), "{title: First}\n[C]la");
  EXPECT_EQ(outline.songs[0].first_line, 2u);
  EXPECT_EQ(outline.songs[0].last_line, 3u);
  EXPECT_EQ(outline.songs[1].name, "Song 2");
  EXPECT_FALSE(outline.songs[1].title);
  EXPECT_EQ(outline.songs[1].first_line, 6u);
  EXPECT_EQ(outline.songs[1].last_line, 8u);
  ASSERT_EQ(outline.songs[1].sections.size(), 1u);
  EXPECT_EQ(outline.songs[1].sections[0].first_line, 6u);
  EXPECT_EQ(outline.songs[2].name, "My Third");
  EXPECT_EQ(outline.songs[2].first_line, 11u);
  EXPECT_EQ(outline.songs[2].last_line, 12u);
}

TEST(Outline, EmptySongsHaveNoEntryAndDoNotCount) {
  EXPECT_TRUE(outline_of("").songs.empty());
  EXPECT_TRUE(outline_of("\n  \n").songs.empty());
  const Outline outline = outline_of("{ns}\nla\n{ns}\n{ns}\nlo");
  ASSERT_EQ(outline.songs.size(), 2u);
  EXPECT_EQ(outline.songs[0].name, "Song 1");
  EXPECT_EQ(outline.songs[1].name, "Song 2");
  EXPECT_EQ(outline.songs[1].first_line, 5u);
}

TEST(Outline, ABlankOrMissingTitleFallsBackToTheNumber) {
  EXPECT_EQ(outline_of("{title:   }\nla").songs.at(0).name, "Song 1");
  EXPECT_EQ(outline_of("{title: A}\n{title: B}").songs.at(0).name, "A");
}

TEST(Outline, CommentRunsOfTwoOrMoreLines) {
  const std::string text = "# one\nla\n# a\n# b\n#c\n\n# d\n# e\r\n{soc}\n# f\n[C]x\n# g\n# h";
  const Outline outline = outline_of(text);
  ASSERT_EQ(outline.comment_runs.size(), 3u);
  EXPECT_EQ(outline.comment_runs[0].first_line, 3u);
  EXPECT_EQ(outline.comment_runs[0].last_line, 5u);
  EXPECT_EQ(slice(text, outline.comment_runs[0].range), "# a\n# b\n#c");
  EXPECT_EQ(outline.comment_runs[1].first_line, 7u);
  EXPECT_EQ(outline.comment_runs[1].last_line, 8u);
  EXPECT_EQ(outline.comment_runs[2].first_line, 12u);
  EXPECT_EQ(outline.comment_runs[2].last_line, 13u);
}

TEST(Outline, CommentLinesInsideAVerbatimSectionAreNoRun) {
  EXPECT_TRUE(outline_of("{sot}\n# a\n# b\n{eot}").comment_runs.empty());
}

TEST(Outline, MalformedLinesStillBelongToTheSong) {
  const std::string text = "{sov}\n[C\n{eov}\n[D";
  const Outline outline = outline_of(text);
  ASSERT_EQ(outline.songs.size(), 1u);
  EXPECT_EQ(outline.songs[0].last_line, 4u);
  EXPECT_EQ(slice(text, outline.songs[0].range), text);
  ASSERT_EQ(outline.songs[0].sections.size(), 1u);
  EXPECT_TRUE(outline.songs[0].sections[0].closed);
}

}  // namespace
}  // namespace chordpro
