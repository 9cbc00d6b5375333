/*
 * Implements `check` and the rewriting commands (`fmt`, `transpose`, `convert`) over files,
 * folders and standard input. An InputWalker yields the inputs and run_in_order gets a CheckWorker
 * or RewriteWorker from its factory, whose own SongReader loads each input. Each worker turns an
 * input into a report holding the finished standard output and standard error text and what
 * happened. The last callback writes that text through one Output and tallies it into the counts.
 * The exit status comes from those counts and from whether every write to standard output
 * succeeded.
 */
#include "cli/src/commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include <boost/json.hpp>

#include "chordpro/src/chord_sheet.h"
#include "chordpro/src/formatter.h"
#include "chordpro/src/parser.h"
#include "chordpro/src/transpose.h"
#include "chordpro/src/utf8.h"
#include "chordpro/src/warnings.h"
#include "cli/src/diff.h"
#include "cli/src/files.h"
#include "cli/src/inputs.h"
#include "cli/src/report.h"
#include "cli/src/runner.h"
#include "cli/src/song_reader.h"
#include "cli/src/source_text.h"

namespace cli {
namespace {

// Standard output and standard error, remembering whether a write failed.
class Output {
 public:
  void out(std::string_view text) { write(stdout, text); }
  void err(std::string_view text) { write(stderr, text); }
  /// Flushes; false when anything could not be written.
  bool finish() {
    // Only a failed flush of standard output makes the result false; standard error is flushed but
    // its result is not looked at.
    if (std::fflush(stdout) != 0) ok_ = false;
    std::fflush(stderr);
    return ok_;
  }

 private:
  // Once any write to either stream has failed, ok_ stays false and every later write is dropped,
  // so a broken pipe stops output instead of writing partial text.
  void write(std::FILE* stream, std::string_view text) {
    if (text.empty() || !ok_) return;
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) ok_ = false;
  }
  bool ok_ = true;
};

// For example, display "a.cho" and message "not found" give "a.cho: error: not found" and a line
// feed.
std::string problem_line(std::string_view display, std::string_view message) {
  return std::string(display) + ": error: " + std::string(message) + "\n";
}

std::string position_text(const chordpro::Position& p) {
  return std::to_string(p.line) + ":" + std::to_string(p.column);
}

// Why a file with a byte that is not UTF-8 is refused, with the way to read it after all.
std::string not_utf8(const LoadedSong& song) {
  // A byte-order mark shows the file claims UTF-8, so suggesting Latin-1 would mislead; the hint
  // is given only without one.
  return song.source.bom ? "not valid UTF-8, although it starts with a UTF-8 byte-order mark"
                         : "not valid UTF-8 (if it is Latin-1, give --encoding latin1)";
}

// Counts a problem input by what it is.
void count_problem(Problems& problems, InputKind kind) {
  // Standard input is counted with files, so the summary has no separate figure for it.
  switch (kind) {
    case InputKind::File:
    case InputKind::Stdin: ++problems.files; break;
    case InputKind::Folder: ++problems.folders; break;
    case InputKind::FolderWithoutSongs: ++problems.folders_without_songs; break;
    case InputKind::MissingPath: ++problems.missing_paths; break;
  }
}

// ---- check

struct Finding {
  chordpro::Span span;
  std::string_view code;
  std::string message;
  bool warning = false;
};

// out and err are finished text; the collecting callback writes them as they are, in report order.
struct CheckReport {
  std::string out;
  std::string err;
  InputKind kind = InputKind::File;
  bool read = false;  // false: the input is a problem, counted by its kind
  bool latin1 = false;
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
};

// 1-based lines and character columns of byte offsets, asked in any order; a forward walk from
// the last answer, or from the start when an offset lies behind it.
class BytePositions {
 public:
  explicit BytePositions(std::string_view text) : text_(text) {}

