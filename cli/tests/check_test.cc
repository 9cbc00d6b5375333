// `strumwright check`, run as a user would on fixture trees: what goes to standard output and
// standard error, the exit status, and that nothing on disk changes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <boost/json.hpp>

#include "cli/src/version_number.h"
#include "cli/tests/fixture_tree.h"
#include "cli/tests/tool_process.h"

namespace cli {
namespace {

using testing::FixtureTree;
using testing::run_tool;

constexpr std::string_view CLEAN = "{title: Clean}\n[Am]Hello [G]world\n";

TEST(CliCheck, CleanTreeSaysSoAndExitsZero) {
  FixtureTree tree;
  tree.write("a.cho", CLEAN);
  tree.write("b/c.chordpro", CLEAN);
  tree.write("b/notes.txt", "{title: not a song file, never read");
  const auto run = run_tool({"check"}, tree.root());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "checked 2 files: 0 with errors, 0 errors\n");
}

// Paths come in the order given; inside a folder they are sorted by full path, so "a.cho" comes
// before "a/x.cho" although the folder "a" sorts before the name "a.cho". Columns count
// characters, and a byte-order mark is not one.
TEST(CliCheck, ReportsErrorsInPathOrderWithCharacterColumns) {
  FixtureTree tree;
  tree.write("songs/a/x.cho", "[C\n");
  tree.write("songs/a.cho", "{title: Café\n");
  tree.write("songs/b.crd", "\xEF\xBB\xBF{ti[tle: x}\n");
  tree.write("songs/c.chopro", std::string(CLEAN));
  tree.write("one.cho", "ok\n{}\n");
  const auto run = run_tool({"check", "songs", "one.cho"}, tree.root());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "songs/a.cho:1:13: error: unclosed directive: expected `}`\n"
            "songs/a/x.cho:1:1: error: unclosed chord: expected `]`\n"
            "songs/b.crd:1:4: error: unexpected ChordOpen in directive name\n"
            "one.cho:2:1: error: empty directive name\n");
  EXPECT_EQ(run.err, "checked 5 files: 4 with errors, 4 errors\n");
}

// Workers finish in any order; the output does not show it.
TEST(CliCheck, OutputOrderDoesNotDependOnJobs) {
  FixtureTree tree;
  for (int i = 0; i < 60; ++i) {
    // Sizes differ a lot, so files finish out of order.
    std::string song(static_cast<std::size_t>((i * 7919) % 50) * 2000, 'x');
    song += "\n{title: " + std::to_string(i) + "\n";
    char name[32];  // (not built with "+": g++ 12 gives a false -Wrestrict warning at -O3)
    std::snprintf(name, sizeof name, "d%d/s%d.cho", i % 7, i);
    tree.write(name, song);
  }
  const auto one = run_tool({"check", "-j", "1"}, tree.root());
  const auto four = run_tool({"check", "-j", "4"}, tree.root());
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(four.status, 1);
  EXPECT_EQ(one.err, "checked 60 files: 60 with errors, 60 errors\n");
  EXPECT_EQ(four.out, one.out);
  EXPECT_EQ(four.err, one.err);
  EXPECT_NE(one.out.find("d0/s0.cho:"), std::string::npos);
}

// Many files of very different sizes, so results wait for earlier ones, in more folders than
// are held open at once, with three workers: the order still holds, for check and for
// fmt --check. (The window that bounds how far workers run ahead is tested in runner_test.cc.)
TEST(CliCheck, OrderHoldsWithManyFilesInManyFolders) {
  FixtureTree tree;
  for (int i = 0; i < 400; ++i) {
    std::string song(static_cast<std::size_t>((i * 7919) % 97 == 0 ? 300000 : (i * 31) % 40), 'x');
    song +=
        i % 3 == 0 ? "\n{title: " + std::to_string(i) + "\n" : "\n[am]" + std::to_string(i) + "\n";
    char name[32];
    std::snprintf(name, sizeof name, "d%03d/s%03d.cho", i / 2, i);
    tree.write(name, song);
  }
  for (const char* command : {"check", "fmt"}) {
    std::vector<std::string> args{command};
    if (std::string_view(command) == "fmt") args.push_back("--check");
    args.insert(args.end(), {"-j", "1"});
    const auto one = run_tool(args, tree.root());
    args.back() = "3";
    const auto many = run_tool(args, tree.root());
    EXPECT_EQ(one.status, 1) << command;
    EXPECT_EQ(many.status, 1) << command;
    EXPECT_EQ(many.out, one.out) << command;
    EXPECT_EQ(many.err, one.err) << command;
    // Each finding's line starts with its path, and the paths come sorted.
    std::vector<std::string> paths;
    for (std::size_t at = 0; at < one.out.size(); at = one.out.find('\n', at) + 1) {
      paths.push_back(one.out.substr(at, one.out.find_first_of(":\n", at) - at));
    }
    EXPECT_GT(paths.size(), 100u) << command;
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end())) << command;
  }
}

