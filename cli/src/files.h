#pragma once
// Reading a song file within the size limit and rewriting one without ever leaving it half
// written: the new bytes go to a temporary file next to the real one (same owner and mode) and
// are renamed over it. Failures come back as messages that read after "PATH: error: ".

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>

namespace cli {

/// What a rewrite checks before it replaces a file: that it is still the file that was read.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
};

struct ReadResult {
  std::string bytes;
  FileStamp stamp;         ///< zero for standard input and other streams
  std::string error;       ///< empty on success
};

/// Reads a file or stream. More than `max_body_bytes` bytes after an optional UTF-8
/// byte-order mark is an error; no more than that is ever held in memory. With `regular`, the
/// file is known to be a regular file, so a short read ends it; with `stamp`, the result's
/// stamp is filled for a later write_atomically, and the file is read to its end and must hold
/// as many bytes as its size said.
[[nodiscard]] ReadResult read_file(const std::string& path, std::size_t max_body_bytes, bool regular, bool stamp);
/// The same for standard input.
[[nodiscard]] ReadResult read_stdin(std::size_t max_body_bytes);

/// Replaces the contents of `path` (through a symbolic link, the file it points to) with
/// `bytes`, atomically, keeping its mode and, where allowed, its owner. Refuses when the file
/// no longer matches `stamp`. Returns an error message, or "" on success.
[[nodiscard]] std::string write_atomically(const std::string& path, std::string_view bytes, const FileStamp& stamp);

}  // namespace cli