  chordpro::Position at(std::size_t byte) {
    byte = std::min(byte, text_.size());
    // Asking for an offset behind the last answer restarts from a fresh walker at the beginning,
    // so the answer never depends on earlier calls.
    if (byte < byte_) *this = BytePositions(text_);
    while (byte_ < byte) {
      if (text_[byte_] == '\n') {
        ++byte_;
        ++here_.line;
        here_.column = 1;
        continue;
      }
      byte_ += chordpro::utf8::char_length(text_, byte_);
      ++here_.column;
    }
    return here_;
  }

 private:
  std::string_view text_;
  std::size_t byte_ = 0;
  chordpro::Position here_;
};

// Compares starts only; with std::stable_sort, findings at the same place keep the order they were
// pushed in, which is what puts errors before warnings.
bool starts_before(const Finding& a, const Finding& b) {
  const chordpro::Position &x = a.span.start, &y = b.span.start;
  return x.line < y.line || (x.line == y.line && x.column < y.column);
}

// The errors and, with `extended`, the warnings of the extended checks, in the order of their
// positions (an error before a warning at the same place).
std::vector<Finding> read_findings(std::string_view body, bool extended) {
  std::vector<Finding> findings;
  // Parse errors alone are returned in the order the parser gave them, without sorting.
  if (!extended) {
    for (chordpro::ParseError& error : chordpro::collect_parse_errors(body)) {
      findings.push_back({error.span, "parse-error", std::move(error.message)});
    }
    return findings;
  }
  chordpro::CheckedDocument checked = chordpro::check_document(body);
  for (chordpro::ParseError& error : checked.errors) {
    findings.push_back({error.span, "parse-error", std::move(error.message)});
  }
  BytePositions positions(body);
  for (chordpro::Warning& warning : checked.warnings) {
    // Warnings carry byte ranges; the start is asked before the end so, within one warning, the
    // walk only moves forward.
    const chordpro::Position start = positions.at(warning.range.begin);
    findings.push_back(
        {{start, positions.at(warning.range.end)}, warning.code, std::move(warning.message), true});
  }
  std::stable_sort(findings.begin(), findings.end(), starts_before);
  return findings;
}

boost::json::object json_position(const chordpro::Position& p) {
  return {{"line", p.line}, {"column", p.column}};
}

// A file's name as JSON: "path" holds it as text; a name that is not UTF-8 (JSON text must be)
// has U+FFFD in place of each bad run there, and its exact bytes in "path_base64".
boost::json::object json_file(std::string_view display) {
  // valid_prefix returning the whole size means every byte is valid UTF-8, so the name goes out
  // unchanged with no base64 copy.
  if (chordpro::utf8::valid_prefix(display) == display.size()) return {{"path", display}};
  return {{"path", utf8_or_replacement(display)}, {"path_base64", base64(display)}};
}

std::string text_findings(std::string_view display, const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings) {
    out += std::string(display) + ":" + position_text(f.span.start) +
           (f.warning ? ": warning: " : ": error: ") + f.message + "\n";
  }
  return out;
}

std::string github_findings(std::string_view display, const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings) {
    // Each finding becomes one GitHub workflow command annotating the file at its start and end;
    // the file name and message are escaped by their own rules because a property and the data
    // part escape different characters.
    out += (f.warning ? "::warning file=" : "::error file=") + github_escape_property(display) +
           ",line=" + std::to_string(f.span.start.line) +
           ",col=" + std::to_string(f.span.start.column) +
           ",endLine=" + std::to_string(f.span.end.line) +
           ",endColumn=" + std::to_string(f.span.end.column) +
           "::" + github_escape_data(f.message) + "\n";
  }
  return out;
}

std::string json_findings(std::string_view display, const std::vector<Finding>& findings,
                          bool latin1) {
  boost::json::array diagnostics;
  for (const Finding& f : findings) {
    diagnostics.push_back(boost::json::object{
        {"range", {{"start", json_position(f.span.start)}, {"end", json_position(f.span.end)}}},
        {"severity", f.warning ? "warning" : "error"},
        {"code", f.code},
        {"message", f.message},
    });
  }
  boost::json::object file = json_file(display);
  if (latin1) file["encoding"] = "latin1";
  file["diagnostics"] = std::move(diagnostics);
  return boost::json::serialize(file);
}

