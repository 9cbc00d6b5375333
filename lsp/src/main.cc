// The executable: reads the arguments, installs the log, creates the server state and serves the
// protocol on standard input and output until "exit" or the end of input.

#include <malloc.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "lsp/src/connection.h"
#include "lsp/src/log.h"
#include "lsp/src/server.h"
#include "lsp/src/transport.h"
#include "lsp/src/version.h"

namespace {

void print(std::FILE* stream, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// Answers and texts of a large document are blocks of several MiB, made and freed on every
// request. The C library would map each afresh from the system and unmap it when freed, and
// every page of it would be faulted in again: a third of the time of an outline of 10 MiB.
// Blocks up to 64 MiB come from the heap instead, which keeps up to 128 MiB of free memory
// for the next request rather than returning it at once.
//
// That heap is the one arena of the process: requests are answered on the connection's worker
// thread, and a thread's own arena is made of separate 64 MiB heaps, each given back to the
// system as soon as it is empty, so an answer of a few blocks of 10 MiB would fault its pages
// in afresh every time (a third of a semantic-tokens answer on 10 MiB). The process has two
// busy threads, which take turns more than they compete for the allocator.
void keep_large_blocks() {
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
  mallopt(M_ARENA_MAX, 1);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe must surface as a write error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  keep_large_blocks();

  // The first argument that is not "--stdio" decides; later ones are not looked at.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--stdio") continue;
    if (argument == "--version" || argument == "-V") {
      print(stdout, lsp::version_line());
      return 0;
    }
    if (argument == "--help" || argument == "-h") {
      for (const std::string_view line : lsp::HELP_LINES) print(stdout, line);
      return 0;
    }
    std::fprintf(stderr, "error: unrecognized argument '%s'\n", argv[i]);
    print(stderr, lsp::HELP_LINES[0]);
    return 1;
  }

  const std::optional<std::string> no_color = environment("NO_COLOR");
  const bool color = !no_color || no_color->empty();
  if (!lsp::log::install(environment(std::string(lsp::LOG_ENV_VAR).c_str()), color)) {
    print(stderr, "Unable to install global subscriber");
    return 1;
  }

  lsp::FdInputBuf input_buf(STDIN_FILENO);
  lsp::FdOutputBuf output_buf(STDOUT_FILENO);
  std::istream input(&input_buf);
  std::ostream output(&output_buf);

  lsp::Connection connection(input, output, [&input_buf] { input_buf.interrupt(); });
  lsp::Backend backend(connection.client());
  backend.bind(connection.handlers());
  connection.run();
  return 0;
}
