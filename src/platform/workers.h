// A small fixed pool of worker threads and a parallel loop over index ranges
// on it: the pixel loops of the colour operations spread their rows over it,
// and so may any other work made of independent pieces.
//
// ParallelFor(count, chunk, body) calls body(begin, end) for consecutive
// ranges that cover [0, count) exactly once, each at most chunk long, on the
// pool's workers and on the calling thread, which takes part and returns when
// every range is done. The first exception a body throws is carried back to
// the caller and thrown there once no body runs any more; ranges not yet
// started when it was thrown are skipped.
//
// One loop runs on a pool at a time. A loop started while another one runs
// (from another thread, or from inside a body) runs on its calling thread
// alone, so nesting never waits for itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Processors this process may run on (its affinity), at least 1.
int HardwareThreads();

class WorkerPool {
 public:
  using RangeBody = std::function<void(int64_t begin, int64_t end)>;

  // threads counts the caller: up to threads - 1 workers (none for 1), started when a loop
  // first asks for them; a loop does not wait for them to start.
  explicit WorkerPool(int threads);
  // Waits for the workers to finish and ends them.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The caller and the workers it may have.
  int Threads() const { return capacity_.load() + 1; }

  // maxThreads > 0 limits the threads that take part, the caller included.
  void ParallelFor(int64_t count, int64_t chunk, const RangeBody& body, int maxThreads = 0);

 private:
  struct Loop;
  void WorkerMain();
  // Starts workers until `count` are started or starting (or no more can be had); returns once
  // the first of them is made.
  void StartWorkers(int64_t count);
  // Makes up to `most` of the workers wanted but not yet made; a new worker makes two more.
  void LaunchWorkers(int64_t count, int most);
  static void RunRanges(Loop& loop);

  std::mutex busy_;  // held by the caller of the loop that runs
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::condition_variable launchEnded_;  // the destructor: a worker being made is in its slot
  Loop* loop_ = nullptr;
  uint64_t generation_ = 0;
  int running_ = 0;  // workers inside the current loop
  bool stopping_ = false;
  std::atomic<int> capacity_{0};      // workers that may be started
  int64_t wanted_ = 0;                // workers asked for so far
  int64_t launched_ = 0;              // slots claimed by a thread that makes their worker
  int launching_ = 0;                 // workers being made now
  std::vector<std::thread> workers_;  // one slot a worker, filled as each is made
};

// The pool of the loops this thread starts: the process's, sized to HardwareThreads() and
// started on first use, unless a TWorkersScope of this thread names another.
WorkerPool& SharedWorkers();

// While it lasts, the loops this thread starts run on `pool`: a thread that works beside one
// keeping the process's workers busy (say, decoding the next band while this one is encoded)
// has workers of its own instead of running its loops alone.
class TWorkersScope {
 public:
  explicit TWorkersScope(WorkerPool& pool);
  ~TWorkersScope();
  TWorkersScope(const TWorkersScope&) = delete;
  TWorkersScope& operator=(const TWorkersScope&) = delete;

 private:
  WorkerPool* before_;
};
// Ends the shared pool's workers (the next use starts new ones). A library
// calls it before it is unloaded, since its threads cannot be joined then.
void ReleaseSharedWorkers();