// Files the tool may not read, and folders it may not write in, are reported by name while
// the other files are still done; nothing is lost or left half written. File permissions do not
// stop root, so the tool then runs as nobody.
TEST(CliCheck, UnreadableFilesAndUnwritableFoldersAreReportedAndTheOthersGoOn) {
  FixtureTree tree;
  ::chmod(tree.root().c_str(), 0755);
  tree.write("songs/a.cho", "[C\n");
  tree.write("songs/locked.cho", "[D\n");
  tree.write("songs/z.cho", CLEAN);
  tree.folder("songs/closed");
  tree.write("songs/closed/c.cho", CLEAN);
  ::chmod(tree.path("songs/locked.cho").c_str(), 0);
  ::chmod(tree.path("songs/closed").c_str(), 0);
  ::chmod(tree.path("songs").c_str(), 0755);
  const auto probe = run_tool({"--version"}, tree.root(), "", std::chrono::seconds(60), true);
  if (probe.status != 0) GTEST_SKIP() << "the tool cannot be run as an unprivileged user here";

  const auto check =
      run_tool({"check", "-j", "2", "songs"}, tree.root(), "", std::chrono::seconds(60), true);
  EXPECT_EQ(check.status, 2);
  EXPECT_EQ(check.out, "songs/a.cho:1:1: error: unclosed chord: expected `]`\n");
  // The folder that cannot be read is not one of the files.
  EXPECT_EQ(check.err,
            "songs/closed: error: cannot read the folder: Permission denied\n"
            "songs/locked.cho: error: cannot read: Permission denied\n"
            "checked 2 files: 1 with errors, 1 error; 1 file could not be read; 1 folder could "
            "not be read\n");

  // A file in a folder that cannot take the temporary file stays as it was, and the message
  // names the folder; one in a writable folder is rewritten.
  constexpr std::string_view MESSY = "{t:x}\n[am]y\n";
  tree.write("ro/messy.cho", MESSY);
  tree.write("rw/messy.cho", MESSY);
  ::chmod(tree.path("ro/messy.cho").c_str(), 0666);
  ::chmod(tree.path("rw/messy.cho").c_str(), 0666);
  ::chmod(tree.path("ro").c_str(), 0555);
  ::chmod(tree.path("rw").c_str(), 0777);
  const auto fmt =
      run_tool({"fmt", "--write", "ro", "rw"}, tree.root(), "", std::chrono::seconds(60), true);
  EXPECT_EQ(fmt.status, 2);
  EXPECT_EQ(fmt.err,
            "ro/messy.cho: error: cannot write in the folder ro: Permission denied\n"
            "1 of 2 files reformatted; 1 file skipped\n");
  EXPECT_EQ(tree.read("ro/messy.cho"), MESSY);
  EXPECT_EQ(tree.read("rw/messy.cho"), "{title: x}\n[Am]y\n");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tree.path("ro")))
    ++entries;
  EXPECT_EQ(entries, 1u);
  // The fixture is removed by its owner, who may need to enter the closed folder again.
  ::chmod(tree.path("songs/closed").c_str(), 0755);
}

