#include "platform/workers.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <utility>

struct WorkerPool::Loop {
  const RangeBody* body = nullptr;
  int64_t count = 0, chunk = 1, ranges = 0;
  std::atomic<int64_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  std::exception_ptr error;
  int seats = 0;  // workers that may still join, counted under the pool's mutex
};

WorkerPool::WorkerPool(int threads) : capacity_(std::max(threads, 1) - 1) {
  workers_.resize(static_cast<size_t>(capacity_.load()));
}

void WorkerPool::StartWorkers(int64_t count) {
  // Threads are slow to make (about a millisecond each under Wine, and one after another when
  // one thread makes them all): this thread makes one, and each new worker makes two more before
  // it takes part. The caller goes on at once; the workers join its loop as they come.
  LaunchWorkers(count, 1);
}

void WorkerPool::LaunchWorkers(int64_t count, int most) {
  for (int made = 0; made < most; ++made) {
    size_t slot = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      wanted_ = std::max(wanted_, std::min<int64_t>(count, capacity_.load()));
      if (stopping_ || launched_ >= wanted_) return;
      slot = static_cast<size_t>(launched_++);
      ++launching_;
    }
    std::thread worker;
    try {
      worker = std::thread([this] {
        LaunchWorkers(0, 2);
        WorkerMain();
      });
    } catch (const std::system_error&) {
      // No more threads to be had: the loops share the ones that started.
    }
    const bool started = worker.joinable();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (started) {
        workers_[slot] = std::move(worker);
      } else {
        capacity_.store(static_cast<int>(slot));
        wanted_ = std::min<int64_t>(wanted_, static_cast<int64_t>(slot));
      }
      --launching_;
    }
    launchEnded_.notify_all();
    if (!started) return;
  }
}

WorkerPool::~WorkerPool() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    stopping_ = true;
    // A worker being made is in its slot before the slots are joined.
    launchEnded_.wait(lock, [this] { return launching_ == 0; });
  }
  wake_.notify_all();
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
}

void WorkerPool::RunRanges(Loop& loop) {
  for (int64_t r = loop.next.fetch_add(1); r < loop.ranges && !loop.failed;
       r = loop.next.fetch_add(1)) {
    const int64_t begin = r * loop.chunk;
    try {
      (*loop.body)(begin, std::min(loop.count, begin + loop.chunk));
    } catch (...) {
      const std::lock_guard<std::mutex> lock(loop.errorMutex);
      if (!loop.error) loop.error = std::current_exception();
      loop.failed = true;
    }
  }
}

void WorkerPool::ParallelFor(int64_t count, int64_t chunk, const RangeBody& body, int maxThreads) {
  if (count <= 0) return;
  Loop loop;
  loop.body = &body;
  loop.count = count;
  loop.chunk = std::max<int64_t>(chunk, 1);
  loop.ranges = (count + loop.chunk - 1) / loop.chunk;
  int64_t helpers = capacity_.load();
  if (maxThreads > 0) helpers = std::min<int64_t>(helpers, maxThreads - 1);
  helpers = std::min(helpers, loop.ranges - 1);
  std::unique_lock<std::mutex> busy(busy_, std::defer_lock);
  if (helpers > 0 && busy.try_lock()) {
    StartWorkers(helpers);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      loop.seats = static_cast<int>(helpers);
      loop_ = &loop;
      ++generation_;
    }
    // One worker is woken, and it wakes the next: woken all at once they would queue for the
    // mutex, each sleeping again in turn.
    wake_.notify_one();
    RunRanges(loop);
    std::unique_lock<std::mutex> lock(mutex_);
    loop_ = nullptr;  // a worker that wakes only now stays out
    done_.wait(lock, [this] { return running_ == 0; });
  } else {
    RunRanges(loop);
  }
  if (loop.error) std::rethrow_exception(loop.error);
}

void WorkerPool::WorkerMain() {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || (loop_ != nullptr && generation_ != seen); });
    if (stopping_) return;
    seen = generation_;
    Loop& loop = *loop_;
    if (loop.seats == 0) continue;
    --loop.seats;
    ++running_;
    const bool more = loop.seats > 0;
    lock.unlock();
    if (more) wake_.notify_one();
    RunRanges(loop);
    lock.lock();
    if (--running_ == 0) done_.notify_all();
  }
}

namespace {
std::mutex sharedMutex;
// Joined at exit in a program; a library releases it itself (see the header).
std::unique_ptr<WorkerPool> shared;
// The pool a TWorkersScope of this thread names.
thread_local WorkerPool* scopedWorkers = nullptr;
}  // namespace

TWorkersScope::TWorkersScope(WorkerPool& pool) : before_(std::exchange(scopedWorkers, &pool)) {}

TWorkersScope::~TWorkersScope() {
  scopedWorkers = before_;
}

WorkerPool& SharedWorkers() {
  if (scopedWorkers) return *scopedWorkers;
  const std::lock_guard<std::mutex> lock(sharedMutex);
  if (!shared) shared = std::make_unique<WorkerPool>(HardwareThreads());
  return *shared;
}

void ReleaseSharedWorkers() {
  std::unique_ptr<WorkerPool> ending;
  {
    const std::lock_guard<std::mutex> lock(sharedMutex);
    ending = std::move(shared);
  }
}
