#include "cli/src/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/src/source_text.h"

namespace cli {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

std::string too_large(std::size_t max_body_bytes, std::string_view what, std::size_t size = 0) {
  return std::string(what) + " is larger than the " +
         std::to_string(max_body_bytes / (1024 * 1024)) + " MiB limit" +
         (size > 0 ? " (" + std::to_string(size) + " bytes)" : "");
}

// The first read of a file of unknown size; most songs fit in it.
constexpr std::size_t FIRST_READ_BYTES = 16 * 1024;
// A buffer grown past this by a large file is given back before the next read.
constexpr std::size_t KEPT_BUFFER_BYTES = 1024 * 1024;

// Reads `fd` to its end, or until more than the limit has been read. `size` is the file's size
// when known (0 otherwise); `regular` says that a short read is the end of the file;
// `positional` that the file is a regular file, read by offset: unlike read, pread takes no
// lock on the file's position, which other threads of the process would contend for.
std::string read_all(int fd, std::size_t max_body_bytes, std::size_t size, bool regular,
                     bool positional, ReadResult& result) {
  const std::size_t cap = max_body_bytes + UTF8_BOM.size() + 1;
  std::string& buffer = result.buffer;
  result.length = 0;
  // A size known in advance is asked for plus one byte, which shows the end.
  const std::size_t first = std::min(cap, size > 0 ? size + 1 : FIRST_READ_BYTES);
  if (buffer.size() > KEPT_BUFFER_BYTES && first <= KEPT_BUFFER_BYTES) std::string().swap(buffer);
  if (buffer.size() < first) buffer.resize(first);  // grows only, so a kept buffer is not cleared
  std::size_t used = 0;
  while (true) {
    if (used == buffer.size()) {
      if (buffer.size() >= cap) break;
      buffer.resize(std::min(cap, buffer.size() * 2));
    }
    const std::size_t wanted = buffer.size() - used;
    const ssize_t got = positional
                            ? ::pread(fd, buffer.data() + used, wanted, static_cast<off_t>(used))
                            : ::read(fd, buffer.data() + used, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      return "cannot read: " + errno_text(errno);
    }
    used += static_cast<std::size_t>(got);
    if (got == 0 || (regular && static_cast<std::size_t>(got) < wanted)) break;
  }
  if (split_source(std::string_view(buffer.data(), used)).body.size() > max_body_bytes) {
    std::string().swap(buffer);
    return too_large(max_body_bytes, "the file", size);
  }
  result.length = used;
  return "";
}

// The folder that a rewrite of `path` (which resolves to `target`) writes in, as the user
// knows it: the folder part of `path` or, through a symbolic link to another folder, the
// folder of the file it points to.
std::string folder_of(const std::string& path, const std::string& target) {
  const std::size_t slash = path.rfind('/');
  std::string folder =
      slash == std::string::npos ? "." : path.substr(0, std::max<std::size_t>(slash, 1));
  while (folder.size() > 2 && folder.compare(0, 2, "./") == 0) folder.erase(0, 2);
  const std::size_t target_slash = target.rfind('/');
  const std::string target_folder = target.substr(0, std::max<std::size_t>(target_slash, 1));
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
  return real && target_folder == real.get() ? folder : target_folder;
}

}  // namespace

void read_file(const std::string& path, std::size_t max_body_bytes, bool regular, bool stamp,
               ReadResult& result, int folder_fd) {
  result.stamp = FileStamp{};
  result.error.clear();
  result.length = 0;
  const int fd = folder_fd >= 0 ? ::openat(folder_fd, path.c_str(), O_RDONLY | O_CLOEXEC)
                                : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = "cannot read: " + errno_text(errno);
    return;
  }
  std::size_t size = 0;
  if (stamp || !regular) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      result.error = "cannot read: " + errno_text(errno);
      ::close(fd);
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      result.error = "cannot read: " + errno_text(EISDIR);
      ::close(fd);
      return;
    }
    regular = S_ISREG(st.st_mode);
    if (regular) {
      result.stamp = FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
      size = static_cast<std::size_t>(st.st_size);
      if (size > max_body_bytes + UTF8_BOM.size()) {
        result.error = too_large(max_body_bytes, "the file", size);
        ::close(fd);
        return;
      }
    }
  }
  // A file that may be rewritten is read to its end, never trusting a short read (some file
  // systems give them), and must have the size it had when it was opened.
  result.error = read_all(fd, max_body_bytes, size, regular && !stamp, regular, result);
  if (stamp && regular && result.error.empty() && result.length != size) {
    result.length = 0;
    result.error = "the file changed while it was being read";
  }
  // A file found too large without its size asked for gets it now, for the message.
  struct stat st {};
  if (size == 0 && result.length == 0 && result.error.rfind("the file is larger", 0) == 0 &&
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    result.error = too_large(max_body_bytes, "the file", static_cast<std::size_t>(st.st_size));
  }
  ::close(fd);
}

void read_stdin(std::size_t max_body_bytes, ReadResult& result) {
  result.stamp = FileStamp{};
  result.error = read_all(STDIN_FILENO, max_body_bytes, 0, false, false, result);
  if (result.error.rfind("the file", 0) == 0) result.error = too_large(max_body_bytes, "the input");
}

std::string write_atomically(const std::string& path, std::string_view bytes,
                             const FileStamp& stamp) {
  // Through a symbolic link, replace the file it points to and keep the link.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return "cannot write: " + errno_text(errno);
  const std::string target = resolved.get();
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return "cannot write: " + errno_text(errno);
  if (!S_ISREG(st.st_mode)) return "cannot write: not a regular file";
  if (st.st_dev != stamp.device || st.st_ino != stamp.inode || st.st_size != stamp.size ||
      st.st_mtim.tv_sec != stamp.modified.tv_sec || st.st_mtim.tv_nsec != stamp.modified.tv_nsec) {
    return "the file changed while it was being formatted; not rewritten";
  }

  const std::size_t slash = target.rfind('/');
  std::string temp =
      target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".strumwright-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return "cannot write in the folder " + folder_of(path, target) + ": " + errno_text(error);
  }
  const auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return "cannot write: " + errno_text(error) + "; the file is unchanged";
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
  if (::fchmod(fd, st.st_mode & 07777) != 0) return fail(errno);
  // Another owner is kept where the process may set it (as root); otherwise the file becomes
  // the writer's, as with any editor that saves by renaming.
  if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
    (void)!::fchown(fd, st.st_uid, st.st_gid);
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return "cannot write: " + errno_text(error) + "; the file is unchanged";
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return "cannot write: " + errno_text(error) + "; the file is unchanged";
  }
  return "";
}

}  // namespace cli