// Small files are read several at a time into buffers of a fixed size, larger ones the ordinary
// way; either way a file is read to its last byte, here a "]" without which the song has an
// error.
TEST(CliCheck, FilesAroundTheBatchReadSizeAreReadWhole) {
  FixtureTree tree;
  for (const std::size_t size : {std::size_t{4}, std::size_t{16383}, std::size_t{16384},
                                 std::size_t{16385}, std::size_t{65537}}) {
    tree.write("songs/s" + std::to_string(size) + ".cho", std::string(size - 4, 'a') + "\n[C]");
  }
  for (const char* jobs : {"1", "2"}) {
    const auto run = run_tool({"check", "-j", jobs, "songs"}, tree.root());
    EXPECT_EQ(run.status, 0) << jobs << run.out;
    EXPECT_EQ(run.err, "checked 5 files: 0 with errors, 0 errors\n") << jobs;
  }
  const auto fmt = run_tool({"fmt", "--check", "songs"}, tree.root());
  EXPECT_EQ(fmt.err, "5 of 5 files would be reformatted\n");
}

TEST(CliCheck, Latin1FileIsAnErrorAtItsFirstBadByte) {
  FixtureTree tree;
  const std::string latin1 = "{title: Song}\nna\xEFve caf\xE9\n";
  tree.write("old.cho", latin1);
  const auto run = run_tool({"check", "old.cho"}, tree.root());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "old.cho:2:3: error: not valid UTF-8 (if it is Latin-1, give --encoding latin1)\n");
  EXPECT_EQ(tree.read("old.cho"), latin1);
}

// Problems with one PATH are reported by name, and the others are still checked; the exit
// status says that something could not be read.
TEST(CliCheck, ProblemsNameThePathAndTheOthersGoOn) {
  FixtureTree tree;
  tree.folder("empty/sub");
  tree.write("good.cho", CLEAN);
  tree.write("bad.cho", "[C\n");
  tree.link("songs/gone.cho", "nowhere.cho");
  tree.write("songs/z.cho", CLEAN);
  ASSERT_EQ(::mkfifo(tree.path("songs/pipe.cho").c_str(), 0644), 0);
  tree.write("big.cho", std::string(10485761, 'x'));
  const auto run = run_tool(
      {"check", "missing.cho", "empty", "good.cho", "songs", "big.cho", "bad.cho"}, tree.root());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "bad.cho:1:1: error: unclosed chord: expected `]`\n");
  EXPECT_EQ(
      run.err,
      "missing.cho: error: no such file or folder\n"
      "empty: error: no ChordPro files (.cho, .chordpro, .chopro, .crd, .pro) in this folder\n"
      "songs/gone.cho: error: cannot read: No such file or directory (a broken link)\n"
      "songs/pipe.cho: error: not a regular file\n"
      "big.cho: error: the file is larger than the 10 MiB limit (10485761 bytes)\n"
      "checked 3 files: 1 with errors, 1 error; 3 files could not be read; 1 folder without "
      "song files; 1 path not found\n");
}

TEST(CliCheck, HiddenFoldersAndFilesAreSkipped) {
  FixtureTree tree;
  tree.write(".git/broken.cho", "[C\n");
  tree.write("songs/.draft.cho", "[C\n");
  tree.write("songs/ok.cho", CLEAN);
  const auto run = run_tool({"check"}, tree.root());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "checked 1 file: 0 with errors, 0 errors\n");
}

// A link back up the tree would walk forever; a folder is entered once, and a file reached by
// its own path and through a link is checked once.
TEST(CliCheck, SymlinkLoopsEndAndFilesAreCheckedOnce) {
  FixtureTree tree;
  tree.write("songs/a.cho", "[C\n");
  tree.write("songs/sub/b.cho", "[D\n");
  tree.link("songs/sub/up", "..");
  tree.link("songs/self", ".");
  tree.link("songs/sub/again.cho", "../a.cho");
  const auto run = run_tool({"check", "songs"}, tree.root(), "", std::chrono::seconds(20));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "songs/a.cho:1:1: error: unclosed chord: expected `]`\n"
            "songs/sub/b.cho:1:1: error: unclosed chord: expected `]`\n");
}

