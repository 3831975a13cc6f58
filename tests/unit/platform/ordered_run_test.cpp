/*
 * Checks the ordered runner, which fetches numbered pieces, works on them across threads and
 * reports them done in order, purely through the callbacks it makes. The callbacks record what
 * they see in vectors, counters and atomics, and the checks read those once RunInOrder has
 * returned. The thread limit outlasts the call that sets it, so each test holds it through a guard
 * object that must live as long as the run.
 */
#include "platform/ordered_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
// Runs with at most `count` threads and lifts the limit afterwards.
class WithThreads {
 public:
  explicit WithThreads(int count) { LimitOrderedRunThreads(count); }
  ~WithThreads() { LimitOrderedRunThreads(0); }
};
}  // namespace

TEST(OrderedRun, AnExceptionComesBackToTheCaller) {
  WithThreads threads(4);
  EXPECT_THROW(RunInOrder(
                   100, 8, [](int64_t, int) {},
                   [](int64_t i, int) {
                     // May be thrown on a worker thread; EXPECT_THROW sees it only if the runner
                     // carries it over to the calling thread.
                     if (i == 50) throw std::runtime_error("piece 50");
                   },
                   [](int64_t) { return true; }),
               std::runtime_error);
  EXPECT_THROW(RunInOrder(
                   100, 8, [](int64_t, int) {}, [](int64_t, int) {},
                   [](int64_t i) {
                     if (i == 20) throw std::runtime_error("done 20");
                     return true;
                   }),
               std::runtime_error);
}

TEST(OrderedRun, FetchesAndFinishesInOrderWithinTheWindow) {
  for (const int threads : {1, 6}) {
    WithThreads limit(threads);
    std::vector<int64_t> fetched, done;
    std::atomic<int64_t> lastDone{-1};
    std::atomic<int> beyondWindow{0};
    RunInOrder(
        200, 5, [&](int64_t i, int) { fetched.push_back(i); },
        [&](int64_t i, int) {
          // With nothing done yet (-1) this admits pieces 0 to 4; piece 5 has to wait until
          // done(0) has stored 0.
          if (i >= lastDone.load() + 1 + 5) ++beyondWindow;
        },
        [&](int64_t i) {
          done.push_back(i);
          // Stored before done returns, so a piece admitted by that return already sees the new
          // value.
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

TEST(OrderedRun, StopsWhenDoneSaysSo) {
  for (const int threads : {1, 6}) {
    WithThreads limit(threads);
    std::atomic<int64_t> worked{0};
    int64_t lastDone = -1;
    RunInOrder(
        1000, 4, [](int64_t, int) {}, [&](int64_t, int) { ++worked; },
        [&](int64_t i) {
          // Pieces 0 to 9 return true and 10 returns false, so with a window of 4 at most pieces 0
          // to 14 are worked, 15 in all.
          lastDone = i;
          return i < 10;
        });
    EXPECT_EQ(lastDone, 10);
    // Only what was in the window when done said stop may have been worked beyond it.
    EXPECT_LE(worked.load(), 10 + 1 + 4);
  }
}

TEST(OrderedRun, NoTwoThreadsShareALaneAtOnce) {
  WithThreads limit(6);
  // Asked under the same limit, count and window as the run below, so the lane numbers must fit
  // this count.
  const int lanes = OrderedRunLanes(300, 12);
  ASSERT_GT(lanes, 1);
  std::vector<std::atomic<int>> inUse(static_cast<size_t>(lanes));
  std::atomic<int> clashes{0}, outside{0};
  const PieceStep enter = [&](int64_t, int lane) {
    // Checked before indexing, since a lane out of range would reach past the end of inUse.
    if (lane < 0 || lane >= lanes) {
      ++outside;
      return;
    }
    // The exchange returns the old value, so 1 means another thread is still inside this lane.
    if (inUse[static_cast<size_t>(lane)].exchange(1)) ++clashes;
    // Holds the lane long enough for an overlap to show.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    inUse[static_cast<size_t>(lane)].store(0);
  };
  RunInOrder(
      300, 12, [](int64_t, int) {}, enter, [](int64_t) { return true; });
  EXPECT_EQ(outside.load(), 0);
  EXPECT_EQ(clashes.load(), 0);
}
