#pragma once
// Reads a few small files with one system call instead of three each (open, read, close), by
// io_uring, where the kernel offers it. On a machine where a system call is dear (a virtual
// machine, as CI runs on), opening and closing thousands of songs costs more than checking them.
// Anything out of the ordinary (no io_uring, a file that does not fit, an error) is left to the
// ordinary read, which gives the exact messages.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "cli/src/files.h"

namespace cli {

/// One file to read: `path` opened in `folder_fd` (or by itself with -1).
struct BatchFile {
  const std::string* path = nullptr;
  int folder_fd = -1;
  ReadResult* into = nullptr;  ///< its buffer is grown to at least BatchReader::MAX_FILE_BYTES
  bool done = false;           ///< set when the whole file was read into `into`
};

class BatchReader {
 public:
  /// Files read by one call, at most.
  static constexpr std::size_t MAX_FILES = 16;
  /// Larger files are left to the ordinary read.
  static constexpr std::size_t MAX_FILE_BYTES = 16 * 1024;

  BatchReader();
  ~BatchReader();
  BatchReader(const BatchReader&) = delete;
  BatchReader& operator=(const BatchReader&) = delete;

  /// Reads up to MAX_FILES files, setting `done` on those read whole.
  void read(std::vector<BatchFile>& files);

 private:
  struct Ring;
  std::unique_ptr<Ring> ring_;  // empty where io_uring is not available
};

}  // namespace cli