// An input that could not be checked: a line on standard error, and its entry in the output.
CheckReport problem_report(const Input& input, std::string_view problem, CheckFormat format) {
  CheckReport report;
  report.kind = input.kind;
  report.err = problem_line(input.display, problem);
  // In text format the problem appears only on standard error; JSON and GitHub formats also put an
  // entry in standard output so the file is not silently missing there.
  if (format == CheckFormat::Json) {
    boost::json::object entry = json_file(input.display);
    entry["error"] = problem;
    report.out = boost::json::serialize(entry);
  } else if (format == CheckFormat::Github) {
    report.out = "::error file=" + github_escape_property(input.display) +
                 "::" + github_escape_data(problem) + "\n";
  }
  return report;
}

// Each thread's own reader, and what check does with one input.
class CheckWorker {
 public:
  // The first ReadSettings field is false here, as for a file read only to compare in
  // RewriteWorker, so check may use the batch read.
  explicit CheckWorker(const CheckOptions& options)
      : options_(options), reader_(ReadSettings{false, options.input.fallback}) {}

  void prepare(const std::vector<Input>& inputs) { reader_.prefetch(inputs); }

  CheckReport work(const Input& input) {
    // An error found by the walker comes first, then a load error; both return a report with read
    // left false, so the input is counted as a problem, not as a checked file.
    if (!input.error.empty()) return problem_report(input, input.error, options_.format);
    const LoadedSong& song = reader_.load(input);
    if (!song.error.empty()) return problem_report(input, song.error, options_.format);
    CheckReport report;
    report.kind = input.kind;
    report.read = true;
    report.latin1 = song.source.encoding == Encoding::Latin1;
    std::vector<Finding> findings;
    // An invalid byte gives a single finding one column wide, for example 3:7 to 3:8, and the song
    // is not parsed at all.
    if (song.bad_utf8) {
      chordpro::Position end = *song.bad_utf8;
      ++end.column;
      findings.push_back({{*song.bad_utf8, end}, "invalid-utf8", not_utf8(song)});
    } else {
      findings = read_findings(song.source.body, options_.extended);
    }
    // Each finding is counted as either a warning or an error, never both.
    for (const Finding& f : findings) ++(f.warning ? report.warnings : report.errors);
    switch (options_.format) {
      case CheckFormat::Text: report.out = text_findings(input.display, findings); break;
      case CheckFormat::Github: report.out = github_findings(input.display, findings); break;
      case CheckFormat::Json:
        report.out = json_findings(input.display, findings, report.latin1);
        break;
    }
    return report;
  }

 private:
  const CheckOptions& options_;
  SongReader reader_;
};

std::string json_summary(const CheckCounts& counts, const CheckOptions& options) {
  boost::json::object summary{{"files", counts.files},
                              {"files_with_errors", counts.files_with_errors},
                              {"errors", counts.errors},
                              {"unreadable", counts.problems.files},
                              {"unreadable_folders", counts.problems.folders},
                              {"folders_without_songs", counts.problems.folders_without_songs},
                              {"paths_not_found", counts.problems.missing_paths}};
  // The warnings and latin1 figures appear only when they could be non-zero: with the extended
  // checks, and with a Latin-1 fallback.
  if (options.extended) summary["warnings"] = counts.warnings;
  if (options.input.fallback == Encoding::Latin1) summary["latin1"] = counts.latin1;
  return boost::json::serialize(summary);
}

// ---- rewriting commands

enum class Outcome { Unchanged, Changed, Failed };

struct RewriteReport {
  std::string out;
  std::string err;
  InputKind kind = InputKind::File;
  Outcome outcome = Outcome::Unchanged;
  bool latin1 = false;
};

std::string unwritable_message(const Unwritable& unwritable) {
  char code[16];
  // For example a character 0x152 gives "U+0152"; %04X pads to at least four hex digits.
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(unwritable.character));
  return position_text(unwritable.at) + ": error: " + code + " cannot be written in Latin-1";
}

