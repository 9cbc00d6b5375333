// `strumwright transpose` and `strumwright convert`, run as a user would: the same rewriting
// driver as fmt (standard output for one input, atomic --write, CR LF kept), with the core's
// transposition and chord-sheet conversion.

#include <gtest/gtest.h>

#include "cli/tests/fixture_tree.h"
#include "cli/tests/tool_process.h"

namespace cli {
namespace {

using testing::FixtureTree;
using testing::run_tool;

TEST(CliTranspose, MovesChordsAndKeyBothWaysAndRewritesInPlace) {
  FixtureTree tree;
  constexpr std::string_view SONG = "{title: x}\n{key: C}\n[C]Hello [Am]dear [F/C]world\n";
  tree.write("a.cho", SONG);
  const auto up = run_tool({"transpose", "--by", "2", "a.cho"}, tree.root());
  EXPECT_EQ(up.status, 0) << up.err;
  EXPECT_EQ(up.out, "{title: x}\n{key: D}\n[D]Hello [Bm]dear [G/D]world\n");
  EXPECT_EQ(tree.read("a.cho"), SONG);

  // A negative step after a space is a value, not an option; flat keys spell with flats.
  const auto down = run_tool({"transpose", "--by", "-2", "-"}, tree.root(), SONG);
  EXPECT_EQ(down.status, 0) << down.err;
  EXPECT_EQ(down.out, "{title: x}\n{key: Bb}\n[Bb]Hello [Gm]dear [Eb/Bb]world\n");

  tree.write("crlf.cho", "{key: C}\r\n[C]a\r\n");
  const auto write =
      run_tool({"transpose", "--by=-2", "--write", "a.cho", "crlf.cho"}, tree.root());
  EXPECT_EQ(write.status, 0) << write.err;
  EXPECT_EQ(tree.read("a.cho"), down.out);
  EXPECT_EQ(tree.read("crlf.cho"), "{key: Bb}\r\n[Bb]a\r\n");
}

TEST(CliTranspose, StepOutOfRangeOrMissingIsAUsageError) {
  FixtureTree tree;
  tree.write("a.cho", "[C]a\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"transpose", "--by", "12", "a.cho"},
        std::vector<std::string>{"transpose", "a.cho"},
        std::vector<std::string>{"transpose", "--by", "x", "a.cho"}}) {
    const auto run = run_tool(args, tree.root());
    EXPECT_EQ(run.status, 2) << args[2];
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  }
  EXPECT_EQ(tree.read("a.cho"), "[C]a\n");
}

TEST(CliConvert, ChordSheetBecomesChordPro) {
  FixtureTree tree;
  const auto run = run_tool({"convert", "-"}, tree.root(), "[Chorus]\nG     D\nHello world\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "{start_of_chorus}\n[G]Hello [D]world\n{end_of_chorus}\n");

  // Files that are not UTF-8 are refused, never rewritten.
  tree.write("latin1.crd", "G\nCaf\xE9\n");
  const auto latin1 = run_tool({"convert", "--write", "latin1.crd"}, tree.root());
  EXPECT_EQ(latin1.status, 2);
  EXPECT_NE(latin1.err.find("not valid UTF-8"), std::string::npos) << latin1.err;
  EXPECT_EQ(tree.read("latin1.crd"), "G\nCaf\xE9\n");
}

}  // namespace
}  // namespace cli
