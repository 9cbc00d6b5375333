// The strumwright executable on generated songbooks, as bench/report runs it: `check` and
// `fmt --check` over a tree of 10,000 realistic songs with one and two jobs (MB/s and files/s),
// the peak memory of the process on that tree and on one ten times larger, and the start-up
// time on one small file. Each run is a real process; times are wall-clock, with the process's
// CPU time beside them. Three references put the figures in their place on a given machine: the
// bare cost of reading the same tree, what a second thread gives at all, and what a second
// process gives to the tool itself.
//
// The trees are written once per run into a temporary folder (STRUMWRIGHT_BENCH_DIR to choose
// where) and removed at the end.

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "chordpro/testing/song_corpus.h"
#include "testkit/child_process.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
  fs::path root;
  std::size_t files = 0;
  std::size_t bytes = 0;
};

class Scratch {
 public:
  Scratch() {
    const char* base = std::getenv("STRUMWRIGHT_BENCH_DIR");
    std::string pattern = ((base != nullptr ? fs::path(base) : fs::temp_directory_path()) /
                           "strumwright-bench-XXXXXX")
                              .string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  /// COUNT whole songs, a hundred per folder; the same COUNT always gives the same bytes.
  const Tree& tree(std::size_t count) {
    auto it = trees_.find(count);
    if (it != trees_.end()) return it->second;
    Tree tree{root_ / ("tree-" + std::to_string(count)), count, 0};
    namespace corpus = chordpro::bench::corpus_detail;
    corpus::Random random(0x50C65EEDu);
    std::string song;
    for (std::size_t i = 0; i < count; ++i) {
      char folder[32], name[48];
      std::snprintf(folder, sizeof folder, "%04zu", i / 100);
      std::snprintf(name, sizeof name, "song-%06zu.cho", i);
      song.clear();
      corpus::generate_song(random, [&](const std::string& line) {
        song += line;
        song += '\n';
      });
      fs::create_directories(tree.root / folder);
      std::ofstream(tree.root / folder / name, std::ios::binary) << song;
      tree.bytes += song.size();
    }
    return trees_.emplace(count, std::move(tree)).first->second;
  }

  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
  std::map<std::size_t, Tree> trees_;
};

Scratch& scratch() {
  static Scratch instance;
  return instance;
}

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time of the process
  double peak_rss_mib = 0;
  int status = -1;
};

// The process's own peak resident memory since it started the tool (VmHWM), or 0 once it has
// exited. The kernel's figure at exit is no use here: it starts from the memory of the process
// that spawned it.
double own_peak_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

// Starts the executable with its standard streams on /dev/null; -1 when it cannot be started.
// The child is started with posix_spawn, which does not copy this process's memory, so the
// figures are the tool's own and not the cost of forking a large benchmark process.
pid_t spawn_tool(const std::vector<std::string>& args) {
  testkit::ChildOptions options;
  options.args = args;
  options.in = options.out = options.err = testkit::Stream::Null;
  try {
    return testkit::start(STRUMWRIGHT_CLI_EXE, options).pid;
  } catch (const std::runtime_error&) {
    return -1;
  }
}

// Runs the executable with its output thrown away, and measures it from spawn to exit. With
// `watch_peak`, the peak memory is read from the running process every half millisecond;
// otherwise it is not measured.
Run run_tool(const std::vector<std::string>& args, bool watch_peak = false) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawn_tool(args);
  if (pid < 0) return Run{};
  int status = 0;
  rusage usage{};
  Run run;
  if (watch_peak) {
    // Until the process has exited (still unreaped, so its figures stay with it).
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0) {
      run.peak_rss_mib = std::max(run.peak_rss_mib, own_peak_mib(pid));
      ::usleep(500);
    }
  }
  ::wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto secs = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  run.cpu_seconds = secs(usage.ru_utime) + secs(usage.ru_stime);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// `fmt --check` exits 1 on the generated songs, which are not all in canonical layout.
