#pragma once
// The commands of the strumwright tool, run on already parsed options. Each returns the exit
// status: 0 clean, 1 findings (errors, or files that would change), 2 usage or I/O problems. A
// problem with one file is reported and the others are still processed.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/src/inputs.h"
#include "cli/src/source_text.h"

namespace cli {

inline constexpr int EXIT_CLEAN = 0;
inline constexpr int EXIT_FINDINGS = 1;
inline constexpr int EXIT_TROUBLE = 2;

/// What every command reads, and how.
struct InputOptions {
  std::vector<std::string> paths;  ///< files, folders or "-"; none means the current folder
  /// What a folder is searched for (later also from a settings file).
  SongExtensions extensions = default_song_extensions();
  /// What a file that is not valid UTF-8 is read as, and written back in: Utf8 refuses it.
  Encoding fallback = Encoding::Utf8;
  unsigned jobs = 0;  ///< files processed at once; 0: one per core
};

enum class CheckFormat { Text, Json, Github };

struct CheckOptions {
  InputOptions input;
  CheckFormat format = CheckFormat::Text;
  bool extended = false;  ///< also the warnings of the extended checks
};

/// Parses every file and reports its errors on standard output, and a summary on standard error.
[[nodiscard]] int run_check(const CheckOptions& options);

struct RewriteOptions {
  InputOptions input;
  bool write = false;  ///< rewrite changed files in place
  bool check = false;  ///< list the files that would change; exit 1 if any would
  bool diff = false;   ///< print a unified diff of each change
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
/// UTF-8 unless a fallback encoding is given), applies `transform` to its text, and then, by the
/// options: prints the new text (one input, no option), rewrites changed files atomically
/// (--write), lists the files that would change (--check), prints diffs (--diff). A byte-order
/// mark, CR LF line ends and the file's encoding are kept; a file whose new bytes equal its
/// bytes is not touched, nor one whose new text its encoding cannot hold.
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
