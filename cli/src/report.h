#pragma once
// The texts the tool prints: numbers with thousands separators, plurals, the escaping of GitHub
// workflow commands and of file names in JSON, and the summary lines.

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

/// `bytes` in standard Base64 (RFC 4648, with "=" padding).
[[nodiscard]] std::string base64(std::string_view bytes);

/// `bytes` with each maximal run that is not UTF-8 replaced by U+FFFD, so JSON can hold it.
[[nodiscard]] std::string utf8_or_replacement(std::string_view bytes);

/// What a run met besides the files it read, each counted apart, for its summary.
struct Problems {
  std::uint64_t files = 0;    ///< files that could not be read (or were skipped, by rewrites)
  std::uint64_t folders = 0;  ///< folders that could not be read
  std::uint64_t folders_without_songs = 0;  ///< folder PATHs in which no song file was found
  std::uint64_t missing_paths = 0;          ///< PATHs that could not be found
  [[nodiscard]] bool any() const {
    return files + folders + folders_without_songs + missing_paths > 0;
  }
};

/// Each count that is not 0, after "; ": "; 2 files could not be read; 1 folder without song
/// files". `files_done` says what happened to the files ("could not be read", "skipped").
[[nodiscard]] std::string problems_text(const Problems& problems, std::string_view files_done);

/// What `strumwright check` counts.
struct CheckCounts {
  std::uint64_t files = 0;  ///< files read and checked
  std::uint64_t files_with_errors = 0;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t latin1 = 0;  ///< files read as Latin-1
  Problems problems;
};

/// "checked 2,341 files: 3 with errors, 7 errors", then ", 4 warnings" when `warnings` counts
/// (the extended checks ran), "; 12 read as Latin-1" when there are any, and problems_text.
[[nodiscard]] std::string check_summary(const CheckCounts& counts, bool with_warnings);

}  // namespace cli
