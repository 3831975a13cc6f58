#include "platform/ordered_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/workers.h"

namespace {
std::atomic<int> threadLimit{0};
using Clock = std::chrono::steady_clock;

// Takes a lock that others hold only for a moment. Threads that finish pieces of one size come
// for it together; trying a while first spares each of them a sleep and a wake-up in turn.
void LockBriefly(std::unique_lock<std::mutex>& lock) {
  for (int tries = 0; tries < 2000; ++tries) {
    if (lock.try_lock()) return;
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
  }
  lock.lock();
}

// The first exception of several threads.
class FirstError {
 public:
  // Runs f; false when it threw (the exception is kept when it is the first).
  template <class F>
  bool Run(F&& f) {
    try {
      f();
      return true;
    } catch (...) {
      std::lock_guard<std::mutex> hold(lock_);
      if (!error_) error_ = std::current_exception();
      return false;
    }
  }
  void Rethrow() {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::mutex lock_;
  std::exception_ptr error_;
};

// The state of one RunInOrder. Workers wait only for a piece to take, the caller only for the
// piece it is to finish next: each is woken when that changes, and no one else.
class OrderedRun {
 public:
  OrderedRun(int64_t count, int64_t window, const PieceStep& fetch, const PieceStep& work,
             const std::function<bool(int64_t)>& done)
      : count_(count),
        window_(std::max<int64_t>(window, 1)),
        fetch_(fetch),
        work_(work),
        done_(done),
        finished_(static_cast<size_t>(count), 0) {}

  // A worker's loop: takes pieces until none is left or the run stops.
  void Work(int lane) {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    LockBriefly(lock);
    for (;;) {
      takeable_.wait(lock, [&] { return stop_ || next_ >= count_ || Claimable(); });
      if (stop_ || next_ >= count_) return;
      WorkOne(lock, lane);
    }
  }

  // The caller's loop: calls done in order, and takes pieces itself while it waits.
  void Conduct(int lane) {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    LockBriefly(lock);
    while (!stop_ && doneUpTo_ < count_) {
      if (finished_[static_cast<size_t>(doneUpTo_)]) {
        // Every piece finished in a row is handed back with the lock taken once.
        int64_t end = doneUpTo_;
        while (end < count_ && finished_[static_cast<size_t>(end)]) ++end;
        const int64_t from = doneUpTo_;
        lock.unlock();
        const Clock::time_point start = Clock::now();
        int64_t i = from;
        bool go = true;
        for (; i < end && go; ++i) go = error_.Run([&] { go = done_(i); }) && go;
        const Clock::duration took = Clock::now() - start;
        LockBriefly(lock);
        handing_ += took;
        handed_ += i - from;
        doneUpTo_ = i;
        if (!go) Stop();
        // Waiting workers are woken once half the window is free, not for every piece.
        if (next_ - doneUpTo_ <= window_ / 2) WakeWorkers(lock);
        continue;
      }
      if (Claimable())
        WorkOne(lock, lane);
      else
        awaited_.wait(lock);
    }
    // Workers still asleep leave.
    takeable_.notify_all();
  }

  void Rethrow() { error_.Rethrow(); }

 private:
  bool Claimable() const { return !stop_ && next_ < count_ && next_ < doneUpTo_ + window_; }

  // The workers it takes to keep up with the caller, by the time pieces took so far to work and
  // to hand back (all of them before any was handed back).
  int64_t WorkersNeeded() const {
    if (worked_ == 0 || handed_ == 0 || handing_.count() <= 0) return count_;
    const double perWork = static_cast<double>(working_.count()) / static_cast<double>(worked_);
    const double perHand = static_cast<double>(handing_.count()) / static_cast<double>(handed_);
    return static_cast<int64_t>(
        std::clamp(std::round(perWork / perHand), 1.0, static_cast<double>(count_)));
  }

  // As many waiting workers as keep up with the caller: those woken take the free pieces in turn
  // while the others sleep on. Outside the lock, so that they do not wake only to wait for it.
  void WakeWorkers(std::unique_lock<std::mutex>& lock) {
    const int64_t needed = WorkersNeeded();
    lock.unlock();
    if (needed >= window_ / 2) {
      takeable_.notify_all();
    } else {
      for (int64_t k = 0; k < needed; ++k) takeable_.notify_one();
    }
    LockBriefly(lock);
  }

  void Stop() {
    stop_ = true;
    takeable_.notify_all();
    awaited_.notify_all();
  }

  // Fetches the next piece holding the lock, so that fetches go in order, and works it without.
  void WorkOne(std::unique_lock<std::mutex>& lock, int lane) {
    const int64_t i = next_++;
    if (!error_.Run([&] { fetch_(i, lane); })) return Stop();
    lock.unlock();
    const Clock::time_point start = Clock::now();
    const bool ok = error_.Run([&] { work_(i, lane); });
    const Clock::duration took = Clock::now() - start;
    LockBriefly(lock);
    working_ += took;
    ++worked_;
    if (!ok) return Stop();
    finished_[static_cast<size_t>(i)] = 1;
    if (i != doneUpTo_) return;
    // The caller waits for this piece: woken outside the lock, as the workers are.
    lock.unlock();
    awaited_.notify_one();
    LockBriefly(lock);
  }

  const int64_t count_, window_;
  const PieceStep& fetch_;
  const PieceStep& work_;
  const std::function<bool(int64_t)>& done_;
  std::mutex mutex_;
  std::condition_variable takeable_;  // workers: a piece may be taken, or the run stopped
  std::condition_variable awaited_;   // the caller: the next piece to finish is worked
  std::vector<char> finished_;
  int64_t next_ = 0;
  int64_t doneUpTo_ = 0;
  bool stop_ = false;
  // The time pieces took to work and to hand back, and how many.
  Clock::duration working_{}, handing_{};
  int64_t worked_ = 0, handed_ = 0;
  FirstError error_;
};
}  // namespace

int OrderedRunThreads() {
  const int limit = threadLimit.load();
  const int pool = SharedWorkers().Threads();
  return limit > 0 ? std::min(limit, pool) : pool;
}

void LimitOrderedRunThreads(int threads) {
  threadLimit.store(std::max(threads, 0));
}

int OrderedRunLanes(int64_t count, int64_t window) {
  // Half the window on threads: a thread that finishes a piece mostly finds another it may take.
  const int64_t half = (std::max<int64_t>(window, 1) + 1) / 2;
  return static_cast<int>(
      std::max<int64_t>(std::min<int64_t>({count, half, OrderedRunThreads()}), 1));
}

void RunInOrder(int64_t count, int64_t window, const PieceStep& fetch, const PieceStep& work,
                const std::function<bool(int64_t)>& done) {
  if (count <= 0) return;
  const int threads = OrderedRunLanes(count, window);
  if (threads <= 1) {
    for (int64_t i = 0; i < count; ++i) {
      fetch(i, 0);
      work(i, 0);
      if (!done(i)) return;
    }
    return;
  }
  OrderedRun run(count, window, fetch, work, done);
  // One range a thread: the caller's conducts, the workers' take pieces. Should the workers
  // take every range (they leave one only when all pieces are taken), the caller conducts after.
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> conducted{false};
  SharedWorkers().ParallelFor(
      threads, 1,
      [&](int64_t range, int64_t) {
        const int lane = static_cast<int>(range);
        if (std::this_thread::get_id() != caller) return run.Work(lane);
        if (!conducted.exchange(true)) run.Conduct(lane);
      },
      threads);
  if (!conducted) run.Conduct(0);  // every worker has left
  run.Rethrow();
}