void measure(benchmark::State& state, const Tree& tree, std::vector<std::string> args,
             int max_status = 0, bool watch_peak = false) {
  args.push_back(tree.root.string());
  double peak = 0;
  double cpu = 0;
  run_tool(args);  // the page cache holds the tree from here on
  for (auto _ : state) {
    const Run run = run_tool(args, watch_peak);
    if (run.status < 0 || run.status > max_status) state.SkipWithError("the tool failed");
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peak_rss_mib);
    cpu += run.cpu_seconds;
  }
  // On a busy machine the wall clock waits for other processes; the CPU time does not.
  state.counters["cpu_MBps"] =
      cpu > 0 ? static_cast<double>(state.iterations() * tree.bytes) / cpu / 1e6 : 0.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree.bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tree.files));
  state.counters["cpu_ms"] =
      cpu * 1e3 / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
  if (watch_peak) state.counters["peak_rss_MiB"] = peak;
  state.counters["files"] = static_cast<double>(tree.files);
  state.counters["tree_MiB"] = static_cast<double>(tree.bytes) / (1024.0 * 1024.0);
}

// check over 10,000 songs; the argument is -j.
void BM_CliCheck(benchmark::State& state) {
  measure(state, scratch().tree(10000), {"check", "-j", std::to_string(state.range(0))});
}
BENCHMARK(BM_CliCheck)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_CliFmtCheck(benchmark::State& state) {
  measure(state, scratch().tree(10000), {"fmt", "--check", "-j", std::to_string(state.range(0))},
          1);
}
BENCHMARK(BM_CliFmtCheck)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Peak memory with two jobs on 10,000 and on 100,000 songs: it follows the files in flight,
// not the size of the tree.
void BM_CliCheckPeakRss(benchmark::State& state) {
  measure(state, scratch().tree(static_cast<std::size_t>(state.range(0))), {"check", "-j", "2"}, 0,
          true);
}
BENCHMARK(BM_CliCheckPeakRss)
    ->ArgName("songs")
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// From fork to exit for one small song: what a run on a single file from an editor hook costs.
void BM_CliStartup(benchmark::State& state) {
  const fs::path song = scratch().root() / "one.cho";
  std::ofstream(song) << "{title: Small}\n[Am]Hello [G]world\n";
  Tree one{song, 1, static_cast<std::size_t>(fs::file_size(song))};
  measure(state, one, {"check"});
}
BENCHMARK(BM_CliStartup)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

// What reading costs on this machine the plain way: opening, reading and closing every file of
// the same tree in this process, one system call each, with nothing else (no sorting, no
// checking). On a virtual machine these three calls per file cost more than parsing the song
// does, which is why the tool reads its files in batches through io_uring where it can.
void BM_ReadTreeFloor(benchmark::State& state) {
  const Tree& tree = scratch().tree(10000);
  std::vector<char> buffer(1 << 16);
  std::size_t bytes = 0;
  double cpu = 0;
  const auto read_tree = [&] {
    bytes = 0;
    DIR* root = ::opendir(tree.root.c_str());
    std::vector<std::string> folders;
    while (const dirent* d = ::readdir(root)) {
      if (d->d_name[0] != '.') folders.emplace_back(d->d_name);
    }
    std::sort(folders.begin(), folders.end());
    for (const std::string& name : folders) {
      const int folder = ::openat(::dirfd(root), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      DIR* dir = ::fdopendir(folder);
      while (const dirent* d = ::readdir(dir)) {
        if (d->d_name[0] == '.') continue;
        const int fd = ::openat(folder, d->d_name, O_RDONLY | O_CLOEXEC);
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) bytes += static_cast<std::size_t>(got);
        ::close(fd);
      }
      ::closedir(dir);
    }
    ::closedir(root);
  };
  read_tree();
  for (auto _ : state) {
    timespec start{}, end{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    read_tree();
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    cpu += static_cast<double>(end.tv_sec - start.tv_sec) +
           static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  }
  if (bytes != tree.bytes) state.SkipWithError("the tree did not read back whole");
  state.counters["cpu_MBps"] =
      cpu > 0 ? static_cast<double>(state.iterations() * tree.bytes) / cpu / 1e6 : 0.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tree.bytes));
}
BENCHMARK(BM_ReadTreeFloor)->Unit(benchmark::kMillisecond);

