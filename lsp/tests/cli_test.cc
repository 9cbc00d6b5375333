// The command line, run as the editor or a user would: the real executable over pipes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp/src/version.h"
#include "lsp/tests/lsp_process.h"

namespace lsp {
namespace {

using testing::LspProcess;

// Spelled out rather than joined from HELP_LINES, so editing HELP_LINES alone makes this test fail
// until the text here matches.
const std::string HELP =
    "Usage: strumwright-lsp [--stdio] [--version] [--help]\n"
    "\n"
    "Language Server Protocol server for ChordPro files.\n"
    "Communicates over stdio (--stdio is accepted but is the default).\n"
    "\n"
    "Options:\n"
    "  --stdio       Use stdio transport (default, accepted as a no-op)\n"
    "  --version, -V Print version and exit\n"
    "  --help, -h    Print this help and exit\n"
    "\n"
    "Set STRUMWRIGHT_LOG=debug for verbose logging (written to stderr).\n";
// The version comes from the project() line of CMakeLists.txt, as the cli_version ctest does.
const std::string VERSION_OUTPUT = std::string(VERSION_LINE) + "\n";
// The first help line; every rejected argument prints it to stderr after the error line.
const std::string USAGE = "Usage: strumwright-lsp [--stdio] [--version] [--help]\n";

// One invocation: its arguments, the exit status expected, and the exact stdout and stderr texts.
struct CliCase {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

TEST(Cli, ArgumentsDecideOutputAndStatus) {
  const std::vector<CliCase> cases = {
      {{"--version"}, 0, VERSION_OUTPUT, ""},
      {{"-V"}, 0, VERSION_OUTPUT, ""},
      {{"--help"}, 0, HELP, ""},
      {{"-h"}, 0, HELP, ""},
      {{"--stdio", "--version"}, 0, VERSION_OUTPUT, ""},
      {{"--stdio", "--stdio", "-h"}, 0, HELP, ""},
      // The first argument that is not --stdio decides; later ones are never examined.
      {{"--version", "--bogus"}, 0, VERSION_OUTPUT, ""},
      {{"--bogus", "--version"}, 1, "", "error: unrecognized argument '--bogus'\n" + USAGE},
      {{"-v"}, 1, "", "error: unrecognized argument '-v'\n" + USAGE},
      {{"--Version"}, 1, "", "error: unrecognized argument '--Version'\n" + USAGE},
      {{"-hV"}, 1, "", "error: unrecognized argument '-hV'\n" + USAGE},
      {{"--version=1"}, 1, "", "error: unrecognized argument '--version=1'\n" + USAGE},
      {{""}, 1, "", "error: unrecognized argument ''\n" + USAGE},
  };
  for (const CliCase& c : cases) {
    std::string joined;
    // Brackets make empty arguments visible in failure messages: {"--stdio", ""} shows as
    // "[--stdio][]".
    for (const auto& a : c.args) joined += "[" + a + "]";
    LspProcess process(c.args);
    EXPECT_EQ(process.wait_exit(), c.status) << joined;
    EXPECT_EQ(process.stdout_text(true), c.out) << joined;
    EXPECT_EQ(process.stderr_text(true), c.err) << joined;
  }
}

// Entries 6 to 8 are the option lines: index 15 must be a space and index 16 must not, so each
// description starts in column 17.
TEST(Cli, HelpDescriptionsStartInColumnSeventeen) {
  for (std::size_t i = 6; i <= 8; ++i) {
    const std::string_view line = HELP_LINES[i];
    EXPECT_EQ(line.substr(0, 2), "  ");
    EXPECT_NE(line[16], ' ') << line;
    EXPECT_EQ(line[15], ' ') << line;
  }
}

TEST(Cli, NoArgumentsOrOnlyStdioServeUntilInputEnds) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"--stdio"}, {"--stdio", "--stdio"}}) {
    LspProcess process(args);
    // Before initialize, shutdown is answered with the protocol's not-initialized error -32002,
    // which shows the server is reading requests rather than having exited.
    ASSERT_TRUE(process.send(testing::request(1, "shutdown")));
    const auto answer = process.read_message();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->at("error").at("code"), -32002);
    // Ending the input is what ends the server here, and that exit must have status 0.
    process.close_stdin();
    EXPECT_EQ(process.wait_exit(), 0);
  }
}

}  // namespace
}  // namespace lsp
