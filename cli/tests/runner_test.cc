// run_in_order on its own, with made-up work whose items finish far out of order: the results
// come back in the order of the items, no more of them wait than the window allows (and, with
// a slow item holding up the others, that many do), and each worker sees what it claimed, in
// that order.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "cli/src/runner.h"

namespace cli {
namespace {

// Checks that `work` sees the items of the last `prepare`, one by one, in order.
struct Worker {
  std::vector<int> prepared;
  std::size_t next = 0;

  void prepare(const std::vector<int>& items) {
    EXPECT_EQ(next, prepared.size()) << "a batch was left unfinished";
    prepared = items;
    next = 0;
  }
  int work(int item) {
    EXPECT_EQ(item, next < prepared.size() ? prepared[next] : -1);
    ++next;
    // Every 97th item is slow, so the items after it finish first.
    if (item % 97 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return item * 2;
  }
};

TEST(CliRunner, ResultsComeInOrderAndNoMoreWaitThanTheWindow) {
  constexpr int COUNT = 1000;
  constexpr std::size_t AHEAD = 4;
  for (const unsigned jobs : {1u, 2u, 3u, 8u}) {
    int given = 0;
    std::atomic<int> handed{0};
    std::atomic<int> workers{0};
    std::size_t most_waiting = 0;
    std::vector<int> results;
    run_in_order(
        jobs,
        [&]() -> std::optional<int> {
          if (given == COUNT) return std::nullopt;
          // This item and those given before it, less those handed back.
          most_waiting = std::max(most_waiting, static_cast<std::size_t>(given + 1 - handed));
          return given++;
        },
        [&] {
          ++workers;
          return Worker{};
        },
        [&](int result) {
          results.push_back(result);
          ++handed;
        },
        AHEAD);
    ASSERT_EQ(results.size(), static_cast<std::size_t>(COUNT)) << jobs;
    for (int i = 0; i < COUNT; ++i) ASSERT_EQ(results[i], 2 * i) << jobs;
    EXPECT_LE(workers.load(), static_cast<int>(jobs));
    if (jobs == 1) {
      EXPECT_LE(most_waiting, SERIAL_BATCH);
    } else {
      // One result may have left the window and not yet reached `done`.
      EXPECT_LE(most_waiting, jobs * AHEAD + 1) << jobs;
      EXPECT_GE(most_waiting, jobs * AHEAD) << jobs;
    }
  }
}

}  // namespace
}  // namespace cli
