#pragma once
// Runs one job per input on N threads and hands the results back in input order, whatever order
// they finish in. Workers run at most a few inputs ahead of the one being handed back, so memory
// holds a few inputs per worker, not the whole list.

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace cli {

/// How far workers may run ahead of the result being handed back, per worker.
inline constexpr std::size_t RESULTS_AHEAD_PER_WORKER = 4;

/// Calls `next()` (under a lock, so it need not be thread-safe) until it returns nothing,
/// `work(item)` for each item on one of `jobs` threads (the calling thread is one of them), and
/// `done(result)` for each result, in the order `next()` gave the items, one call at a time
/// (under no lock, on whichever worker thread hands the result back).
template <typename Next, typename Work, typename Done>
void run_in_order(unsigned jobs, Next next, Work work, Done done) {
  if (jobs <= 1) {
    while (auto item = next()) done(work(std::move(*item)));
    return;
  }
  // One input (a single file, as an editor hook runs it) needs no threads.
  auto first = next();
  if (!first) return;
  auto second = next();
  if (!second) {
    done(work(std::move(*first)));
    return;
  }
  auto take = [&, taken = 0]() mutable {
    ++taken;
    return taken == 1 ? std::move(first) : taken == 2 ? std::move(second) : next();
  };
  using Result = decltype(work(std::move(*next())));
  std::mutex mutex;
  std::condition_variable room;
  std::map<std::size_t, Result> ready;
  std::size_t claimed = 0;
  std::size_t handed = 0;
  bool exhausted = false;
  bool handing = false;  // a worker is handing results back; the others leave theirs in `ready`
  const std::size_t window = static_cast<std::size_t>(jobs) * RESULTS_AHEAD_PER_WORKER;

  // The worker that finishes the next result in order hands it back itself, with any that
  // follow it, so no thread wakes up per input just to hand one back.
  const auto worker = [&] {
    std::unique_lock lock(mutex);
    while (true) {
      room.wait(lock, [&] { return exhausted || claimed - handed < window; });
      if (exhausted) break;
      auto item = take();
      if (!item) {
        exhausted = true;
        room.notify_all();
        break;
      }
      const std::size_t index = claimed++;
      lock.unlock();
      Result result = work(std::move(*item));
      lock.lock();
      ready.emplace(index, std::move(result));
      if (handing) continue;
      handing = true;
      for (auto it = ready.find(handed); it != ready.end(); it = ready.find(handed)) {
        Result next_result = std::move(it->second);
        ready.erase(it);
        ++handed;
        lock.unlock();
        done(std::move(next_result));
        lock.lock();
      }
      handing = false;
      room.notify_all();
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(jobs - 1);
  for (unsigned i = 1; i < jobs; ++i) threads.emplace_back(worker);
  worker();
  for (std::thread& thread : threads) thread.join();
  // A result that came in while another worker was handing back, after its last look, is left.
  for (auto it = ready.find(handed); it != ready.end(); it = ready.find(handed)) {
    done(std::move(it->second));
    ready.erase(it);
    ++handed;
  }
}

}  // namespace cli
