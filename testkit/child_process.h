#pragma once
// Starts a program for the tests and benchmarks that run the real executables (the server, the
// command-line tool, the reference programs of the benchmarks): its arguments, changes to its
// environment, its working folder and, for each standard stream, a pipe to this process,
// /dev/null or this process's own. Running a child to its end with bytes on its standard input
// and a time limit is here too; the clients that talk to a server while it runs build on start().
// POSIX only; nothing here is linked into the programs themselves.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace testkit {

/// What a standard stream of the child is connected to.
enum class Stream {
  Pipe,     ///< a pipe whose other end this process gets
  Null,     ///< /dev/null
  Inherit,  ///< this process's own
};

/// How the child is made. Spawn (posix_spawn) does not copy this process, so a large test or
/// benchmark process costs nothing at the start; the kernel's peak memory of the child
/// (wait4) then includes this process's peak so far. Fork copies this process, and the child's
/// peak includes the copy at its size now; it is the only way to change the user.
enum class Start { Spawn, Fork };

/// The user that an `unprivileged` child runs as when the tests run as root ("nobody"), so
/// that file permissions apply to it.
inline constexpr uid_t UNPRIVILEGED_ID = 65534;

struct ChildOptions {
  std::vector<std::string> args;                          ///< after the program's path
  std::map<std::string, std::optional<std::string>> env;  ///< set, or (nullopt) remove
  std::string cwd;                                        ///< "" keeps this process's
  Stream in = Stream::Pipe, out = Stream::Pipe, err = Stream::Pipe;
  Start start = Start::Spawn;
  bool unprivileged = false;  ///< as root, run as UNPRIVILEGED_ID (needs Start::Fork)
};

/// A started child: its process id and this process's ends of its piped streams (-1 for the
/// others), which the caller closes.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

namespace detail {

inline void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

inline std::vector<std::string> environment(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    if (changes.count(std::string(entry.substr(0, entry.find('=')))) == 0)
      entries.emplace_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

inline std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// The child's ends (or -1) and the parent's ends (or -1) of the three streams.
struct Ends {
  int child[3] = {-1, -1, -1};
  int parent[3] = {-1, -1, -1};
  void close_all() {
    for (int& fd : child) close_fd(fd);
    for (int& fd : parent) close_fd(fd);
  }
};

inline Ends make_ends(const ChildOptions& options) {
  Ends ends;
  const Stream streams[3] = {options.in, options.out, options.err};
  for (int k = 0; k < 3; ++k) {
    if (streams[k] == Stream::Pipe) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) {
        ends.close_all();
        throw std::runtime_error("pipe failed");
      }
      ends.child[k] = k == 0 ? fds[0] : fds[1];
      ends.parent[k] = k == 0 ? fds[1] : fds[0];
    } else if (streams[k] == Stream::Null) {
      ends.child[k] = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    }
  }
  return ends;
}

// In the forked child: only async-signal-safe calls, then exec or _exit.
[[noreturn]] inline void exec_in_fork(const ChildOptions& options, const Ends& ends, char** argv,
                                      char** envp) {
  for (int k = 0; k < 3; ++k) {
    if (ends.child[k] >= 0) ::dup2(ends.child[k], k);
  }
  // As root, permissions do not stop a read or a write; the child then runs as nobody.
  if (options.unprivileged && ::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(UNPRIVILEGED_ID) != 0 ||
       ::setuid(UNPRIVILEGED_ID) != 0)) {
    ::_exit(125);
  }
  if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
  ::execve(argv[0], argv, envp);
  ::_exit(127);
}

inline pid_t spawn(const ChildOptions& options, const Ends& ends, char** argv, char** envp) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int k = 0; k < 3; ++k) {
    if (ends.child[k] >= 0) posix_spawn_file_actions_adddup2(&actions, ends.child[k], k);
  }
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

}  // namespace detail

/// Starts `program`; throws std::runtime_error when it cannot be started. A child that cannot
/// change its user or folder after a fork ends with status 125 or 126.
inline Child start(const std::string& program, const ChildOptions& options) {
  if (options.unprivileged && options.start != Start::Fork)
    throw std::runtime_error("an unprivileged child needs Start::Fork");
  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_strings = detail::environment(options.env);
  std::vector<char*> argv = detail::pointers(argv_strings);
  std::vector<char*> envp = detail::pointers(env_strings);
  detail::Ends ends = detail::make_ends(options);
  pid_t pid = -1;
  if (options.start == Start::Fork) {
    pid = ::fork();
    if (pid == 0) detail::exec_in_fork(options, ends, argv.data(), envp.data());
  } else {
    pid = detail::spawn(options, ends, argv.data(), envp.data());
  }
  for (int& fd : ends.child) detail::close_fd(fd);
  if (pid < 0) {
    ends.close_all();
    throw std::runtime_error("cannot start " + program);
  }
  return Child{pid, ends.parent[0], ends.parent[1], ends.parent[2]};
}

/// A child run to its end.
struct Finished {
  int status = -1;  ///< the exit status; -1 when it was killed (by a signal or the time limit)
  std::string out;  ///< its standard output, when piped
  std::string err;  ///< its standard error, when piped
};

/// Starts `program`, writes `input` to its standard input (then closes it), reads its piped
/// output streams to their ends and waits for it. A child still running after `timeout` is
/// killed and reported as status -1, so a hang fails the test rather than stopping it.
inline Finished run(const std::string& program, const ChildOptions& options,
                    std::string_view input = "",
                    std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  // A child that stops reading makes the write fail instead of ending this process.
  ::signal(SIGPIPE, SIG_IGN);
  Child child = start(program, options);
  Finished finished;
  if (input.empty()) detail::close_fd(child.in);
  if (child.in >= 0) ::fcntl(child.in, F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool killed = false;
  char buffer[65536];
  while (child.out >= 0 || child.err >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(child.pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd fds[3] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}, {child.in, POLLOUT, 0}};
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0) continue;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        (k == 0 ? finished.out : finished.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        detail::close_fd(k == 0 ? child.out : child.err);
      }
    }
    if (child.in >= 0 && fds[2].revents != 0) {
      const ssize_t n = ::write(child.in, input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || input.empty()) detail::close_fd(child.in);
    }
  }
  for (int* fd : {&child.in, &child.out, &child.err}) detail::close_fd(*fd);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  finished.status = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return finished;
}

}  // namespace testkit
