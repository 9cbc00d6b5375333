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

/// One read's bytes, in a buffer that a worker keeps from file to file: reading a song costs no
/// allocation and no clearing once the buffer has grown to the songs' size.
struct ReadResult {
  FileStamp stamp;    ///< zero for standard input and other streams
  std::string error;  ///< empty on success

  [[nodiscard]] std::string_view bytes() const { return {buffer.data(), length}; }

  std::string buffer;  ///< holds the bytes in its first `length` bytes; may be longer
  std::size_t length = 0;
};

/// Reads a file or stream into `into`, reusing its buffer. More than `max_body_bytes` bytes
/// after an optional UTF-8 byte-order mark is an error; no more than that is ever held in
/// memory. With `regular`, the file is known to be a regular file, so a short read ends it;
/// with `stamp`, the result's stamp is filled for a later write_atomically, and the file is read
/// to its end and must hold as many bytes as its size said. A `folder_fd` other than -1 is an
/// open folder that a relative `path` is looked up in.
void read_file(const std::string& path, std::size_t max_body_bytes, bool regular, bool stamp,
               ReadResult& into, int folder_fd = -1);
/// The same for standard input.
void read_stdin(std::size_t max_body_bytes, ReadResult& into);

/// Replaces the contents of `path` (through a symbolic link, the file it points to) with
/// `bytes`, atomically, keeping its mode and, where allowed, its owner. Refuses when the file
/// no longer matches `stamp`. Returns an error message, or "" on success.
[[nodiscard]] std::string write_atomically(const std::string& path, std::string_view bytes,
                                           const FileStamp& stamp);

}  // namespace cli
