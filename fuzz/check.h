#pragma once
// The one assertion of the fuzz targets: a property that does not hold ends the run, so that
// libFuzzer keeps the input. It says where it failed, so that a replayed finding names the
// property that broke without a debugger.

#include <cstdio>
#include <cstdlib>

namespace fuzz {

/// Aborts, naming the file and line of the call, unless `ok`. (The call site comes from the
/// compiler's builtins rather than std::source_location, which Clang 14 does not offer.)
inline void check(bool ok, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "%s:%d: check failed\n", file, line);
  std::abort();
}

}  // namespace fuzz
