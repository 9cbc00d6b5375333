#pragma once
// A unified diff between two versions of a file, for `fmt --diff`. The edit script comes from the
// Diff Template Library; this module only cuts it into hunks with three lines of context.

#include <string>
#include <string_view>

namespace cli {

/// The lines of context around each change.
inline constexpr std::size_t DIFF_CONTEXT_LINES = 3;

/// "--- PATH", "+++ PATH" and the hunks that turn `before` into `after`, compared line by line,
/// a line's end included (so a changed line end shows, and a last line without one is marked
/// "\ No newline at end of file"). Empty when the two are equal.
[[nodiscard]] std::string unified_diff(std::string_view path, std::string_view before,
                                       std::string_view after);

}  // namespace cli
