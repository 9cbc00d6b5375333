/*
 * Turns the command-line paths into a stream of inputs, one per call of InputWalker::next:
 * standard input, named files, song files found by walking folders, and inputs that carry a
 * problem (a missing path, an unreadable folder, a folder without songs). Folders are walked depth
 * first through a stack; each folder is listed and sorted when entered, then handed out entry by
 * entry. Folders and linked files are recognized by device and inode, so none is given twice, and
 * a named file or link that a given folder's walk would reach is left to that walk. OpenFolder
 * keeps a listed folder open so its files can be opened relative to it, with a process-wide count
 * that limits how many stay open.
 */
#include "cli/src/inputs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "chordpro/src/text.h"

namespace cli {

SongExtensions default_song_extensions() {
  return SongExtensions(std::begin(DEFAULT_SONG_EXTENSIONS), std::end(DEFAULT_SONG_EXTENSIONS));
}

// A name matches when it is longer than an extension and ends with it, compared without regard to
// ASCII case, so a name made only of the extension does not count.
bool is_song_file_name(std::string_view name, const SongExtensions& extensions) {
  return std::any_of(extensions.begin(), extensions.end(), [&](std::string_view ext) {
    return name.size() > ext.size() &&
           chordpro::text::equals_ignore_ascii_case(name.substr(name.size() - ext.size()), ext);
  });
}

std::string extensions_text(const SongExtensions& extensions) {
  std::string text;
  // Separates the extensions with ", "; an empty set gives "".
  for (const std::string& ext : extensions) text += (text.empty() ? "" : ", ") + ext;
  return text;
}

namespace {

// An empty folder (the display of the implicit root) gives the bare name; a folder that already
// ends in "/", such as "/", gets no second slash.
std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// realpath allocates the result when given no buffer, so it is copied and freed here; nullopt when
// the path cannot be resolved.
std::optional<std::string> real_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result = resolved;
  std::free(resolved);
  return result;
}

std::string not_found_or(int error) {
  return error == ENOENT ? std::string("no such file or folder")
                         : "cannot read: " + std::string(std::strerror(error));
}

}  // namespace

struct InputWalker::Entry {
  std::string name;
  bool is_folder = false;
  std::string error;  // a song file that cannot be read as one
  std::string key() const { return is_folder ? name + "/" : name; }
};

namespace {
// Counts the OpenFolder objects alive across every walker and thread; relaxed order is enough
// because the count only caps how many folders are kept open.
std::atomic<std::size_t> folders_held{0};
}  // namespace

// Takes ownership of `dir`, which the destructor closes.
OpenFolder::OpenFolder(DIR* dir) : dir_(dir) {
  folders_held.fetch_add(1, std::memory_order_relaxed);
}

OpenFolder::~OpenFolder() {
  ::closedir(dir_);
  folders_held.fetch_sub(1, std::memory_order_relaxed);
}

std::size_t OpenFolder::held() { return folders_held.load(std::memory_order_relaxed); }

int OpenFolder::fd() const { return ::dirfd(dir_); }

// `display` is the path shown to the user, `path` the one given to system calls; `index` is the
// next entry to hand out; `open` stays empty when the limit was reached.
struct InputWalker::Folder {
  std::string display;
  std::string path;
  std::shared_ptr<const OpenFolder> open;
  std::vector<Entry> entries;
  std::size_t index = 0;
};

