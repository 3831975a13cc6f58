// The worker pool: every index once, in ranges of the asked size, on several
// threads; exceptions back to the caller; nested and concurrent loops.
#include "platform/workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Range = std::pair<int64_t, int64_t>;

// The ranges a loop handed out, sorted.
std::vector<Range> RangesOf(WorkerPool& pool, int64_t count, int64_t chunk, int maxThreads = 0) {
  std::mutex mutex;
  std::vector<Range> ranges;
  pool.ParallelFor(
      count, chunk,
      [&](int64_t begin, int64_t end) {
        // Ranges may run on several threads, so the shared vector needs the lock. They arrive in
        // no fixed order, which is why they are sorted below.
        const std::lock_guard<std::mutex> lock(mutex);
        ranges.emplace_back(begin, end);
      },
      maxThreads);
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

// Waits (a bounded time) inside a range until that many threads are inside
// ranges at once: proof that the loop really runs on several threads.
class Meeting {
 public:
  explicit Meeting(int threads) : threads_(threads) {}
  void Arrive() {
    {
      // The inner block must end before the wait: Seen() takes this same non-recursive mutex.
      const std::lock_guard<std::mutex> lock(mutex_);
      // Ids are never removed and a repeat adds nothing, so a thread that takes many ranges counts
      // once.
      seen_.insert(std::this_thread::get_id());
    }
    // If too few threads turn up, the wait gives up here and the caller's check fails instead of
    // the test hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Seen() < threads_ && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  }
  int Seen() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(seen_.size());
  }

 private:
  int threads_;
  std::mutex mutex_;
  std::set<std::thread::id> seen_;
};

TEST(WorkerPool, CoversEveryIndexOnceInConsecutiveRangesOfTheChunkSize) {
  struct Case {
    int threads;
    int64_t count, chunk;
    int maxThreads;
  };
  const Case cases[] = {
      {4, 1000, 7, 0}, {4, 1000, 1000, 0}, {4, 5, 100, 0}, {4, 64, 8, 2},
      {1, 100, 9, 0},  {3, 1, 1, 0},       {8, 997, 1, 0}, {4, 10, 0, 0},  // chunk 0 counts as 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.count << " by " << c.chunk);
    WorkerPool pool(c.threads);
    const std::vector<Range> ranges = RangesOf(pool, c.count, c.chunk, c.maxThreads);
    // Mirrors the pool's treatment of chunk 0 and keeps the division below from dividing by zero.
    const int64_t chunk = std::max<int64_t>(c.chunk, 1);
    // Rounds up: 1000 by 7 gives 1006 / 7 = 143 ranges, the last holding 6 indices.
    ASSERT_EQ(static_cast<int64_t>(ranges.size()), (c.count + chunk - 1) / chunk);
    int64_t next = 0;
    for (const Range& r : ranges) {
      // In sorted order each range must start where the previous one ended, so a gap or an overlap
      // fails here; a missing tail fails at the final check against the count.
      EXPECT_EQ(r.first, next);
      EXPECT_GT(r.second, r.first);
      EXPECT_LE(r.second - r.first, chunk);
      next = r.second;
    }
    EXPECT_EQ(next, c.count);
  }
}

TEST(WorkerPool, NothingToDoCallsNothing) {
  WorkerPool pool(4);
  for (const int64_t count : {int64_t{0}, int64_t{-5}})
    EXPECT_TRUE(RangesOf(pool, count, 3).empty());
}

TEST(WorkerPool, RunsOnTheWorkersAndTheCaller) {
  WorkerPool pool(4);
  ASSERT_EQ(pool.Threads(), 4);
  Meeting meeting(4);
  // A waiting thread keeps hold of its one-index range, so the other threads must take some of the
  // remaining 63.
  pool.ParallelFor(64, 1, [&](int64_t, int64_t) { meeting.Arrive(); });
  EXPECT_EQ(meeting.Seen(), 4);
}

TEST(WorkerPool, APoolEndedWhileItsWorkersAreStillBeingMadeEndsThemAll) {
  // A short loop is over before most of its workers exist; the pool then ends at once.
  for (int round = 0; round < 20; ++round) {
    WorkerPool pool(8);
    std::atomic<int> ranges{0};
    pool.ParallelFor(8, 1, [&](int64_t, int64_t) { ++ranges; });
    EXPECT_EQ(ranges, 8);
  }
}

TEST(WorkerPool, ALimitOfOneThreadKeepsTheLoopOnTheCaller) {
  WorkerPool pool(4);
  // No lock guards this set: that is sound only while the limit of 1 keeps all 50 calls on one
  // thread.
  std::set<std::thread::id> threads;
  pool.ParallelFor(
      50, 1, [&](int64_t, int64_t) { threads.insert(std::this_thread::get_id()); }, 1);
  EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(WorkerPool, AnExceptionOfARangeReachesTheCallerAndThePoolGoesOn) {
  WorkerPool pool(4);
  for (const bool onWorker : {false, true}) {
    SCOPED_TRACE(onWorker ? "thrown on a worker" : "thrown on the caller");
    const std::thread::id caller = std::this_thread::get_id();
    // Two different threads must arrive before either goes on, so at least one of them is a
    // worker.
    Meeting meeting(2);
    try {
      pool.ParallelFor(40, 1, [&](int64_t, int64_t) {
        meeting.Arrive();
        // With onWorker false the caller's ranges throw; with it true, those of all other threads
        // do.
        if ((std::this_thread::get_id() != caller) == onWorker)
          throw std::runtime_error("range failed");
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "range failed");
    }
    EXPECT_EQ(RangesOf(pool, 100, 10).size(), 10u);
  }
}

TEST(WorkerPool, ALoopInsideARangeRunsOnItsOwnThread) {
  WorkerPool pool(4);
  std::atomic<int64_t> inner{0};
  pool.ParallelFor(8, 1, [&](int64_t, int64_t) {
    // Each of the 8 outer ranges adds 14 * 7 + 2 = 100, hence 800; the counter is atomic because
    // outer ranges may overlap in time.
    pool.ParallelFor(100, 7, [&](int64_t begin, int64_t end) { inner += end - begin; });
  });
  EXPECT_EQ(inner, 800);
}

TEST(WorkerPool, LoopsFromTwoThreadsAtOnceBothFinish) {
  WorkerPool pool(4);
  std::atomic<int64_t> sums[2] = {0, 0};
  auto loop = [&](int which) {
    for (int repeat = 0; repeat < 50; ++repeat)
      pool.ParallelFor(1000, 13, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) sums[which] += i;
      });
  };
  std::thread other(loop, 1);
  loop(0);
  // Joined before the sums are read and before the pool and the captured locals go away.
  other.join();
  // The indices 0 to 999 add up to 499500, so a range lost or run twice in any of the 50 repeats
  // changes the sum.
  for (const auto& sum : sums) EXPECT_EQ(sum, 50 * (999 * 1000 / 2));
}

TEST(WorkerPool, TheSharedPoolIsSizedToTheProcessorsAndStartsAgainAfterARelease) {
  EXPECT_GE(HardwareThreads(), 1);
  EXPECT_EQ(SharedWorkers().Threads(), HardwareThreads());
  ReleaseSharedWorkers();
  // The pool is fetched anew after the release; 30 by 4 makes seven full ranges and one of 2.
  EXPECT_EQ(RangesOf(SharedWorkers(), 30, 4).size(), 8u);
}

}  // namespace