TEST(CliCheck, StandardInput) {
  const auto run = run_tool({"check", "-"}, ".", "\xEF\xBB\xBF{title: x}\r\n{}\r\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "<stdin>:2:1: error: empty directive name\n");
  EXPECT_EQ(run.err, "checked 1 file: 1 with errors, 1 error\n");
}

TEST(CliCheck, JsonHasEveryFileItsDiagnosticsAndProblems) {
  FixtureTree tree;
  tree.write("a.cho", "{title: x\n");
  tree.write("b.cho", CLEAN);
  const auto run = run_tool({"check", "--format", "json", "a.cho", "b.cho", "nope"}, tree.root());
  EXPECT_EQ(run.status, 2);
  const boost::json::value doc = boost::json::parse(run.out);
  const boost::json::value expected = boost::json::parse(R"({
    "files": [
      {"path": "a.cho", "diagnostics": [{
        "range": {"start": {"line": 1, "column": 10}, "end": {"line": 2, "column": 1}},
        "severity": "error", "code": "parse-error", "message": "unclosed directive: expected `}`"}]},
      {"path": "b.cho", "diagnostics": []},
      {"path": "nope", "error": "no such file or folder"}
    ],
    "summary": {"files": 2, "files_with_errors": 1, "errors": 1, "unreadable": 0,
                "unreadable_folders": 0, "folders_without_songs": 0, "paths_not_found": 1}
  })");
  EXPECT_EQ(doc, expected) << run.out;
}

// Workflow commands end at a line end and split properties at "," and ":", so a path holding
// them is escaped; the message keeps its ":" but not a "%".
TEST(CliCheck, GithubAnnotationsEscapePathsAndMessages) {
  FixtureTree tree;
  tree.write("a,b:c%.cho", "{title: x\n");
  const auto run = run_tool({"check", "--format", "github", "--extended"}, tree.root());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "::error file=a%2Cb%3Ac%25.cho,line=1,col=10,endLine=2,endColumn=1::"
            "unclosed directive: expected `}`\n");
}

// --extended adds the warnings among each file's errors, in every format, without making a
// warning a finding: the exit status still counts only errors.
TEST(CliCheck, ExtendedAddsWarningsWithoutChangingTheStatus) {
  FixtureTree tree;
  tree.write("a.cho", "{title: x}\n{tilte: y}\n");
  tree.write("b.cho", "{title: z}\n\u00e9[C]la\n{soc\n");
  const auto plain = run_tool({"check", "-j", "1", "a.cho", "b.cho"}, tree.root());
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.out, "b.cho:3:1: error: unclosed directive: expected `}`\n");

  const auto text = run_tool({"check", "--extended", "-j", "1", "a.cho", "b.cho"}, tree.root());
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out,
            "a.cho:2:2: warning: unknown directive `tilte`; did you mean `title`?\n"
            "b.cho:3:1: error: unclosed directive: expected `}`\n");
  EXPECT_EQ(text.err, "checked 2 files: 1 with errors, 1 error, 1 warning\n");

  const auto clean = run_tool({"check", "--extended", "a.cho"}, tree.root());
  EXPECT_EQ(clean.status, 0);
  const auto github = run_tool({"check", "--extended", "--format", "github", "a.cho"}, tree.root());
  EXPECT_EQ(github.out.rfind("::warning file=a.cho,line=2,col=2,", 0), 0u) << github.out;
  const auto json = run_tool({"check", "--extended", "--format", "json", "a.cho"}, tree.root());
  const boost::json::value doc = boost::json::parse(json.out);
  const boost::json::value& diagnostic = doc.at("files").at(0).at("diagnostics").at(0);
  EXPECT_EQ(diagnostic.at("severity"), "warning");
  EXPECT_EQ(diagnostic.at("code"), "unknown-directive");
  EXPECT_EQ(doc.at("summary").at("warnings"), 1);
}

