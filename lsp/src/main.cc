// Placeholder entry point until the connection lands.
#include <cstdio>

#include "lsp/src/version.h"

int main() {
  std::printf("%.*s\n", static_cast<int>(lsp::version_line().size()), lsp::version_line().data());
  return 0;
}
