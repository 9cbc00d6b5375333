// The strumwright executable on generated songbooks, as bench/report runs it: `check` and
// `fmt --check` over a tree of 10,000 realistic songs with one and two jobs (MB/s and files/s),
// the peak memory of the process on that tree and on one ten times larger, and the start-up
// time on one small file. Each run is a real process; times are wall-clock.
//
// The trees are written once per run into a temporary folder (STRUMWRIGHT_BENCH_DIR to choose
// where) and removed at the end.

#include <benchmark/benchmark.h>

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
#include <vector>

#include "chordpro/testing/song_corpus.h"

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
    std::string pattern =
        ((base != nullptr ? fs::path(base) : fs::temp_directory_path()) / "strumwright-bench-XXXXXX").string();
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

// Runs the executable with its output thrown away, and measures it from fork to exit.
Run run_tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv_strings{STRUMWRIGHT_CLI_EXE};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  run.cpu_seconds = secs(usage.ru_utime) + secs(usage.ru_stime);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// `fmt --check` exits 1 on the generated songs, which are not all in canonical layout.
void measure(benchmark::State& state, const Tree& tree, std::vector<std::string> args, int max_status = 0) {
  args.push_back(tree.root.string());
  double peak = 0;
  double cpu = 0;
  run_tool(args);  // the page cache holds the tree from here on
  for (auto _ : state) {
    const Run run = run_tool(args);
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
  state.counters["peak_rss_MiB"] = peak;
  state.counters["files"] = static_cast<double>(tree.files);
  state.counters["tree_MiB"] = static_cast<double>(tree.bytes) / (1024.0 * 1024.0);
}

// check over 10,000 songs; the argument is -j.
void BM_CliCheck(benchmark::State& state) {
  measure(state, scratch().tree(10000), {"check", "-j", std::to_string(state.range(0))});
}
BENCHMARK(BM_CliCheck)->ArgName("jobs")->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CliFmtCheck(benchmark::State& state) {
  measure(state, scratch().tree(10000), {"fmt", "--check", "-j", std::to_string(state.range(0))}, 1);
}
BENCHMARK(BM_CliFmtCheck)->ArgName("jobs")->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// Peak memory with two jobs on 10,000 and on 100,000 songs: it follows the files in flight,
// not the size of the tree.
void BM_CliCheckPeakRss(benchmark::State& state) {
  measure(state, scratch().tree(static_cast<std::size_t>(state.range(0))), {"check", "-j", "2"});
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

}  // namespace