InputWalker::InputWalker(std::vector<std::string> paths, SongExtensions extensions)
    : roots_(std::move(paths)), extensions_(std::move(extensions)) {
  // With no paths, "." is walked and its files are shown without a "./" prefix.
  if (roots_.empty()) {
    roots_.push_back(".");
    implicit_root_ = true;
  }
  // Only roots that are folders are resolved, for covered_by_a_root.
  for (const std::string& root : roots_) {
    struct stat st {};
    if (root == "-" || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (auto real = real_path(root)) real_roots_.push_back(*real);
  }
}

InputWalker::~InputWalker() = default;

// With root "/songs", "/songs/a/b.cho" is covered, but "/songs/.x/b.cho" is not, because the walk
// skips hidden names; a name without a song extension is never covered, since the walk would not
// take it.
bool InputWalker::covered_by_a_root(const std::string& real) const {
  const std::size_t slash = real.rfind('/');
  if (!is_song_file_name(std::string_view(real).substr(slash + 1), extensions_)) return false;
  for (const std::string& root : real_roots_) {
    // A root of "/" already ends in the separator.
    const std::string prefix = root == "/" ? root : root + "/";
    if (real.compare(0, prefix.size(), prefix) != 0) continue;
    // Inside the root, a hidden folder or file is not walked.
    const std::string_view rest = std::string_view(real).substr(prefix.size());
    bool hidden = !rest.empty() && rest.front() == '.';
    for (std::size_t i = 0; i + 1 < rest.size() && !hidden; ++i)
      hidden = rest[i] == '/' && rest[i + 1] == '.';
    if (!hidden) return true;
  }
  return false;
}

std::optional<Input> InputWalker::next() {
  while (true) {
    if (!stack_.empty()) {
      Folder& folder = *stack_.back();
      if (folder.index == folder.entries.size()) {
        stack_.pop_back();
        // songs_in_root_ counts the files under the whole root, subfolders included, so a root
        // whose only subfolder is empty yields one FolderWithoutSongs input once both folders are
        // popped.
        if (stack_.empty() && songs_in_root_ == 0) {
          return Input{root_label_, "", InputKind::FolderWithoutSongs,
                       "no ChordPro files (" + extensions_text(extensions_) + ") in this folder"};
        }
        continue;
      }
      Entry entry = std::move(folder.entries[folder.index++]);
      std::string display = join(folder.display, entry.name);
      std::string path = join(folder.path, entry.name);
      if (entry.is_folder) {
        if (auto problem = enter(std::move(display), std::move(path))) return problem;
        continue;
      }
      ++songs_in_root_;
      // An entry with an error is handed out as an input carrying that problem; only readable
      // entries get the held folder and bare name for opening relative to it.
      const bool regular = entry.error.empty();
      Input input{std::move(display), std::move(path), InputKind::File, std::move(entry.error),
                  regular};
      if (regular) {
        input.folder = folder.open;
        input.name = std::move(entry.name);
      }
      return input;
    }
    if (next_root_ == roots_.size()) return std::nullopt;
    // A root that is skipped or entered returns nullopt, and the loop goes on.
    if (auto input = start_root(roots_[next_root_++])) return input;
  }
}

std::optional<Input> InputWalker::start_root(const std::string& path) {
  if (path == "-") return Input{"<stdin>", "", InputKind::Stdin, ""};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return Input{path, path, InputKind::MissingPath, not_found_or(errno)};
  if (S_ISDIR(st.st_mode)) {
    root_label_ = path;
    root_display_ = implicit_root_ ? "" : path;
    songs_in_root_ = 0;
    // A folder already walked as part of an earlier PATH gives nothing more.
    return enter(root_display_, path);
  }
  const Identity identity{st.st_dev, st.st_ino};
  if (S_ISREG(st.st_mode)) {
    // A file inside a folder that is also given is checked once, as part of the folder.
    if (!real_roots_.empty()) {
      const std::optional<std::string> real = real_path(path);
      // A file named on the command line is still given when no folder root covers it.
      if (real && covered_by_a_root(*real)) return std::nullopt;
    }
    // The set is shared with add_entry's links, so a file named here and linked inside a walked
    // folder comes once, by whichever is met first.
    if (!linked_files_seen_.insert(identity).second) return std::nullopt;
  }
  // Anything else named on the command line (a pipe, a device) is read as a stream.
  return Input{path, path, InputKind::File, "", S_ISREG(st.st_mode)};
}

std::optional<Input> InputWalker::enter(std::string display, std::string path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return Input{display, path, InputKind::Folder,
                 "cannot read: " + std::string(std::strerror(errno))};
  }
  // A folder met again by device and inode, through a link or a loop of links, gives nothing,
  // which also ends cycles.
  if (!folders_seen_.insert({st.st_dev, st.st_ino}).second) return std::nullopt;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    return Input{display, path, InputKind::Folder,
                 "cannot read the folder: " + std::string(std::strerror(errno))};
  }
  auto folder = std::make_unique<Folder>();
  folder->display = std::move(display);
  folder->path = std::move(path);
  // Past the limit, the folder is only listed (and closed below), as when files are many
  // folders apart in a deep tree or many workers run ahead.
  if (OpenFolder::held() < OpenFolder::MAX_HELD)
    folder->open = std::make_shared<const OpenFolder>(dir);
  while (const dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name.empty() || name.front() == '.') continue;  // hidden, and "." and ".."
    unsigned char type = d->d_type;
    // For file systems that leave the type unknown, lstat keeps a link a link, to be resolved in
    // add_entry; any other kind becomes DT_FIFO, which a song name reports as not a regular file.
    if (type == DT_UNKNOWN) {
      struct stat lst {};
      if (::lstat(join(folder->path, name).c_str(), &lst) != 0) continue;
      type = S_ISLNK(lst.st_mode)   ? DT_LNK
             : S_ISDIR(lst.st_mode) ? DT_DIR
             : S_ISREG(lst.st_mode) ? DT_REG
                                    : DT_FIFO;
    }
    add_entry(*folder, std::move(name), type);
  }
  // A held folder is closed by OpenFolder when its last owner, the folder or an input, is
  // destroyed.
  if (!folder->open) ::closedir(dir);
  // Sorting the names with a "/" after each folder's gives the order of the full paths.
  std::sort(folder->entries.begin(), folder->entries.end(),
            [](const Entry& a, const Entry& b) { return a.key() < b.key(); });
  // Pushed last, so next continues inside this folder before its siblings.
  stack_.push_back(std::move(folder));
  return std::nullopt;
}

