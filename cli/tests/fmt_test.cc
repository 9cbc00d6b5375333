// `strumwright fmt`, run as a user would: the formatted text, the rewritten files on disk (their
// bytes, modes and modification times), and the files that must never be rewritten.

#include <gtest/gtest.h>

#include "cli/tests/fixture_tree.h"
#include "cli/tests/tool_process.h"

namespace cli {
namespace {

using testing::FixtureTree;
using testing::run_tool;
using testing::same_time;

constexpr std::string_view MESSY = "{T:Song}\n[am]Hello   \n\n\n[g]world\n";
constexpr std::string_view TIDY = "{title: Song}\n[Am]Hello\n\n[G]world\n";

TEST(CliFmt, OneFileOrStandardInputGoesToStandardOutput) {
  FixtureTree tree;
  tree.write("a.cho", MESSY);
  const auto file = run_tool({"fmt", "a.cho"}, tree.root());
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(file.out, TIDY);
  EXPECT_EQ(file.err, "");
  EXPECT_EQ(tree.read("a.cho"), MESSY);

  const auto input = run_tool({"fmt", "-"}, tree.root(), MESSY);
  EXPECT_EQ(input.status, 0);
  EXPECT_EQ(input.out, TIDY);
  // The byte-order mark and the CR LF line ends come back.
  const auto crlf = run_tool({"fmt"}, tree.root(), "");
  EXPECT_EQ(crlf.status, 2);
  const auto bom = run_tool({"fmt", "-"}, tree.root(), "\xEF\xBB\xBF{t:x}\r\n[c]y  \r\n");
  EXPECT_EQ(bom.out, "\xEF\xBB\xBF{title: x}\r\n[C]y\r\n");
}

// Only changed files are rewritten; an unchanged file keeps its modification time; modes
// survive the rewrite, read-only included; a CR LF file stays CR LF and a byte-order mark stays.
TEST(CliFmt, WriteRewritesOnlyChangedFilesAndKeepsTheirKind) {
  FixtureTree tree;
  tree.write("songs/messy.cho", MESSY);
  tree.write("songs/tidy.cho", TIDY);
  tree.write("songs/readonly.cho", MESSY);
  tree.write("songs/crlf.cho", "{t:x}\r\n[am]y  \r\n\r\n\r\n[c]z\r\n");
  tree.write("songs/bom.crd", "\xEF\xBB\xBF{t:x}\n[am]y\n");
  ::chmod(tree.path("songs/readonly.cho").c_str(), 0444);
  ::chmod(tree.path("songs/messy.cho").c_str(), 0640);
  for (const char* name : {"songs/messy.cho", "songs/tidy.cho", "songs/readonly.cho"})
    tree.age(name);
  const struct stat tidy_before = tree.stat_of("songs/tidy.cho");
  const struct stat messy_before = tree.stat_of("songs/messy.cho");

  const auto run = run_tool({"fmt", "--write", "songs"}, tree.root());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "4 of 5 files reformatted\n");
  EXPECT_EQ(tree.read("songs/messy.cho"), TIDY);
  EXPECT_EQ(tree.read("songs/readonly.cho"), TIDY);
  EXPECT_EQ(tree.read("songs/crlf.cho"), "{title: x}\r\n[Am]y\r\n\r\n[C]z\r\n");
  EXPECT_EQ(tree.read("songs/bom.crd"), "\xEF\xBB\xBF{title: x}\n[Am]y\n");
  EXPECT_EQ(tree.stat_of("songs/readonly.cho").st_mode & 07777, 0444u);
  EXPECT_EQ(tree.stat_of("songs/messy.cho").st_mode & 07777, 0640u);
  EXPECT_FALSE(same_time(tree.stat_of("songs/messy.cho").st_mtim, messy_before.st_mtim));
  EXPECT_TRUE(same_time(tree.stat_of("songs/tidy.cho").st_mtim, tidy_before.st_mtim));
  EXPECT_EQ(tree.stat_of("songs/tidy.cho").st_ino, tidy_before.st_ino);

  // No temporary file is left behind, and a second run changes nothing.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tree.path("songs")))
    ++entries;
  EXPECT_EQ(entries, 5u);
  const auto again = run_tool({"fmt", "--check", "songs"}, tree.root());
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, "0 of 5 files would be reformatted\n");
}

// Old songbooks are often Latin-1: such a file is never rewritten, whatever else happens.
TEST(CliFmt, InvalidUtf8IsNeverRewrittenAndTheOthersAre) {
  FixtureTree tree;
  const std::string latin1 = "{t:Caf\xE9}\n[am]x\n";
  tree.write("a.cho", latin1);
  tree.write("b.cho", MESSY);
  tree.age("a.cho");
  const struct stat before = tree.stat_of("a.cho");
  const auto run = run_tool({"fmt", "--write", "a.cho", "b.cho"}, tree.root());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "a.cho:1:7: error: not valid UTF-8 (if it is Latin-1, give --encoding latin1); not "
            "rewritten\n"
            "1 of 2 files reformatted; 1 file skipped\n");
  EXPECT_EQ(tree.read("a.cho"), latin1);
  EXPECT_TRUE(same_time(tree.stat_of("a.cho").st_mtim, before.st_mtim));
  EXPECT_EQ(tree.read("b.cho"), TIDY);

  const auto print = run_tool({"fmt", "a.cho"}, tree.root());
  EXPECT_EQ(print.status, 2);
  EXPECT_EQ(print.out, "");
  EXPECT_EQ(print.err,
            "a.cho:1:7: error: not valid UTF-8 (if it is Latin-1, give --encoding latin1)\n");
}

