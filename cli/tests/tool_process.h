#pragma once
// Runs the built strumwright executable as a user would: arguments, a working folder and bytes
// on standard input in; standard output, standard error and the exit status out. A run that
// takes longer than the timeout is killed and reported as status -1, so a hang fails the test.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/child_process.h"

namespace cli::testing {

using ToolRun = testkit::Finished;

/// With `unprivileged`, a test running as root runs the tool as nobody, so that file
/// permissions apply to it.
inline ToolRun run_tool(const std::vector<std::string>& args, const std::string& cwd = ".",
                        std::string_view input = "",
                        std::chrono::seconds timeout = std::chrono::seconds(60),
                        bool unprivileged = false) {
  testkit::ChildOptions options;
  options.args = args;
  options.cwd = cwd;
  options.start = testkit::Start::Fork;
  options.unprivileged = unprivileged;
  return testkit::run(STRUMWRIGHT_CLI_EXE, options, input, timeout);
}

}  // namespace cli::testing
