// strumwright: checks, formats, transposes and converts ChordPro songbooks from the shell and in
// CI, with the same core as the language server. Reads the arguments with CLI11 and runs one
// command.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/src/commands.h"
#include "cli/src/render.h"
#include "cli/src/version_number.h"

namespace {

// The names --encoding takes, in any case; the first two are the ones the help shows.
const std::vector<std::string> UTF8_NAMES = {"utf-8", "utf8"};
// encoding_named compares exactly against this list, so a spelling like "Latin-1" matches only
// because the --encoding transform rewrites a case-insensitive match to the spelling listed here.
const std::vector<std::string> LATIN1_NAMES = {"latin1", "latin-1", "iso-8859-1"};

// PATH, --encoding and -j, which every command takes. `encoding` is shared by the commands,
// of which one runs.
void add_inputs(CLI::App& command, cli::InputOptions& input, std::string& encoding,
                std::string_view what) {
  // The help text lists the extensions held in `input.extensions` when the option is added, so it
  // shows whatever list the options start with.
  command.add_option("PATH", input.paths,
                     std::string(what) + " A file, a folder (searched for song files: " +
                         cli::extensions_text(input.extensions) +
                         "; hidden files and folders skipped) or - for standard input.");
  // UTF8_NAMES and LATIN1_NAMES are joined so that one IsMember transform accepts every spelling
  // of either encoding.
  std::vector<std::string> names = UTF8_NAMES;
  names.insert(names.end(), LATIN1_NAMES.begin(), LATIN1_NAMES.end());
  // Every command binds the same `encoding` string; this works because require_subcommand(1) lets
  // only one command parse.
  command
      .add_option("--encoding", encoding,
                  "What a file that is not valid UTF-8 is read as: utf-8 (the default) refuses "
                  "it; latin1 reads it as Latin-1 and writes it back in Latin-1. UTF-8 files "
                  "stay UTF-8 either way")
      ->transform(CLI::IsMember(names, CLI::ignore_case))
      ->type_name("ENCODING");
  // No default is set here, so a run without -j keeps the value InputOptions already holds.
  command
      .add_option("-j,--jobs", input.jobs, "Files processed at once (default: the number of cores)")
      ->check(CLI::Range(1u, 1024u))
      ->type_name("N");
}

// Any name not in LATIN1_NAMES gives UTF-8, including the "utf-8" default; "ISO-8859-1", for
// example, reaches here as "iso-8859-1" and gives Latin1.
cli::Encoding encoding_named(const std::string& name) {
  const bool latin1 =
      std::find(LATIN1_NAMES.begin(), LATIN1_NAMES.end(), name) != LATIN1_NAMES.end();
  return latin1 ? cli::Encoding::Latin1 : cli::Encoding::Utf8;
}

// Returns the subcommand so that main can ask whether it was the one parsed.
CLI::App* add_check(CLI::App& app, cli::CheckOptions& check, std::string& format,
                    std::string& encoding) {
  CLI::App* command = app.add_subcommand("check", "Parse songs and report their errors.");
  add_inputs(*command, check.input, encoding, "Songs to check; none means the current folder.");
  // capture_default_str lets the help show "text", the value `format` holds before parsing.
  command
      ->add_option("--format", format,
                   "Output: text (path:line:column: error: message), json or github "
                   "(workflow annotations)")
      ->check(CLI::IsMember({"text", "json", "github"}))
      ->type_name("FORMAT")
      ->capture_default_str();
  command->add_flag(
      "--extended", check.extended,
      "Also report the warnings of the server's extended checks (unknown directives, sections "
      "left open or closed twice, chords that do not read as chords, songs without a title); "
      "warnings do not change the exit status");
  command->footer(
      "Errors and warnings go to standard output in line order, a summary (\"checked 12 files: 1 "
      "with errors, 2 errors\") to standard error.\n"
      "Lines and columns count from 1; columns count characters.\n"
      "Exit status: 0 no errors, 1 errors found, 2 usage or I/O errors.");
  return command;
}

CLI::App* add_fmt(CLI::App& app, cli::RewriteOptions& fmt, std::string& encoding) {
  CLI::App* command = app.add_subcommand("fmt", "Format songs into the canonical layout.");
  add_inputs(*command, fmt.input, encoding, "Songs to format; none means the current folder.");
  // The options are kept so that one can exclude the other: giving both --write and --check is a
  // parse error.
  CLI::Option* write = command->add_flag("-w,--write", fmt.write, "Rewrite changed files in place");
  CLI::Option* check = command->add_flag("--check", fmt.check,
                                         "List the files that would change; exit 1 if any would");
  write->excludes(check);
  command->add_flag("--diff", fmt.diff, "Print a unified diff of each change");
  command->footer(
      "With one file or - and no option, the formatted text goes to standard output.\n"
      "Rewrites are atomic and keep the file's mode; unchanged files are not touched; files that "
      "are not\n"
      "valid UTF-8 are never rewritten unless --encoding latin1 reads them, and then they are "
      "written in\n"
      "Latin-1 again. A UTF-8 byte-order mark and CR LF line ends are kept.\n"
      "Exit status: 0 done, 1 files would change (--check), 2 usage or I/O errors.");
  return command;
}

// `semitones` is written only if transpose is parsed; --by is required, so a transpose run always
// sets it.
CLI::App* add_transpose(CLI::App& app, cli::RewriteOptions& transpose, int& semitones,
                        std::string& encoding) {
  CLI::App* command =
      app.add_subcommand("transpose", "Move every chord of songs up or down by semitones.");
  add_inputs(*command, transpose.input, encoding, "Songs to transpose.");
  command->add_option("--by", semitones, "Semitones, from -11 to 11 (negative moves down)")
      ->required()
      ->check(CLI::Range(-11, 11))
      ->type_name("N");
  command->add_flag("-w,--write", transpose.write, "Rewrite changed files in place");
  command->add_flag("--diff", transpose.diff, "Print a unified diff of each change");
  command->footer(
      "Roots and bass notes move; qualities and extensions stay as written. A song with {key} "
      "moves its key\n"
      "and is spelled as the new key is (flats in F, Bb, Eb, Ab, Db, Gb and their relative "
      "minors); without a\n"
      "key a chord keeps its accidental. Chord definitions move with their chords; nothing else "
      "changes.\n"
      "With one file or - and no option, the transposed text goes to standard output.\n"
      "Exit status: 0 done, 2 usage or I/O errors.");
  return command;
}

CLI::App* add_convert(CLI::App& app, cli::RewriteOptions& convert, std::string& encoding) {
  CLI::App* command = app.add_subcommand(
      "convert", "Turn chord sheets (chords written over the lyrics) into ChordPro.");
  add_inputs(*command, convert.input, encoding, "Chord sheets to convert.");
  command->add_flag("-w,--write", convert.write, "Rewrite changed files in place");
  command->add_flag("--diff", convert.diff, "Print a unified diff of each change");
  command->footer(
      "A line of chords over a line of lyrics becomes one line with each chord at its column; a "
      "line of\n"
      "chords alone stays a line of chords; \"[Chorus]\", \"[Verse 2]\" and the like open "
      "sections.\n"
      "With one file or - and no option, the converted text goes to standard output.\n"
      "Exit status: 0 done, 2 usage or I/O errors.");
  return command;
}

// CLI11 would only say that a command is required.
bool names_a_known_command(CLI::App& app, int argc, char** argv) {
  // With no argument, or an option such as --help or --version first, the arguments are left for
  // CLI11 to handle and report; argv[1] exists here because argc is at least 2.
  if (argc < 2 || argv[1][0] == '-') return true;
  // get_subcommand throws OptionNotFound for a name that no add_subcommand call registered.
  try {
    (void)app.get_subcommand(argv[1]);
    return true;
  } catch (const CLI::OptionNotFound&) {
    std::fprintf(stderr,
                 "strumwright: unknown command '%s'\nRun with --help for more information.\n",
                 argv[1]);
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A closed output pipe becomes a write error, so no temporary file is left behind.
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App app("Check, format, transpose and convert ChordPro songbooks.", "strumwright");
  app.set_version_flag("-V,--version", "strumwright " + std::string(cli::VERSION),
                       "Print the version and exit");
  // One subcommand is required, so after a successful parse exactly one of the commands below
  // reports parsed().
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 clean, 1 findings (errors, or files that fmt --check would change), 2 usage "
      "or I/O errors.\n"
      "Run 'strumwright COMMAND --help' for the options of a command.");

  cli::CheckOptions check;
  cli::RewriteOptions fmt, transpose, convert;
  // The encoding starts as "utf-8", so a run without --encoding falls back to UTF-8.
  std::string format = "text", encoding = UTF8_NAMES.front();
  int semitones = 0;
  CLI::App* check_command = add_check(app, check, format, encoding);
  add_fmt(app, fmt, encoding);
  CLI::App* transpose_command = add_transpose(app, transpose, semitones, encoding);
  CLI::App* convert_command = add_convert(app, convert, encoding);
  cli::RenderCommand render;
  CLI::App* render_command = cli::add_render_command(app, render);

  // An unknown first word is reported here with its name and ends the run before parsing.
  if (!names_a_known_command(app, argc, argv)) return cli::EXIT_TROUBLE;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, the version or the parse error and returns 0 only for help and
    // version, which become EXIT_CLEAN; every other status becomes EXIT_TROUBLE.
    const int status = app.exit(e);
    return status == 0 ? cli::EXIT_CLEAN : cli::EXIT_TROUBLE;
  }

  // render is dispatched before the encoding is looked up, because RenderCommand has no --encoding
  // and its inputs are not given a fallback.
  if (render_command->parsed()) return cli::run_render(render);
  const cli::Encoding fallback = encoding_named(encoding);
  // The format name has been checked against text, json and github, so a value that is neither
  // json nor github can only be text.
  if (check_command->parsed()) {
    check.input.fallback = fallback;
    check.format = format == "json"     ? cli::CheckFormat::Json
                   : format == "github" ? cli::CheckFormat::Github
                                        : cli::CheckFormat::Text;
    return cli::run_check(check);
  }
  // check and render have already returned, so if neither transpose nor convert was parsed, the
  // command can only be fmt.
  cli::RewriteOptions& rewrite = transpose_command->parsed() ? transpose
                                 : convert_command->parsed() ? convert
                                                             : fmt;
  // The fallback is set on the chosen options only; the other two option sets stay unused.
  rewrite.input.fallback = fallback;
  if (transpose_command->parsed()) return cli::run_transpose(rewrite, semitones);
  if (convert_command->parsed()) return cli::run_convert(rewrite);
  return cli::run_fmt(rewrite);
}
