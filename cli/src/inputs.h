#pragma once
// Turns the PATH arguments into the list of inputs, one at a time and in a fixed order: the
// PATHs in the order given and, inside a folder, every song file sorted by path. A folder is
// searched recursively for song files (by their extensions); hidden files and folders are
// skipped; symbolic links are followed, but a folder is entered once, so a link loop ends, and a
// file is visited once. Problems found on the way (a PATH that does not exist, a folder without
// songs, something that is not a regular file) are inputs too, carrying their message and what
// they are, so they are reported in order and counted apart from the files.

#include <dirent.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

/// The file name extensions that a folder is searched for when no others are given, with their
/// dots.
inline constexpr std::string_view DEFAULT_SONG_EXTENSIONS[] = {".cho", ".chordpro", ".chopro",
                                                               ".crd", ".pro"};

/// The file name extensions of song files, with their dots (".cho"); matched ignoring ASCII case.
using SongExtensions = std::vector<std::string>;

/// DEFAULT_SONG_EXTENSIONS as a list.
[[nodiscard]] SongExtensions default_song_extensions();

/// True when `name` ends with one of `extensions` (ASCII case ignored) and is more than that.
[[nodiscard]] bool is_song_file_name(std::string_view name, const SongExtensions& extensions);

/// ".cho, .chordpro, .chopro, .crd, .pro": the list as messages show it.
[[nodiscard]] std::string extensions_text(const SongExtensions& extensions);

/// A folder held open while its files are read, so each file is opened by its name in it
/// rather than by its whole path. Closed when the last of its inputs is done with it.
class OpenFolder {
 public:
  /// At most this many folders are held open at once (each is a file descriptor); beyond
  /// that, a folder is closed once listed and its files are opened by their paths.
  static constexpr std::size_t MAX_HELD = 64;

  explicit OpenFolder(DIR* dir);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  [[nodiscard]] int fd() const;
  /// How many are open now, on any thread.
  [[nodiscard]] static std::size_t held();

 private:
  DIR* dir_;
};

/// What an input is, so that summaries count files apart from the problems of folders and PATHs.
enum class InputKind {
  File,                ///< a song file (or a stream named as a PATH)
  Stdin,               ///< standard input, "-"
  Folder,              ///< a folder that could not be read (only ever with an error)
  FolderWithoutSongs,  ///< a folder PATH in which no song file was found (with an error)
  MissingPath,         ///< a PATH that could not be looked at (with an error)
};

struct Input {
  std::string display;  ///< the path as reports print it; "<stdin>" for standard input
  std::string path;     ///< the path to open; empty for standard input
  InputKind kind = InputKind::File;
  std::string error;     ///< set when this input is only a problem to report
  bool regular = false;  ///< a regular file when it was found, so a short read is its end
  std::shared_ptr<const OpenFolder> folder{};  ///< the folder the file was found in, when walked
  std::string name{};                          ///< its name in `folder`

  [[nodiscard]] bool is_stdin() const { return kind == InputKind::Stdin; }
  /// A file or standard input: something with bytes, even if they could not be read.
  [[nodiscard]] bool is_file() const { return kind == InputKind::File || kind == InputKind::Stdin; }

  /// The folder to open `open_path()` in (see read_file), or -1.
  [[nodiscard]] int folder_fd() const { return folder ? folder->fd() : -1; }
  [[nodiscard]] const std::string& open_path() const { return folder ? name : path; }
};

class InputWalker {
 public:
  /// No PATH means the current folder, whose files are shown without a "./" in front. Folders
  /// are searched for files with one of `extensions`.
  explicit InputWalker(std::vector<std::string> paths,
                       SongExtensions extensions = default_song_extensions());
  ~InputWalker();
  InputWalker(const InputWalker&) = delete;
  InputWalker& operator=(const InputWalker&) = delete;

  /// The next input, or nothing when all are done. Not thread-safe.
  [[nodiscard]] std::optional<Input> next();

 private:
  struct Entry;
  struct Folder;
  using Identity = std::pair<dev_t, ino_t>;

  std::optional<Input> start_root(const std::string& path);
  std::optional<Input> enter(std::string display, std::string path);
  void add_entry(Folder& folder, std::string name, unsigned char type);
  bool covered_by_a_root(const std::string& real_path) const;

  std::vector<std::string> roots_;
  SongExtensions extensions_;
  bool implicit_root_ = false;
  std::size_t next_root_ = 0;
  std::vector<std::string> real_roots_;         // folder roots, resolved, for covered_by_a_root
  std::vector<std::unique_ptr<Folder>> stack_;  // the folders being walked, innermost last
  std::string root_display_;
  std::string root_label_;
  std::size_t songs_in_root_ = 0;
  std::set<Identity> folders_seen_;       // one per folder entered: ends link loops
  std::set<Identity> linked_files_seen_;  // files reached through a link or given twice
};

}  // namespace cli