// A songbook folder as real collections have them: ".pro" files beside ".cho" ones, a file
// saved on Windows (byte-order mark, CR LF) whose errors and warnings interleave. Each file's
// findings come in line order, whatever check found them in.
TEST(CliCheck, ProFilesAreSongsAndFindingsComeInLineOrder) {
  FixtureTree tree;
  tree.write("book/Amazing Grace.pro",
             "\xEF\xBB\xBF{title: Amazing Grace}\r\n{tilte: x}\r\n[G\r\n{soc}\r\n{eoc}\r\n"
             "{eoc}\r\n{}\r\n[C]grace\r\n");
  tree.write("book/b.cho", CLEAN);
  tree.write("book/qt.pri", "[C\n");
  const auto run = run_tool({"check", "--extended", "book"}, tree.root());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(
      run.out,
      "book/Amazing Grace.pro:2:2: warning: unknown directive `tilte`; did you mean `title`?\n"
      "book/Amazing Grace.pro:3:1: error: unclosed chord: expected `]`\n"
      "book/Amazing Grace.pro:6:1: warning: `end_of_chorus` closes no open section\n"
      "book/Amazing Grace.pro:7:1: error: empty directive name\n");
  EXPECT_EQ(run.err, "checked 2 files: 1 with errors, 2 errors, 2 warnings\n");

  const auto json = run_tool({"check", "--extended", "--format", "json", "book"}, tree.root());
  const boost::json::value doc = boost::json::parse(json.out);
  const boost::json::array& findings = doc.at("files").at(0).at("diagnostics").as_array();
  std::vector<std::int64_t> lines;
  for (const boost::json::value& f : findings)
    lines.push_back(f.at("range").at("start").at("line").as_int64());
  EXPECT_EQ(lines, (std::vector<std::int64_t>{2, 3, 6, 7})) << json.out;
}

// File names are bytes, and an old songbook's may be Latin-1; JSON must be UTF-8. The name shows
// with U+FFFD for what is not UTF-8, and its exact bytes come back from "path_base64".
TEST(CliCheck, JsonStaysValidForNamesThatAreNotUtf8) {
  FixtureTree tree;
  tree.write("Caf\xE9.cho", "{title: x\n");
  tree.write("\xC3\xA9t\xC3\xA9.cho", CLEAN);
  const auto run = run_tool({"check", "--format", "json"}, tree.root());
  EXPECT_EQ(run.status, 1);
  boost::system::error_code error;
  const boost::json::value doc = boost::json::parse(run.out, error);
  ASSERT_FALSE(error) << run.out;
  const boost::json::array& files = doc.at("files").as_array();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].at("path"), "Caf\uFFFD.cho");
  EXPECT_EQ(files[0].at("path_base64"), "Q2Fm6S5jaG8=");  // "Caf\xE9.cho"
  EXPECT_EQ(files[1].at("path"), "\u00e9t\u00e9.cho");
  EXPECT_FALSE(files[1].as_object().contains("path_base64"));
}

TEST(CliCommand, VersionHelpAndUsageErrors) {
  const auto version = run_tool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "strumwright " + std::string(VERSION) + "\n");

  const auto help = run_tool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("check"), std::string::npos);
  EXPECT_NE(help.out.find("fmt"), std::string::npos);
  const auto check_help = run_tool({"check", "--help"});
  EXPECT_EQ(check_help.status, 0);
  for (const char* word : {"--format", "--extended", "-j,--jobs", "Exit status"}) {
    EXPECT_NE(check_help.out.find(word), std::string::npos) << word;
  }
  const auto fmt_help = run_tool({"fmt", "--help"});
  EXPECT_EQ(fmt_help.status, 0);
  for (const char* word : {"--write", "--check", "--diff"})
    EXPECT_NE(fmt_help.out.find(word), std::string::npos) << word;

  const std::vector<std::vector<std::string>> usage_errors = {
      {},
      {"lint"},
      {"check", "--format", "xml"},
      {"check", "-j", "0"},
      {"check", "--bogus"},
      {"fmt", "--write", "--check"},
      {"fmt"},
  };
  for (const auto& args : usage_errors) {
    const auto run = run_tool(args);
    EXPECT_EQ(run.status, 2) << (args.empty() ? "" : args.back());
    EXPECT_NE(run.err, "") << (args.empty() ? "" : args.back());
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace cli
