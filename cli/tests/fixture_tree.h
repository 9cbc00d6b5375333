/*
 * Each FixtureTree owns one new folder made by mkdtemp under the system temporary folder and
 * deletes it, with everything in it, when it goes out of scope. Tests address files by paths
 * relative to root(): write creates any missing parent folders and stores the bytes unchanged, and
 * read returns them unchanged, so CR LF ends, byte-order marks and non-UTF-8 bytes reach the tool
 * exactly as given. stat_of, age and same_time let tests check modes, inodes and modification
 * times around a run.
 */
#pragma once
// A folder of song files made for one test in a temporary folder and removed afterwards.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace cli::testing {

class FixtureTree {
 public:
  FixtureTree() {
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable buffer; on
    // success it holds the new folder's path.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "strumwright-cli-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~FixtureTree() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(root_, ignored);
  }
  // A copy would be a second owner deleting the same folder.
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(std::string_view relative) const { return root_ + "/" + std::string(relative); }

  void write(std::string_view relative, std::string_view bytes) const {
    const std::filesystem::path p = path(relative);
    std::filesystem::create_directories(p.parent_path());
    // Binary mode writes the bytes as given, with no newline translation.
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::string read(std::string_view relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void folder(std::string_view relative) const {
    std::filesystem::create_directories(path(relative));
  }
  void link(std::string_view relative, std::string_view target) const {
    std::filesystem::create_directories(std::filesystem::path(path(relative)).parent_path());
    // The target is stored as written, so "../real/song.txt" resolves from the link's own folder.
    std::filesystem::create_symlink(std::string(target), path(relative));
  }

  struct stat stat_of(std::string_view relative) const {
    struct stat st {};
    ::lstat(path(relative).c_str(), &st);
    return st;
  }
  /// Moves the modification time an hour back, so that a rewrite cannot keep it by chance.
  void age(std::string_view relative) const {
    // Both access and modification times are set to now minus 3600 seconds, with zero nanoseconds.
    const timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, path(relative).c_str(), times, 0);
  }

 private:
  std::string root_;
};

// Both fields must match; two times in the same second can still differ in nanoseconds.
inline bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace cli::testing