// Every rewriting command leaves a file it cannot take exactly as it was, says why, goes on
// with the others and exits 2.
TEST(CliFmt, FilesThatCannotBeTakenAreLeftAsTheyWere) {
  FixtureTree tree;
  const std::string big = "{title: Big}\n" + std::string(10485760, 'x') + "\n";
  const std::string latin1 = "{key: C}\n[C]Caf\xE9\n";
  tree.write("big.cho", big);
  tree.write("latin1.cho", latin1);
  tree.write("ok.cho", "{key: C}\n[c]x  \n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"fmt", "--write", "big.cho", "ok.cho"},
       "big.cho: error: the file is larger than the 10 MiB limit (10485774 bytes)\n"
       "1 of 2 files reformatted; 1 file skipped\n"},
      {{"transpose", "--by", "2", "--write", "latin1.cho", "ok.cho"},
       "latin1.cho:2:7: error: not valid UTF-8 (if it is Latin-1, give --encoding latin1); not "
       "rewritten\n"
       "1 of 2 files transposed; 1 file skipped\n"},
      {{"fmt", "--check", "big.cho", "latin1.cho"},
       "big.cho: error: the file is larger than the 10 MiB limit (10485774 bytes)\n"
       "latin1.cho:2:7: error: not valid UTF-8 (if it is Latin-1, give --encoding latin1)\n"
       "0 of 2 files would be reformatted; 2 files skipped\n"},
  };
  for (const Case& c : cases) {
    tree.age("big.cho");
    tree.age("latin1.cho");
    const struct stat big_before = tree.stat_of("big.cho");
    const struct stat latin1_before = tree.stat_of("latin1.cho");
    const auto run = run_tool(c.args, tree.root());
    EXPECT_EQ(run.status, 2) << c.args[0];
    EXPECT_EQ(run.out, "") << c.args[0];
    EXPECT_EQ(run.err, c.err) << c.args[0];
    EXPECT_TRUE(same_time(tree.stat_of("big.cho").st_mtim, big_before.st_mtim));
    EXPECT_TRUE(same_time(tree.stat_of("latin1.cho").st_mtim, latin1_before.st_mtim));
  }
  EXPECT_EQ(tree.read("big.cho"), big);
  EXPECT_EQ(tree.read("latin1.cho"), latin1);
  EXPECT_EQ(tree.read("ok.cho"), "{key: D}\n[D]x\n");
}

TEST(CliFmt, CheckListsFilesThatWouldChangeAndTouchesNothing) {
  FixtureTree tree;
  tree.write("b.cho", MESSY);
  tree.write("a.cho", TIDY);
  tree.write("c/d.cho", MESSY);
  const auto run = run_tool({"fmt", "--check"}, tree.root());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "b.cho\nc/d.cho\n");
  EXPECT_EQ(run.err, "2 of 3 files would be reformatted\n");
  EXPECT_EQ(tree.read("b.cho"), MESSY);
}

TEST(CliFmt, DiffIsAUnifiedDiffOfEachChange) {
  FixtureTree tree;
  tree.write("a.cho", MESSY);
  tree.write("b.cho", TIDY);
  const auto run = run_tool({"fmt", "--diff", "a.cho", "b.cho"}, tree.root());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "--- a.cho\n"
            "+++ a.cho\n"
            "@@ -1,5 +1,4 @@\n"
            "-{T:Song}\n"
            "-[am]Hello   \n"
            "+{title: Song}\n"
            "+[Am]Hello\n"
            " \n"
            "-\n"
            "-[g]world\n"
            "+[G]world\n");
  EXPECT_EQ(tree.read("a.cho"), MESSY);
  // With --check, the diff stands in for the list and the status says that files would change.
  const auto check = run_tool({"fmt", "--diff", "--check", "a.cho"}, tree.root());
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out, run.out);
}

// Through a link, the file it points to is rewritten and the link stays a link.
TEST(CliFmt, WriteThroughASymlinkKeepsTheLink) {
  FixtureTree tree;
  tree.write("real/song.txt", MESSY);
  tree.link("songs/song.cho", "../real/song.txt");
  const auto run = run_tool({"fmt", "--write", "songs"}, tree.root());
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(S_ISLNK(tree.stat_of("songs/song.cho").st_mode));
  EXPECT_EQ(tree.read("real/song.txt"), TIDY);
}

}  // namespace
}  // namespace cli
