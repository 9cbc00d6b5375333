// strumwright: checks, formats, transposes and converts ChordPro songbooks from the shell and in
// CI, with the same core as the language server. Reads the arguments with CLI11 and runs one
// command.

#include <csignal>
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/src/commands.h"
#include "cli/src/render.h"

namespace {

void add_paths(CLI::App& command, std::vector<std::string>& paths, std::string_view what) {
  command.add_option("PATH", paths,
                     std::string(what) +
                         " A file, a folder (searched for .cho, .chordpro, .chopro and .crd files; "
                         "hidden files and folders skipped) or - for standard input.");
}

void add_jobs(CLI::App& command, unsigned& jobs) {
  command.add_option("-j,--jobs", jobs, "Files processed at once (default: the number of cores)")
      ->check(CLI::Range(1u, 1024u))
      ->type_name("N");
}

}  // namespace

int main(int argc, char** argv) {
  // A closed output pipe becomes a write error, so no temporary file is left behind.
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App app("Check, format, transpose and convert ChordPro songbooks.", "strumwright");
  app.set_version_flag("-V,--version", std::string("strumwright ") + STRUMWRIGHT_VERSION,
                       "Print the version and exit");
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 clean, 1 findings (errors, or files that fmt --check would change), 2 usage "
      "or I/O errors.\n"
      "Run 'strumwright COMMAND --help' for the options of a command.");

  cli::CheckOptions check;
  std::string format = "text";
  CLI::App* check_command = app.add_subcommand("check", "Parse songs and report their errors.");
  add_paths(*check_command, check.paths, "Songs to check; none means the current folder.");
  check_command
      ->add_option("--format", format,
                   "Output: text (path:line:column: error: message), json or github "
                   "(workflow annotations)")
      ->check(CLI::IsMember({"text", "json", "github"}))
      ->type_name("FORMAT")
      ->capture_default_str();
  check_command->add_flag(
      "--extended", check.extended,
      "Also report the warnings of the server's extended checks (unknown directives, sections "
      "left open or closed twice, chords that do not read as chords, songs without a title); "
      "warnings do not change the exit status");
  add_jobs(*check_command, check.jobs);
  check_command->footer(
      "Errors go to standard output, a summary (\"checked 12 files: 1 with errors, 2 errors\") to "
      "standard error.\n"
      "Lines and columns count from 1; columns count characters.\n"
      "Exit status: 0 no errors, 1 errors found, 2 usage or I/O errors.");

  cli::RewriteOptions fmt;
  CLI::App* fmt_command = app.add_subcommand("fmt", "Format songs into the canonical layout.");
  add_paths(*fmt_command, fmt.paths, "Songs to format; none means the current folder.");
  CLI::Option* write =
      fmt_command->add_flag("-w,--write", fmt.write, "Rewrite changed files in place");
  CLI::Option* check_flag = fmt_command->add_flag(
      "--check", fmt.check, "List the files that would change; exit 1 if any would");
  write->excludes(check_flag);
  fmt_command->add_flag("--diff", fmt.diff, "Print a unified diff of each change");
  add_jobs(*fmt_command, fmt.jobs);
  fmt_command->footer(
      "With one file or - and no option, the formatted text goes to standard output.\n"
      "Rewrites are atomic and keep the file's mode; unchanged files are not touched; files that "
      "are not\n"
      "valid UTF-8 are never rewritten. A UTF-8 byte-order mark and CR LF line ends are kept.\n"
      "Exit status: 0 done, 1 files would change (--check), 2 usage or I/O errors.");

  cli::RewriteOptions transpose;
  int semitones = 0;
  CLI::App* transpose_command =
      app.add_subcommand("transpose", "Move every chord of songs up or down by semitones.");
  add_paths(*transpose_command, transpose.paths, "Songs to transpose.");
  transpose_command
      ->add_option("--by", semitones, "Semitones, from -11 to 11 (negative moves down)")
      ->required()
      ->check(CLI::Range(-11, 11))
      ->type_name("N");
  transpose_command->add_flag("-w,--write", transpose.write, "Rewrite changed files in place");
  transpose_command->add_flag("--diff", transpose.diff, "Print a unified diff of each change");
  add_jobs(*transpose_command, transpose.jobs);
  transpose_command->footer(
      "Roots and bass notes move; qualities and extensions stay as written. A song with {key} "
      "moves its key\n"
      "and is spelled as the new key is (flats in F, Bb, Eb, Ab, Db, Gb and their relative "
      "minors); without a\n"
      "key a chord keeps its accidental. Chord definitions move with their chords; nothing else "
      "changes.\n"
      "With one file or - and no option, the transposed text goes to standard output.\n"
      "Exit status: 0 done, 2 usage or I/O errors.");

  cli::RewriteOptions convert;
  CLI::App* convert_command = app.add_subcommand(
      "convert", "Turn chord sheets (chords written over the lyrics) into ChordPro.");
  add_paths(*convert_command, convert.paths, "Chord sheets to convert.");
  convert_command->add_flag("-w,--write", convert.write, "Rewrite changed files in place");
  convert_command->add_flag("--diff", convert.diff, "Print a unified diff of each change");
  add_jobs(*convert_command, convert.jobs);
  convert_command->footer(
      "A line of chords over a line of lyrics becomes one line with each chord at its column; a "
      "line of\n"
      "chords alone stays a line of chords; \"[Chorus]\", \"[Verse 2]\" and the like open "
      "sections.\n"
      "With one file or - and no option, the converted text goes to standard output.\n"
      "Exit status: 0 done, 2 usage or I/O errors.");

  cli::RenderCommand render;
  CLI::App* render_command = cli::add_render_command(app, render);

  // CLI11 would only say that a command is required.
  if (argc > 1 && argv[1][0] != '-') {
    try {
      (void)app.get_subcommand(argv[1]);
    } catch (const CLI::OptionNotFound&) {
      std::fprintf(stderr,
                   "strumwright: unknown command '%s'\nRun with --help for more information.\n",
                   argv[1]);
      return cli::EXIT_TROUBLE;
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? cli::EXIT_CLEAN : cli::EXIT_TROUBLE;
  }

  if (check_command->parsed()) {
    check.format = format == "json"     ? cli::CheckFormat::Json
                   : format == "github" ? cli::CheckFormat::Github
                                        : cli::CheckFormat::Text;
    return cli::run_check(check);
  }
  if (transpose_command->parsed()) return cli::run_transpose(transpose, semitones);
  if (convert_command->parsed()) return cli::run_convert(convert);
  if (render_command->parsed()) return cli::run_render(render);
  return cli::run_fmt(fmt);
}
