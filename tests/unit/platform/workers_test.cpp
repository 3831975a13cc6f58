#include "platform/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
// Runs the test body with `count` worker threads and restores the default afterwards.
class WithWorkers {
 public:
  explicit WithWorkers(int count) { SetWorkerCount(count); }
  ~WithWorkers() { SetWorkerCount(0); }
};
}  // namespace

TEST(Workers, ParallelForCoversEveryIndexOnceInChunks) {
  for (const int threads : {1, 4}) {
    WithWorkers workers(threads);
    std::vector<std::atomic<int>> seen(1001);
    std::atomic<int> oversized{0};
    ParallelFor(1001, 10, [&](int64_t begin, int64_t end) {
      if (threads > 1 && end - begin > 10) ++oversized;
      for (int64_t i = begin; i < end; ++i) ++seen[static_cast<size_t>(i)];
    });
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i].load(), 1) << i;
    EXPECT_EQ(oversized.load(), 0);
  }
}

TEST(Workers, ParallelForUsesSeveralThreadsAndTheCaller) {
  WithWorkers workers(4);
  std::mutex lock;
  std::vector<std::thread::id> ids;
  std::atomic<int> waiting{0};
  ParallelFor(4, 1, [&](int64_t, int64_t) {
    {
      std::lock_guard<std::mutex> hold(lock);
      ids.push_back(std::this_thread::get_id());
    }
    // Every chunk waits for the others, so only four threads at once can finish.
    ++waiting;
    while (waiting.load() < 4) std::this_thread::yield();
  });
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_NE(std::find(ids.begin(), ids.end(), std::this_thread::get_id()), ids.end());
}

TEST(Workers, AnExceptionComesBackToTheCaller) {
  WithWorkers workers(4);
  EXPECT_THROW(ParallelFor(100, 1,
                           [](int64_t begin, int64_t) {
                             if (begin == 37) throw std::runtime_error("piece 37");
                           }),
               std::runtime_error);
  EXPECT_THROW(RunInOrder(
                   100, 8, [](int64_t) {},
                   [](int64_t i) {
                     if (i == 50) throw std::runtime_error("piece 50");
                   },
                   [](int64_t) { return true; }),
               std::runtime_error);
}

TEST(Workers, ACallInsideAPieceRunsOnItsThread) {
  WithWorkers workers(4);
  std::atomic<int> total{0};
  ParallelFor(8, 1, [&](int64_t, int64_t) {
    const std::thread::id outer = std::this_thread::get_id();
    ParallelFor(8, 1, [&](int64_t begin, int64_t end) {
      EXPECT_EQ(std::this_thread::get_id(), outer);
      total += static_cast<int>(end - begin);
    });
  });
  EXPECT_EQ(total.load(), 64);
}

TEST(Workers, RunInOrderFetchesAndFinishesInOrderWithinTheWindow) {
  for (const int threads : {1, 6}) {
    WithWorkers workers(threads);
    std::vector<int64_t> fetched, done;
    std::atomic<int64_t> lastDone{-1};
    std::atomic<int> beyondWindow{0};
    RunInOrder(
        200, 5, [&](int64_t i) { fetched.push_back(i); },
        [&](int64_t i) {
          if (i >= lastDone.load() + 1 + 5) ++beyondWindow;
        },
        [&](int64_t i) {
          done.push_back(i);
          lastDone.store(i);
          return true;
        });
    ASSERT_EQ(done.size(), 200u);
    for (int64_t i = 0; i < 200; ++i) {
      ASSERT_EQ(fetched[static_cast<size_t>(i)], i);
      ASSERT_EQ(done[static_cast<size_t>(i)], i);
    }
    EXPECT_EQ(beyondWindow.load(), 0);
  }
}

TEST(Workers, RunInOrderStopsWhenDoneSaysSo) {
  for (const int threads : {1, 6}) {
    WithWorkers workers(threads);
    std::atomic<int64_t> worked{0};
    int64_t lastDone = -1;
    RunInOrder(
        1000, 4, [](int64_t) {}, [&](int64_t) { ++worked; },
        [&](int64_t i) {
          lastDone = i;
          return i < 10;
        });
    EXPECT_EQ(lastDone, 10);
    // Only what was in the window when done said stop may have been worked beyond it.
    EXPECT_LE(worked.load(), 10 + 1 + 4);
  }
}
