#pragma once
// The texts the tool prints: numbers with thousands separators, plurals, the escaping of GitHub
// workflow commands, and the summary lines.

#include <cstdint>
#include <string>
#include <string_view>

namespace cli {

/// 2341 as "2,341".
[[nodiscard]] std::string with_separators(std::uint64_t n);

/// "1 file", "2,341 files".
[[nodiscard]] std::string count_of(std::uint64_t n, std::string_view singular,
                                   std::string_view plural);

/// A workflow command's message: "%", CR and LF escaped.
[[nodiscard]] std::string github_escape_data(std::string_view text);
/// A workflow command's property value: as data, and ":" and "," too.
[[nodiscard]] std::string github_escape_property(std::string_view text);

/// "checked 2,341 files: 3 with errors, 7 errors", and "; 1 file could not be read" when so.
[[nodiscard]] std::string check_summary(std::uint64_t files, std::uint64_t files_with_errors,
                                        std::uint64_t errors, std::uint64_t unreadable);

}  // namespace cli
