#include "cli/src/render.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "chordpro/src/parse_result.h"
#include "chordpro/src/render_html.h"
#include "chordpro/src/render_text.h"
#include "cli/src/commands.h"
#include "cli/src/files.h"
#include "cli/src/inputs.h"
#include "cli/src/source_text.h"

namespace cli {
namespace {

// One input, read whole: its text with line feeds only, and the name its untitled songs take.
struct Song {
  std::string display;
  std::string text;
  std::string name;
  std::optional<std::pair<dev_t, ino_t>> identity;
};

// "songs/night-train.cho" gives "night-train".
std::string stem(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
  return std::string(path);
}

std::string errno_message(int error) { return std::strerror(error); }

// Writes `bytes` to `path` through a temporary file in the same folder, renamed over it once
// complete, so that a reader never sees half a page. A new file gets the usual mode.
std::string write_new(const std::string& path, std::string_view bytes) {
  const std::size_t slash = path.rfind('/');
  std::string temp = path.substr(0, slash == std::string::npos ? 0 : slash + 1) + "." +
                     path.substr(slash == std::string::npos ? 0 : slash + 1) +
                     ".strumwright-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return "cannot write: " + errno_message(errno);
  const auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return "cannot write: " + errno_message(error);
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  struct stat existing {};
  mode_t mode = 0666;
  if (::stat(path.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  if (::fchmod(fd, mode) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return "cannot write: " + errno_message(error);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return "cannot write: " + errno_message(error);
  }
  return "";
}

// Reads every input into `songs`, with line feeds only; a problem with one is added to
// `problems` and the others are still read.
void read_songs(const std::vector<std::string>& paths, std::vector<Song>& songs,
                std::string& problems) {
  InputWalker walker(paths);
  ReadResult read;
  while (std::optional<Input> input = walker.next()) {
    if (!input->error.empty()) {
      problems += input->display + ": error: " + input->error + "\n";
      continue;
    }
    if (input->is_stdin()) {
      read_stdin(chordpro::MAX_INPUT_BYTES, read);
    } else {
      read_file(input->open_path(), chordpro::MAX_INPUT_BYTES, input->regular, false, read,
                input->folder_fd());
    }
    if (!read.error.empty()) {
      problems += input->display + ": error: " + read.error + "\n";
      continue;
    }
    const SourceText source = split_source(read.bytes());
    if (const auto bad = first_invalid_utf8(source.body)) {
      problems += input->display + ":" + std::to_string(bad->line) + ":" +
                  std::to_string(bad->column) + ": error: not valid UTF-8\n";
      continue;
    }
    Song song;
    song.display = input->display;
    song.text = source.body.find('\r') == std::string_view::npos ? std::string(source.body)
                                                                 : crlf_to_lf(source.body);
    if (!input->is_stdin()) {
      song.name = stem(input->path);
      struct stat st {};
      if (::stat(input->path.c_str(), &st) == 0) song.identity.emplace(st.st_dev, st.st_ino);
    }
    songs.push_back(std::move(song));
  }
}

// The page must never replace a song it was made from.
void refuse_output_over_a_song(const std::string& output, const std::vector<Song>& songs,
                               std::string& problems) {
  struct stat st {};
  if (output.empty() || ::stat(output.c_str(), &st) != 0) return;
  for (const Song& song : songs) {
    if (song.identity == std::pair(st.st_dev, st.st_ino)) {
      problems += output + ": error: is one of the songs rendered; not overwritten\n";
      return;
    }
  }
}

// Writes the page to --output or standard output; false (with the message written) when it
// could not be written.
bool write_page(const std::string& output, const std::string& page) {
  if (output.empty()) {
    if (std::fwrite(page.data(), 1, page.size(), stdout) != page.size() ||
        std::fflush(stdout) != 0) {
      std::fputs("strumwright render: cannot write to standard output\n", stderr);
      return false;
    }
  } else if (const std::string error = write_new(output, page); !error.empty()) {
    std::fputs((output + ": error: " + error + "\n").c_str(), stderr);
    return false;
  }
  return true;
}

}  // namespace

int run_render(const RenderCommand& command) {
  std::vector<Song> songs;
  std::string problems;
  read_songs(command.paths, songs, problems);
  refuse_output_over_a_song(command.output, songs, problems);
  if (!problems.empty()) {
    std::fputs(problems.c_str(), stderr);
    std::fputs("nothing rendered\n", stderr);
    return EXIT_TROUBLE;
  }

  std::vector<chordpro::RenderSource> sources;
  for (const Song& song : songs) sources.push_back({song.text, song.name});
  chordpro::RenderOptions options;
  options.transpose = command.transpose;
  options.diagrams = !command.no_diagrams;
  options.instrument = command.instrument;
  // The shapes the songs do not define come from the voicing finder (find_shape left empty).
  const chordpro::RenderResult result = command.format == "text"
                                            ? chordpro::render_text(sources, options)
                                            : chordpro::render_html(sources, options);

  std::string warnings;
  for (const chordpro::RenderProblem& p : result.problems) {
    warnings += songs[p.source].display + ":" + std::to_string(p.position.line) + ":" +
                std::to_string(p.position.column) + ": warning: " + p.message +
                "; shown as written\n";
  }
  std::fputs(warnings.c_str(), stderr);
  if (!write_page(command.output, result.output)) return EXIT_TROUBLE;
  return result.problems.empty() ? EXIT_CLEAN : EXIT_FINDINGS;
}

}  // namespace cli
