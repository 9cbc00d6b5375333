#pragma once
// The commands of the strumwright tool, run on already parsed options. Each returns the exit
// status: 0 clean, 1 findings (errors, or files that would change), 2 usage or I/O problems. A
// problem with one file is reported and the others are still processed.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

inline constexpr int EXIT_CLEAN = 0;
inline constexpr int EXIT_FINDINGS = 1;
inline constexpr int EXIT_TROUBLE = 2;

enum class CheckFormat { Text, Json, Github };

struct CheckOptions {
  std::vector<std::string> paths;  ///< files, folders or "-"; none means the current folder
  CheckFormat format = CheckFormat::Text;
  bool extended = false;  ///< also the warnings of the extended checks, once there are any
  unsigned jobs = 0;      ///< files processed at once; 0: one per core
};

/// Parses every file and reports its errors on standard output, and a summary on standard error.
[[nodiscard]] int run_check(const CheckOptions& options);

struct RewriteOptions {
  std::vector<std::string> paths;
  bool write = false;  ///< rewrite changed files in place
  bool check = false;  ///< list the files that would change; exit 1 if any would
  bool diff = false;   ///< print a unified diff of each change
  unsigned jobs = 0;   ///< files processed at once; 0: one per core
};

/// What a rewriting command does to a whole song: text with line feeds in (no byte-order mark),
/// new text out. Called on several threads at once.
using Transform = std::function<std::string(std::string_view)>;

/// What a rewriting command is called in messages.
struct RewriteCommand {
  std::string_view name;  ///< "fmt"
  std::string_view done;  ///< "reformatted"
};

/// The shared driver of the commands that rewrite songs. Reads each input (refusing invalid
/// UTF-8), applies `transform` to its text, and then, by the options: prints the new text
/// (one input, no option), rewrites changed files atomically (--write), lists the files that
/// would change (--check), prints diffs (--diff). A byte-order mark and CR LF line ends are
/// kept; a file whose new bytes equal its bytes is not touched.
[[nodiscard]] int run_rewrite(const RewriteOptions& options, const RewriteCommand& command,
                              const Transform& transform);

/// `strumwright fmt`: run_rewrite with the document formatter.
[[nodiscard]] int run_fmt(const RewriteOptions& options);

/// `strumwright transpose --by N`: run_rewrite with every song moved by `semitones` (-11 to 11),
/// spelled by its key, as the editor's transposition does.
[[nodiscard]] int run_transpose(const RewriteOptions& options, int semitones);

/// `strumwright convert`: run_rewrite turning chord sheets (chords written over the lyrics) into
/// ChordPro, as the editor's conversion does.
[[nodiscard]] int run_convert(const RewriteOptions& options);

}  // namespace cli
