#pragma once
// Runs one job per input on N threads and hands the results back in input order, whatever order
// they finish in. Workers run at most a few inputs ahead of the one being handed back, so memory
// holds a few inputs per worker, not the whole list.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace cli {

/// How far workers may run ahead of the result being handed back, per worker.
inline constexpr std::size_t RESULTS_AHEAD_PER_WORKER = 16;
/// Inputs a worker claims at once, so that the lock is taken once per few small files rather
/// than twice per file, and their files can be read together.
inline constexpr std::size_t CLAIM_BATCH = 8;
/// Inputs taken at once with one job.
inline constexpr std::size_t SERIAL_BATCH = 16;

/// Calls `next()` (under a lock, so it need not be thread-safe) until it returns nothing,
/// `work(item)` for each item on one of `jobs` threads (the calling thread is one of them), and
/// `done(result)` for each result, in the order `next()` gave the items, one call at a time
/// (under no lock, on whichever worker thread hands the result back). `jobs` 0 means one
/// thread per core.
///
/// Before a thread works on the items it has claimed, it calls `prepare(items)` with all of
/// them (a std::vector of the items, in order), so their files can be read together; `work`
/// then sees them one by one, in that order, on that thread.
template <typename Next, typename Prepare, typename Work, typename Done>
void run_in_order(unsigned jobs, Next next, Prepare prepare, Work work, Done done) {
  using Item = typename decltype(next())::value_type;
  if (jobs == 1) {
    std::vector<Item> items;
    while (true) {
      items.clear();
      while (items.size() < SERIAL_BATCH) {
        auto item = next();
        if (!item) break;
        items.push_back(std::move(*item));
      }
      if (items.empty()) return;
      prepare(items);
      for (Item& item : items) done(work(std::move(item)));
    }
  }
  // One input (a single file, as an editor hook runs it) needs no threads, nor the count of
  // the cores.
  auto first = next();
  if (!first) return;
  auto second = next();
  if (!second) {
    std::vector<Item> one;
    one.push_back(std::move(*first));
    prepare(one);
    done(work(std::move(one.front())));
    return;
  }
  auto take = [&, taken = 0]() mutable {
    ++taken;
    return taken == 1 ? std::move(first) : taken == 2 ? std::move(second) : next();
  };
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  if (jobs == 1) {
    std::vector<Item> items;
    while (true) {
      items.clear();
      while (items.size() < SERIAL_BATCH) {
        auto item = take();
        if (!item) break;
        items.push_back(std::move(*item));
      }
      if (items.empty()) return;
      prepare(items);
      for (Item& item : items) done(work(std::move(item)));
    }
  }
  using Result = decltype(work(std::move(*first)));
  std::mutex mutex;
  std::condition_variable room;
  const std::size_t window = static_cast<std::size_t>(jobs) * RESULTS_AHEAD_PER_WORKER;
  // Result i waits in ready[i % window]: no more than `window` are claimed and not handed back.
  std::vector<std::optional<Result>> ready(window);
  std::size_t claimed = 0;
  std::size_t handed = 0;
  bool exhausted = false;
  bool handing = false;  // a worker is handing results back; the others leave theirs in `ready`

  // The worker that finishes the next result in order hands it back itself, with any that
  // follow it, so no thread wakes up per input just to hand one back.
  const auto worker = [&] {
    std::vector<Item> items;
    std::vector<Result> results;
    items.reserve(CLAIM_BATCH);
    results.reserve(CLAIM_BATCH);
    std::unique_lock lock(mutex);
    while (true) {
      room.wait(lock, [&] { return exhausted || claimed - handed < window; });
      if (exhausted) break;
      // Claim a few, fewer when the others are far behind, never past the window.
      const std::size_t from = claimed;
      const std::size_t room_left = window - (claimed - handed);
      const std::size_t batch = std::min(CLAIM_BATCH, std::max<std::size_t>(1, room_left / jobs));
      while (items.size() < batch) {
        auto item = take();
        if (!item) {
          exhausted = true;
          room.notify_all();
          break;
        }
        items.push_back(std::move(*item));
        ++claimed;
      }
      if (items.empty()) break;
      lock.unlock();
      prepare(items);
      for (Item& item : items) results.push_back(work(std::move(item)));
      items.clear();
      lock.lock();
      for (std::size_t k = 0; k < results.size(); ++k)
        ready[(from + k) % window].emplace(std::move(results[k]));
      results.clear();
      if (handing) continue;
      handing = true;
      for (auto* slot = &ready[handed % window]; slot->has_value();
           slot = &ready[handed % window]) {
        Result next_result = std::move(**slot);
        slot->reset();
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
  for (auto* slot = &ready[handed % window]; slot->has_value(); slot = &ready[handed % window]) {
    done(std::move(**slot));
    slot->reset();
    ++handed;
  }
}

/// run_in_order with nothing to prepare.
template <typename Next, typename Work, typename Done>
void run_in_order(unsigned jobs, Next next, Work work, Done done) {
  run_in_order(
      jobs, std::move(next), [](auto&) {}, std::move(work), std::move(done));
}

}  // namespace cli