// Each thread's own reader, and what a rewriting command does with one input.
class RewriteWorker {
 public:
  // print_ is the mode with none of --write, --check or --diff, where the new text goes to
  // standard output.
  RewriteWorker(const RewriteOptions& options, const Transform& transform)
      : options_(options),
        transform_(transform),
        print_(!options.write && !options.check && !options.diff),
        // Text that replaces a file, or may be redirected over it, comes from a full, checked
        // read; a file read only to be compared may come from a batch read.
        reader_(ReadSettings{options.write || print_, options.input.fallback}) {}

  void prepare(const std::vector<Input>& inputs) { reader_.prefetch(inputs); }

  RewriteReport work(const Input& input) {
    // The worker serves many inputs, so report_ is reset at the start of each one.
    report_ = RewriteReport{};
    report_.kind = input.kind;
    if (!input.error.empty()) return failed(problem_line(input.display, input.error));
    const LoadedSong& song = reader_.load(input);
    if (!song.error.empty()) return failed(problem_line(input.display, song.error));
    // The suffix is only for a real file being written; with standard input the new text would go
    // to standard output, so nothing is "not rewritten".
    const std::string not_rewritten = options_.write && !input.is_stdin() ? "; not rewritten" : "";
    if (song.bad_utf8) {
      return failed(input.display + ":" + position_text(*song.bad_utf8) +
                    ": error: " + not_utf8(song) + not_rewritten + "\n");
    }
    report_.latin1 = song.source.encoding == Encoding::Latin1;
    // The transform works on line-feed text; encode_like puts back the file's own line ends and
    // encoding, and reports the first character Latin-1 cannot hold.
    Encoded encoded = encode_like(song.source, transform_lf(song.source.body));
    if (encoded.unwritable) {
      return failed(input.display + ":" + unwritable_message(*encoded.unwritable) + not_rewritten +
                    "\n");
    }
    act(input, song, encoded.bytes);
    return std::move(report_);
  }

 private:
  void fail(std::string message) {
    report_.outcome = Outcome::Failed;
    report_.err = std::move(message);
  }
  // Hands report_ out by move; the next call to work resets it before use.
  RewriteReport failed(std::string message) {
    fail(std::move(message));
    return std::move(report_);
  }

  // Every transform sees line feeds only; the file's own line ends come back in encode_like.
  std::string transform_lf(std::string_view body) const {
    if (body.find('\r') == std::string_view::npos) return transform_(body);
    return transform_(crlf_to_lf(body));
  }

  // Prints, lists, diffs or writes the new bytes, as the options say.
  void act(const Input& input, const LoadedSong& song, const std::string& bytes) {
    // Changed is decided on the final encoded bytes against the bytes read, so a transform whose
    // result encodes back to the same bytes counts as unchanged.
    const bool changed = bytes != song.bytes;
    report_.outcome = changed ? Outcome::Changed : Outcome::Unchanged;
    // In print mode, and for --write on standard input, the whole new text is printed even when
    // nothing changed.
    if (print_ || (options_.write && input.is_stdin())) {
      report_.out = bytes;
      return;
    }
    if (options_.diff && changed) report_.out += unified_diff(input.display, song.bytes, bytes);
    // With both --check and --diff the diff is printed in place of the bare file name.
    if (options_.check && changed && !options_.diff) report_.out += input.display + "\n";
    if (options_.write && changed) {
      // The stamp taken when the file was read goes with the new bytes; a non-empty error turns
      // the outcome into Failed.
      const std::string error = write_atomically(input.path, bytes, song.stamp);
      if (!error.empty()) fail(problem_line(input.display, error));
    }
  }

  const RewriteOptions& options_;
  const Transform& transform_;
  const bool print_;
  SongReader reader_;
  RewriteReport report_;
};

