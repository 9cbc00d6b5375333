// The pieces behind the tool's output and its rewrites, on their own: UTF-8 positions, line-end
// and byte-order-mark round trips, diff hunks, counts and escaping.

#include <gtest/gtest.h>

#include "cli/src/diff.h"
#include "cli/src/report.h"
#include "cli/src/source_text.h"

namespace cli {
namespace {

TEST(CliSourceText, FirstInvalidUtf8IsALineAndACharacterColumn) {
  struct Case {
    std::string text;
    std::optional<chordpro::Position> expected;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"plain ascii long enough for blocks\n", std::nullopt},
      {"caf\xC3\xA9 \xF0\x9F\x8E\xB8\n", std::nullopt},
      {"\xE9", chordpro::Position{1, 1}},
      {"caf\xE9", chordpro::Position{1, 4}},
      {"a\nb\n\xC3\xA9\xC3\xA9 x\x80", chordpro::Position{3, 5}},
      {"abcdefghijklmnop\xFF", chordpro::Position{1, 17}},  // after an ASCII block
      {"\xC3", chordpro::Position{1, 1}},                   // cut short by the end
      {"\xED\xA0\x80", chordpro::Position{1, 1}},           // a surrogate
      {"\xC0\xAF", chordpro::Position{1, 1}},               // an overlong form
  };
  for (const Case& c : cases) EXPECT_EQ(first_invalid_utf8(c.text), c.expected) << c.text;
}

TEST(CliSourceText, LineEndsAndByteOrderMarkComeBack) {
  const std::string bytes =
      "\xEF\xBB\xBF"
      "a\r\nb\rc\r\n";
  const SourceText source = split_source(bytes);
  EXPECT_TRUE(source.bom);
  EXPECT_TRUE(source.crlf);
  EXPECT_EQ(source.body, "a\r\nb\rc\r\n");
  const std::string lf = crlf_to_lf(source.body);
  EXPECT_EQ(lf, "a\nb\rc\n");
  EXPECT_EQ(encode_like(source, lf).bytes, bytes);
  // The first line end decides.
  EXPECT_FALSE(split_source("a\nb\r\n").crlf);
  EXPECT_FALSE(split_source("\r\n\xEF\xBB\xBF").bom);
}

// A file read as Latin-1 is written back in Latin-1, byte for byte where nothing changed; a
// character that Latin-1 cannot hold stops the rewrite and is named where it stands, counted
// in characters on its line.
TEST(CliSourceText, Latin1ComesBackAsLatin1OrNamesWhatItCannotHold) {
  std::string bytes;
  for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
  std::string text;
  latin1_to_utf8(bytes, text);
  EXPECT_EQ(text.size(), 127u + 2 * 128u);
  EXPECT_FALSE(first_invalid_utf8(text));
  SourceText source = split_source("x\r\n");
  source.encoding = Encoding::Latin1;
  const Encoded same = encode_like(source, text);
  EXPECT_FALSE(same.unwritable);
  std::string crlf_bytes;
  for (const char c : bytes) crlf_bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(same.bytes, crlf_bytes);

  const Encoded euro = encode_like(source, "{title: Caf\u00e9}\n\u00e9t\u00e9 \u20ac5\n");
  ASSERT_TRUE(euro.unwritable);
  EXPECT_EQ(euro.unwritable->at, (chordpro::Position{2, 5}));
  EXPECT_EQ(euro.unwritable->character, U'\u20ac');
  EXPECT_EQ(euro.bytes, "");
}

TEST(CliDiff, HunksKeepThreeLinesOfContextAndMergeWhenClose) {
  std::string before, after;
  for (int i = 1; i <= 20; ++i) {
    before += std::to_string(i) + "\n";
    after += (i == 2 || i == 8 || i == 18 ? "x" : "") + std::to_string(i) + "\n";
  }
  EXPECT_EQ(unified_diff("f", before, after),
            "--- f\n+++ f\n"
            "@@ -1,11 +1,11 @@\n 1\n-2\n+x2\n 3\n 4\n 5\n 6\n 7\n-8\n+x8\n 9\n 10\n 11\n"
            "@@ -15,6 +15,6 @@\n 15\n 16\n 17\n-18\n+x18\n 19\n 20\n");
  EXPECT_EQ(unified_diff("f", before, before), "");
}

TEST(CliDiff, MarksALastLineWithoutLineFeed) {
  EXPECT_EQ(unified_diff("f", "a\nb", "a\nb\n"),
            "--- f\n+++ f\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n");
  EXPECT_EQ(unified_diff("f", "", "a\n"), "--- f\n+++ f\n@@ -0,0 +1 @@\n+a\n");
}

TEST(CliReport, CountsAndSummaries) {
  EXPECT_EQ(with_separators(0), "0");
  EXPECT_EQ(with_separators(999), "999");
  EXPECT_EQ(with_separators(1000), "1,000");
  EXPECT_EQ(with_separators(2341), "2,341");
  EXPECT_EQ(with_separators(1234567), "1,234,567");
  EXPECT_EQ(check_summary({2341, 3, 7, 0, 0, {}}, false),
            "checked 2,341 files: 3 with errors, 7 errors");
  EXPECT_EQ(check_summary({1, 1, 1, 1, 0, {}}, true),
            "checked 1 file: 1 with errors, 1 error, 1 warning");
  EXPECT_EQ(check_summary({0, 0, 0, 0, 0, {1, 0, 0, 0}}, false),
            "checked 0 files: 0 with errors, 0 errors; 1 file could not be read");
  // Folders and PATHs are not files: each is counted for what it is.
  EXPECT_EQ(check_summary({3, 0, 0, 2, 2, {0, 1, 2, 1}}, true),
            "checked 3 files: 0 with errors, 0 errors, 2 warnings; 2 read as Latin-1; 1 folder "
            "could not be read; 2 folders without song files; 1 path not found");
  EXPECT_EQ(problems_text({2, 0, 0, 0}, "skipped"), "; 2 files skipped");
}

// File names are bytes; JSON holds text. A name that is not UTF-8 is shown with U+FFFD and kept
// exactly in Base64.
TEST(CliReport, NamesThatAreNotUtf8) {
  EXPECT_EQ(utf8_or_replacement("caf\xC3\xA9.cho"), "caf\xC3\xA9.cho");
  EXPECT_EQ(utf8_or_replacement("caf\xE9.cho"), "caf\xEF\xBF\xBD.cho");
  EXPECT_EQ(utf8_or_replacement("\xFF\xFEx\xC3"), "\xEF\xBF\xBDx\xEF\xBF\xBD");
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("f"), "Zg==");
  EXPECT_EQ(base64("fo"), "Zm8=");
  EXPECT_EQ(base64("foo"), "Zm9v");
  EXPECT_EQ(base64("caf\xE9.cho"), "Y2Fm6S5jaG8=");
  EXPECT_EQ(base64("\xFF\xFE\xFD"), "//79");
}

TEST(CliReport, GithubEscaping) {
  EXPECT_EQ(github_escape_data("50% a:b,c\r\nd"), "50%25 a:b,c%0D%0Ad");
  EXPECT_EQ(github_escape_property("50% a:b,c\r\nd"), "50%25 a%3Ab%2Cc%0D%0Ad");
}

}  // namespace
}  // namespace cli
