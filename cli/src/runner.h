#pragma once
// Runs one job per input on N threads and hands the results back in input order, whatever order
// they finish in. Workers run at most a few inputs ahead of the one being handed back, so memory
// holds a few inputs per worker, not the whole list. Each thread has a worker object of its own
// (its reader and buffers), so no state is shared between threads but the list and the results.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace cli {

/// How far workers may run ahead of the result being handed back, per worker. On a machine
/// shared with other work, a worker is often descheduled for a few milliseconds while the next
/// result in order is its; the others go on for about that long (some 3,000 small songs) before
/// they wait. With 64, two jobs on 10,000 songs waited for room about 40 times a run and made
/// ten times the context switches; a waiting result costs about a hundred bytes, not its file.
inline constexpr std::size_t RESULTS_AHEAD_PER_WORKER = 512;
/// Inputs a worker claims at once: the lock is taken once per batch rather than twice per file,
/// and their files are read together (one io_uring_enter per batch), as many as one job reads.
inline constexpr std::size_t CLAIM_BATCH = 16;
/// Inputs taken at once with one job.
inline constexpr std::size_t SERIAL_BATCH = 16;

namespace runner_detail {

template <typename Next, typename MakeWorker, typename Done>
class OrderedRun {
  using Item = typename std::invoke_result_t<Next&>::value_type;
  using Worker = std::invoke_result_t<MakeWorker&>;
  using Result = decltype(std::declval<Worker&>().work(std::declval<Item>()));

 public:
  OrderedRun(Next& next, MakeWorker& make_worker, Done& done)
      : next_(next), make_worker_(make_worker), done_(done) {}

  void run(unsigned jobs, std::size_t ahead_per_worker) {
    // One input (a single file, as an editor hook runs it) needs no threads, nor the count of
    // the cores.
    if (jobs != 1) {
      first_ = next_();
      if (first_) second_ = next_();
      if (!second_) jobs = 1;
    }
    if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
    if (jobs == 1) return run_alone();
    jobs_ = jobs;
    window_ = static_cast<std::size_t>(jobs) * std::max<std::size_t>(1, ahead_per_worker);
    ready_.resize(window_);
    std::vector<std::thread> threads;
    threads.reserve(jobs - 1);
    for (unsigned i = 1; i < jobs; ++i) threads.emplace_back([this] { run_worker(); });
    run_worker();
    for (std::thread& thread : threads) thread.join();
    // A result that came in while another worker was handing back, after its last look.
    std::unique_lock lock(mutex_);
    hand_back(lock);
  }

 private:
  // The items looked at before the threads started, then the rest.
  std::optional<Item> take() {
    if (first_) return std::exchange(first_, std::nullopt);
    if (second_) return std::exchange(second_, std::nullopt);
    return next_();
  }

  void run_alone() {
    Worker worker = make_worker_();
    std::vector<Item> items;
    while (true) {
      items.clear();
      while (items.size() < SERIAL_BATCH) {
        std::optional<Item> item = take();
        if (!item) break;
        items.push_back(std::move(*item));
      }
      if (items.empty()) return;
      worker.prepare(items);
      for (Item& item : items) done_(worker.work(std::move(item)));
    }
  }

  // One of several threads: claims a few items, works on them outside the lock, leaves their
  // results in `ready_`, and hands back whatever is next in order, unless another thread is
  // already doing so. The thread that finishes the next result hands it back itself, with any
  // that follow it, so no thread wakes up per input just to hand one back.
  void run_worker() {
    Worker worker = make_worker_();
    std::vector<Item> items;
    std::vector<Result> results;
    items.reserve(CLAIM_BATCH);
    results.reserve(CLAIM_BATCH);
    std::unique_lock lock(mutex_);
    while (true) {
      room_.wait(lock, [&] { return exhausted_ || claimed_ - handed_ < window_; });
      const std::size_t from = claimed_;
      claim(items);
      if (items.empty()) return;
      lock.unlock();
      worker.prepare(items);
      for (Item& item : items) results.push_back(worker.work(std::move(item)));
      items.clear();
      lock.lock();
      for (std::size_t k = 0; k < results.size(); ++k)
        ready_[(from + k) % window_].emplace(std::move(results[k]));
      results.clear();
      if (handing_) continue;
      hand_back(lock);
      room_.notify_all();
    }
  }

  // Under the lock: a few items, fewer when the others are far behind, never past the window.
  void claim(std::vector<Item>& items) {
    if (exhausted_) return;
    const std::size_t room_left = window_ - (claimed_ - handed_);
    const std::size_t batch = std::min(CLAIM_BATCH, std::max<std::size_t>(1, room_left / jobs_));
    while (items.size() < batch) {
      std::optional<Item> item = take();
      if (!item) {
        exhausted_ = true;
        room_.notify_all();
        return;
      }
      items.push_back(std::move(*item));
      ++claimed_;
    }
  }

  // Under the lock, which it lets go while `done` runs: every result ready in order.
  void hand_back(std::unique_lock<std::mutex>& lock) {
    handing_ = true;
    for (auto* slot = &ready_[handed_ % window_]; slot->has_value();
         slot = &ready_[handed_ % window_]) {
      Result result = std::move(**slot);
      slot->reset();
      ++handed_;
      lock.unlock();
      done_(std::move(result));
      lock.lock();
    }
    handing_ = false;
  }

  Next& next_;
  MakeWorker& make_worker_;
  Done& done_;
  std::optional<Item> first_, second_;
  unsigned jobs_ = 1;
  std::size_t window_ = 0;

  std::mutex mutex_;
  std::condition_variable room_;
  // Result i waits in ready_[i % window_]: no more than `window_` are claimed and not handed back.
  std::vector<std::optional<Result>> ready_;
  std::size_t claimed_ = 0;
  std::size_t handed_ = 0;
  bool exhausted_ = false;
  bool handing_ = false;  // a worker is handing results back; the others leave theirs in ready_
};

}  // namespace runner_detail

/// Calls `next()` (under a lock, so it need not be thread-safe) until it returns nothing,
/// `worker.work(item)` for each item on one of `jobs` threads (the calling thread is one of
/// them), and `done(result)` for each result, in the order `next()` gave the items, one call at a
/// time (under no lock, on whichever worker thread hands the result back). `jobs` 0 means one
/// thread per core.
///
/// Each thread makes its own worker with `make_worker()`. Before a thread works on the items it
/// has claimed, it calls its worker's `prepare(items)` with all of them (a std::vector of the
/// items, in order), so their files can be read together; `work` then sees them one by one, in
/// that order.
///
/// No more than `ahead_per_worker` results per thread wait to be handed back: a thread that
/// would claim past that waits.
template <typename Next, typename MakeWorker, typename Done>
void run_in_order(unsigned jobs, Next next, MakeWorker make_worker, Done done,
                  std::size_t ahead_per_worker = RESULTS_AHEAD_PER_WORKER) {
  runner_detail::OrderedRun<Next, MakeWorker, Done>(next, make_worker, done)
      .run(jobs, ahead_per_worker);
}

}  // namespace cli
