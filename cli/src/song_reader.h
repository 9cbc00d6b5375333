#pragma once
// Reads the song files that one worker handles, in the form the commands take them: the bytes
// as on disk, split into the text the core reads (UTF-8, without a byte-order mark) and what a
// rewrite must restore, with the first byte that is not UTF-8. How a file is read (several small
// ones together through io_uring, or one by one; stamped for a rewrite) is decided here, and no
// command sees it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chordpro/src/token.h"
#include "cli/src/batch_read.h"
#include "cli/src/files.h"
#include "cli/src/inputs.h"
#include "cli/src/source_text.h"

namespace cli {

struct ReadSettings {
  /// Every file is read whole and stamped, as one that may be replaced or printed over itself
  /// must be (see read_file); otherwise small files are read several at a time.
  bool for_rewrite = false;
  /// What a file that is not valid UTF-8 is read as; Utf8 reads it as it is and reports it
  /// (bad_utf8). A file that starts with a UTF-8 byte-order mark is always UTF-8.
  Encoding fallback = Encoding::Utf8;
};

/// One input, read.
struct LoadedSong {
  std::string error;       ///< why it could not be read; the rest is not to be used then
  std::string_view bytes;  ///< the bytes as they are on disk
  FileStamp stamp;         ///< for write_atomically, when read for a rewrite
  SourceText source;       ///< its `body` is UTF-8 whenever bad_utf8 is empty
  std::optional<chordpro::Position> bad_utf8;  ///< the first byte that is not UTF-8
};

/// One per worker thread; not thread-safe. Buffers are kept from file to file, so reading a
/// song costs no allocation once they have grown to the songs' size.
class SongReader {
 public:
  explicit SongReader(ReadSettings settings) : settings_(settings) {}

  /// Called with the inputs this worker is about to load, in the order it will load them: reads
  /// the small files among them together, where the system allows it.
  void prefetch(const std::vector<Input>& inputs);

  /// Reads `input` (a file or standard input without a problem of its own), or takes what
  /// prefetch read for it. The answer holds until the next call.
  [[nodiscard]] const LoadedSong& load(const Input& input);

 private:
  [[nodiscard]] ReadResult* take_prefetched(const Input& input);
  void split(const ReadResult& read);

  ReadSettings settings_;
  LoadedSong song_;
  ReadResult own_;       // the buffer of a file read on its own
  std::string decoded_;  // the UTF-8 text of a file read as Latin-1

  // What prefetch read: the slot of each of the next inputs, the path it holds ("" when none),
  // and the slot the next load takes.
  std::optional<BatchReader> batch_;  // set up for the first batch of two files or more
  std::vector<ReadResult> slots_;
  std::vector<BatchFile> files_;
  std::vector<std::string> slot_paths_;
  std::size_t next_slot_ = 0;
};

}  // namespace cli