// What two threads give on this machine at the moment, with no files and no locks: the same
// arithmetic on one thread and split over two, wall clock. On a machine shared with other work
// this is well under 2, and no -j 2 run can scale better than it.
void BM_TwoThreadCeiling(benchmark::State& state) {
  constexpr std::uint64_t STEPS = 200'000'000;
  const auto spin = [](std::uint64_t steps) {
    std::uint64_t x = 1;
    for (std::uint64_t i = 0; i < steps; ++i)
      x = x * 6364136223846793005ull + 1442695040888963407ull;
    benchmark::DoNotOptimize(x);
  };
  double one = 0, two = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    spin(STEPS);
    one += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    std::thread other(spin, STEPS / 2);
    spin(STEPS / 2);
    other.join();
    two += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["two_over_one"] = two > 0 ? one / two : 0.0;
}
BENCHMARK(BM_TwoThreadCeiling)->Iterations(5)->Unit(benchmark::kMillisecond);

// What two jobs can give at best on this machine at the moment, with the tool's own mix of
// system calls and parsing: two processes that share nothing, each checking half of the tree's
// folders with one job, side by side, over one process checking them all. A -j 2 run, whose
// threads share one process, cannot scale better than that.
void BM_TwoProcessCeiling(benchmark::State& state) {
  const Tree& tree = scratch().tree(10000);
  std::vector<std::string> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(tree.root))
    folders.push_back(entry.path().string());
  std::sort(folders.begin(), folders.end());
  const std::vector<std::string> all = {"check", "-j", "1", tree.root.string()};
  std::vector<std::string> first = {"check", "-j", "1"}, second = first;
  for (std::size_t i = 0; i < folders.size(); ++i)
    (i < folders.size() / 2 ? first : second).push_back(folders[i]);
  run_tool(all);  // the page cache holds the tree from here on
  std::vector<double> ratios;
  for (auto _ : state) {
    const Run one = run_tool(all);
    const auto start = std::chrono::steady_clock::now();
    const pid_t a = spawn_tool(first);
    const pid_t b = spawn_tool(second);
    int status_a = -1, status_b = -1;
    if (a > 0) ::waitpid(a, &status_a, 0);
    if (b > 0) ::waitpid(b, &status_b, 0);
    const double two =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (one.status != 0 || status_a != 0 || status_b != 0) {
      state.SkipWithError("the tool failed");
      return;
    }
    ratios.push_back(one.seconds / two);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["two_over_one"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}
BENCHMARK(BM_TwoProcessCeiling)->Iterations(15)->Unit(benchmark::kMillisecond);

// What -j 2 reaches of that ceiling: in each iteration, one process checking the whole tree
// with two jobs, and then the two processes of BM_TwoProcessCeiling side by side, each checking
// half of the tree with one job; the figure is the median of their times' ratio (two processes'
// time over -j 2's), so 1 means that the threads of one process do as well as two processes.
void BM_TwoJobsOverTwoProcesses(benchmark::State& state) {
  const Tree& tree = scratch().tree(10000);
  std::vector<std::string> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(tree.root))
    folders.push_back(entry.path().string());
  std::sort(folders.begin(), folders.end());
  const std::vector<std::string> both = {"check", "-j", "2", tree.root.string()};
  std::vector<std::string> first = {"check", "-j", "1"}, second = first;
  for (std::size_t i = 0; i < folders.size(); ++i)
    (i < folders.size() / 2 ? first : second).push_back(folders[i]);
  run_tool(both);  // the page cache holds the tree from here on
  std::vector<double> ratios;
  for (auto _ : state) {
    const Run jobs = run_tool(both);
    const auto start = std::chrono::steady_clock::now();
    const pid_t a = spawn_tool(first);
    const pid_t b = spawn_tool(second);
    int status_a = -1, status_b = -1;
    if (a > 0) ::waitpid(a, &status_a, 0);
    if (b > 0) ::waitpid(b, &status_b, 0);
    const double two =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (jobs.status != 0 || status_a != 0 || status_b != 0) {
      state.SkipWithError("the tool failed");
      return;
    }
    ratios.push_back(two / jobs.seconds);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["jobs_over_processes"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}
BENCHMARK(BM_TwoJobsOverTwoProcesses)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
