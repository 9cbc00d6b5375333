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
#include "cli/src/batch_read.h"
#include "cli/src/diff.h"
#include "cli/src/files.h"
#include "cli/src/inputs.h"
#include "cli/src/report.h"
#include "cli/src/runner.h"
#include "cli/src/source_text.h"

namespace cli {
namespace {

constexpr std::string_view NOT_UTF8 = "not valid UTF-8";

// Standard output and standard error, remembering whether a write failed.
class Output {
 public:
  void out(std::string_view text) { write(stdout, text); }
  void err(std::string_view text) { write(stderr, text); }
  /// Flushes; false when anything could not be written.
  bool finish() {
    if (std::fflush(stdout) != 0) ok_ = false;
    std::fflush(stderr);
    return ok_;
  }

 private:
  void write(std::FILE* stream, std::string_view text) {
    if (text.empty() || !ok_) return;
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) ok_ = false;
  }
  bool ok_ = true;
};

std::string problem_line(std::string_view display, std::string_view message) {
  return std::string(display) + ": error: " + std::string(message) + "\n";
}

std::string position_text(const chordpro::Position& p) {
  return std::to_string(p.line) + ":" + std::to_string(p.column);
}

// An input's bytes, split, with the first bad UTF-8 byte if there is one. `source` points into
// `read`'s buffer. Each worker thread keeps one Loaded (see loaded_here), so its buffer is
// reused from file to file.
struct Loaded {
  ReadResult read;
  SourceText source;
  std::optional<chordpro::Position> bad_utf8;
};

Loaded& loaded_here() {
  thread_local Loaded loaded;
  return loaded;
}

// The files of the inputs a thread is about to check, read together (see BatchReader), in the
// order the thread will check them.
struct Prefetched {
  std::optional<BatchReader> reader;  // set up for the first batch of two files or more
  std::vector<Loaded> slots = std::vector<Loaded>(BatchReader::MAX_FILES);
  std::vector<BatchFile> files;
  std::vector<std::string> paths;  // the path of the input each slot holds, or ""
  std::size_t next = 0;            // the slot the next input takes
};

Prefetched& prefetched_here() {
  thread_local Prefetched prefetched;
  return prefetched;
}

// Reads the files of `inputs` together where it can.
void prefetch(const std::vector<Input>& inputs) {
  Prefetched& p = prefetched_here();
  p.next = 0;
  p.files.clear();
  p.paths.assign(std::min(inputs.size(), BatchReader::MAX_FILES), std::string());
  for (std::size_t k = 0; k < p.paths.size(); ++k) {
    const Input& input = inputs[k];
    if (!input.error.empty() || input.is_stdin || !input.regular) continue;
    p.files.push_back(BatchFile{&input.open_path(), input.folder_fd(), &p.slots[k].read});
  }
  // One file (as an editor hook checks it) is not worth setting up a ring for.
  if (p.files.size() < 2 && !p.reader) p.files.clear();
  if (p.files.empty()) return;
  if (!p.reader) p.reader.emplace();
  p.reader->read(p.files);
  std::size_t f = 0;
  for (std::size_t k = 0; k < p.paths.size(); ++k) {
    const Input& input = inputs[k];
    if (!input.error.empty() || input.is_stdin || !input.regular) continue;
    if (p.files[f++].done) p.paths[k] = input.path;
  }
}

// The input's bytes as prefetch read them, split and checked, or nothing.
Loaded* take_prefetched(const Input& input) {
  Prefetched& p = prefetched_here();
  if (p.next >= p.paths.size()) return nullptr;
  const std::size_t k = p.next++;
  if (p.paths[k].empty() || p.paths[k] != input.path) return nullptr;
  Loaded& loaded = p.slots[k];
  loaded.source = split_source(loaded.read.bytes());
  loaded.bad_utf8 = first_invalid_utf8(loaded.source.body);
  return &loaded;
}

void load(const Input& input, bool full_read, Loaded& loaded) {
  loaded.source = SourceText{};
  loaded.bad_utf8.reset();
  if (input.is_stdin) {
    read_stdin(chordpro::MAX_INPUT_BYTES, loaded.read);
  } else {
    read_file(input.open_path(), chordpro::MAX_INPUT_BYTES, input.regular, full_read, loaded.read,
              input.folder_fd());
  }
  if (!loaded.read.error.empty()) return;
  loaded.source = split_source(loaded.read.bytes());
  loaded.bad_utf8 = first_invalid_utf8(loaded.source.body);
}

// ---- check

struct Finding {
  chordpro::Span span;
  std::string_view code;
  std::string message;
  bool warning = false;
};

struct CheckReport {
  std::string out;
  std::string err;
  bool read = false;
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

// Errors first, then the warnings of the extended checks, each list in document order.
std::vector<Finding> read_findings(std::string_view body, bool extended) {
  std::vector<Finding> findings;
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
    const chordpro::Position start = positions.at(warning.range.begin);
    findings.push_back(
        {{start, positions.at(warning.range.end)}, warning.code, std::move(warning.message), true});
  }
  return findings;
}

boost::json::object json_position(const chordpro::Position& p) {
  return {{"line", p.line}, {"column", p.column}};
}

CheckReport check_one(const Input& input, CheckFormat format, bool extended) {
  CheckReport report;
  std::string problem = input.error;
  Loaded* prefetched = problem.empty() ? take_prefetched(input) : nullptr;
  Loaded& loaded = prefetched != nullptr ? *prefetched : loaded_here();
  if (problem.empty() && prefetched == nullptr) {
    load(input, false, loaded);
    problem = loaded.read.error;
  }
  if (!problem.empty()) {
    report.err = problem_line(input.display, problem);
    if (format == CheckFormat::Json) {
      report.out =
          boost::json::serialize(boost::json::object{{"path", input.display}, {"error", problem}});
    } else if (format == CheckFormat::Github) {
      report.out = "::error file=" + github_escape_property(input.display) +
                   "::" + github_escape_data(problem) + "\n";
    }
    return report;
  }
  report.read = true;

  std::vector<Finding> findings;
  if (loaded.bad_utf8) {
    chordpro::Position end = *loaded.bad_utf8;
    ++end.column;
    findings.push_back({{*loaded.bad_utf8, end}, "invalid-utf8", std::string(NOT_UTF8)});
  } else {
    findings = read_findings(loaded.source.body, extended);
  }
  for (const Finding& f : findings) ++(f.warning ? report.warnings : report.errors);

  switch (format) {
    case CheckFormat::Text:
      for (const Finding& f : findings) {
        report.out += input.display + ":" + position_text(f.span.start) +
                      (f.warning ? ": warning: " : ": error: ") + f.message + "\n";
      }
      break;
    case CheckFormat::Github:
      for (const Finding& f : findings) {
        report.out += (f.warning ? "::warning file=" : "::error file=") +
                      github_escape_property(input.display) +
                      ",line=" + std::to_string(f.span.start.line) +
                      ",col=" + std::to_string(f.span.start.column) +
                      ",endLine=" + std::to_string(f.span.end.line) +
                      ",endColumn=" + std::to_string(f.span.end.column) +
                      "::" + github_escape_data(f.message) + "\n";
      }
      break;
    case CheckFormat::Json: {
      boost::json::array diagnostics;
      for (const Finding& f : findings) {
        diagnostics.push_back(boost::json::object{
            {"range", {{"start", json_position(f.span.start)}, {"end", json_position(f.span.end)}}},
            {"severity", f.warning ? "warning" : "error"},
            {"code", f.code},
            {"message", f.message},
        });
      }
      report.out = boost::json::serialize(
          boost::json::object{{"path", input.display}, {"diagnostics", std::move(diagnostics)}});
      break;
    }
  }
  return report;
}

// ---- rewriting commands

enum class Outcome { Unchanged, Changed, Failed };

struct RewriteReport {
  std::string out;
  std::string err;
  Outcome outcome = Outcome::Unchanged;
};

RewriteReport rewrite_one(const Input& input, const RewriteOptions& options,
                          const Transform& transform) {
  RewriteReport report;
  const auto failed = [&](std::string message) {
    report.outcome = Outcome::Failed;
    report.err = std::move(message);
    return report;
  };
  if (!input.error.empty()) return failed(problem_line(input.display, input.error));
  // Text that replaces a file, or may be redirected over it, comes from a full, checked read.
  const bool print = !options.write && !options.check && !options.diff;
  // Only a file that is read to be compared may come from a batch read; one that may be
  // rewritten or printed over itself needs the full, checked read.
  const bool full_read = options.write || print;
  Loaded* prefetched = full_read ? nullptr : take_prefetched(input);
  Loaded& loaded = prefetched != nullptr ? *prefetched : loaded_here();
  if (prefetched == nullptr) load(input, full_read, loaded);
  if (!loaded.read.error.empty()) return failed(problem_line(input.display, loaded.read.error));
  if (loaded.bad_utf8) {
    return failed(input.display + ":" + position_text(*loaded.bad_utf8) +
                  ": error: " + std::string(NOT_UTF8) +
                  (options.write && !input.is_stdin ? "; not rewritten\n" : "\n"));
  }

  // Every transform sees line feeds only; the file's own line ends come back in encode_like.
  const std::string_view body = loaded.source.body;
  std::string lf_body;
  if (body.find('\r') != std::string_view::npos) lf_body = crlf_to_lf(body);
  std::string text = transform(lf_body.empty() ? body : std::string_view(lf_body));
  // Without a byte-order mark or CR LF line ends, the new text is already the new bytes.
  const std::string bytes =
      loaded.source.bom || loaded.source.crlf ? encode_like(loaded.source, text) : std::move(text);
  const bool changed = bytes != loaded.read.bytes();
  report.outcome = changed ? Outcome::Changed : Outcome::Unchanged;

  if (print || (options.write && input.is_stdin)) {
    report.out = bytes;
    return report;
  }
  if (options.diff && changed)
    report.out += unified_diff(input.display, loaded.read.bytes(), bytes);
  if (options.check && changed && !options.diff) report.out += input.display + "\n";
  if (options.write && changed) {
    const std::string error = write_atomically(input.path, bytes, loaded.read.stamp);
    if (!error.empty()) return failed(problem_line(input.display, error));
  }
  return report;
}

// One PATH that is a file or "-": the only case that may print the new text.
bool names_one_file(const std::vector<std::string>& paths) {
  if (paths.size() != 1) return false;
  if (paths[0] == "-") return true;
  struct stat st {};
  return ::stat(paths[0].c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

}  // namespace

int run_check(const CheckOptions& options) {
  Output output;
  std::uint64_t files = 0, files_with_errors = 0, errors = 0, warnings = 0, unreadable = 0;
  bool first = true;
  if (options.format == CheckFormat::Json) output.out("{\"files\":[");
  InputWalker walker(options.paths);
  run_in_order(
      options.jobs, [&] { return walker.next(); },
      [](const std::vector<Input>& inputs) { prefetch(inputs); },
      [&](Input input) { return check_one(input, options.format, options.extended); },
      [&](CheckReport report) {
        if (options.format == CheckFormat::Json && !report.out.empty()) {
          if (!first) output.out(",");
          first = false;
        }
        output.out(report.out);
        output.err(report.err);
        if (report.read) {
          ++files;
          files_with_errors += report.errors > 0;
          errors += report.errors;
          warnings += report.warnings;
        } else {
          ++unreadable;
        }
      });
  if (options.format == CheckFormat::Json) {
    boost::json::object summary{{"files", files},
                                {"files_with_errors", files_with_errors},
                                {"errors", errors},
                                {"unreadable", unreadable}};
    if (options.extended) summary["warnings"] = warnings;
    output.out("],\"summary\":" + boost::json::serialize(summary) + "}\n");
  }
  std::string summary = check_summary(files, files_with_errors, errors, unreadable);
  if (options.extended) summary += ", " + count_of(warnings, "warning", "warnings");
  output.err(summary + "\n");
  if (!output.finish() || unreadable > 0) return EXIT_TROUBLE;
  return errors > 0 ? EXIT_FINDINGS : EXIT_CLEAN;
}

int run_rewrite(const RewriteOptions& options, const RewriteCommand& command,
                const Transform& transform) {
  Output output;
  const bool print = !options.write && !options.check && !options.diff;
  if (print && !names_one_file(options.paths)) {
    output.err("strumwright " + std::string(command.name) +
               ": to work on a folder or several files, give --write, --check or --diff\n");
    output.finish();
    return EXIT_TROUBLE;
  }
  std::uint64_t files = 0, changed = 0, failed = 0;
  InputWalker walker(options.paths);
  const bool full_read = options.write || print;
  run_in_order(
      options.jobs, [&] { return walker.next(); },
      [&](const std::vector<Input>& inputs) {
        if (!full_read) prefetch(inputs);
      },
      [&](Input input) { return rewrite_one(input, options, transform); },
      [&](RewriteReport report) {
        output.out(report.out);
        output.err(report.err);
        ++files;
        changed += report.outcome == Outcome::Changed;
        failed += report.outcome == Outcome::Failed;
      });
  if (!print) {
    std::string summary = with_separators(changed) + " of " + count_of(files, "file", "files") +
                          (options.write ? " " : " would be ") + std::string(command.done);
    if (failed > 0) summary += "; " + count_of(failed, "file", "files") + " skipped";
    output.err(summary + "\n");
  }
  if (!output.finish() || failed > 0) return EXIT_TROUBLE;
  return options.check && changed > 0 ? EXIT_FINDINGS : EXIT_CLEAN;
}

int run_fmt(const RewriteOptions& options) {
  return run_rewrite(options, RewriteCommand{"fmt", "reformatted"},
                     [](std::string_view text) { return chordpro::format_document(text); });
}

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
