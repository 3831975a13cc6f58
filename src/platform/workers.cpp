#include "platform/workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

int ProcessorCount();  // in the system's body

namespace {
std::atomic<int> chosenCount{0};
// A call made from inside a worker's piece runs on that thread alone.
thread_local bool insideWorker = false;

// Runs `workerLoop` on up to count - 1 new threads and `callerLoop` on the caller, then joins
// them. A thread the system will not start leaves its share to the others.
void OnThreads(int count, const std::function<void()>& workerLoop,
               const std::function<void()>& callerLoop) {
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(count - 1));
  for (int t = 1; t < count; ++t) {
    try {
      threads.emplace_back([&workerLoop] {
        insideWorker = true;
        workerLoop();
      });
    } catch (const std::system_error&) {
      break;
    }
  }
  insideWorker = true;
  callerLoop();
  insideWorker = false;
  for (std::thread& thread : threads) thread.join();
}

int ThreadsFor(int64_t pieces) {
  if (insideWorker || pieces <= 1) return 1;
  return static_cast<int>(std::min<int64_t>(WorkerCount(), pieces));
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
}  // namespace

int WorkerCount() {
  const int chosen = chosenCount.load();
  return chosen > 0 ? chosen : std::max(ProcessorCount(), 1);
}

void SetWorkerCount(int count) {
  chosenCount.store(std::max(count, 0));
}

void ParallelFor(int64_t count, int64_t grain,
                 const std::function<void(int64_t begin, int64_t end)>& body) {
  if (count <= 0) return;
  grain = std::max<int64_t>(grain, 1);
  const int64_t chunks = (count + grain - 1) / grain;
  const int threads = ThreadsFor(chunks);
  if (threads == 1) {
    body(0, count);
    return;
  }
  std::atomic<int64_t> next{0};
  std::atomic<bool> failed{false};
  FirstError error;
  const std::function<void()> loop = [&] {
    for (int64_t chunk; !failed.load() && (chunk = next.fetch_add(1)) < chunks;)
      if (!error.Run([&] { body(chunk * grain, std::min(count, (chunk + 1) * grain)); }))
        failed.store(true);
  };
  OnThreads(threads, loop, loop);
  error.Rethrow();
}

namespace {
// The state of one RunInOrder. Workers wait only for a piece to take, the caller only for the
// piece it is to finish next: each is woken when that changes, and no one else.
class OrderedRun {
 public:
  OrderedRun(int64_t count, int64_t window, const std::function<void(int64_t)>& fetch,
             const std::function<void(int64_t)>& work, const std::function<bool(int64_t)>& done)
      : count_(count),
        window_(std::max<int64_t>(window, 1)),
        fetch_(fetch),
        work_(work),
        done_(done),
        finished_(static_cast<size_t>(count), 0) {}

  // A worker's loop: takes pieces until none is left or the run stops.
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      takeable_.wait(lock, [&] { return stop_ || next_ >= count_ || Claimable(); });
      if (stop_ || next_ >= count_) return;
      WorkOne(lock);
    }
  }

  // The caller's loop: calls done in order, and takes pieces itself while it waits.
  void Conduct() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_ && doneUpTo_ < count_) {
      if (finished_[static_cast<size_t>(doneUpTo_)]) {
        const int64_t i = doneUpTo_;
        lock.unlock();
        bool go = false;
        const bool ok = error_.Run([&] { go = done_(i); });
        lock.lock();
        ++doneUpTo_;
        if (!ok || !go) Stop();
        // One more piece may be taken now.
        takeable_.notify_one();
      } else if (Claimable()) {
        WorkOne(lock);
      } else {
        awaited_.wait(lock);
      }
    }
  }

  void Rethrow() { error_.Rethrow(); }

 private:
  bool Claimable() const { return !stop_ && next_ < count_ && next_ < doneUpTo_ + window_; }

  void Stop() {
    stop_ = true;
    takeable_.notify_all();
    awaited_.notify_all();
  }

  // Fetches the next piece holding the lock, so that fetches go in order, and works it without.
  void WorkOne(std::unique_lock<std::mutex>& lock) {
    const int64_t i = next_++;
    if (!error_.Run([&] { fetch_(i); })) return Stop();
    lock.unlock();
    const bool ok = error_.Run([&] { work_(i); });
    lock.lock();
    if (!ok) return Stop();
    finished_[static_cast<size_t>(i)] = 1;
    if (i == doneUpTo_) awaited_.notify_one();
  }

  const int64_t count_, window_;
  const std::function<void(int64_t)>& fetch_;
  const std::function<void(int64_t)>& work_;
  const std::function<bool(int64_t)>& done_;
  std::mutex mutex_;
  std::condition_variable takeable_;  // workers: a piece may be taken, or the run stopped
  std::condition_variable awaited_;   // the caller: the next piece to finish is worked
  std::vector<char> finished_;
  int64_t next_ = 0;
  int64_t doneUpTo_ = 0;
  bool stop_ = false;
  FirstError error_;
};
}  // namespace

void RunInOrder(int64_t count, int64_t window, const std::function<void(int64_t)>& fetch,
                const std::function<void(int64_t)>& work,
                const std::function<bool(int64_t)>& done) {
  if (count <= 0) return;
  // Half the window on threads: a thread that finishes a piece mostly finds another it may take.
  const int threads = ThreadsFor(std::min(count, (std::max<int64_t>(window, 1) + 1) / 2));
  if (threads == 1) {
    for (int64_t i = 0; i < count; ++i) {
      fetch(i);
      work(i);
      if (!done(i)) return;
    }
    return;
  }
  OrderedRun run(count, window, fetch, work, done);
  OnThreads(
      threads, [&] { run.Work(); }, [&] { run.Conduct(); });
  run.Rethrow();
}
