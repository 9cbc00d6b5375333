#include "cli/src/batch_read.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#if defined(STRUMWRIGHT_HAVE_LIBURING)
#include <liburing.h>
#endif

namespace cli {

#if defined(STRUMWRIGHT_HAVE_LIBURING)

struct BatchReader::Ring {
  io_uring ring{};
};

BatchReader::BatchReader() {
  auto ring = std::make_unique<Ring>();
  if (io_uring_queue_init(static_cast<unsigned>(MAX_FILES * 4), &ring->ring, 0) != 0) return;
  // The files are opened into the ring's own table, never as descriptors of the process.
  if (io_uring_register_files_sparse(&ring->ring, static_cast<unsigned>(MAX_FILES)) != 0) {
    io_uring_queue_exit(&ring->ring);
    return;
  }
  ring_ = std::move(ring);
}

BatchReader::~BatchReader() {
  if (ring_) io_uring_queue_exit(&ring_->ring);
}

void BatchReader::read(std::vector<BatchFile>& files) {
  for (BatchFile& file : files) file.done = false;
  if (!ring_ || files.empty()) return;
  io_uring* ring = &ring_->ring;
  const std::size_t count = std::min(files.size(), MAX_FILES);
  // Per file, linked: open into slot k, read it whole from the start, close the slot. A failed
  // open cancels the read; the slot is taken over by the next open either way.
  for (std::size_t k = 0; k < count; ++k) {
    BatchFile& file = files[k];
    std::string& buffer = file.into->buffer;
    if (buffer.size() < MAX_FILE_BYTES) buffer.resize(MAX_FILE_BYTES);
    const unsigned slot = static_cast<unsigned>(k);
    io_uring_sqe* open = io_uring_get_sqe(ring);
    io_uring_prep_openat_direct(open, file.folder_fd >= 0 ? file.folder_fd : AT_FDCWD,
                                file.path->c_str(), O_RDONLY, 0,
                                slot);  // (a slot is never inherited: no O_CLOEXEC)
    open->flags |= IOSQE_IO_LINK;
    io_uring_sqe_set_data64(open, k * 3);
    io_uring_sqe* read = io_uring_get_sqe(ring);
    io_uring_prep_read(read, static_cast<int>(slot), buffer.data(),
                       static_cast<unsigned>(MAX_FILE_BYTES), 0);
    read->flags |= IOSQE_FIXED_FILE | IOSQE_IO_LINK;
    io_uring_sqe_set_data64(read, k * 3 + 1);
    io_uring_sqe* close = io_uring_get_sqe(ring);
    io_uring_prep_close_direct(close, slot);
    io_uring_sqe_set_data64(close, k * 3 + 2);
  }
  const unsigned expected = static_cast<unsigned>(count * 3);
  if (io_uring_submit_and_wait(ring, expected) < 0) return;
  unsigned seen = 0;
  while (seen < expected) {
    io_uring_cqe* cqe = nullptr;
    const int waited = io_uring_wait_cqe(ring, &cqe);
    if (waited == -EINTR) continue;
    if (waited != 0) {
      // Not expected; the ring is given up and every file read the ordinary way.
      for (BatchFile& file : files) file.done = false;
      io_uring_queue_exit(ring);
      ring_.reset();
      return;
    }
    const std::uint64_t data = io_uring_cqe_get_data64(cqe);
    const std::size_t k = static_cast<std::size_t>(data / 3);
    // A read that filled the whole buffer may not be the whole file: the ordinary read decides.
    if (data % 3 == 1 && k < count && cqe->res >= 0 &&
        static_cast<std::size_t>(cqe->res) < MAX_FILE_BYTES) {
      ReadResult& into = *files[k].into;
      into.length = static_cast<std::size_t>(cqe->res);
      into.error.clear();
      into.stamp = FileStamp{};
      files[k].done = true;
    }
    io_uring_cqe_seen(ring, cqe);
    ++seen;
  }
}

#else

struct BatchReader::Ring {};
BatchReader::BatchReader() = default;
BatchReader::~BatchReader() = default;
void BatchReader::read(std::vector<BatchFile>& files) {
  for (BatchFile& file : files) file.done = false;
}

#endif

}  // namespace cli
