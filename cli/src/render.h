#pragma once
// `strumwright render`: songs laid out as a page to print or read, in HTML (one standalone page,
// a songbook with a table of contents for several songs) or as a plain-text chord sheet. The
// core lays out; this reads the files, writes the result and reports.

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace cli {

struct RenderCommand {
  std::vector<std::string> paths;  ///< files, folders or "-"
  std::string format = "html";     ///< "html" or "text"
  int transpose = 0;               ///< semitones, -11 to 11
  std::string instrument = "guitar";
  bool no_diagrams = false;
  std::string output;  ///< a file to write; empty: standard output
};

/// The instruments --instrument accepts.
inline const std::vector<std::string> RENDER_INSTRUMENTS = {"guitar", "ukulele", "baritone-ukulele",
                                                            "mandolin", "banjo"};

/// Reads every input (refusing invalid UTF-8 and anything unreadable, in which case nothing is
/// written), renders them as one page or sheet, and writes it to --output (atomically, never
/// over one of the inputs) or to standard output. Lines that could not be read are shown as
/// written and reported as warnings. Exit status: 0 done, 1 done with lines shown as written, 2
/// usage or I/O errors (nothing written).
[[nodiscard]] int run_render(const RenderCommand& command);

/// Adds the command and its options to `app`; `command` receives them.
inline CLI::App* add_render_command(CLI::App& app, RenderCommand& command) {
  CLI::App* render = app.add_subcommand(
      "render", "Lay songs out as an HTML page (a songbook for several) or a text chord sheet.");
  render
      ->add_option("PATH", command.paths,
                   "Songs to render, in order: files, folders (their song files sorted by path) "
                   "or - for standard input.")
      ->required();
  render->add_option("--format", command.format, "Output: html or text")
      ->check(CLI::IsMember({"html", "text"}))
      ->type_name("FORMAT")
      ->capture_default_str();
  render->add_option("--transpose", command.transpose, "Move every chord by N semitones first")
      ->check(CLI::Range(-11, 11))
      ->type_name("N");
  render
      ->add_option("--instrument", command.instrument,
                   "Draw diagrams for this instrument (guitar, ukulele, baritone-ukulele, "
                   "mandolin, banjo): the song's definitions for it, else the voicing finder's")
      ->check(CLI::IsMember(RENDER_INSTRUMENTS))
      ->type_name("I")
      ->capture_default_str();
  render->add_flag("--no-diagrams", command.no_diagrams, "Draw no chord diagrams");
  render->add_option("-o,--output", command.output, "Write to FILE instead of standard output")
      ->type_name("FILE");
  render->footer(
      "HTML: one page, styles inline, no scripts; each song starts a new page when printed.\n"
      "Text: chords over their syllables, aligned for a fixed-width font.\n"
      "Lines the parser rejects are shown as written and reported as warnings.\n"
      "Exit status: 0 done, 1 done with lines shown as written, 2 usage or I/O errors.");
  return render;
}

}  // namespace cli
