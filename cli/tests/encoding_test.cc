// Songbooks in Latin-1, run as a user would: --encoding latin1 reads a file that is not UTF-8 as
// Latin-1 and writes it back in Latin-1; a UTF-8 file stays UTF-8; nothing is converted from one
// to the other, and without the flag such a file is refused with the way to read it.

#include <gtest/gtest.h>

#include "cli/tests/fixture_tree.h"
#include "cli/tests/tool_process.h"

namespace cli {
namespace {

using testing::FixtureTree;
using testing::run_tool;

// "Café" and "naïve" in Latin-1, with Windows line ends, as an old songbook keeps them.
const std::string LATIN1_MESSY = "{t:Caf\xE9}\r\n[am]na\xEFve   \r\n\r\n\r\n[g]\xE0 la f\xEAte\r\n";
const std::string LATIN1_TIDY = "{title: Caf\xE9}\r\n[Am]na\xEFve\r\n\r\n[G]\xE0 la f\xEAte\r\n";

TEST(CliEncoding, Latin1IsWrittenBackInLatin1AndUtf8StaysUtf8) {
  FixtureTree tree;
  tree.write("book/latin1.pro", LATIN1_MESSY);
  tree.write("book/utf8.cho", "{t:Caf\xC3\xA9}\n[am]x\n");
  tree.write("book/bom.cho", "\xEF\xBB\xBF{t:x}\n[am]\xC3\xA9\n");
  const auto run = run_tool({"fmt", "--write", "--encoding", "latin1", "book"}, tree.root());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "3 of 3 files reformatted; 1 read as Latin-1\n");
  EXPECT_EQ(tree.read("book/latin1.pro"), LATIN1_TIDY);
  EXPECT_EQ(tree.read("book/utf8.cho"), "{title: Caf\xC3\xA9}\n[Am]x\n");
  EXPECT_EQ(tree.read("book/bom.cho"), "\xEF\xBB\xBF{title: x}\n[Am]\xC3\xA9\n");

  // Standard input and output too, and the other rewriting commands.
  const auto fmt = run_tool({"fmt", "--encoding=latin1", "-"}, tree.root(), LATIN1_MESSY);
  EXPECT_EQ(fmt.out, LATIN1_TIDY);
  const auto up = run_tool({"transpose", "--by", "2", "--encoding", "latin1", "-"}, tree.root(),
                           "{key: C}\n[C]\xE9t\xE9\n");
  EXPECT_EQ(up.status, 0) << up.err;
  EXPECT_EQ(up.out, "{key: D}\n[D]\xE9t\xE9\n");
}

// Columns count characters, so a Latin-1 "é" is one, as it is in UTF-8.
TEST(CliEncoding, CheckReadsLatin1AndCountsItsCharacters) {
  FixtureTree tree;
  tree.write("a.cho", "{title: Caf\xE9\n");
  tree.write("b.cho", "{title: Caf\xC3\xA9\n");
  const auto run = run_tool({"check", "--encoding", "LATIN1", "a.cho", "b.cho"}, tree.root());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "a.cho:1:13: error: unclosed directive: expected `}`\n"
            "b.cho:1:13: error: unclosed directive: expected `}`\n");
  EXPECT_EQ(run.err, "checked 2 files: 2 with errors, 2 errors; 1 read as Latin-1\n");
}

// Files that Latin-1 cannot explain are refused, flag or not, and left as they were: bytes that
// are not UTF-8 after a UTF-8 byte-order mark make a broken file, not a Latin-1 one; and a file
// whose text, read as Latin-1, grows past the size limit in UTF-8 (each byte from 0x80 up takes
// two) is not read at all, rather than checked as one "too large" error or left unformatted.
TEST(CliEncoding, FilesThatLatin1CannotExplainAreRefused) {
  FixtureTree tree;
  const std::string broken = "\xEF\xBB\xBF{t:Caf\xE9}\n";
  std::string big = "{title: x}\n";
  while (big.size() < 6 * 1024 * 1024) big += std::string(79, '\xE9') + "\n";
  tree.write("broken.cho", broken);
  tree.write("big.cho", big);
  const auto run =
      run_tool({"fmt", "--write", "--encoding", "latin1", "broken.cho", "big.cho"}, tree.root());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "broken.cho:1:7: error: not valid UTF-8, although it starts with a UTF-8 byte-order "
            "mark; not rewritten\n"
            "big.cho: error: read as Latin-1, the file is larger than the 10 MiB limit (12504407 "
            "bytes in UTF-8)\n"
            "0 of 2 files reformatted; 2 files skipped\n");
  EXPECT_EQ(tree.read("broken.cho"), broken);
  EXPECT_EQ(tree.read("big.cho"), big);
}

}  // namespace
}  // namespace cli
