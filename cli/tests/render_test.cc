/*
 * Runs `render` as a user would, on files in a temporary folder, and checks its output, its exit
 * status and its messages. The cases are plain text of a folder with transposition, an HTML page
 * written with -o, a warning for a line that cannot be read, and input or options that are
 * refused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/tests/fixture_tree.h"
#include "cli/tests/tool_process.h"

namespace cli::testing {
namespace {

TEST(CliRender, TextAndHtmlOfAFolderInPathOrder) {
  FixtureTree tree;
  tree.write("book/b.cho", "{title: Second}\r\n{key: C}\r\n[C]two\r\n");
  tree.write("book/a.cho", "[G]first, untitled\n");
  tree.write("book/notes.txt", "not a song");
  const auto text =
      run_tool({"render", "--format", "text", "--transpose", "2", "book"}, tree.root());
  EXPECT_EQ(text.status, 0) << text.err;
  // a.cho comes first although it was written second. The untitled song is headed "a", matching
  // its file name. With --transpose 2, G becomes A, C becomes D and `{key: C}` becomes "Key: D".
  // Songs are separated by blank lines, and notes.txt does not appear.
  EXPECT_EQ(text.out, "a\n\nA\nfirst, untitled\n\n\nSecond\nKey: D\n\nD\ntwo\n");

  const auto html = run_tool({"render", "book", "-o", "out/book.html"}, tree.root());
  EXPECT_EQ(html.status, 2);  // the folder for the page does not exist
  EXPECT_NE(html.err.find("out/book.html: error: cannot write"), std::string::npos) << html.err;
  const auto written = run_tool({"render", "book", "-o", "book.html"}, tree.root());
  EXPECT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "");
  const std::string page = tree.read("book.html");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  // Table-of-contents anchors are numbered from 1, in the same path order.
  EXPECT_NE(page.find("<li><a href=\"#song-1\">a</a></li>\n<li><a href=\"#song-2\">Second</a>"),
            std::string::npos);
  EXPECT_NE(page.find("aria-label=\"G\""), std::string::npos);
  const auto bare = run_tool({"render", "--no-diagrams", "-"}, tree.root(), "[G]x\n");
  EXPECT_EQ(bare.status, 0) << bare.err;
  // With --no-diagrams the page has no figure element.
  EXPECT_EQ(bare.out.find("<figure>"), std::string::npos);
}

TEST(CliRender, UnreadableLinesAreShownAndWarnedAbout) {
  FixtureTree tree;
  tree.write("a.cho", "{title: A}\n[Am unclosed\n");
  const auto run = run_tool({"render", "--format", "text", "a.cho"}, tree.root());
  // An unclosed chord gives status 1 with a warning, and the line is printed as written.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "A\n\n[Am unclosed\n");
  EXPECT_EQ(run.err, "a.cho:2:1: warning: unclosed chord: expected `]`; shown as written\n");
}

TEST(CliRender, RefusesBadInputAndNeverOverwritesASong) {
  FixtureTree tree;
  tree.write("a.cho", "[C]x\n");
  tree.write("latin1.cho", "caf\xE9\n");
  const auto bad =
      run_tool({"render", "a.cho", "latin1.cho", "missing.cho", "-o", "out.html"}, tree.root());
  EXPECT_EQ(bad.status, 2);
  // Every bad input is reported, and nothing is rendered even though a.cho is valid. Column 4 is
  // the byte 0xE9, the fourth character of "caf\xE9".
  EXPECT_EQ(bad.err,
            "latin1.cho:1:4: error: not valid UTF-8\n"
            "missing.cho: error: no such file or folder\n"
            "nothing rendered\n");
  EXPECT_FALSE(std::filesystem::exists(tree.path("out.html")));

  // Naming a song file as the output is refused, and the song keeps its bytes.
  const auto over = run_tool({"render", "a.cho", "-o", "a.cho"}, tree.root());
  EXPECT_EQ(over.status, 2);
  EXPECT_EQ(tree.read("a.cho"), "[C]x\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"render", "--format", "pdf", "a.cho"},
        std::vector<std::string>{"render", "--transpose", "12", "a.cho"},
        std::vector<std::string>{"render", "--instrument", "kazoo", "a.cho"},
        std::vector<std::string>{"render"}}) {
    // The last argument labels which case failed.
    EXPECT_EQ(run_tool(args, tree.root()).status, 2) << args.back();
  }
}

}  // namespace
}  // namespace cli::testing
