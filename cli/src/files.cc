#include "cli/src/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  return std::string(what) + " is larger than the " + std::to_string(max_body_bytes / (1024 * 1024)) +
         " MiB limit" + (size > 0 ? " (" + std::to_string(size) + " bytes)" : "");
}

// Reads `fd` to its end, or until more than the limit has been read.
std::string read_all(int fd, std::size_t max_body_bytes, std::size_t expected, ReadResult& result) {
  const std::size_t cap = max_body_bytes + UTF8_BOM.size() + 1;
  std::string& bytes = result.bytes;
  bytes.resize(std::min(cap, expected > 0 ? expected + 1 : std::size_t{64 * 1024}));
  std::size_t used = 0;
  while (true) {
    if (used == bytes.size()) {
      if (bytes.size() >= cap) break;
      bytes.resize(std::min(cap, bytes.size() * 2));
    }
    const ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      bytes.clear();
      return "cannot read: " + errno_text(errno);
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  bytes.resize(used);
  const std::size_t body = split_source(bytes).body.size();
  if (body > max_body_bytes) {
    const std::size_t size = expected > 0 ? expected : 0;
    bytes.clear();
    bytes.shrink_to_fit();
    return too_large(max_body_bytes, "the file", size);
  }
  return "";
}

}  // namespace

ReadResult read_file(const std::string& path, std::size_t max_body_bytes) {
  ReadResult result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = "cannot read: " + errno_text(errno);
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result.error = "cannot read: " + errno_text(errno);
    ::close(fd);
    return result;
  }
  if (S_ISDIR(st.st_mode)) {
    result.error = "cannot read: Is a directory";
    ::close(fd);
    return result;
  }
  std::size_t expected = 0;
  if (S_ISREG(st.st_mode)) {
    result.stamp = FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    if (static_cast<std::size_t>(st.st_size) > max_body_bytes + UTF8_BOM.size()) {
      result.error = too_large(max_body_bytes, "the file", static_cast<std::size_t>(st.st_size));
      ::close(fd);
      return result;
    }
    expected = static_cast<std::size_t>(st.st_size);
  }
  result.error = read_all(fd, max_body_bytes, expected, result);
  ::close(fd);
  return result;
}

ReadResult read_stdin(std::size_t max_body_bytes) {
  ReadResult result;
  result.error = read_all(STDIN_FILENO, max_body_bytes, 0, result);
  if (result.error.rfind("the file", 0) == 0) result.error = too_large(max_body_bytes, "the input");
  return result;
}

std::string write_atomically(const std::string& path, std::string_view bytes, const FileStamp& stamp) {
  // Through a symbolic link, replace the file it points to and keep the link.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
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
  std::string temp = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".strumwright-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return "cannot write: " + errno_text(errno);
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
  if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) (void)!::fchown(fd, st.st_uid, st.st_gid);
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