// Keeps what the walk goes into: folders, song files, and song names that cannot be read as
// song files (with their problem).
void InputWalker::add_entry(Folder& folder, std::string name, unsigned char type) {
  const bool song = is_song_file_name(name, extensions_);
  if (type == DT_DIR) {
    folder.entries.push_back(Entry{std::move(name), true, ""});
  } else if (type == DT_REG) {
    if (song) folder.entries.push_back(Entry{std::move(name), false, ""});
  } else if (type == DT_LNK) {
    const std::string full = join(folder.path, name);
    struct stat target {};
    // A broken link is reported only when its name is a song name; other broken links are dropped.
    if (::stat(full.c_str(), &target) != 0) {
      const int error = errno;
      if (song) {
        folder.entries.push_back(
            Entry{std::move(name), false,
                  "cannot read: " + std::string(std::strerror(error)) + " (a broken link)"});
      }
    } else if (S_ISDIR(target.st_mode)) {
      // A link to a folder is entered like any folder; enter drops it if that folder was already
      // seen.
      folder.entries.push_back(Entry{std::move(name), true, ""});
    } else if (song && S_ISREG(target.st_mode)) {
      // A link to a file that the walk meets by its own path anyway is left to that path.
      const std::optional<std::string> real = real_path(full);
      if (real && covered_by_a_root(*real)) return;
      if (!linked_files_seen_.insert({target.st_dev, target.st_ino}).second) return;
      folder.entries.push_back(Entry{std::move(name), false, ""});
    } else if (song) {
      folder.entries.push_back(Entry{std::move(name), false, "not a regular file"});
    }
  } else if (song) {
    folder.entries.push_back(Entry{std::move(name), false, "not a regular file"});
  }
}

}  // namespace cli
