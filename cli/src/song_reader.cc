#include "cli/src/song_reader.h"

#include <algorithm>
#include <string>

#include "chordpro/src/parser.h"

namespace cli {
namespace {

// Whether prefetch may read `input`: a file found as a regular file, without a problem.
bool batchable(const Input& input) {
  return input.error.empty() && input.kind == InputKind::File && input.regular;
}

}  // namespace

void SongReader::prefetch(const std::vector<Input>& inputs) {
  next_slot_ = 0;
  slot_paths_.clear();
  if (settings_.for_rewrite) return;
  files_.clear();
  const std::size_t count = std::min(inputs.size(), BatchReader::MAX_FILES);
  if (slots_.size() < count) slots_.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    if (!batchable(inputs[k])) continue;
    files_.push_back(BatchFile{&inputs[k].open_path(), inputs[k].folder_fd(), &slots_[k]});
  }
  // One file (as an editor hook checks it) is not worth setting up a ring for.
  if (files_.empty() || (files_.size() < 2 && !batch_)) return;
  if (!batch_) batch_.emplace();
  batch_->read(files_);
  slot_paths_.assign(count, std::string());
  std::size_t f = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (!batchable(inputs[k])) continue;
    if (files_[f++].done) slot_paths_[k] = inputs[k].path;
  }
}

ReadResult* SongReader::take_prefetched(const Input& input) {
  if (next_slot_ >= slot_paths_.size()) return nullptr;
  const std::size_t k = next_slot_++;
  if (slot_paths_[k].empty() || slot_paths_[k] != input.path) return nullptr;
  return &slots_[k];
}

const LoadedSong& SongReader::load(const Input& input) {
  song_ = LoadedSong{};
  ReadResult* read = take_prefetched(input);
  if (read == nullptr) {
    read = &own_;
    if (input.is_stdin()) {
      read_stdin(chordpro::MAX_INPUT_BYTES, own_);
    } else {
      read_file(input.open_path(), chordpro::MAX_INPUT_BYTES, input.regular, settings_.for_rewrite,
                own_, input.folder_fd());
    }
    if (!own_.error.empty()) {
      song_.error = own_.error;
      return song_;
    }
  }
  split(*read);
  return song_;
}

void SongReader::split(const ReadResult& read) {
  song_.bytes = read.bytes();
  song_.stamp = read.stamp;
  song_.source = split_source(song_.bytes);
  song_.bad_utf8 = first_invalid_utf8(song_.source.body);
  if (!song_.bad_utf8 || settings_.fallback != Encoding::Latin1 || song_.source.bom) return;
  latin1_to_utf8(song_.source.body, decoded_);
  // The limit is the core's, on the text it reads: a Latin-1 byte from 0x80 up takes two.
  if (decoded_.size() > chordpro::MAX_INPUT_BYTES) {
    song_.error = "read as Latin-1, the file is larger than the " +
                  std::to_string(chordpro::MAX_INPUT_BYTES / (1024 * 1024)) + " MiB limit (" +
                  std::to_string(decoded_.size()) + " bytes in UTF-8)";
    return;
  }
  song_.source.body = decoded_;
  song_.source.encoding = Encoding::Latin1;
  song_.bad_utf8.reset();
}

}  // namespace cli