// One PATH that is a file or "-": the only case that may print the new text.
bool names_one_file(const std::vector<std::string>& paths) {
  if (paths.size() != 1) return false;
  if (paths[0] == "-") return true;
  struct stat st {};
  // A path that cannot be stat'ed counts as one file here; the walker reports it later as a
  // problem.
  return ::stat(paths[0].c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

}  // namespace

int run_check(const CheckOptions& options) {
  Output output;
  CheckCounts counts;
  const bool json = options.format == CheckFormat::Json;
  bool first = true;
  // JSON output is one object: the file entries in an array, then the summary; the comma goes
  // before each non-empty entry except the first, so empty reports leave no stray commas.
  if (json) output.out("{\"files\":[");
  InputWalker walker(options.input.paths, options.input.extensions);
  run_in_order(
      options.input.jobs, [&] { return walker.next(); }, [&] { return CheckWorker(options); },
      [&](CheckReport report) {
        if (json && !report.out.empty()) {
          if (!first) output.out(",");
          first = false;
        }
        output.out(report.out);
        output.err(report.err);
        // Problem inputs are tallied only by kind and never in files, errors or latin1.
        if (!report.read) return count_problem(counts.problems, report.kind);
        ++counts.files;
        counts.files_with_errors += report.errors > 0;
        counts.errors += report.errors;
        counts.warnings += report.warnings;
        counts.latin1 += report.latin1;
      });
  if (json) output.out("],\"summary\":" + json_summary(counts, options) + "}\n");
  output.err(check_summary(counts, options.extended) + "\n");
  // Problems or a failed write win over findings; warnings alone never make the result
  // EXIT_FINDINGS, only errors do.
  if (!output.finish() || counts.problems.any()) return EXIT_TROUBLE;
  return counts.errors > 0 ? EXIT_FINDINGS : EXIT_CLEAN;
}

int run_rewrite(const RewriteOptions& options, const RewriteCommand& command,
                const Transform& transform) {
  Output output;
  const bool print = !options.write && !options.check && !options.diff;
  // Refused before any input is read, so printing never runs over a folder or several files.
  if (print && !names_one_file(options.input.paths)) {
    output.err("strumwright " + std::string(command.name) +
               ": to work on a folder or several files, give --write, --check or --diff\n");
    output.finish();
    return EXIT_TROUBLE;
  }
  std::uint64_t files = 0, changed = 0, latin1 = 0;
  Problems problems;
  InputWalker walker(options.input.paths, options.input.extensions);
  run_in_order(
      options.input.jobs, [&] { return walker.next(); },
      [&] { return RewriteWorker(options, transform); },
      [&](RewriteReport report) {
        output.out(report.out);
        output.err(report.err);
        if (report.outcome == Outcome::Failed) count_problem(problems, report.kind);
        // Folder problems and missing paths are counted as problems above but not as files in the
        // summary.
        if (report.kind != InputKind::File && report.kind != InputKind::Stdin) return;
        ++files;
        changed += report.outcome == Outcome::Changed;
        latin1 += report.latin1;
      });
  // Print mode writes no summary, so standard error stays empty when the text goes to standard
  // output.
  if (!print) {
    std::string summary = with_separators(changed) + " of " + count_of(files, "file", "files") +
                          (options.write ? " " : " would be ") + std::string(command.done);
    if (latin1 > 0) summary += "; " + with_separators(latin1) + " read as Latin-1";
    output.err(summary + problems_text(problems, "skipped") + "\n");
  }
  if (!output.finish() || problems.any()) return EXIT_TROUBLE;
  // Only --check makes changes count as findings; --diff and --write alone return EXIT_CLEAN even
  // when files changed.
  return options.check && changed > 0 ? EXIT_FINDINGS : EXIT_CLEAN;
}

int run_fmt(const RewriteOptions& options) {
  return run_rewrite(options, RewriteCommand{"fmt", "reformatted"},
                     [](std::string_view text) { return chordpro::format_document(text); });
}

// semitones is captured by value, so the transform carries it to every worker.
int run_transpose(const RewriteOptions& options, int semitones) {
  return run_rewrite(
      options, RewriteCommand{"transpose", "transposed"},
      [semitones](std::string_view text) { return chordpro::transpose_document(text, semitones); });
}

int run_convert(const RewriteOptions& options) {
  return run_rewrite(options, RewriteCommand{"convert", "converted"},
                     [](std::string_view text) { return chordpro::chord_sheet_to_chordpro(text); });
}

}  // namespace cli
